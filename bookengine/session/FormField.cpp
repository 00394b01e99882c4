// The common field base and the hidden, text, button and check fields.

#include "bookengine/session/FormField.h"

#include "bookengine/content/ContentSource.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/script/StoreHeldObject.h"
#include "bookengine/session/HtmlForm.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"

#include <algorithm>
#include <new>

namespace {

// Script member numbers of the fields.
constexpr uint32_t kMemberScrollIntoView = 258;
constexpr uint32_t kMemberHasFocus = 259;
constexpr uint32_t kMemberFocus = 260;
constexpr uint32_t kMemberBlur = 261;
constexpr uint32_t kMemberChecked = 279;
constexpr uint32_t kMemberValue = 280;
constexpr uint32_t kMemberSelectedIndex = 284;
constexpr uint32_t kMemberForm = 285;
constexpr uint32_t kMemberSource = 286;
constexpr uint32_t kMemberRecordset = 287;

// Says only that the number belongs to some field kind. A kind that lacks the member still passes
// here and is refused later by readMember or writeMember.
bool isFieldMember(uint32_t id) {
    switch (id) {
    case kMemberScrollIntoView:
    case kMemberHasFocus:
    case kMemberFocus:
    case kMemberBlur:
    case kMemberChecked:
    case kMemberValue:
    case kMemberSelectedIndex:
    case kMemberForm:
    case kMemberSource:
    case kMemberRecordset:
        return true;
    default:
        return false;
    }
}

// Pixel values formed in 64 bits are kept inside the coordinate range.
int32_t clampCoordinate(int64_t value) {
    // Twice this limit is 0x7FFFFFFE, so two clamped values can still be added or subtracted in 32
    // bits without overflow.
    constexpr int64_t kLimit = 0x3FFFFFFF;
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kLimit, kLimit));
}

// The size stops at zero but the origin still moves: a rectangle 3 wide inset by 2 on both sides
// gets width 0, with x advanced by 2.
Rect inset(const Rect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return Rect{r.x + left, r.y + top, std::max(0, r.width - left - right),
                std::max(0, r.height - top - bottom)};
}

// Both colours are set because a filled rectangle is drawn with its line as well. They stay set on
// the window, so later drawing must choose its own.
void fillRect(Window* window, const Rect& rect, uint32_t colour) {
    window->setFillColor(colour);
    window->setLineColor(colour);
    window->drawRect(rect, true);
}

void outlineRect(Window* window, const Rect& rect, uint32_t colour) {
    window->setLineColor(colour);
    window->drawRect(rect, false);
}

// The old result is released before the new string is made, so a caller that gets a failure status
// no longer has the previous value either.
ScriptStatus textValue(ScriptValueStore& store, ScriptValue& result, const WideString& text) {
    store.release(result);
    return store.newStringValue(result, text);
}

ScriptStatus booleanValue(ScriptValueStore& store, ScriptValue& result, bool on) {
    store.release(result);
    return store.newBooleanValue(result, on);
}

// Fills the caller's array and returns it, so the pointer is good only as long as that array. This
// lets a point be passed straight into fireEvent.
const int32_t* pointArgs(const Point& point, int32_t (&args)[2]) {
    args[0] = point.x;
    args[1] = point.y;
    return args;
}

} // namespace

// ---- selection state text ----

bool formatSelectionState(bool sourceDriven, int32_t key, const WideString& text, WideString& out) {
    // Key 3 with text "Red" becomes "N3;Red", or "I3;Red" when source driven. A negative key is
    // written as 0, because the parser refuses negative numbers. Since out is emptied before text
    // is read, the two must be different strings.
    out.setEmpty();
    const char16_t mark = sourceDriven ? u'I' : u'N';
    const char16_t semicolon = u';';
    return out.append(&mark, 1) && out.appendInt(key < 0 ? 0 : key) && out.append(&semicolon, 1) &&
           out.append(text);
}

bool parseSelectionState(const WideString& state, bool& sourceDriven, int32_t& key,
                         WideString& text) {
    // The split is at the first semicolon, so the text part may itself contain semicolons. A
    // position below 2 means there is no digit between the mark and the semicolon, as in "N;".
    uint32_t semicolon = 0;
    if (!state.findChar(0, ';', &semicolon) || semicolon < 2)
        return false;
    const char16_t first = state.firstChar();
    if (first != u'N' && first != u'I')
        return false;
    WideString number;
    // For "N3;Red" the semicolon is at 2, which leaves the single character "3" as the number.
    state.substring(number, 1, semicolon - 1);
    int32_t value = 0;
    if (!number.toInt(&value, 10) || value < 0)
        return false;
    // The outputs are written only after the checks have passed, so a refused state leaves the
    // caller's values as they were.
    sourceDriven = first == u'I';
    key = value;
    state.substringFrom(semicolon + 1, text);
    return true;
}

// ---- FormField ----

FormField::FormField() = default;

// A store that still holds this object is given m_substitute in its place, so that scripts do not
// reach a destroyed field. leaveForm is not called here: the derived part is already gone by now,
// and virtual calls would no longer reach its overrides.
FormField::~FormField() {
    if (m_store)
        m_store->replaceObject(m_substitute, static_cast<ScriptObject*>(this));
    m_eventScripts.freeBlocks();
}

// Must be called from the destructor of the derived class, before it gives up anything its state
// depends on. Clearing m_form makes a second call do nothing.
void FormField::leaveForm() {
    // The form reads the field's state while it detaches it.
    if (HtmlForm* form = m_form) {
        form->detachField(this);
        m_form = nullptr;
    }
}

// Reads three bytes: a signed size, so 0xFE means -2, then the style and the face. A style byte of
// 128 is stored as 0, and a null pointer keeps the current font.
void FormField::setFont(const uint8_t* fontSpec) {
    if (!fontSpec)
        return;
    m_font.size = static_cast<int8_t>(fontSpec[0]);
    m_font.style = fontSpec[1] == 128 ? 0 : fontSpec[1];
    m_font.face = fontSpec[2];
}

// Gives the two sort keys of the field in the tab order. A field outside that order returns false
// and touches neither key. secondId is written only for a field with a tab index, so the caller
// must set it beforehand.
bool FormField::focusId(int32_t& id, int32_t& secondId) {
    if (!m_inTabOrder)
        return false;
    const bool indexed = m_tabIndex != -1;
    // The keys wrap as 32-bit words: indexed fields of a form come first.
    id = m_form && indexed
             ? static_cast<int32_t>(static_cast<uint32_t>(m_form->rangeStart()) - 0x80000000u)
             : 0;
    // The subtraction turns small tab indexes into large negative keys that keep their order:
    // index 1 gives -1073741823 and index 2 gives -1073741822.
    if (indexed)
        secondId = static_cast<int32_t>(static_cast<uint32_t>(m_tabIndex) - 0x40000000u);
    return true;
}

// A sink takes the event over completely: the field's own script is not run and the sink does not
// receive the arguments. Without a sink, the first two arguments become the script's point, or (0,
// 0) when args is null.
void FormField::fireEvent(int32_t code, const int32_t* args) {
    if (m_eventSink) {
        m_eventSink->controlEvent(control(), code);
        return;
    }
    const Point point{args ? args[0] : 0, args ? args[1] : 0};
    runFieldEvent(code, point);
}

