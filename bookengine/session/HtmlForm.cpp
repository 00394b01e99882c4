// Forms: their fields built from a page's markup, their entries, submit and
// reset, their script members, and the form list with the forms index and
// the tab order of a screen's fields.

#include "bookengine/session/HtmlForm.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/QuickSort.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/script/StoreHeldObject.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/SelectListField.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"

#include <memory>
#include <new>

namespace {

// Value keywords of INPUT's TYPE and INPUT_RESTRICT.
constexpr uint32_t kTypeText = 30;
constexpr uint32_t kTypePassword = 31;
constexpr uint32_t kTypeCheckbox = 32;
constexpr uint32_t kTypeRadio = 33;
constexpr uint32_t kTypeSubmit = 34;
constexpr uint32_t kTypeReset = 36;
constexpr uint32_t kTypeButton = 37;
constexpr uint32_t kTypeHidden = 38;
constexpr int32_t kRestrictHira = 52;
constexpr int32_t kRestrictKata = 53;
constexpr int32_t kRestrictLatn = 54;
constexpr int32_t kRestrictHang = 55;

bool hasAttribute(HtmlTag& tag, uint32_t id) {
    WideString text;
    return tag.attributeText(id, text);
}

// A signed number attribute (SIZE, TABINDEX, MAXLENGTH): its low 28 bits.
int32_t signedNumber(int32_t raw) {
    return relativeValue(raw);
}

bool equalsText(const WideString& text, const char16_t* literal) {
    return text == WideString(literal);
}

// Whether a script's result text cancels what it guards.
bool cancels(const WideString& result) {
    // The last two are a pair of quotes as text. An empty result text does not cancel.
    return equalsText(result, u"false") || equalsText(result, u"0") ||
           equalsText(result, u"\"\"") || equalsText(result, u"''");
}

// Sort key of one region: two numbers its object may set through focusId, and the region's place
// before sorting.
struct TabKey {
    int32_t first = 0;
    int32_t second = 0;
    uint32_t index = 0;
};

// Orders by first, then by second. The numbers are compared, not subtracted, so large values of
// opposite sign cannot overflow.
int compareTabKeys(const void* a, const void* b, void*) {
    const TabKey& x = *static_cast<const TabKey*>(a);
    const TabKey& y = *static_cast<const TabKey*>(b);
    if (x.first != y.first)
        return x.first < y.first ? -1 : 1;
    if (x.second != y.second)
        return x.second < y.second ? -1 : 1;
    return 0;
}

} // namespace

// Whether submit may put the reader identifier into an address built from this action. An action
// without a scheme, such as "page?x=1", may take it; with a scheme only "oeb" and "https" may, in
// upper or lower case, so "http:" and "mailto:" are refused.
bool actionTakesReaderIdentifier(const WideString& action) {
    // The scheme: letters, digits, "+", "-" or "." before the first ":".
    uint32_t colon = 0;
    if (!action.findChar(0, ':', &colon) || colon == 0)
        return true;
    for (uint32_t i = 0; i < colon; ++i) {
        const char16_t c = action.data()[i];
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!schemeChar)
            return true;
    }
    WideString scheme;
    action.substring(scheme, 0, colon);
    scheme.toLowerCase();
    return equalsText(scheme, u"oeb") || equalsText(scheme, u"https");
}

// ---- HtmlForm ----

HtmlForm::HtmlForm(HtmlFormList* list) : m_list(list) {}

// m_closing goes up first: releasing entry.made can destroy a field, and detachField must then
// make no substitute in a form that is going. Each entry's field pointer is cleared before the
// field is told, so a detachField call from there finds no entry.
HtmlForm::~HtmlForm() {
    m_closing = true;
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        FormEntry& entry = m_entries.at(i);
        FormField* field = entry.field;
        entry.field = nullptr;
        if (field)
            field->setForm(nullptr);
        entry.made.release();
    }
    // The store noted in onStoreEvent puts null in the form's place, so no script value there
    // keeps pointing to it.
    if (m_store)
        m_store->replaceObject(nullptr, this);
    m_entries.freeBlocks();
    m_weakRefs.clear();
}

bool HtmlForm::readAttributes(uint32_t position, HtmlTag& tag) {
    // Start and end are equal, so the range is empty and formAtPosition never matches it: for
    // position 500, no number is both at least 500 and below 500. Forms read from markup are found
    // by name.
    m_rangeStart = m_rangeEnd = static_cast<int32_t>(position);
    int32_t value = 0;
    m_encoding = tag.attributeValue(kHtmlEnctype, &value) ? value : 1;
    m_method = tag.attributeValue(kHtmlMethod, &value) ? value : 1;
    tag.attributeText(kHtmlAction, m_action);
    tag.attributeText(kHtmlOnsubmit, m_onSubmit);
    tag.attributeText(kHtmlOnreset, m_onReset);
    // Only the presence of these two attributes counts; the value read is not used.
    m_autoSubmit = tag.attributeValue(kHtmlPwsAutoSubmit, &value);
    m_persistent = tag.attributeValue(kHtmlPwsPersistent, &value);
    // The form outlives the tag, so texts still attached to the tag's buffer are copied. False
    // means a copy failed.
    return m_action.ownAttachedText() && m_onSubmit.ownAttachedText() &&
           m_onReset.ownAttachedText();
}

