// Element handling: the tokens of a page's markup turned into the raw items
// of its display list (text runs, spaces and breaks, styles and paragraph
// formats, table structure, pictures, rules, media and markers), with the
// page record's element table kept in step with the open elements.

#include "bookengine/layout/ElementHandling.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/base/ClampedMath.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/ElementHandling.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/FormList.h"
#include "bookengine/layout/ImageOpener.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/layout/Window.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/ElementTable.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

namespace {

// emitText tests a text token's first character against this one: a token that begins with it
// gives no text run at all.
constexpr char16_t kZeroWidthNonJoiner = 0x200C;
constexpr int32_t kMaxColumnSpan = 1000;
constexpr int32_t kMaxRowSpan = 65534;
// Views below this side get the low-resolution picture, views of at least
// 640 x 480 (either way round) the high-resolution one.
constexpr int32_t kSmallViewSide = 240;

// The fallback covers both a missing attribute and one whose text gives no value, so callers can't
// tell the two apart.
int32_t valueOr(HtmlTag& tag, uint32_t id, int32_t fallback) {
    int32_t value = 0;
    return tag.attributeValue(id, &value) ? value : fallback;
}

// Only presence counts. The text is read and dropped, so an attribute such as controls is on
// whatever its value says.
bool hasAttribute(HtmlTag& tag, uint32_t id) {
    WideString text;
    return tag.attributeText(id, text);
}

// Each of the three low bytes is halved by itself, so that no bit slides from one channel into the
// next, and the top byte comes out as zero. 0xFF8040 gives 0x7F4020.
uint32_t halvedColour(uint32_t colour) {
    return ((colour & 0xFF) >> 1) | ((((colour >> 8) & 0xFF) >> 1) << 8) |
           ((((colour >> 16) & 0xFF) >> 1) << 16);
}

// Steps back from the last entry of the element table until it meets a TABLE or runs out of
// entries. An empty element table counts as no table open.
bool tableOpen(const ElementTable& table) {
    uint32_t index = 0;
    if (!table.lastElement(&index))
        return false;
    for (;;) {
        if (table.tagIdAt(index) == kHtmlTable)
            return true;
        if (!table.previousElement(index, &index))
            return false;
    }
}

// Zero and negative spans become 1, so a cell covers at least one row and column. With a limit of
// 1000, 0 gives 1, 7 stays 7 and 5000 gives 1000.
int32_t clampSpan(int32_t span, int32_t most) {
    if (span <= 0)
        return 1;
    return span > most ? most : span;
}

} // namespace

// Shared by tables, rows and cells. The one local value is reused for several attributes, so it
// may only be read straight after a call that returned true.
void fillBoxStyle(BoxRecord& box, HtmlTag& tag) {
    int32_t value = 0;
    const bool coloured = tag.attributeValue(kHtmlBgcolor, &value);
    box.backgroundColour = coloured ? static_cast<uint32_t>(value) : kColourUnset;
    box.declaredWidth =
        tag.attributeValue(kHtmlWidth, &value) ? static_cast<uint32_t>(value) : kLengthUnset;
    box.declaredHeight =
        tag.attributeValue(kHtmlHeight, &value) ? static_cast<uint32_t>(value) : kLengthUnset;
    box.verticalAlign = valueOr(tag, kHtmlValign, 8);
    uint16_t spec = 0;
    const int32_t border = valueOr(tag, kHtmlBorder, 0);
    if (border != 0) {
        // The width sits above the low four bits, which hold 1: a border of 2 gives 2 * 16 + 1 =
        // 33. The largest width kept is 4094, giving 65505, which still fits the 16-bit field.
        // Larger and negative widths fall back to 1, giving 17.
        const int32_t width = border >= 4095 || border < 0 ? 1 : border;
        spec = static_cast<uint16_t>(width * 16 + 1);
    }
    // The border is a darker shade of the box's own background, or 0 when the tag names no
    // background colour.
    const uint32_t edgeColour = coloured ? halvedColour(box.backgroundColour) : 0;
    for (BoxEdge& edge : box.edges) {
        edge.borderSpec = spec;
        edge.borderColour = edgeColour;
        edge.padding = kLengthUnset;
        edge.further = kLengthUnset;
    }
}