// The pointer leads into the field's own list, so it must not be kept across setEventScript or
// anything that may destroy the field.
const WideString* FormField::eventScript(int32_t event) const {
    for (uint32_t i = 0; i < m_eventScripts.count(); ++i) {
        if (m_eventScripts.at(i).event == event)
            return &m_eventScripts.at(i).script;
    }
    return nullptr;
}

// Keeps at most one script per event by replacing an existing entry. Storing an empty script
// silences the event, since runFieldEvent skips empty ones. False means the new entry could not be
// appended.
bool FormField::setEventScript(int32_t event, const WideString& script) {
    for (uint32_t i = 0; i < m_eventScripts.count(); ++i) {
        if (m_eventScripts.at(i).event == event) {
            m_eventScripts.at(i).script = script;
            return true;
        }
    }
    EventScript item;
    item.event = event;
    item.script = script;
    return m_eventScripts.append(item) >= 0;
}

// An event without a script, or on a field not connected through form and list to a host, is
// dropped silently.
void FormField::runFieldEvent(int32_t event, const Point& point) {
    const WideString* script = eventScript(event);
    if (!script || script->isEmpty() || !m_form || !m_form->list() || !m_form->list()->host())
        return;
    FormScriptElement element;
    element.kind = 3;
    element.object = static_cast<ScriptObject*>(this);
    element.form = m_form;
    // The run uses its own string object, because the script may drop the page and with it this
    // field and its list of scripts.
    const WideString text = *script;
    m_form->list()->host()->runFormScript(element, text, point, nullptr);
}

// Shared painting path of the visible fields. A null area means paint unconditionally; otherwise a
// field outside the area is skipped.
void FormField::paintThrough(Control& control, const Rect* area) {
    if (!m_shown || (area && !areasMeet(*area, m_bounds)))
        return;
    // endPaint belongs only to a beginPaint that returned a window, hence the early return.
    Window* window = control.beginPaint(0);
    if (!window)
        return;
    draw(window, m_bounds, 0);
    control.endPaint();
}

// Fills the reference only on success. A reference that already names a member is refused, since
// the members of a field are not looked into any further, and the form member exists only where
// hasFormMember allows it.
void FormField::findMember(ScriptStatus& status, const ScriptMemberName& name,
                           ScriptMemberRef& reference, bool) {
    if (reference.memberIdentifier != 0 || !isFieldMember(name.number) ||
        (name.number == kMemberForm && !hasFormMember())) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = static_cast<ScriptObject*>(this);
    reference.memberIndex = -1;
    reference.memberIdentifier = name.number;
    status = kScriptOk;
}

// Only the three methods can be called; properties such as the value give kScriptInvalidType.
// Passing any argument is refused too.
void FormField::callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                           ScriptValueStack& stack, ScriptValue& result) {
    const uint32_t id = reference.memberIdentifier;
    if (id != kMemberScrollIntoView && id != kMemberFocus && id != kMemberBlur) {
        status = kScriptInvalidType;
        return;
    }
    if (count != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    // The status is left as beginMemberCall set it when the call cannot start.
    if (!beginMemberCall(status, stack, result))
        return;
    if (id == kMemberScrollIntoView) {
        if (m_form && m_form->view())
            m_form->view()->auxiliaryNotify(m_bounds.y, m_position);
    } else if (id == kMemberFocus) {
        // A field that is hidden or has no control takes no focus, yet the script call still
        // succeeds.
        if (m_shown && control())
            control()->requestFocus();
    }
    status = kScriptOk;
}

void FormField::setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                         ScriptValueStore& store, const ScriptValue& value) {
    status = writeMember(reference.memberIdentifier, store, value);
}

// Answers the focus and form members here, so the readMember overrides deal only with what is
// particular to their kind. A field without a control reports that it has no focus.
void FormField::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                         ScriptValueStore& store, ScriptValue& result, uint32_t) {
    const uint32_t id = reference.memberIdentifier;
    if (id == kMemberHasFocus) {
        Control* own = control();
        status = booleanValue(store, result, own && own->hasFocus());
        return;
    }
    // The result is released only once a form is known to exist, so a failed read leaves the old
    // result in place.
    if (id == kMemberForm) {
        if (!m_form) {
            status = kScriptCannotGet;
            return;
        }
        store.release(result);
        status = store.newObjectValue(result, m_form);
        return;
    }
    // Identifier 0 refers to the field object itself, not to one of its members, so there is no
    // value to read.
    if (id == 0) {
        status = kScriptCannotGet;
        return;
    }
    status = readMember(id, store, result);
}

// Remembers the store that holds this object, which the destructor needs for the replacement. A
// release reported by a different store is ignored, so it cannot clear the current one.
void FormField::onStoreEvent(int32_t event, ScriptValueStore* store) {
    if (event == kStoreEventStored)
        m_store = store;
    else if (event == kStoreEventReleased && store == m_store)
        m_store = nullptr;
}

// The defaults here and in writeMember refuse access; a field kind opens its own members by
// overriding them.
ScriptStatus FormField::readMember(uint32_t, ScriptValueStore&, ScriptValue&) {
    return kScriptCannotGet;
}

ScriptStatus FormField::writeMember(uint32_t, ScriptValueStore&, const ScriptValue&) {
    return kScriptCannotSet;
}

// ---- HiddenField ----

HiddenField::HiddenField(ContentSource* source) : m_source(source) {}

// The form is left first, while the value and source are still intact for it to read.
HiddenField::~HiddenField() {
    leaveForm();
    m_source.release();
}

bool HiddenField::measure(Size& size, bool& scalable, Window*, int32_t& flag, int32_t& value,
                          Size& pair) {
    flag = 0;
    value = 0;
    pair = Size{};
    return naturalSize(size, scalable);
}

// The size is zero for every kind, but only kHiddenInput reports it as valid. For other kinds the
// false result tells the caller that the field has no size of its own.
bool HiddenField::naturalSize(Size& size, bool& scalable) {
    size = Size{};
    scalable = false;
    return m_kind == kHiddenInput;
}

// Decides whether the field takes part in a submit, in the HTML sense of a successful control.
// Kinds 4 and 11 depend on the check mark, four kinds never take part, and the remaining ones do.
bool HiddenField::isSuccessful() {
    switch (m_kind) {
    case 4:
    case 11:
        return m_checked;
    case 5:
    case 8:
    case 9:
    case 14:
        return false;
    default:
        return true;
    }
}

// Kinds 4 and 11 give their value here, not their check state, which isSuccessful has to be asked
// about. Passing isSuccessful is not enough for a value: kind 6 passes there but returns false
// here and leaves out untouched.
bool HiddenField::submitValue(int32_t, WideString& out) {
    switch (m_kind) {
    case 2:
    case 3:
    case 4:
    case 7:
    case 11:
    case 12:
        out = m_value;
        return true;
    default:
        return false;
    }
}

bool HiddenField::acceptsInput() {
    return m_kind != 3 && m_kind != 5 && m_kind != 8 && m_kind != 9 && m_kind != 14;
}