void HtmlForm::setPageWindow(Window* window, Control* view) {
    m_window = window;
    m_view = view;
}

// Looks by position first, then by name; -1 means no position. The first entry of the name
// decides: it matches only when it or the caller has no position. With "x" stored at 120, asking
// for "x" at 300 gives false, so fields that share a name at different places, such as radio
// buttons, keep separate entries; asking for "x" at -1 gives true. index may be set even when the
// result is false.
bool HtmlForm::findEntry(int32_t position, const WideString* name, uint32_t& index) const {
    if (position != -1) {
        for (uint32_t i = 0; i < m_entries.count(); ++i) {
            if (m_entries.at(i).position == position) {
                index = i;
                return true;
            }
        }
    }
    if (!name)
        return false;
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        const FormEntry& entry = m_entries.at(i);
        if (entry.name == *name) {
            index = i;
            return entry.position == -1 || position == -1;
        }
    }
    return false;
}

// Turns one form element into a field and links it to its entry. The caller gets one reference to
// the result, or null when the element makes no field or building fails.
ImageObject* HtmlForm::buildField(MarkupTokenizer& tag, uint32_t position,
                                  const uint8_t* fontSpec) {
    const int32_t at = static_cast<int32_t>(position);
    uint32_t existing = 0;
    if (findEntry(at, nullptr, existing)) {
        FormEntry& entry = m_entries.at(existing);
        if (entry.field && !entry.owned) {
            tag.skipElement();
            static_cast<ImageObject*>(entry.field)->addRef();
            return entry.field;
        }
    }
    bool endTag = false;
    bool emptyTag = false;
    const uint32_t id = tag.tagKind(&endTag, &emptyTag);
    WideString name;
    tag.attributeText(kHtmlName, name);
    int32_t value = 0;
    bool inTabOrder = true;
    int32_t tabIndex = -1;
    // TABINDEX -1 takes the field out of the tab order. Without the attribute the field stays in
    // it with tabIndex -1, meaning no number was given; TABINDEX 3 gives tabIndex 3.
    if (tag.attributeValue(kHtmlTabindex, &value)) {
        const int32_t number = signedNumber(value);
        if (number == -1)
            inTabOrder = false;
        else
            tabIndex = number;
    }
    const bool readOnly = hasAttribute(tag, kHtmlReadonly);
    WideString onChange, onClick, onLoad;
    tag.attributeText(kHtmlOnchange, onChange);
    tag.attributeText(kHtmlOnclick, onClick);
    tag.attributeText(kHtmlOnload, onLoad);
    // A copy, since INPUT_RESTRICT below may change the face byte for this field alone. Without a
    // font spec the three bytes are zero.
    uint8_t font[3] = {fontSpec ? fontSpec[0] : uint8_t{0}, fontSpec ? fontSpec[1] : uint8_t{0},
                       fontSpec ? fontSpec[2] : uint8_t{0}};

    FormField* field = nullptr;
    if (id == kHtmlInput) {
        WideString typeText;
        // A missing TYPE makes a text field, while an unknown word ends in the default case and
        // makes none.
        uint32_t type = kTypeText;
        if (tag.attributeText(kHtmlType, typeText))
            type = lookupValueKeyword(typeText.data(), typeText.length());
        WideString valueText;
        tag.attributeText(kHtmlValue, valueText);
        switch (type) {
        case kTypeText:
        case kTypePassword: {
            auto* text = new (std::nothrow) TextInputField();
            if (!text)
                return nullptr;
            if (m_view)
                text->setParent(m_view->asContainer());
            text->setText(valueText);
            text->setMasked(type == kTypePassword);
            if (hasAttribute(tag, kHtmlDisabled))
                text->setEnabled(false);
            // Zero and negative sizes are passed over, so the field keeps its own width.
            if (tag.attributeValue(kHtmlSize, &value) && signedNumber(value) > 0)
                text->setWidthChars(signedNumber(value));
            if (tag.attributeValue(kHtmlBorder, &value))
                text->setBordered(value != 0);
            if (tag.attributeValue(kHtmlMaxlength, &value))
                text->setMaxLength(signedNumber(value));
            if (tag.attributeValue(kHtmlInputRestrict, &value)) {
                // Keywords other than these four give -1. That mode is still set on the field, but
                // it brings no special face.
                const int32_t mode = value == kRestrictHira   ? 0x20000
                                     : value == kRestrictKata ? 0x10000
                                     : value == kRestrictLatn ? 0x30000
                                     : value == kRestrictHang ? 0x50000
                                                              : -1;
                text->setInputMode(mode);
                ReaderHost* host =
                    m_list && m_list->host() ? m_list->host()->formReaderHost() : nullptr;
                // The Latin mode keeps the page's face. The others take a face named by the
                // resources, and the number the host gives it becomes the third font byte; when
                // any step fails, the page's face stays.
                if (host && m_resources && mode != -1 && mode != 0x30000) {
                    WideString faceName;
                    EncodedString encoded;
                    if (m_resources->textById(faceName, mode == 0x50000 ? 5876 : 5875) &&
                        faceName.toEncodedString(encoded))
                        font[2] = static_cast<uint8_t>(host->addFace(encoded, nullptr, 0));
                }
            }
            field = text;
            break;
        }
        case kTypeCheckbox:
        case kTypeRadio: {
            auto* check = new (std::nothrow) CheckField();
            if (!check)
                return nullptr;
            if (m_view)
                check->setParent(m_view->asContainer());
            if (hasAttribute(tag, kHtmlChecked))
                check->setState(CheckField::kChecked);
            check->setValueText(valueText);
            field = check;
            break;
        }
        case kTypeSubmit:
        case kTypeReset:
        case kTypeButton: {
            auto* button = new (std::nothrow) ButtonField();
            if (!button)
                return nullptr;
            if (m_view)
                button->setParent(m_view->asContainer());
            // Submit and reset buttons act through a script call on the form, so an ONCLICK in
            // their markup is replaced. A plain button keeps its own.
            if (type == kTypeSubmit)
                onClick = WideString(u"form.submit()");
            else if (type == kTypeReset)
                onClick = WideString(u"form.reset()");
            WideString label = valueText;
            // Only submit and reset buttons without a VALUE take a label from the resources; a
            // plain button without one stays blank.
            if (label.isEmpty() && m_resources && type != kTypeButton)
                m_resources->textById(label, type == kTypeSubmit ? 5047 : 5046);
            button->setLabel(label);
            button->setColours(defaultColor(21), 0xFF000000u);
            button->setTextColour(defaultColor(22));
            button->setEnabled(true);
            field = button;
            break;
        }
        case kTypeHidden: {
            auto* hidden =
                new (std::nothrow) HiddenField(m_list ? m_list->contentSource() : nullptr);
            if (!hidden)
                return nullptr;
            // HiddenField also serves as the substitute for other fields, so its kind has to say
            // that this one really is a hidden input.
            hidden->setKind(FormField::kHiddenInput);
            hidden->setValueText(valueText);
            field = hidden;
            break;
        }
        default:
            // IMAGE, FILE, unknown words: no field, the element is not skipped.
            return nullptr;
        }
    } else if (id == kHtmlSelect) {
        // Also consumes the options, up to the closing tag, unless the tag is an empty one.
        field = buildSelect(tag);
        if (!field)
            return nullptr;
    } else if (id == kHtmlLabel) {
        // Makes no field, but unlike the elements below it is not skipped, so its content is left
        // in the tokenizer for the caller.
        return nullptr;
    } else {
        tag.skipElement();
        return nullptr;
    }

    // The reference the field was made with goes to the layout that asked
    // for it, or with the holder when the field cannot be built.
    RefPtr<FormField> made = adoptRef(field);
    // Scripts are set before addField: on failure here made drops the only reference, and no entry
    // of the form points to the field yet.
    if ((!onChange.isEmpty() && !field->setEventScript(kFieldChange, onChange)) ||
        (!onClick.isEmpty() && !field->setEventScript(kFieldClick, onClick)) ||
        (!onLoad.isEmpty() && !field->setEventScript(kFieldShown, onLoad)))
        return nullptr;
    field->setFont(font);
    field->setTabOrder(inTabOrder, tabIndex);
    field->setReadOnly(readOnly);
    // Comes last, as it puts a kept value into the finished field. The form does not own this
    // field: its entry holds a plain pointer, and detachField clears it when the field goes.
    if (!addField(field, name, at, false))
        return nullptr;
    return made.take();
}