// The align text is tried first as a horizontal value and then as a vertical one. Horizontal
// values 1 and 2 become 1 and other horizontal values become 3, while a vertical value is taken as
// it is. A missing or unreadable align leaves 3.
void fillObjectAlign(EmbeddedItem& item, HtmlTag& tag) {
    int32_t align = 3;
    WideString text;
    if (tag.attributeText(kHtmlAlign, text)) {
        int32_t value = 0;
        if (parseAttributeValue(kHtmlAlign, text.data(), text.length(), &value))
            align = (value == 1 || value == 2) ? 1 : 3;
        else if (parseAttributeValue(kHtmlValign, text.data(), text.length(), &value))
            align = value;
    }
    item.verticalAlign = align;
    item.flags |= EmbeddedItem::kInLineFlow;
    // The descent attribute is read only for alignment 3. With other alignments the item keeps the
    // offset it was constructed with.
    if (align == 3)
        item.baselineOffset = valueOr(tag, kHtmlDescent, 0);
}

// Sends one token to its emitter. False comes back when the tokenizer, list or record is missing,
// when the token kind has no case, or when the handler itself reports false, which for some tags
// happens without an append having failed.
bool ElementHandling::handleToken(LayoutRunState& page, uint32_t position) {
    if (!m_context.tokenizer() || !page.list || !page.record)
        return false;
    DisplayList& list = *page.list;
    bool result = false;
    switch (m_context.tokenizer()->tokenKind()) {
    case kHtmlTokenEnd:
        // Returns at once because emitEndOfFlow sets the end position from the source's length,
        // and the tokenizer's position must not replace it.
        return emitEndOfFlow(list, position);
    case kHtmlTokenText:
        result = emitText(list, position, false);
        break;
    case kHtmlTokenBreakText:
        result = emitText(list, position, true);
        break;
    case kHtmlTokenSpace:
        result = emitSpace(list, position);
        break;
    case kHtmlTokenTag:
        result = handleTag(page, position);
        break;
    default:
        return false;
    }
    // The position is asked for after the handler has run, since a handler may have called
    // skipElement on the tokenizer. It is recorded even when the handler returned false.
    int32_t reached = 0;
    if (m_context.tokenizer()->sourcePosition(&reached))
        list.setEndPosition(static_cast<uint32_t>(reached));
    return result;
}

bool ElementHandling::emitEndOfFlow(DisplayList& list, uint32_t position) {
    BookSource* source = m_context.tokenizer()->inputSource();
    // A negative length is not used, and the list then keeps the end position it already had.
    if (source && source->textLength() >= 0)
        list.setEndPosition(static_cast<uint32_t>(source->textLength()));
    BreakItem end;
    end.type = BreakItem::kFlowEnd;
    end.parameter0 = 1;
    return list.append(position, end);
}

bool ElementHandling::emitSpace(DisplayList& list, uint32_t position) {
    BreakItem space;
    space.type = BreakItem::kSpace;
    Size size;
    // The width is measured now and its low eight bits travel with the item. Without a draw
    // target, or when measuring fails, parameter0 keeps its default.
    if (m_context.drawTarget() && m_context.drawTarget()->measureText(u" ", 1, size))
        space.parameter0 = static_cast<uint8_t>(size.width & 0xFF);
    return list.append(position, space);
}

// With breakAnywhere set, the text is enclosed by two kSpace items, one at the token's start and
// one at the position after it. Unlike the spaces from emitSpace, these carry no measured width.
bool ElementHandling::emitText(DisplayList& list, uint32_t position, bool breakAnywhere) {
    BreakItem opportunity;
    opportunity.type = BreakItem::kSpace;
    if (breakAnywhere && !list.append(position, opportunity))
        return false;
    const WideString& text = m_context.tokenizer()->tokenText();
    // The tests run left to right, so firstChar is not called on empty text. Text left out here is
    // no failure: the closing opportunity is still added.
    if (!text.isEmpty() && text.firstChar() != kZeroWidthNonJoiner &&
        !list.appendTextRun(position, TextRun(0, 0, 0, 0, text)))
        return false;
    if (breakAnywhere) {
        int32_t after = 0;
        m_context.tokenizer()->sourcePosition(&after);
        return list.append(static_cast<uint32_t>(after), opportunity);
    }
    return true;
}