// Has three outcomes that restoreState mirrors: a text to save, an empty text with true for kinds
// without state, and false for kinds 6 and 13. A kind moved to another group must move in both
// methods.
bool HiddenField::stateText(WideString& out) {
    switch (m_kind) {
    case 2:
    case 3:
    case 7:
        out = m_value;
        return true;
    case 4:
    case 11:
        out = WideString(m_checked ? u"checked" : u"unchecked");
        return true;
    case 12:
        // The source flag, the key and the text are packed into one string, such as "N2;Red", so
        // that the whole selection survives the round trip.
        return formatSelectionState(m_sourceDriven, m_selectionKey, m_value, out);
    case 6:
    case 13:
        return false;
    default:
        out.setEmpty();
        return true;
    }
}

bool HiddenField::restoreState(const WideString& state) {
    switch (m_kind) {
    case 2:
    case 3:
    case 7:
        m_value = state;
        return true;
    case 4:
    case 11:
        // The comparison is exact: any text other than "checked", including an empty one, clears
        // the mark.
        m_checked = state == WideString(u"checked");
        return true;
    case 12: {
        bool driven = false;
        int32_t key = 0;
        WideString text;
        // Parsing goes into locals so that a malformed state is never half applied. On failure the
        // key and value are cleared, while the source flag keeps its setting.
        if (!parseSelectionState(state, driven, key, text)) {
            m_selectionKey = 0;
            m_value.setEmpty();
            return false;
        }
        m_sourceDriven = driven;
        m_selectionKey = key;
        m_value = text;
        return true;
    }
    case 6:
    case 13:
        return false;
    default:
        return true;
    }
}

// Fills the field from one index entry. The reader's calls return zero on success, so a bare call
// in a condition tests for failure and a negated one for presence. False can come after some
// members were already set, so the caller must not use a field whose definition was refused.
bool HiddenField::readDefinition(IndexReader& index, IndexPosition entry) {
    IndexTagReader tags(index);
    if (tags.readTagTable() || tags.setEntry(entry))
        return false;
    uint32_t length = 0;
    uint32_t perEntry = 0;
    uint32_t value = 0;
    // The kind is mandatory, unlike the tags that follow, which may be missing.
    if (tags.findTag(1, &length, &perEntry) || tags.readValues(&value, 1, false))
        return false;
    // The bounds match the kind numbers that the switches of this class handle by name.
    if (value < 2 || value > 14)
        return false;
    m_kind = static_cast<int32_t>(value);
    // -1 stays in place when the entry gives no position.
    m_definedPosition = -1;
    if (!tags.findTag(2, &length, &perEntry) && !tags.readValues(&value, 1, false))
        m_definedPosition = static_cast<int32_t>(value);
    // The values come in groups of three: a selector and the two numbers that locate a text. The
    // text is read for other selectors too, so a bad location refuses the entry even if its text
    // would not be used. If selector 3 occurs twice, the later text wins.
    if (!tags.findTag(11, &length, &perEntry)) {
        uint32_t group[3] = {0, 0, 0};
        while (!tags.readValues(group, 3, true)) {
            // The text must lie inside the index's text records; an entry
            // naming bytes outside them is refused as a whole.
            WideString text;
            if (index.readCncxText(group[1], group[2], text))
                return false;
            if (group[0] == 3) {
                // The string must own its characters before it is kept, because the field lives on
                // after this read of the index.
                if (!text.ownAttachedText())
                    return false;
                m_value = text;
            }
        }
    }
    // Here the values come in pairs of selector and number: (5, 1) sets the check mark, (5, 0)
    // clears it, and (6, 2) makes 2 the selection key. Other selectors are skipped.
    if (!tags.findTag(7, &length, &perEntry)) {
        uint32_t pair[2] = {0, 0};
        while (!tags.readValues(pair, 2, true)) {
            if (pair[0] == 5)
                m_checked = pair[1] != 0;
            else if (pair[0] == 6)
                m_selectionKey = static_cast<int32_t>(pair[1]);
        }
    }
    return true;
}

// The members on offer depend on the kind, and for kind 12 also on the source flag: m_value is
// read as the value without a source and as the query source with one.
ScriptStatus HiddenField::readMember(uint32_t id, ScriptValueStore& store, ScriptValue& result) {
    switch (m_kind) {
    case 2:
    case 3:
    case 7:
        if (id == kMemberValue)
            return textValue(store, result, m_value);
        break;
    case 4:
    case 11:
        if (id == kMemberChecked)
            return booleanValue(store, result, m_checked);
        break;
    case 12:
        if (!m_sourceDriven) {
            if (id == kMemberValue)
                return textValue(store, result, m_value);
            if (id == kMemberSelectedIndex) {
                store.release(result);
                return store.newNumberValue(result, m_selectionKey);
            }
        } else {
            if (id == kMemberSource)
                return textValue(store, result, m_value);
            // The query in m_value runs anew on each read; nothing is cached. The positioned
            // record set is written into the result through the target object.
            if (id == kMemberRecordset) {
                QueryResult* made = nullptr;
                const ScriptStatus ran = runSqlQuery(m_value, m_source.get(), made);
                // adoptRef takes over the reference handed out by runSqlQuery, so the early return
                // below gives it back. That return reports any failed query as kScriptNoMemory and
                // leaves the old result unreleased.
                RefPtr<QueryResult> query = adoptRef(made);
                if (ran != kScriptOk || !query)
                    return kScriptNoMemory;
                store.release(result);
                const int32_t set = query->newRecordSet(decodeCollectionPosition(m_selectionKey),
                                                        ScriptValueTarget(store, result));
                query.release();
                const ScriptStatus status = set == 0 ? kScriptOk : kScriptNoMemory;
                return status;
            }
        }
        break;
    default:
        break;
    }
    return kScriptCannotGet;
}

ScriptStatus HiddenField::writeMember(uint32_t id, ScriptValueStore& store,
                                      const ScriptValue& value) {
    const bool textKind = m_kind == 2 || m_kind == 3 || m_kind == 7;
    const bool checkKind = m_kind == 4 || m_kind == 11;
    // For kind 12 only the source can be written, and only when source driven. Its value and
    // selected index are read-only to scripts and fall through to kScriptCannotSet.
    if ((textKind && id == kMemberValue) ||
        (m_kind == 12 && m_sourceDriven && id == kMemberSource)) {
        WideString text;
        const ScriptStatus status = store.toText(value, text);
        // The conversion goes into a local first, so a value that cannot be turned into text
        // leaves m_value as it was.
        if (status == kScriptOk)
            m_value = text;
        return status;
    }
    if (checkKind && id == kMemberChecked) {
        bool on = false;
        const ScriptStatus status = store.toBoolean(value, on);
        if (status == kScriptOk)
            m_checked = on;
        return status;
    }
    return kScriptCannotSet;
}

// ---- TextInputField ----

TextInputField::TextInputField() = default;

// The form is left while the text still exists and stateText still resolves to this class.
TextInputField::~TextInputField() {
    leaveForm();
    detachFromParent();
}