// Builds the drop-down list from a query or from the OPTION elements that follow. The result
// carries the reference it was made with; null means memory ran out.
FormField* HtmlForm::buildSelect(MarkupTokenizer& tag) {
    bool endTag = false;
    bool emptyTag = false;
    tag.tagKind(&endTag, &emptyTag);
    int32_t value = 0;
    int32_t rows = 1;
    // No SIZE and a negative one both give one row.
    if (tag.attributeValue(kHtmlSize, &value)) {
        rows = signedNumber(value);
        if (rows < 0)
            rows = 1;
    }
    auto* select = new (std::nothrow) DropDownField(m_window, m_resources);
    if (!select)
        return nullptr;
    if (m_view)
        select->setParent(m_view->asContainer());
    select->setRows(rows);
    if (tag.attributeValue(kHtmlWidth, &value))
        select->list().setWidthChars(signedNumber(value));
    select->setContentSource(m_list ? m_list->contentSource() : nullptr);
    WideString source;
    // Only an empty tag can name a query: SRC "sql:select a" hands "select a" to the list. The
    // length is checked first, so a SRC shorter than the prefix is not compared.
    if (emptyTag && tag.attributeText(kHtmlSrc, source) && source.length() >= 4 &&
        source.compareText(u"sql:", 4, true) == 0) {
        WideString query;
        source.substringFrom(4, query);
        select->list().loadSource(query);
        return select;
    }
    select->list().setSource(nullptr);
    if (emptyTag)
        return select;
    // Index of the option marked SELECTED, or -1 while there is none.
    int32_t marked = -1;
    bool open = false;
    bool hasValue = false;
    WideString optionText;
    WideString optionValue;
    // Adds the option collected so far. OPTION may lack its end tag, so the next OPTION, the end
    // of the SELECT and the end of the tokens all come through here; open keeps an option from
    // being added twice. An empty text becomes one space, and without VALUE the text is also the
    // value: an option "Red" has the value "Red".
    auto closeOption = [&]() {
        if (!open)
            return;
        if (optionText.isEmpty())
            optionText = WideString(u" ");
        select->list().addOption(optionText, hasValue ? optionValue : optionText);
        open = false;
    };
    for (int32_t kind = tag.nextToken(); kind != kHtmlTokenEnd; kind = tag.nextToken()) {
        if (kind == kHtmlTokenNone)
            continue;
        // Text between options belongs to none and is dropped.
        if (kind == kHtmlTokenText || kind == kHtmlTokenBreakText) {
            if (open)
                optionText.append(tag.tokenText());
            continue;
        }
        if (kind == kHtmlTokenSpace) {
            if (open)
                optionText.append(u" ", 1);
            continue;
        }
        if (kind != kHtmlTokenTag)
            break;
        bool end = false;
        bool empty = false;
        const uint32_t id = tag.tagKind(&end, &empty);
        if (id == kHtmlSelect && end)
            break;
        // Other tags are ignored, but text inside them still goes to the open option.
        if (id != kHtmlOption)
            continue;
        closeOption();
        if (end)
            continue;
        open = true;
        optionText.clear();
        optionValue.clear();
        // The value is needed until the option is closed, after further tokens have been read, so
        // it must own its text. If the copy fails, the option's text serves as its value.
        hasValue = tag.attributeText(kHtmlValue, optionValue) && optionValue.ownAttachedText();
        int32_t selected = 0;
        // The option before is already closed, so the count is the index this one will get: after
        // two options it is 2. When several are marked, the last one wins.
        if (tag.attributeValue(kHtmlSelected, &selected) || hasAttribute(tag, kHtmlSelected))
            marked = static_cast<int32_t>(select->list().optionCount());
        if (empty)
            closeOption();
    }
    closeOption();
    // Without a mark the first option is shown. In an empty list the test 0 < 0 fails and nothing
    // is selected.
    const int32_t chosen = marked >= 0 ? marked : 0;
    if (static_cast<uint32_t>(chosen) < select->list().optionCount())
        select->selectAndShow(chosen);
    return select;
}