// Turns a style's break code into a list item. A code without a case, kBreakNone among them, adds
// nothing and counts as success, so callers may pass the before or after code without testing it.
bool ElementHandling::emitBreak(LayoutRunState& page, uint32_t position, int32_t code,
                                int32_t displayKind, bool atEnd, bool decorationChanged) {
    BreakItem item;
    switch (code) {
    case kBreakLine:
        item.type = BreakItem::kLineBreak;
        break;
    case kBreakParagraph:
        item.type = BreakItem::kParagraphEnd;
        break;
    case kBreakPage:
        // Inside a table a page break is weakened to a line break. handleTag calls this after
        // popping a closed element and before adding an opened one, so only the enclosing elements
        // decide, not the tag's own.
        item.type =
            tableOpen(page.record->elements) ? BreakItem::kLineBreak : BreakItem::kPageBreak;
        break;
    case kBreakTableEnd:
        item.type = BreakItem::kBoxEnd;
        break;
    case kBreakRowEnd:
        item.type = BreakItem::kRowEnd;
        break;
    case kBreakCellEnd:
        item.type = BreakItem::kCellEnd;
        break;
    default:
        return true;
    }
    // A line break from a kDisplayBreak element carries 0 and one from another kind carries 1.
    // This also covers a page break that was turned into a line break above.
    if (item.type == BreakItem::kLineBreak)
        item.parameter0 = displayKind == kDisplayBreak ? 0 : 1;
    // Marks the end of a block whose colours or border differ from its parent's. Other breaks
    // leave the bit alone.
    if (atEnd && decorationChanged && displayKind == kDisplayBlock)
        item.parameter1 |= 1;
    return page.list->append(position, item);
}