// The mask has exactly as many characters as the text, so an index into one is valid in the other.
// Caret, selection and drawing code rely on this.
WideString TextInputField::shownText() const {
    if (!m_masked)
        return m_text;
    WideString mask;
    mask.appendFill(kMaskCharacter, m_text.length());
    return mask;
}

void TextInputField::selectFieldFont(Window* window) {
    window->setFontSpec(m_font);
}

// Gives the distance in pixels from the start of the shown text to the character at index, without
// scroll, frame or padding. An index past the end means the whole text; a missing window or a
// failed measurement gives 0. The window's font is changed on the way.
int32_t TextInputField::offsetOf(Window* window, int32_t index) {
    if (!window || index <= 0)
        return 0;
    const WideString shown = shownText();
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(index), shown.length());
    selectFieldFont(window);
    Size size;
    if (!window->measureText(shown.data(), n, size))
        return 0;
    return clampCoordinate(size.width);
}

// Turns a pixel offset into a character index by adding up single widths. With characters 10 wide
// and roundUp, x = 4 gives 0 and x = 5 gives 1, the nearest gap; without it, 0 to 9 all give 0,
// the character under x. Callers pass the index back through offsetOf so the stored pixel matches
// the measured prefix.
int32_t TextInputField::caretFromX(Window* window, int32_t x, bool roundUp) {
    const WideString shown = shownText();
    if (!window || shown.isEmpty())
        return 0;
    selectFieldFont(window);
    // x is an offset from the text's start.
    int64_t left = 0;
    for (uint32_t i = 0; i < shown.length(); ++i) {
        Size size;
        if (!window->measureText(shown.data() + i, 1, size))
            return static_cast<int32_t>(i);
        const int64_t right = left + size.width;
        if (roundUp ? x < left + size.width / 2 : x < right)
            return static_cast<int32_t>(i);
        left = right;
    }
    // An offset to the right of the last character puts the caret after it.
    return static_cast<int32_t>(shown.length());
}

// Scrolls in steps so that the caret, 2 pixels wide, lies in the inner width. It needs a current
// m_caretX, so callers compute that first. Without a window or while hidden, the scroll goes back
// to the start.
void TextInputField::keepCaretInView(Window* window) {
    if (!m_shown || !window) {
        m_shownStart = 0;
        m_scrollX = 0;
        return;
    }
    const int64_t inner = static_cast<int64_t>(m_bounds.width) - 2 * frameWidth() - m_padding;
    // A field narrower than two pixels still scrolls one pixel at a time.
    const int64_t step = std::max<int64_t>(1, inner < 82 ? inner / 2 : 40);
    int64_t scroll = m_scrollX;
    const int64_t caret = m_caretX;
    // Distances are rounded up to whole steps. With an inner width of 100 and scroll 0, a caret at
    // 130 overshoots by 32, so the scroll becomes 40. Going back from 80 to a caret at 70 also
    // takes one step, to 40.
    if (caret < scroll)
        scroll -= ((scroll - caret) + step - 1) / step * step;
    if (caret + 2 > scroll + inner)
        scroll += ((caret + 2 - scroll - inner) + step - 1) / step * step;
    m_scrollX = clampCoordinate(scroll);
    // Snaps the scroll to the left edge of a character, so the first one shown is not cut. It also
    // repairs a step back past the start: scroll 10 with the caret at 0 gives -30, which becomes
    // index 0 and offset 0.
    m_shownStart = caretFromX(window, m_scrollX, false);
    m_scrollX = offsetOf(window, m_shownStart);
}

// Collapses the selection onto the caret. It copies m_caretX, so a caller that moved the caret
// must update that pixel position before calling.
void TextInputField::clearSelection() {
    m_selectionLength = 0;
    m_selectionWidth = 0;
    m_anchor = m_caret;
    m_anchorX = m_caretX;
}

// The length is signed, caret minus anchor, and a negative count puts the caret before the anchor.
// In a text of 5, anchor 3 with count 10 selects 2 characters and ends at 5; count -5 gives length
// -3 and caret 0.
void TextInputField::selectRange(int32_t anchor, int32_t count) {
    const int32_t length = static_cast<int32_t>(m_text.length());
    m_anchor = std::clamp(anchor, 0, length);
    // The sum is formed in 64 bits so that a very large count cannot overflow before it is
    // clamped.
    const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(m_anchor) + count, 0, length);
    m_selectionLength = static_cast<int32_t>(end - m_anchor);
    m_caret = static_cast<int32_t>(end);
    Window* window = beginPaint(0);
    m_anchorX = offsetOf(window, m_anchor);
    m_caretX = offsetOf(window, m_caret);
    m_selectionWidth = m_caretX - m_anchorX;
    keepCaretInView(window);
    if (window)
        endPaint();
}

// Works from the lower end of the signed selection: anchor 5 with length -3 removes 3 characters
// from 2 and leaves the caret at 2. The anchor and pixel positions are not updated, which the
// caller has to do afterwards.
void TextInputField::deleteSelection() {
    if (m_selectionLength == 0)
        return;
    const int32_t start = m_selectionLength < 0 ? m_anchor + m_selectionLength : m_anchor;
    const int32_t count = m_selectionLength < 0 ? -m_selectionLength : m_selectionLength;
    m_text.remove(static_cast<uint32_t>(start), static_cast<uint32_t>(count));
    m_caret = start;
    m_selectionLength = 0;
}

// Replaces the selection, or inserts at the caret when there is none. The anchor and pixel
// positions are left to the caller.
bool TextInputField::insertText(const WideString& text, bool checkLimit) {
    const int32_t selected = m_selectionLength < 0 ? -m_selectionLength : m_selectionLength;
    // The selected characters are subtracted because they will be replaced: 10 characters with 4
    // selected plus 5 new ones count as 11. In the comparison a negative m_maxLength turns into a
    // huge unsigned number and so sets no practical limit.
    const uint64_t result = static_cast<uint64_t>(m_text.length()) - selected + text.length();
    if (checkLimit && result > static_cast<uint32_t>(m_maxLength))
        return false;
    // The edit is made on a copy, so if the removal or insertion fails, text, caret and selection
    // remain as before.
    WideString edited = m_text;
    const int32_t start =
        m_selectionLength < 0 ? m_anchor + m_selectionLength : (selected ? m_anchor : m_caret);
    if (selected && !edited.remove(static_cast<uint32_t>(start), static_cast<uint32_t>(selected)))
        return false;
    if (!edited.insert(static_cast<uint32_t>(start), text.data(), text.length()))
        return false;
    m_text = edited;
    m_caret = start + static_cast<int32_t>(text.length());
    m_selectionLength = 0;
    return true;
}

void TextInputField::redraw() {
    if (m_shown)
        paint(nullptr);
}

// While hidden, only the caret is brought inside the new length, since setShown measures
// everything afresh. A shown editable field goes back to its start; a read-only one keeps its
// clamped caret.
void TextInputField::setText(const WideString& text) {
    m_text = text;
    if (m_caret > static_cast<int32_t>(m_text.length()))
        m_caret = static_cast<int32_t>(m_text.length());
    if (!m_shown)
        return;
    if (!m_readOnlyMode) {
        m_caret = 0;
        m_caretX = 0;
        clearSelection();
    }
    Window* window = beginPaint(0);
    keepCaretInView(window);
    if (window)
        endPaint();
    redraw();
}