// Ties a field to its entry, which outlives the fields that come and go at its place. Say the
// markup gives "a" and the user typed "b": when the page is laid out again, the new field starts
// with "a", the entry's current value puts back "b", and the initial value stays "a" for a reset.
// False only when no new entry could be added; the field is then not linked.
bool HtmlForm::addField(FormField* field, const WideString& name, int32_t position, bool owned) {
    uint32_t index = 0;
    WideString state;
    const bool hasState = field->stateText(state);
    if (findEntry(position, &name, index)) {
        FormEntry& entry = m_entries.at(index);
        if (FormField* old = entry.field) {
            WideString kept;
            // The old field's state is newer than the one in the entry, so it is saved before the
            // field is cut off.
            if (old->stateText(kept))
                entry.currentValue = kept;
            old->setSubstitute(static_cast<ScriptObject*>(field));
            // Cleared before the old field is released: its destructor may call detachField, which
            // must not find this entry and make a substitute.
            entry.field = nullptr;
            old->setForm(nullptr);
            entry.made.release();
        } else if (entry.owned && hasState) {
            entry.initialValue = state;
        }
    } else {
        FormEntry entry;
        entry.position = position;
        if (hasState) {
            entry.initialValue = state;
            entry.currentValue = state;
        }
        const int32_t appended = m_entries.append(entry);
        if (appended < 0)
            return false;
        index = static_cast<uint32_t>(appended);
    }
    FormEntry& entry = m_entries.at(index);
    // A caller without a position leaves a known one in place.
    if (position != -1)
        entry.position = position;
    entry.field = field;
    // Only a field the form made itself is kept alive by the entry; others live by the layout's
    // reference.
    entry.made.assign(owned ? field : nullptr);
    entry.name = name;
    entry.owned = owned;
    // Set here but not cleared, so an entry that once had a masked field stays masked when an
    // unmasked one takes its place.
    if (field->isMasked())
        entry.masked = true;
    field->setAttachment(m_ownerId, position);
    field->setForm(this);
    field->restoreState(entry.currentValue);
    return true;
}

// Called when a field goes: saves its value in the entry and, where possible, leaves a hidden
// field there, so that scripts and submit still find one.
void HtmlForm::detachField(FormField* field) {
    uint32_t index = 0;
    bool found = false;
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        if (m_entries.at(i).field == field) {
            index = i;
            found = true;
            break;
        }
    }
    if (!found)
        return;
    FormEntry& entry = m_entries.at(index);
    WideString state;
    if (field->stateText(state))
        entry.currentValue = state;
    // Read now, because the entry is reset next and the substitute takes over the kind.
    const int32_t kindCode = field->kindCode();
    const bool wasOwned = entry.owned;
    entry.field = nullptr;
    entry.owned = false;
    // Fields detach themselves only from their destructors: a field the
    // form made is going already, and its reference with it.
    if (entry.made == field)
        (void)entry.made.take();
    // The going of a field the form made itself leads to no further substitute, nor does that of
    // any field while the form closes.
    if (m_closing || wasOwned)
        return;
    const int32_t position = entry.position;
    // For this kind of source the substitute is built from the entry alone. Otherwise it comes
    // from the forms index, and only when the field is known to a script store, since finding and
    // reading its definition takes a lookup.
    if (m_list && m_list->contentSource() && m_list->contentSource()->address().kind == 2) {
        if (createSubstituteField(index, kindCode, position) && m_entries.at(index).field)
            field->setSubstitute(static_cast<ScriptObject*>(m_entries.at(index).field));
    } else if (field->store()) {
        FormField* made = nullptr;
        if (createTableField(m_entries.at(index).name, made, position) && made)
            field->setSubstitute(static_cast<ScriptObject*>(made));
    }
}