// The order is fixed: work out the state, emit the break, build a replaced object, record the
// element, then add table structure, page colour, paragraph format and text style. The break thus
// precedes the new look in the list, and items after the tag get the new one.
bool ElementHandling::handleTag(LayoutRunState& page, uint32_t position) {
    bool endTag = false;
    bool emptyTag = false;
    const uint32_t id = m_context.tokenizer()->tagKind(&endTag, &emptyTag);
    ElementTable& table = page.record->elements;
    DisplayList& list = *page.list;

    // These end tags only drop the element from the table. They give no break, format or style
    // item.
    if (endTag && (id == kHtmlHtml || id == kHtmlBody)) {
        if (!emptyTag && !table.isEmpty())
            table.popElementFor(id);
        return true;
    }

    ElementState state;
    bool textChanged = false;
    bool formatChanged = false;
    bool breaks = false;
    bool sectionColour = false;
    bool decorationChanged = false;
    int32_t breakingKind = kDisplayInline;

    // After an end tag the content goes on in the parent's look, so the parent's state is copied
    // and sent out again below.
    if (endTag) {
        // Both pointers lead into the element table, so everything needed from them is read before
        // popElementFor changes it.
        const ElementState* closing = table.ancestorState(0);
        const ElementState* parent = table.ancestorState(1);
        if (parent)
            state = *parent;
        if (const StyleRule* rule = lookupStyleRule(id)) {
            if (!emptyTag && closing && parent) {
                textChanged = true;
                if (rule->state.displayKind != kDisplayInline) {
                    formatChanged = true;
                    // The parent's paragraph goes on after the child and does not begin anew, so
                    // its start and top edge flags are cleared before its format is repeated.
                    state.format.flags &=
                        static_cast<uint8_t>(~(kParagraphStarts | kParagraphTopEdge));
                }
                decorationChanged =
                    parent->pageColour != closing->pageColour ||
                    parent->format.backgroundColour != closing->format.backgroundColour ||
                    (parent->format.flags & kParagraphBordered) !=
                        (closing->format.flags & kParagraphBordered) ||
                    parent->format.borderColour != closing->format.borderColour;
            }
            // The break codes and display kind come from the closing element's own rule. The
            // copied state holds the parent's, which would give the wrong break.
            state.breakBefore = rule->state.breakBefore;
            state.breakAfter = rule->state.breakAfter;
            breakingKind = rule->state.displayKind;
            breaks = state.breakBefore != kBreakNone || state.breakAfter != kBreakNone;
        }
        // A section that set a page colour gives it back at its end.
        sectionColour = closing && closing->displayKind == kDisplaySection &&
                        closing->pageColour != kColourUnset;
        if (!emptyTag && !table.isEmpty())
            table.popElementFor(id);
    } else {
        const ElementState* parent = table.ancestorState(0);
        if (!parent) {
            // Before any element is open only BODY counts: it starts from
            // the state the first page opens with.
            if (id != kHtmlBody)
                return true;
            const ElementState* first = m_context.firstRecord().elements.ancestorState(0);
            // The change flags stay false on this path, so BODY is put in the element table
            // without a format or style item of its own.
            state = first ? *first : m_context.baseState().state;
        } else {
            const uint32_t flags =
                resolveElementState(*m_context.tokenizer(), m_context.baseState(), *parent, state);
            textChanged = (flags & kStyleTextChanged) != 0;
            formatChanged = (flags & kStyleFormatChanged) != 0;
            breaks = (flags & kStyleHasBreaks) != 0;
            sectionColour = (flags & kStylePageColour) != 0 && state.displayKind == kDisplaySection;
            // Marks the format as opening a paragraph. The end tag branch clears the same flag
            // when a parent's format is repeated.
            if (formatChanged)
                state.format.flags |= kParagraphStarts;
        }
        breakingKind = state.displayKind;
    }

    if (breaks) {
        const int32_t code = endTag ? state.breakAfter : state.breakBefore;
        if (!emitBreak(page, position, code, breakingKind, endTag, decorationChanged))
            return false;
    }

    const uint32_t elementClassValue = elementClass(id);
    // For these classes the work ends here, without an entry in the element table or a log marker.
    // A FORM start tag is the exception: it goes on like an ordinary element, and so
    // buildFormElement can later find it among the open ones.
    if (isObjectFormOrTextClass(elementClassValue)) {
        bool formStart = false;
        const bool result = buildReplacedElement(page, position, formStart);
        if (!formStart)
            return result;
    }

    // An empty tag has no end tag to bring its second break, so both are emitted at the same
    // position: the one before it above and the one after it here.
    if (emptyTag && !endTag && breaks &&
        !emitBreak(page, position, state.breakAfter, breakingKind, true, false))
        return false;

    bool result = true;
    // Only a start tag with content is recorded. An empty one has nothing to close it and would
    // stay open in the table.
    if (!endTag && !emptyTag)
        result = table.addElement(*m_context.tokenizer(), state);
    if (result && isTableClass(elementClassValue)) {
        // The ends of tables, rows and cells need nothing here, because emitBreak has already
        // given them as kBoxEnd, kRowEnd and kCellEnd.
        result = endTag || handleTableElement(list, position, id);
    }
    if (result) {
        if (sectionColour) {
            PageAttribute attribute;
            attribute.value = state.pageColour;
            attribute.isSet = endTag ? 0 : 1;
            if (endTag) {
                // The closed section was popped above, so entry 0 is now its parent. The page goes
                // back to the parent's colour, or to unset when no element is left open.
                const ElementState* parent = table.ancestorState(0);
                attribute.value = parent ? parent->pageColour : kColourUnset;
            }
            result = list.append(position, attribute);
        }
        if (result && formatChanged)
            result = list.append(position, state.format);
        if (result && textChanged)
            result = list.appendStyle(position, state.style);
    }
    // The marker's outcome is not part of the result: a marker that can't be added doesn't make
    // the tag fail.
    if (!endTag)
        handleLogMarker(list, position);
    return result;
}

// True means the tag was dealt with, even if it gave no item. formStart is set only for a FORM
// start tag and tells handleTag to carry on with it as an ordinary element.
bool ElementHandling::buildReplacedElement(LayoutRunState& page, uint32_t position,
                                           bool& formStart) {
    bool endTag = false;
    bool emptyTag = false;
    const uint32_t id = m_context.tokenizer()->tagKind(&endTag, &emptyTag);
    formStart = false;
    switch (id) {
    case kHtmlMeta:
    case kHtmlLink:
    case kHtmlScript:
    case kHtmlReference:
    case kHtmlMetadata:
    case kHtmlGuide:
    case kHtmlMap:
    case kHtmlButton:
    case kHtmlStyle:
    case kHtmlDcTitle:
        // The content is skipped along with the tag, otherwise script or style text would arrive
        // as text tokens and be laid out.
        if (!endTag)
            m_context.tokenizer()->skipElement();
        return true;
    case kHtmlForm:
        formStart = !endTag;
        return true;
    case kHtmlInput:
    case kHtmlSelect:
    case kHtmlTextarea:
    case kHtmlLabel:
        return endTag || buildFormElement(page, position);
    case kHtmlHr:
    case kHtmlImg:
    case kHtmlVideo:
    case kHtmlAudio:
        return endTag || buildEmbeddedObject(*page.list, position, id);
    // Both report false for start and end tags alike, and handleTag and handleToken pass that on
    // to their caller.
    case kHtmlPwsDemoend:
    case kHtmlDcLanguage:
        return false;
    default:
        // LOGHOST, AREA, PWS:PAGEBREAK, the feed elements and anything else
        // of these classes give no item.
        return true;
    }
}