bool TextInputField::restoreState(const WideString& state) {
    setText(state);
    return true;
}

bool TextInputField::stateText(WideString& out) {
    out = m_text;
    return true;
}

bool TextInputField::submitValue(int32_t, WideString& out) {
    out = m_text;
    return true;
}

// A masked field gives out no text through this method, whereas submitValue and stateText return
// the real characters.
bool TextInputField::textContent(WideString& text) {
    if (m_masked)
        return false;
    text = m_text;
    return true;
}

// m_readOnlyMode is what drawing and input handling look at; the redraw is needed only when it
// really changes.
void TextInputField::setReadOnly(bool readOnly) {
    m_readOnly = readOnly ? 1 : 0;
    const int32_t mode = m_readOnly ? 1 : 0;
    if (mode != m_readOnlyMode) {
        m_readOnlyMode = mode;
        redraw();
    }
}

// The width is counted in letters m. With an m 8 wide, m_width 20 and a border, the width is 8 *
// 20 + 4 = 164, and pair gets 164 - 8 * 16 = 36, room for four letters. value is the ascent plus
// the top margin, which places the baseline.
bool TextInputField::measure(Size& size, bool& scalable, Window* window, int32_t& flag,
                             int32_t& value, Size& pair) {
    scalable = false;
    flag = 1; // the window's font changed
    value = 0;
    pair = Size{};
    if (!window)
        return false;
    selectFieldFont(window);
    Size m;
    if (!window->measureText(u"m", 1, m))
        return false;
    const int32_t ascent = window->ascent();
    const int32_t grow = m_bordered ? 4 : 2;
    const int64_t height = static_cast<int64_t>(ascent) + window->descent() + grow;
    const int64_t width = static_cast<int64_t>(m.width) * m_width + grow;
    size = Size{clampCoordinate(width), clampCoordinate(height)};
    value = ascent + (m_bordered ? 2 : 1);
    pair = size;
    if (m_width > 4)
        pair.width = clampCoordinate(width - static_cast<int64_t>(m.width) * (m_width - 4));
    return true;
}

void TextInputField::setBounds(const Rect& rect, uint32_t) {
    m_bounds = rect;
}

// Paints in layers: background and border, text, selected part, caret. The rectangle is stored
// because hit tests and pointer positions are worked out from it later.
bool TextInputField::draw(Window* window, const Rect& rect, int32_t) {
    if (!window)
        return true;
    m_bounds = rect;
    const int32_t frame = frameWidth();
    fillRect(window, rect, defaultColor(37));
    if (m_bordered)
        outlineRect(window, rect, 0);
    const Rect inner = inset(rect, frame, frame, frame, frame);
    const WideString shown = shownText();
    selectFieldFont(window);
    // A read-only field shows focus by highlighting its whole inside, as it draws no caret. An
    // existing selection takes precedence.
    const bool wholeHighlight = m_readOnlyMode && m_hasCaret && m_selectionLength == 0;
    // Scrolled text starts left of the field, and the clip below cuts off what lies outside the
    // frame. The pointer methods undo exactly this sum to get from a screen position to a text
    // offset.
    const int32_t textX = rect.x + frame + m_padding - m_scrollX;
    const int32_t textY = rect.y + frame + 1;
    window->pushClip();
    window->clipToRect(inner);
    if (wholeHighlight)
        fillRect(window, inner, defaultColor(39));
    window->setTextColor(wholeHighlight ? defaultColor(40) : 0);
    window->setBackdropColor(0xFF000000u);
    if (!shown.isEmpty())
        window->drawText(shown.data(), shown.length(), Point{textX, textY}, 0);
    // The selected part is drawn a second time over the finished text. Its position comes from
    // offsetOf, so the characters land where they already were, now on the highlight.
    if (m_selectionLength != 0) {
        const int32_t start = m_selectionLength < 0 ? m_anchor + m_selectionLength : m_anchor;
        const int32_t count = m_selectionLength < 0 ? -m_selectionLength : m_selectionLength;
        const int32_t left = offsetOf(window, start);
        const int32_t right = offsetOf(window, start + count);
        fillRect(window, Rect{textX + left, inner.y, right - left, inner.height}, defaultColor(39));
        window->setTextColor(defaultColor(40));
        window->drawText(shown.data() + start, static_cast<uint32_t>(count),
                         Point{textX + left, textY}, 0);
    }
    if (m_caretShown && !m_readOnlyMode) {
        const int32_t height = std::max(0, rect.height - (m_bordered ? 4 : 2));
        // Inverted, so the bar shows over the text and its background.
        window->invertRect(Rect{textX + m_caretX, textY, 2, height});
    }
    window->popClip();
    return true;
}

void TextInputField::paint(const Rect* area) {
    paintThrough(*this, area);
}

// m_shown has to be set before the caret is placed, because keepCaretInView resets the scroll of a
// hidden field.
bool TextInputField::setShown(bool shown) {
    m_shown = shown;
    if (!shown) {
        dropFocus();
        return true;
    }
    clearSelection();
    if (!m_readOnlyMode) {
        Window* window = beginPaint(0);
        m_caret = static_cast<int32_t>(m_text.length());
        m_caretX = offsetOf(window, m_caret);
        keepCaretInView(window);
        // The caret is first tried at the end of the text. If that makes the field scroll, the
        // text is too long to fit, and the caret goes to the start so that the beginning is what
        // the reader sees.
        if (m_scrollX != 0) {
            m_caret = 0;
            m_caretX = 0;
            keepCaretInView(window);
        }
        // Repeated because the caret has moved since the first call, and the anchor must follow
        // it.
        clearSelection();
        if (window)
            endPaint();
    }
    m_caretShown = m_hasCaret;
    return true;
}

bool TextInputField::hitTest(const Point& point) {
    return m_bounds.containsPoint(point);
}

bool TextInputField::intersects(const Rect& area) {
    return areasMeet(m_bounds, area);
}

// Takes the focus, places the caret at the gap nearest to the press and starts tracking for a
// drag. A read-only field stops after taking the focus.
bool TextInputField::pointerDown(const Point& point) {
    Control::activate(true);
    requestFocus();
    // The request finds no focus scope: a press must still let the reader
    // type into the field.
    if (!hasFocus())
        giveFocus(this, this);
    if (m_readOnlyMode)
        return true;
    Window* window = beginPaint(0);
    m_selectionLength = 0;
    // Converts the position to an offset in the text. With point.x 150, a field at 100, frame 1,
    // padding 2 and scroll 40, the result is 87.
    const int32_t x = clampCoordinate(static_cast<int64_t>(point.x) - m_bounds.x - frameWidth() -
                                      m_padding + m_scrollX);
    m_caret = caretFromX(window, x, true);
    m_caretX = offsetOf(window, m_caret);
    clearSelection();
    keepCaretInView(window);
    if (window)
        endPaint();
    redraw();
    m_tracking = true;
    return true;
}