// Puts a hidden field of the given kind in the entry's place. addField gives the entry its own
// reference, so the one in made can go at the end.
bool HtmlForm::createSubstituteField(uint32_t entryIndex, int32_t kindCode, int32_t position) {
    if (entryIndex >= m_entries.count())
        return false;
    RefPtr<FormField> made;
    auto* hidden = new (std::nothrow) HiddenField(m_list ? m_list->contentSource() : nullptr);
    made.adopt(hidden);
    if (!hidden)
        return false;
    hidden->setKind(kindCode);
    // A copy, because addField writes the name of the same entry.
    const WideString name = m_entries.at(entryIndex).name;
    const int32_t at = position == -1 ? m_entries.at(entryIndex).position : position;
    return addField(hidden, name, at, true);
}

// Makes a hidden field from its definition in the forms index, where the key is the form's name, a
// dot and the field's name: form "order" and field "city" give "order.city". out stays null unless
// the field was added, and the reference belongs to the entry, not to the caller.
bool HtmlForm::createTableField(const WideString& name, FormField*& out, int32_t position) {
    out = nullptr;
    IndexReader* index = m_list ? m_list->formsIndex() : nullptr;
    if (!index)
        return false;
    WideString key = m_name;
    const char16_t dot = u'.';
    if (!key.append(&dot, 1) || !key.append(name))
        return false;
    IndexPosition found;
    if (!index->findText(key, &found, false))
        return false;
    RefPtr<FormField> made;
    auto* hidden = new (std::nothrow) HiddenField(m_list->contentSource());
    made.adopt(hidden);
    if (!hidden || !hidden->readDefinition(*index, found))
        return false;
    // Without a position from the caller, the one in the definition is used.
    const int32_t at = position == -1 ? hidden->definedPosition() : position;
    if (!addField(hidden, name, at, true))
        return false;
    out = hidden;
    return true;
}

// A live field is asked first, as the entry's value is only brought up to date when a field is
// replaced, detached or reset.
bool HtmlForm::currentState(const FormEntry& entry, WideString& out) {
    if (entry.field)
        return entry.field->stateText(out);
    out = entry.currentValue;
    return true;
}

bool HtmlForm::isUnchanged() {
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        const FormEntry& entry = m_entries.at(i);
        WideString state;
        if (!currentState(entry, state) || state != entry.initialValue)
            return false;
    }
    return true;
}

// Joins the fields' names and values into a query and sends the host to the resulting address. A
// field that cannot be made or read, or a text that cannot be built, stops the whole submit, so no
// partial query goes out.
bool HtmlForm::submit() {
    if (!m_list)
        return false;
    FormListHost* host = m_list->host();
    WideString address = m_action;
    WideString query;
    bool pairs = false;
    const WideString pidName(u"pwsrdr_pid");
    const WideString pidValue(u"%%PID%%");
    const WideString silentName(u"pwsrdr_silent");
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        // The field is not laid out now, so one is made from the forms index; addField fills it
        // with the entry's current value.
        if (!m_entries.at(i).field) {
            FormField* made = nullptr;
            const WideString entryName = m_entries.at(i).name;
            if (!createTableField(entryName, made, -1) || !m_entries.at(i).field)
                return false;
        }
        FormEntry& entry = m_entries.at(i);
        FormField* field = entry.field;
        if (!field->isSuccessful())
            continue;
        WideString value;
        if (!field->submitValue(m_encoding, value))
            return false;
        if (entry.name == pidName && value == pidValue) {
            // The reader identifier goes only to the book's own addresses
            // and, outside them, only over "https:".
            WideString id;
            // When the identifier is refused or not available, the name goes out with an empty
            // value instead of the placeholder.
            if (host && actionTakesReaderIdentifier(m_action) && host->readerIdentifier(id))
                value = id;
            else
                value.setEmpty();
        } else if (entry.name == silentName && equalsText(value, u"yes")) {
            // This entry is left out when its value is "yes"; with another value it is sent like
            // the rest.
            continue;
        }
        WideString name = entry.name;
        // Escaping changes the texts in place, so they must own their storage first, and the
        // comparisons with the special names have to come before it.
        if (!name.ownAttachedText() || !value.ownAttachedText() || !name.urlEscape(true, true) ||
            !value.urlEscape(true, true))
            return false;
        const char16_t amp = u'&';
        const char16_t equals = u'=';
        // The "&" goes before each pair but the first.
        if ((pairs && !query.append(&amp, 1)) || !query.append(name) || !query.append(&equals, 1) ||
            !query.append(value))
            return false;
        pairs = true;
    }
    if (pairs) {
        // Action "page" with q=dog and n=2 gives "page?q=dog&n=2"; action "page?x=1" already has a
        // query and gives "page?x=1&q=dog&n=2". Without pairs the action is used unchanged.
        uint32_t question = 0;
        const char16_t join = address.findChar(0, '?', &question) ? u'&' : u'?';
        if (!address.ownAttachedText() || !address.append(&join, 1) || !address.append(query))
            return false;
    }
    if (!host)
        return false;
    // The address is a local copy and no member is used after this call.
    host->navigateTo(address);
    return true;
}