// A control without a form or a field is passed over with true. False means that measuring the
// field or appending its item failed.
bool ElementHandling::buildFormElement(LayoutRunState& page, uint32_t position) {
    // The form is the open FORM element's when it has a name, else the one
    // whose range holds the position; without either the control is passed
    // over with its content.
    const int32_t ownerId = m_context.tokenizer()->inputMode();
    PageForm* form = nullptr;
    if (m_context.formList()) {
        const ElementTable& table = page.record->elements;
        uint32_t index = 0;
        if (table.findFormElement(&index)) {
            // The open FORM is no longer the current token, so its name and source position are
            // read back from the element table.
            StoredTag formTag(table, index);
            WideString name;
            if (formTag.attributeText(kHtmlName, name)) {
                int32_t start = 0;
                formTag.sourcePosition(&start);
                form = m_context.formList()->formByName(name, formTag, static_cast<uint32_t>(start),
                                                        ownerId);
            }
        }
        // Also reached when the open form has a name but the list gave no form for it.
        if (!form)
            form = m_context.formList()->formAtPosition(position, ownerId);
    }
    if (!form) {
        m_context.tokenizer()->skipElement();
        return true;
    }
    const ElementState* inner = page.record->elements.ancestorState(0);
    const TextStyle& style = inner ? inner->style : m_context.baseState().state.style;
    // The control is not in the element table itself, so its font comes from the innermost open
    // element, or from the base state when none is open.
    const uint8_t font[3] = {static_cast<uint8_t>(style.sizeStep), style.styleBits, style.face};
    Window* target = m_context.drawTarget() ? m_context.drawTarget() : m_context.window();
    form->setPageWindow(m_context.window(), m_context.window());
    RefPtr<ImageObject> field = adoptRef(form->buildField(*m_context.tokenizer(), position, font));
    if (!field)
        return true;
    EmbeddedItem item;
    fillObjectAlign(item, *m_context.tokenizer());
    Size size;
    bool scalable = false;
    int32_t styleFlag = 0;
    int32_t value = 0;
    Size pair;
    if (!field->measure(size, scalable, target, styleFlag, value, pair))
        return false;
    // The flag is only ever raised here, so one control that reports it is enough to mark the
    // page.
    if (styleFlag)
        page.styleChanged = true;
    item.requestedWidth = size.width;
    item.requestedHeight = size.height;
    if (scalable)
        item.flags |= EmbeddedItem::kScalable;
    item.object = std::move(field);
    return page.list->appendEmbedded(position, item);
}

// An empty result is not an error: buildEmbeddedObject then leaves the element out and goes on.
// The video and audio create calls take the picture and media records in different places, so keep
// their order when changing either.
RefPtr<ImageObject> ElementHandling::makeFlowObject(uint32_t id, int32_t pictureRecord,
                                                    int32_t mediaRecord) {
    HtmlTag& tag = *m_context.tokenizer();
    RefPtr<ImageObject> object;
    if (id == kHtmlVideo) {
        object.adopt(VideoObject::create(mediaRecord, m_context.links().contentSource,
                                         m_context.settings().videoSize, pictureRecord,
                                         hasAttribute(tag, kHtmlControls), m_context.links().host));
        return object;
    }
    if (id == kHtmlAudio) {
        // Audio without a controls attribute gives no object and so takes no room in the flow.
        if (hasAttribute(tag, kHtmlControls))
            object.adopt(AudioObject::create(pictureRecord, m_context.links().contentSource,
                                             mediaRecord, m_context.settings().audioSize,
                                             m_context.links().host));
        return object;
    }
    WideString source;
    const bool named = tag.attributeText(kHtmlSrc, source);
    // The src address is used only when no record number was chosen and the text isn't the literal
    // BMP. Otherwise the picture is asked for by record, and the number may then still be -1.
    if (pictureRecord == -1 && named && !(source == WideString(u"BMP"))) {
        const OebUrl* base =
            m_context.links().contentSource ? m_context.links().contentSource->address() : nullptr;
        if (!m_context.links().documentCache || !base)
            return object;
        OebUrl address;
        RefPtr<BookResource> stream =
            adoptRef(m_context.links().documentCache->openImage(*base, source, -1, &address));
        if (!stream)
            return object;
        BookImage* image = BookImage::create(stream.get());
        if (image)
            image->url() = address;
        object.adopt(image);
        return object;
    }
    if (m_context.links().contentSource)
        object.adopt(BookImage::fromRecord(m_context.links().contentSource, pictureRecord));
    return object;
}