// Extends the selection from the anchor that pointerDown left. Dragging left of it makes the
// length and width negative. Without a button held and a press tracked before, nothing is
// selected.
bool TextInputField::pointerMove(int32_t buttons, const Point& point) {
    forwardToParent22(m_readOnlyMode ? 0 : 2);
    if (!buttons || !m_tracking || m_readOnlyMode)
        return false;
    Window* window = beginPaint(0);
    const int32_t x = clampCoordinate(static_cast<int64_t>(point.x) - m_bounds.x - frameWidth() -
                                      m_padding + m_scrollX);
    m_caret = caretFromX(window, x, true);
    m_caretX = offsetOf(window, m_caret);
    m_selectionLength = m_caret - m_anchor;
    m_selectionWidth = m_caretX - m_anchorX;
    keepCaretInView(window);
    if (window)
        endPaint();
    redraw();
    return true;
}

bool TextInputField::pointerUp(const Point& point) {
    m_tracking = false;
    deactivate(0);
    // Only a read-only field reports a click; in an editable one the press has already placed the
    // caret.
    if (m_readOnlyMode) {
        int32_t args[2];
        fireEvent(kFieldClick, pointArgs(point, args));
    }
    return true;
}

// The switch changes only text and character indexes. The pixel positions, scroll and redraw
// follow once after it, and the edit event comes last.
bool TextInputField::handleKey(const KeyEvent& event) {
    const uint32_t code = event.keyCode(KeyEvent::kTextFieldColumn);
    // A submit may drop the field with its page: the field is then destroyed
    // when this call is over, and a closed field draws nothing more.
    DispatchScope scope;
    const bool caretWas = m_caretShown;
    m_caretShown = false;
    bool handled = true;
    bool edited = false;
    // This is the length before any edit; it bounds the caret moves and the delete test, both of
    // which use it while the text is unchanged.
    const int32_t length = static_cast<int32_t>(m_text.length());
    auto moveTo = [&](int32_t target, bool extend) {
        if (m_readOnlyMode)
            return;
        target = std::clamp(target, 0, length);
        if (extend) {
            // The anchor is set only when an extension begins and then stays. From caret 4, two
            // steps left give anchor 4, caret 2 and length -2.
            if (m_selectionLength == 0)
                m_anchor = m_caret;
            m_caret = target;
            m_selectionLength = m_caret - m_anchor;
        } else {
            m_caret = target;
            m_selectionLength = 0;
            m_anchor = m_caret;
        }
    };
    switch (code) {
    case KeyCode::kLeft:
        moveTo(m_caret - 1, false);
        break;
    case KeyCode::kRight:
        moveTo(m_caret + 1, false);
        break;
    case KeyCode::kHome:
        moveTo(0, false);
        break;
    case KeyCode::kEnd:
        moveTo(length, false);
        break;
    case KeyCode::kExtendLeft:
        moveTo(m_caret - 1, true);
        break;
    case KeyCode::kExtendRight:
        moveTo(m_caret + 1, true);
        break;
    case KeyCode::kExtendHome:
        moveTo(0, true);
        break;
    case KeyCode::kExtendEnd:
        moveTo(length, true);
        break;
    case KeyCode::kBackspace:
    case KeyCode::kDelete:
        if (m_readOnlyMode)
            break;
        // With a selection, both keys remove just the selected text and no neighbouring character.
        if (m_selectionLength != 0) {
            deleteSelection();
        } else if (code == KeyCode::kBackspace && m_caret > 0) {
            m_text.remove(static_cast<uint32_t>(m_caret - 1), 1);
            --m_caret;
        } else if (code == KeyCode::kDelete && m_caret < length) {
            m_text.remove(static_cast<uint32_t>(m_caret), 1);
        }
        edited = true;
        break;
    case KeyCode::kClear:
        if (!m_text.isEmpty() && !m_readOnlyMode) {
            restoreState(WideString());
            edited = true;
        }
        break;
    case KeyCode::kCharacter: {
        if (m_readOnlyMode)
            break;
        const char16_t typed = static_cast<char16_t>(event.character & 0xFFFF);
        WideString one;
        // A character refused by the length limit leaves edited false, so no edit event is sent.
        if (one.append(&typed, 1) && insertText(one, true))
            edited = true;
        break;
    }
    case KeyCode::kEnter:
        if (m_form && m_form->autoSubmit()) {
            // Returns at once after the submit and touches no member, because the field may be
            // closing by then. Without automatic submit the key is reported as unhandled for the
            // caller to deal with.
            m_form->submitWithEvent();
            return true;
        }
        handled = false;
        break;
    default:
        // Keys of the row group are swallowed only by a field outside the tab order; otherwise the
        // caller gets them back.
        handled = (code & KeyCode::kGroupMask) == KeyCode::kRowGroup && !m_inTabOrder;
        break;
    }
    if (closing())
        return handled;
    Window* window = beginPaint(0);
    // Both ends are measured again, as an edit may have changed the widths before them. Without a
    // selection the anchor simply follows the caret.
    m_caretX = offsetOf(window, m_caret);
    if (m_selectionLength == 0) {
        m_anchor = m_caret;
        m_anchorX = m_caretX;
    } else {
        m_anchorX = offsetOf(window, m_anchor);
    }
    m_selectionWidth = m_caretX - m_anchorX;
    keepCaretInView(window);
    if (window)
        endPaint();
    m_caretShown = caretWas && m_hasCaret;
    redraw();
    // Sent after the last use of the members, since the event's script may drop the field.
    if (edited) {
        const int32_t args[2] = {0, 0};
        fireEvent(kFieldEdited, args);
    }
    return handled;
}

// Inserts a whole text at once. Unlike a typed character it is not checked against m_maxLength,
// and no edit event is fired.
bool TextInputField::handleText(const WideString& text) {
    if (m_readOnlyMode)
        return false;
    if (!insertText(text, false))
        return false;
    Window* window = beginPaint(0);
    m_caretX = offsetOf(window, m_caret);
    clearSelection();
    keepCaretInView(window);
    if (window)
        endPaint();
    redraw();
    return true;
}

// Losing the focus also ends the selection. Both caret flags change before the redraw, which reads
// them.
void TextInputField::focusChanged(bool gained) {
    m_hasCaret = gained;
    m_caretShown = gained;
    if (!gained)
        clearSelection();
    redraw();
}

ScriptStatus TextInputField::readMember(uint32_t id, ScriptValueStore& store, ScriptValue& result) {
    if (id == kMemberValue)
        return textValue(store, result, m_text);
    return kScriptCannotGet;
}

ScriptStatus TextInputField::writeMember(uint32_t id, ScriptValueStore& store,
                                         const ScriptValue& value) {
    if (id != kMemberValue)
        return kScriptCannotSet;
    WideString text;
    const ScriptStatus status = store.toText(value, text);
    if (status != kScriptOk)
        return status;
    // Goes through restoreState so that caret, selection and scroll are adjusted to the new text.
    restoreState(text);
    redraw();
    return kScriptOk;
}

// ---- ButtonField ----

ButtonField::ButtonField() {
    // Only the low 24 bits are kept, so the text colour can never equal 0xFF000000, the mark this
    // class uses for an unset colour.
    m_textColour = defaultColor(22) & 0xFFFFFF;
}

ButtonField::~ButtonField() {
    leaveForm();
    detachFromParent();
    m_picture.release();
    m_pressedPicture.release();
}