// Runs a guarding script with the form as its element. False tells the caller to stop: there is no
// host, the script could not be run, or its result cancels.
bool HtmlForm::runCancellable(const WideString& script) {
    FormListHost* host = m_list ? m_list->host() : nullptr;
    if (!host)
        return false;
    FormScriptElement element;
    element.kind = 4;
    element.object = this;
    WideString result;
    if (!host->runFormScript(element, script, Point{0, 0}, &result))
        return false;
    return !cancels(result);
}

// Runs ONSUBMIT, if there is one, before the submit. True does not prove that an address was
// opened: it also comes back when the list has no host, the script cancels or the form was
// released.
bool HtmlForm::submitWithEvent() {
    if (m_list && !m_onSubmit.isEmpty()) {
        if (!m_list->host())
            return true;
        // The script may release the form with its page: the form then goes
        // when this call is over, and a released form submits nothing.
        DispatchScope scope;
        const WideString script = m_onSubmit;
        if (!runCancellable(script) || pendingDestruction(this))
            return true;
    }
    return submit();
}

// Runs ONRESET first; when it cancels, the fields keep what they hold.
void HtmlForm::reset() {
    if (m_list && !m_onReset.isEmpty()) {
        if (!m_list->host())
            return;
        DispatchScope scope; // as in submitWithEvent
        const WideString script = m_onReset;
        if (!runCancellable(script) || pendingDestruction(this))
            return;
    }
    resetFields();
}

void HtmlForm::resetFields() {
    // One paint bracket around the loop lets the fields be redrawn within a single pass. It is
    // closed only if it was opened.
    Window* window = m_view ? m_view->beginPaint(0) : nullptr;
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        FormEntry& entry = m_entries.at(i);
        // Nothing to redraw: the value waits in the entry until addField puts it into a new field.
        if (!entry.field) {
            entry.currentValue = entry.initialValue;
            continue;
        }
        FormField* field = entry.field;
        field->restoreState(entry.initialValue);
        // The state is read back from the field, so the entry holds what the field actually took
        // over, which need not equal the text it was given.
        WideString state;
        if (field->stateText(state))
            entry.currentValue = state;
        // A field with a control of its own paints itself; for the others the view repaints the
        // area they cover.
        if (Control* control = field->control())
            control->paint(nullptr);
        else if (m_view)
            m_view->paint(&field->fieldBounds());
    }
    if (window)
        m_view->endPaint();
}

// Resolves a name a script uses on the form. The form's own members come first, so a field called
// "submit" does not hide the method. memberIndex is -1 for something found and -2 for a name that
// is merely allowed.
void HtmlForm::findMember(ScriptStatus& status, const ScriptMemberName& name,
                          ScriptMemberRef& reference, bool create) {
    status = kScriptOk;
    if (name.number == kMemberSubmit || name.number == kMemberReset || name.number == kMemberName) {
        reference.object = this;
        reference.memberIndex = -1;
        reference.memberIdentifier = name.number;
        return;
    }
    uint32_t index = 0;
    FormField* field = nullptr;
    if (findEntry(-1, &name.text, index))
        field = m_entries.at(index).field;
    // A field that is not laid out can still be reached: it is made from the forms index on first
    // use.
    if (!field)
        createTableField(name.text, field, -1);
    if (field) {
        reference.object = static_cast<ScriptObject*>(field);
        reference.memberIndex = -1;
        reference.memberIdentifier = 0;
        return;
    }
    // The name is unknown but the script may create it; getValue answers undefined for the -2 set
    // here.
    if (create) {
        reference.object = this;
        reference.memberIndex = -2;
        reference.memberIdentifier = 0;
        return;
    }
    status = kScriptMemberUnknown;
}

// Only submit and reset can be called, and both refuse arguments.
void HtmlForm::callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                          ScriptValueStack& stack, ScriptValue& result) {
    const uint32_t id = reference.memberIdentifier;
    if (id != kMemberSubmit && id != kMemberReset) {
        status = kScriptInvalidType;
        return;
    }
    if (count != 0) {
        status = kScriptBadParameterCount;
        return;
    }
    if (!beginMemberCall(status, stack, result))
        return;
    if (id == kMemberReset) {
        reset();
    } else {
        DispatchScope scope; // as in submitWithEvent
        if (submitWithEvent() && !pendingDestruction(this))
            reset();
    }
    status = kScriptOk;
}

void HtmlForm::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                        ScriptValueStore& store, ScriptValue& result, uint32_t) {
    // findMember hands out only -1 and -2, so an index from 0 up is no member of a form.
    if (reference.memberIndex >= 0) {
        status = kScriptBadMemberCode;
        return;
    }
    if (reference.memberIdentifier == kMemberName) {
        store.release(result);
        status = store.newStringValue(result, m_name);
        return;
    }
    if (reference.memberIndex == -2) {
        store.release(result);
        result = ScriptValue::undefined();
        status = kScriptOk;
        return;
    }
    // What is left here are submit and reset, which can be called but not read as values.
    status = kScriptCannotGet;
}

// Remembers the store that holds the form, for the destructor. A release reported by a different
// store is ignored, as the remembered one still refers to the form.
void HtmlForm::onStoreEvent(int32_t event, ScriptValueStore* store) {
    if (event == kStoreEventStored)
        m_store = store;
    else if (event == kStoreEventReleased && store == m_store)
        m_store = nullptr;
}