// Serves rules, pictures, video and audio. Sizes asked for in the tag can shrink a picture but not
// enlarge it. Video and audio keep their natural size.
bool ElementHandling::buildEmbeddedObject(DisplayList& list, uint32_t position, uint32_t id) {
    HtmlTag& tag = *m_context.tokenizer();
    const bool media = id == kHtmlVideo || id == kHtmlAudio;
    EmbeddedItem item;
    if (id == kHtmlHr) {
        // With rules turned off in the base state the HR is passed over, which is no failure.
        if (!m_context.baseState().rules)
            return true;
        item.verticalAlign = 1;
        item.flags |= EmbeddedItem::kInLineFlow;
    } else {
        fillObjectAlign(item, tag);
    }

    int32_t value = 0;
    bool widthGiven =
        tag.attributeValue(kHtmlWidth, &value) && isUsableSize(static_cast<uint32_t>(value));
    // Relative lengths are worked out against the base font size and the view's width, and the
    // height below against the view's height.
    int32_t requestedWidth =
        widthGiven ? resolveLength(static_cast<uint32_t>(value), m_context.settings().baseFontSize,
                                   m_context.viewRect().width)
                   : 0;
    bool heightGiven =
        tag.attributeValue(kHtmlHeight, &value) && isUsableSize(static_cast<uint32_t>(value));
    int32_t requestedHeight =
        heightGiven ? resolveLength(static_cast<uint32_t>(value), m_context.settings().baseFontSize,
                                    m_context.viewRect().height)
                    : 0;
    // The margin is 1 unless border is given as 0, so a border of 5 also gives 1. hspace and
    // vspace each override it for their own direction.
    const int32_t space = valueOr(tag, kHtmlBorder, 1) == 0 ? 0 : 1;
    item.horizontalSpace = valueOr(tag, kHtmlHspace, space);
    item.verticalSpace = valueOr(tag, kHtmlVspace, space);

    RefPtr<ImageObject> object;
    if (id == kHtmlHr) {
        auto* rule = new (std::nothrow) RuleObject;
        if (!rule)
            return false;
        object.adopt(rule);
        if (tag.attributeValue(kHtmlColor, &value))
            rule->setColour(static_cast<uint32_t>(value));
        if (tag.attributeValue(kHtmlWidth, &value))
            rule->setSizeWord(static_cast<uint32_t>(value));
        // A rule receives its width as the undecoded size word above. Clearing both flags keeps
        // the picture scaling below away from it, so its item takes the rule's natural size.
        widthGiven = heightGiven = false;
    } else {
        int32_t pictureRecord = valueOr(tag, kHtmlRecindex, -1);
        const int32_t mediaRecord = valueOr(tag, kHtmlMediarecindex, -1);
        const int32_t viewWidth = m_context.viewRect().width;
        const int32_t viewHeight = m_context.viewRect().height;
        // A 200 x 600 view takes the low-resolution record and a 480 x 640 one the high-resolution
        // record. Views of 320 x 480 or 700 x 400 meet neither test and keep recindex. When the
        // special attribute is missing, recindex stands as well.
        if (viewWidth < kSmallViewSide || viewHeight < kSmallViewSide)
            pictureRecord = valueOr(tag, kHtmlLorecindex, pictureRecord);
        else if ((viewWidth >= 640 && viewHeight >= 480) || (viewWidth >= 480 && viewHeight >= 640))
            pictureRecord = valueOr(tag, kHtmlHirecindex, pictureRecord);
        object = makeFlowObject(id, pictureRecord, mediaRecord);
        // Comes after makeFlowObject, which still reads attributes from the current tag. The
        // content inside a video or audio element is skipped even when no object was made.
        if (media)
            m_context.tokenizer()->skipElement();
        item.record = media ? (object ? object->mediaRecord() : mediaRecord) : pictureRecord;
    }
    if (!object)
        return true;

    Size natural;
    bool scalable = false;
    const bool sized = object->naturalSize(natural, scalable);
    // A picture without a size (damaged, or 0 by 0) is passed over.
    if (!sized || natural.width <= 0 || natural.height <= 0)
        return true;
    // A side larger than the natural one is dropped, not cut down, so it then follows the other
    // side. For a 400 x 300 picture asked for at 800 x 150, only the height is left and the result
    // is 200 x 150.
    if (widthGiven && requestedWidth > natural.width)
        widthGiven = false;
    if (heightGiven && requestedHeight > natural.height)
        heightGiven = false;
    Size size = natural;
    // Just one side is left, so the other is worked out to keep the proportions: 400 x 300 with a
    // width of 200 gives a height of 300 * 200 / 400 = 150. The divisors are above zero because
    // empty natural sizes have already returned.
    if (!media && widthGiven != heightGiven) {
        if (heightGiven) {
            size = Size{mulDiv32(natural.width, requestedHeight, natural.height), requestedHeight};
        } else {
            size = Size{requestedWidth, mulDiv32(natural.height, requestedWidth, natural.width)};
        }
        object->fitTo(size, 0);
    } else if (!media && widthGiven && heightGiven) {
        // With both sides given they are taken as they stand, even if that changes the picture's
        // proportions.
        size = Size{requestedWidth, requestedHeight};
    }
    item.requestedWidth = size.width;
    item.requestedHeight = size.height;
    if (scalable)
        item.flags |= EmbeddedItem::kScalable;
    item.object = std::move(object);
    return list.appendEmbedded(position, item);
}