// m_hasPicture tells whether a picture makes up the whole face. Clearing it does not release
// m_picture: a picture still held is then drawn inside the button frame instead of the label.
void ButtonField::setLabel(const WideString& label) {
    m_hasPicture = false;
    m_label = label;
}

// 0xFF000000 stands for no colour. An unset pressed colour takes the face colour, and if that is
// unset as well, draw falls back to white.
void ButtonField::setColours(uint32_t face, uint32_t pressed) {
    m_faceColour = face;
    m_pressedColour = pressed == 0xFF000000u ? face : pressed;
}

void ButtonField::setPicture(ImageObject* picture, ImageObject* pressedPicture) {
    m_picture.assign(picture);
    m_pressedPicture.assign(pressedPicture);
    m_hasPicture = true;
    m_label.setEmpty();
    redraw();
}

bool ButtonField::naturalSize(Size& size, bool& scalable) {
    scalable = false;
    if (!m_picture)
        return false;
    bool pictureScalable = false;
    if (!m_picture->naturalSize(size, pictureScalable))
        return false;
    // The frame adds what draw takes away: on the left and right 1 for the border, 1 for the white
    // ring and 5 of margin, together 14, and above and below 1, 1 and 3, together 10. A picture of
    // 20 by 20 needs 34 by 30.
    if (!m_hasPicture)
        size = Size{size.width + 14, size.height + 10};
    return true;
}

// A picture face is measured without a frame. Otherwise the content gets the frame of 14 by 10: a
// label of 40 by 12 with ascent 9 gives 54 by 22 and a baseline value of 14. flag is 1 only when
// the window's font was changed.
bool ButtonField::measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                          Size& pair) {
    scalable = false;
    flag = 0;
    value = 0;
    pair = Size{};
    if (m_hasPicture) {
        size = Size{};
        bool pictureScalable = false;
        if (m_picture && !m_picture->naturalSize(size, pictureScalable))
            return false;
        pair = size;
        return true;
    }
    size = Size{};
    if (m_picture) {
        bool pictureScalable = false;
        if (!m_picture->naturalSize(size, pictureScalable))
            return false;
    } else if (window) {
        window->setFontSpec(m_font);
        flag = 1;
        if (!m_label.isEmpty() && !window->measureText(m_label.data(), m_label.length(), size))
            size = Size{};
        value = size.height ? window->ascent() : 0;
    }
    size = Size{clampCoordinate(static_cast<int64_t>(size.width) + 14),
                clampCoordinate(static_cast<int64_t>(size.height) + 10)};
    value += 5;
    pair = size;
    return true;
}

void ButtonField::setBounds(const Rect& rect, uint32_t colour) {
    m_bounds = rect;
    // The colour passed in is used only while the face has none. After the first call the face is
    // set, so later calls change just the bounds.
    if (m_faceColour == 0xFF000000u)
        setColours(colour == 0xFF000000u ? 0xFFFFFF : colour, m_pressedColour);
}

// Draws either a framed button with a label or picture inside, or a bare picture face. The bounds
// are stored for the pointer methods.
bool ButtonField::draw(Window* window, const Rect& rect, int32_t) {
    if (!window)
        return true;
    m_bounds = rect;
    const uint32_t face = m_faceColour == 0xFF000000u ? 0xFFFFFF : m_faceColour;
    const uint32_t pressedFace = m_pressedColour == 0xFF000000u ? face : m_pressedColour;
    const uint32_t fill = m_pressed ? pressedFace : face;
    if (!m_hasPicture) {
        outlineRect(window, rect, 0);
        Rect r = inset(rect, 1, 1, 1, 1);
        // The focus ring takes one more pixel on each side, which shrinks the area left for the
        // label.
        if (m_focusHighlight) {
            outlineRect(window, r, 0);
            r = inset(r, 1, 1, 1, 1);
        }
        outlineRect(window, r, 0xFFFFFF);
        r = inset(r, 1, 1, 1, 1);
        fillRect(window, r, fill);
        Rect label = inset(r, 5, 3, 5, 3);
        // The content moves one pixel down and right when pressed and one up and left with focus,
        // so a focused button that is pressed has its label back at the unshifted place.
        if (m_pressed)
            label = Rect{label.x + 1, label.y + 1, label.width, label.height};
        if (hasFocus())
            label = Rect{label.x - 1, label.y - 1, label.width, label.height};
        if (!m_picture && !m_label.isEmpty()) {
            window->setFontSpec(m_font);
            window->setTextColor(m_textColour);
            window->setBackdropColor(0xFF000000u);
            window->pushClip();
            window->clipToRect(r);
            window->drawText(m_label.data(), m_label.length(),
                             Point{label.x + m_labelOffsetX, label.y + m_labelOffsetY}, 0);
            window->popClip();
        } else if (m_picture) {
            ImageObject* shown =
                m_pressed && m_pressedPicture ? m_pressedPicture.get() : m_picture.get();
            shown->draw(window, label, 0);
        }
        return true;
    }
    fillRect(window, rect, fill);
    if (m_picture) {
        Size size;
        bool scalable = false;
        if (m_picture->naturalSize(size, scalable)) {
            // Centres the picture: 40 wide in a button 100 wide starts 30 from the left. A picture
            // larger than the button gets a negative offset and sticks out evenly on both sides.
            const Rect at{rect.x + (rect.width - size.width) / 2 + m_labelOffsetX,
                          rect.y + (rect.height - size.height) / 2 + m_labelOffsetY, size.width,
                          size.height};
            ImageObject* shown =
                m_pressed && m_pressedPicture ? m_pressedPicture.get() : m_picture.get();
            shown->draw(window, at, 0);
        }
    }
    // Drawn last, over the picture's edge. In the fill colour the ring disappears into the face,
    // which removes an earlier highlight.
    outlineRect(window, rect, m_focusHighlight ? 0 : fill);
    return true;
}

void ButtonField::redraw() {
    if (m_shown)
        paint(nullptr);
}

void ButtonField::paint(const Rect* area) {
    paintThrough(*this, area);
}

bool ButtonField::setShown(bool shown) {
    m_shown = shown;
    if (!shown)
        dropFocus();
    return true;
}

bool ButtonField::hitTest(const Point& point) {
    return m_shown && m_bounds.containsPoint(point);
}

bool ButtonField::intersects(const Rect& area) {
    return areasMeet(m_bounds, area);
}

bool ButtonField::getBounds(Rect& out) {
    out = m_bounds;
    if (out.width <= 0 || out.height <= 0) {
        // Not placed yet: the size of the label part alone.
        Size size;
        bool scalable = false;
        int32_t flag = 0;
        int32_t value = 0;
        Size pair;
        // Without a window a text label cannot be measured, so a button with only text gets the
        // bare frame of 14 by 10.
        measure(size, scalable, nullptr, flag, value, pair);
        out = Rect{m_bounds.x, m_bounds.y, size.width, size.height};
    }
    return true;
}

Rect ButtonField::layOut(const Rect& available) {
    // A button of a page takes its place from the page; one a control owns
    // (a list's scroll button) takes the area it is given.
    if (!m_form)
        m_bounds = available;
    return available;
}