// ---- HtmlFormList ----

HtmlFormList::HtmlFormList() = default;

HtmlFormList::~HtmlFormList() {
    releaseForms(0);
    if (m_store)
        m_store->replaceObject(nullptr, this);
    freeSavedStates();
}

// A form may be released by its own running script, so it is not destroyed on the spot. It can
// therefore outlive the list, and its list pointer is cleared first; submit then returns false.
void HtmlFormList::retire(std::unique_ptr<HtmlForm> form) {
    form->setList(nullptr);
    destroyWhenIdle(std::move(form));
}

// Takes ownership in either case: when the vector cannot grow, held still has the form and
// destroys it, so after false the caller must not use the pointer.
bool HtmlFormList::appendForm(HtmlForm* form) {
    std::unique_ptr<HtmlForm> held(form);
    try {
        m_forms.push_back(std::move(held));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool HtmlFormList::indexOfForm(const WideString& name, uint32_t& index) const {
    for (uint32_t i = 0; i < formCount(); ++i) {
        if (m_forms[i]->name() == name) {
            index = i;
            return true;
        }
    }
    return false;
}

// The form of that name, made from the tag when the list has none. A known form keeps the
// attributes it has, and the tag is not read again. An owner is set only while the form has none
// (-1).
PageForm* HtmlFormList::formByName(const WideString& name, HtmlTag& formTag, uint32_t position,
                                   int32_t ownerId) {
    uint32_t index = 0;
    if (indexOfForm(name, index)) {
        HtmlForm* form = m_forms[index].get();
        if (form->ownerId() == -1)
            form->setOwnerId(ownerId);
        return form;
    }
    std::unique_ptr<HtmlForm> form(new (std::nothrow) HtmlForm(this));
    if (!form)
        return nullptr;
    form->setName(name);
    if (!form->readAttributes(position, formTag))
        return nullptr;
    HtmlForm* made = form.release();
    if (!appendForm(made))
        return nullptr;
    made->setResources(m_resources);
    made->setOwnerId(ownerId);
    // Comes after the name and attributes are in place and the list has taken the form.
    applySavedState(*made);
    return made;
}

// Finds the form around a text position. The range includes its start but not its end: 100 to 250
// holds 100 and 249, not 250. If no form in the list fits, the forms index is asked with the
// position as decimal text, such as "1234".
PageForm* HtmlFormList::formAtPosition(uint32_t position, int32_t ownerId) {
    const int32_t at = static_cast<int32_t>(position);
    for (const std::unique_ptr<HtmlForm>& form : m_forms) {
        if (at >= form->rangeStart() && at < form->rangeEnd()) {
            if (form->ownerId() == -1)
                form->setOwnerId(ownerId);
            return form.get();
        }
    }
    if (!m_formsIndex)
        return nullptr;
    WideString key;
    if (!key.appendNumber(position, 10))
        return nullptr;
    IndexPosition found;
    if (!m_formsIndex->findText(key, &found, false))
        return nullptr;
    // The entry found by position only refers to the form's entry, so the reference has to be
    // followed.
    HtmlForm* form = formFromIndex(true, found);
    if (form && form->ownerId() == -1)
        form->setOwnerId(ownerId);
    return form;
}

// Makes a form from its entry in the forms index, or returns the one the list already has by that
// name. Mind the two conventions: readTagTable, setEntry, findTag and readValues return true on
// failure or at the end, followEntryReference returns false.
HtmlForm* HtmlFormList::formFromIndex(bool follow, IndexPosition entry) {
    if (!m_formsIndex)
        return nullptr;
    IndexReader& index = *m_formsIndex;
    IndexTagReader tags(index);
    if (tags.readTagTable() || tags.setEntry(entry))
        return nullptr;
    if (follow) {
        if (!tags.followEntryReference(entry, 21))
            return nullptr;
        // The reference has changed entry, so the tags are set to the new one before they are
        // read.
        if (tags.setEntry(entry))
            return nullptr;
    }
    WideString name;
    if (index.readEntryKey(name, entry) || name.isEmpty())
        return nullptr;
    // Forms read from markup count too, so a name does not get a second form with separate values.
    uint32_t existing = 0;
    if (indexOfForm(name, existing))
        return m_forms[existing].get();
    std::unique_ptr<HtmlForm> form(new (std::nothrow) HtmlForm(this));
    if (!form || !name.ownAttachedText())
        return nullptr;
    form->setName(name);
    // The same defaults as in readAttributes, used when the entry names neither.
    form->setMethod(1);
    form->setEncoding(1);
    uint32_t length = 0;
    uint32_t perEntry = 0;
    // Start and end of the form's text. Without tag 6 both stay 0, and that empty range matches no
    // position.
    uint32_t range[2] = {0, 0};
    if (!tags.findTag(6, &length, &perEntry))
        tags.readValues(range, 2, false);
    form->setRange(static_cast<int32_t>(range[0]), static_cast<int32_t>(range[1]));
    if (!tags.findTag(11, &length, &perEntry)) {
        // Each group has the attribute's number and the two numbers that locate its text; numbers
        // other than 0, 1, 2 and 8 are passed over.
        uint32_t group[3] = {0, 0, 0};
        while (!tags.readValues(group, 3, true)) {
            // Texts outside the index's text records refuse the whole entry.
            WideString text;
            if (index.readCncxText(group[1], group[2], text) || !text.ownAttachedText())
                return nullptr;
            int32_t value = 0;
            switch (group[0]) {
            case 0:
                form->setAction(text);
                break;
            case 1:
                // The word goes through the same parser as the markup attribute; one it does not
                // know becomes 1.
                form->setEncoding(
                    parseAttributeValue(kHtmlEnctype, text.data(), text.length(), &value) ? value
                                                                                          : 1);
                break;
            case 2:
                form->setMethod(parseAttributeValue(kHtmlMethod, text.data(), text.length(), &value)
                                    ? value
                                    : 1);
                break;
            case 8:
                form->setOnSubmit(text);
                break;
            default:
                break;
            }
        }
    }
    if (!tags.findTag(7, &length, &perEntry)) {
        // Pairs of a setting's number and its value: (7, 1) turns automatic submit on, (9, 0)
        // turns persistence off.
        uint32_t pair[2] = {0, 0};
        while (!tags.readValues(pair, 2, true)) {
            if (pair[0] == 7)
                form->setAutoSubmit(pair[1] != 0);
            else if (pair[0] == 9)
                form->setPersistent(pair[1] != 0);
        }
    }
    HtmlForm* made = form.release();
    if (!appendForm(made))
        return nullptr;
    made->setResources(m_resources);
    applySavedState(*made);
    return made;
}

// Lets go of one owner's forms, or, with owner 0, of all forms along with the forms index and the
// source.
void HtmlFormList::releaseForms(int32_t ownerId) {
    if (ownerId == 0) {
        for (std::unique_ptr<HtmlForm>& form : m_forms)
            retire(std::move(form));
        m_forms.clear();
        m_formsIndex = nullptr;
        m_source = nullptr;
        return;
    }
    size_t kept = 0;
    for (size_t i = 0; i < m_forms.size(); ++i) {
        // Kept forms close the gaps as the loop runs: of A, B, C with B retired, C moves from slot
        // 2 to slot 1, kept ends at 2 and the tail from there is erased.
        std::unique_ptr<HtmlForm>& form = m_forms[i];
        if (form->ownerId() == ownerId && !form->persistent()) {
            retire(std::move(form));
            continue;
        }
        // A persistent form stays with its entries and their values, but must not point to a view
        // that is going.
        if (form->ownerId() == ownerId)
            form->clearView();
        if (kept != i)
            m_forms[kept] = std::move(form);
        ++kept;
    }
    m_forms.erase(m_forms.begin() + static_cast<std::ptrdiff_t>(kept), m_forms.end());
}

// Puts the regions into tab order. On failure they are left as they were, since only the keys are
// sorted until the new array has its room.
bool HtmlFormList::sortByTabOrder(TypedSegmentedArray<RectRegion>& regions) {
    const uint32_t n = regions.count();
    if (n < 2)
        return true;
    std::unique_ptr<TabKey[]> keys(new (std::nothrow) TabKey[n]);
    if (!keys)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        TabKey& key = keys[i];
        // Default key: the region's own place, so regions whose object sets nothing keep their
        // order among themselves. With keys (0,2), (0,1) and (1,0) for regions 0, 1 and 2, the
        // result is 1, 0, 2.
        key.first = 0;
        key.second = static_cast<int32_t>(i);
        key.index = i;
        if (ImageObject* object = regions.at(i).object())
            object->focusId(key.first, key.second);
    }
    if (!quickSort(n, sizeof(TabKey), keys.get(), compareTabKeys, nullptr))
        return false;
    // Regions already in order are not moved at all.
    bool identity = true;
    for (uint32_t i = 0; i < n && identity; ++i)
        identity = keys[i].index == i;
    if (identity)
        return true;
    TypedSegmentedArray<RectRegion> sorted(2);
    // Room for all regions is made before the first is moved out; a failure halfway would leave
    // them split between two arrays.
    if (!sorted.reserve(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        RectRegion* slot = sorted.appendSlot();
        regions.at(keys[i].index).moveInto(*slot);
    }
    regions.takeFrom(sorted);
    return true;
}

// Resolves a form's name for a script. A form known only to the forms index is made on first
// mention; its name leads straight to its own entry, so no reference is followed.
void HtmlFormList::findMember(ScriptStatus& status, const ScriptMemberName& name,
                              ScriptMemberRef& reference, bool) {
    uint32_t index = 0;
    HtmlForm* form = nullptr;
    if (indexOfForm(name.text, index)) {
        form = m_forms[index].get();
    } else if (m_formsIndex) {
        IndexPosition found;
        if (!m_formsIndex->findText(name.text, &found, false)) {
            status = kScriptMemberUnknown;
            return;
        }
        form = formFromIndex(false, found);
        // The index has the name but no form came of it, which is reported as lack of memory, not
        // as an unknown member.
        if (!form) {
            status = kScriptNoMemory;
            return;
        }
    } else {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = form;
    reference.memberIndex = -1;
    reference.memberIdentifier = 0;
    status = kScriptOk;
}

// Keeps the store for the destructor in the same way as HtmlForm does.
void HtmlFormList::onStoreEvent(int32_t event, ScriptValueStore* store) {
    if (event == kStoreEventStored)
        m_store = store;
    else if (event == kStoreEventReleased && store == m_store)
        m_store = nullptr;
}