bool ElementHandling::handleTableElement(DisplayList& list, uint32_t position, uint32_t id) {
    return handleTableElement(list, position, id, *m_context.tokenizer());
}

// The tag is a parameter of its own, so the attributes can come from a tag other than the
// tokenizer's current one. An id other than these four adds nothing and succeeds.
bool ElementHandling::handleTableElement(DisplayList& list, uint32_t position, uint32_t id,
                                         HtmlTag& tag) {
    switch (id) {
    case kHtmlTable: {
        TableStart start;
        fillBoxStyle(start.box, tag);
        int32_t padding = 0;
        // A missing cellpadding is stored as the unset value with its lowest bit set, not as plain
        // kLengthUnset like the box's lengths.
        start.cellPadding = tag.attributeValue(kHtmlCellpadding, &padding)
                                ? static_cast<uint32_t>(padding)
                                : (kLengthUnset | 1);
        return list.append(position, start);
    }
    case kHtmlTr: {
        TableRow row;
        fillBoxStyle(row.box, tag);
        return list.append(position, row);
    }
    case kHtmlTd:
    case kHtmlTh: {
        TableCell cell;
        fillBoxStyle(cell.box, tag);
        // A missing or unreadable span counts as 1, and clampSpan then brings the number into
        // range before it reaches the cell.
        cell.columnSpan = clampSpan(valueOr(tag, kHtmlColspan, 1), kMaxColumnSpan);
        cell.rowSpan = clampSpan(valueOr(tag, kHtmlRowspan, 1), kMaxRowSpan);
        return list.append(position, cell);
    }
    default:
        return true;
    }
}

// Adds a marker object for a tag with a logas attribute, provided a usage log is linked. Each
// failure just ends the method, since the page can be laid out without the marker.
void ElementHandling::handleLogMarker(DisplayList& list, uint32_t position) {
    if (!m_context.links().usageLog)
        return;
    WideString text;
    if (!m_context.tokenizer()->attributeText(kHtmlLogas, text))
        return;
    EmbeddedItem item;
    // The allocation does not throw. When it fails the item holds no object and is dropped before
    // it reaches the list.
    item.object.adopt(new (std::nothrow) LogMarker(text, m_context.links().usageLog));
    if (!item.object)
        return;
    item.flags = EmbeddedItem::kInLineFlow;
    item.verticalAlign = 3;
    list.appendEmbedded(position, item);
}