void ButtonField::setFocusHighlight(bool on) {
    if (m_focusHighlight == on)
        return;
    m_focusHighlight = on;
    redraw();
}

// Starts the press that pointerMove and pointerUp continue; both depend on m_tracking being set
// here.
bool ButtonField::pointerDown(const Point&) {
    if (!m_shown)
        return false;
    Control::activate(true);
    if (m_focusOnPress)
        requestFocus();
    m_tracking = true;
    m_pressed = true;
    redraw();
    return true;
}

bool ButtonField::pointerMove(int32_t buttons, const Point& point) {
    if (buttons && m_tracking) {
        // Sliding off the button lifts it and sliding back presses it again, while tracking goes
        // on throughout.
        const bool pressedNow = m_bounds.containsPoint(point);
        if (pressedNow != m_pressed) {
            m_pressed = pressedNow;
            redraw();
        }
    }
    forwardToParent22(0);
    return true;
}

// Fires the released event wherever the pointer is, then a click only if it is still over the
// button. Tracking is cleared before any script runs, so a second release arriving meanwhile is
// ignored.
bool ButtonField::pointerUp(const Point& point) {
    if (!m_tracking)
        return false;
    m_tracking = false;
    // The release's script may drop the button with its page: the button is
    // then destroyed when this call is over, and a closed one does no more.
    DispatchScope scope;
    deactivate(0);
    int32_t args[2];
    fireEvent(kFieldReleased, pointArgs(point, args));
    if (closing())
        return true;
    // The button is drawn raised before the click event, whose script may be the last thing to
    // happen to it.
    if (m_pressed) {
        m_pressed = false;
        redraw();
    }
    if (m_bounds.containsPoint(point))
        fireEvent(kFieldClick, pointArgs(point, args));
    return true;
}

// Enter acts as a click at the button's top left corner, without a pressed look and without a
// released event.
bool ButtonField::handleKey(const KeyEvent& event) {
    if (event.keyCode(KeyEvent::kButtonColumn) != KeyCode::kEnter)
        return false;
    const int32_t args[2] = {m_bounds.x, m_bounds.y};
    fireEvent(kFieldClick, args);
    return true;
}

// ---- CheckField ----

CheckField::CheckField() {
    m_box.setEventSink(this);
    m_box.setParent(this);
}

CheckField::~CheckField() {
    leaveForm();
    // The box is a member and is destroyed only after this body, so it is detached while its
    // parent is still usable.
    m_box.detachFromParent();
    detachFromParent();
    for (RefPtr<ImageObject>& picture : m_pictures)
        picture.release();
}

bool CheckField::draw(Window* window, const Rect& rect, int32_t flags) {
    m_bounds = rect;
    return m_box.draw(window, rect, flags);
}

bool CheckField::measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                         Size& pair) {
    if (!m_box.measure(size, scalable, window, flag, value, pair))
        return false;
    // The baseline is reported one pixel lower than the box gives it.
    ++value;
    return true;
}

bool CheckField::naturalSize(Size& size, bool& scalable) {
    return m_box.naturalSize(size, scalable);
}

void CheckField::placed(int32_t flag, const Size& finalSize, const TextStyle* lineStyle) {
    m_box.placed(flag, finalSize, lineStyle);
}

void CheckField::setBounds(const Rect& rect, uint32_t colour) {
    m_bounds = rect;
    m_box.setBounds(rect, colour);
}

// The field and its box each hold a font, so both have to be set to stay in step.
void CheckField::setFont(const uint8_t* fontSpec) {
    FormField::setFont(fontSpec);
    m_box.setFont(fontSpec);
}

bool CheckField::setShown(bool shown) {
    if (!shown)
        dropFocus();
    m_shown = shown;
    return m_box.setShown(shown);
}

// The box is what really takes the focus; the field passes the request on before the container
// does its own part.
bool CheckField::setFocus(bool take) {
    if (take)
        m_box.requestFocus();
    return ContainerControl::setFocus(take);
}

void CheckField::focusChanged(bool gained) {
    if (gained)
        m_box.requestFocus();
}

// Other events of the box, such as its release, are ignored. The state changes before the click is
// fired, so a script reading the check member sees the new state. An intermediate field keeps its
// state but still reports the click.
void CheckField::controlEvent(Control* sender, int32_t kind) {
    if (sender != &m_box || kind != kFieldClick)
        return;
    if (m_state == kUnchecked)
        setState(kChecked);
    else if (m_state == kChecked)
        setState(kUnchecked);
    const int32_t args[2] = {0, 0};
    fireEvent(kFieldClick, args);
}

// Fires no event, so scripts and restoreState can set the state without triggering a click.
// Pictures 0 and 2 are the normal and pressed looks when checked, 1 and 3 when unchecked. The
// intermediate state leaves the current picture in place.
void CheckField::setState(int32_t state) {
    if (state == m_state)
        return;
    m_state = state;
    if (state == kChecked && (m_pictures[0] || m_pictures[2]))
        m_box.setPicture(m_pictures[0].get(), m_pictures[2].get());
    else if (state == kUnchecked && (m_pictures[1] || m_pictures[3]))
        m_box.setPicture(m_pictures[1].get(), m_pictures[3].get());
}

// Gives the value whatever the check state is; the caller has to decide whether the field is
// submitted.
bool CheckField::submitValue(int32_t, WideString& out) {
    out = m_value;
    return true;
}

bool CheckField::stateText(WideString& out) {
    static const char16_t* const kTexts[] = {u"checked", u"unchecked", u"intermediate"};
    // The state number is the index, so the order of the texts must follow the state constants.
    // The clamp keeps a stray number inside the table: 5 would read as "intermediate".
    out = WideString(kTexts[std::clamp(m_state, 0, 2)]);
    return true;
}

// Empty text counts as unchecked, and any unknown text as intermediate. The pictures follow
// through setState.
bool CheckField::restoreState(const WideString& state) {
    if (state == WideString(u"checked"))
        setState(kChecked);
    else if (state.isEmpty() || state == WideString(u"unchecked"))
        setState(kUnchecked);
    else
        setState(kIntermediate);
    return true;
}

ScriptStatus CheckField::readMember(uint32_t id, ScriptValueStore& store, ScriptValue& result) {
    // A script sees only two states, so an intermediate field reads as false.
    if (id == kMemberChecked)
        return booleanValue(store, result, m_state == kChecked);
    if (id == kMemberValue)
        return textValue(store, result, m_value);
    return kScriptCannotGet;
}

ScriptStatus CheckField::writeMember(uint32_t id, ScriptValueStore& store,
                                     const ScriptValue& value) {
    if (id == kMemberChecked) {
        bool on = false;
        const ScriptStatus status = store.toBoolean(value, on);
        if (status == kScriptOk)
            setState(on ? kChecked : kUnchecked);
        return status;
    }
    if (id == kMemberValue) {
        WideString text;
        const ScriptStatus status = store.toText(value, text);
        // The text must own its characters before it is kept, since the field may outlive the
        // script value it came from.
        if (status == kScriptOk && text.ownAttachedText())
            m_value = text;
        return status;
    }
    return kScriptCannotSet;
}
