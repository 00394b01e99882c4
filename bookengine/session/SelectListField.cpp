// Selection lists, their option collection and drop-downs with their popup.

#include "bookengine/session/SelectListField.h"

#include "bookengine/content/ContentSource.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Numbers of the members that readListMember and writeListMember answer. Only the selected index
// and the source can be written; the value and the record set are read-only.
constexpr uint32_t kMemberValue = 280;
constexpr uint32_t kMemberSelectedIndex = 284;
constexpr uint32_t kMemberSource = 286;
constexpr uint32_t kMemberRecordset = 287;
constexpr uint32_t kDropDownButtonColour = 0xDCDCDC;

// Shrinks a rectangle by n on each side. A 100 x 20 rectangle at (10, 10) inset by 1 becomes 98 x
// 18 at (11, 11); one too small for the inset gets size 0, not a negative one.
Rect insetBy(const Rect& r, int32_t n) {
    return Rect{r.x + n, r.y + n, std::max(0, r.width - 2 * n), std::max(0, r.height - 2 * n)};
}

// The popup of a drop-down: the list's container is its child; it holds
// only a weak link to the drop-down.
class DropDownPopup : public PopupWindow {
public:
    DropDownPopup(Window* owner, Control* dropDown) : PopupWindow(owner) {
        m_dropDown.set(dropDown);
    }

private:
    ControlLink m_dropDown;
};

} // namespace

// ---- OptionCollection ----

bool OptionCollection::isOption(const CollectionPosition& position) const {
    return !position.atEnd && !position.atStart && position.entry >= 0 &&
           position.entry < optionCount();
}

// Steps back by one. From the end it goes to the last option, and from the first option or an
// empty collection to the start position.
CollectionPosition OptionCollection::previous(CollectionPosition position) {
    const int32_t n = optionCount();
    if (position.atEnd) {
        if (n == 0)
            return CollectionPosition{-1, false, true};
        return CollectionPosition::at(n - 1);
    }
    if (position.atStart || position.entry <= 0)
        return CollectionPosition{position.atStart ? position.entry : 0, false, true};
    // An index beyond the options steps back onto the last one.
    return CollectionPosition::at(std::min(position.entry, n) - 1);
}

// Steps forward by one. From the start it goes to option 0, and from the last option to the end
// position, which keeps the entry it left.
CollectionPosition OptionCollection::next(CollectionPosition position) {
    const int32_t n = optionCount();
    if (position.atStart) {
        if (n == 0)
            return CollectionPosition{-2, true, false};
        return CollectionPosition::at(0);
    }
    if (position.atEnd || position.entry >= n - 1)
        return CollectionPosition{position.entry, true, false};
    // Any negative entry counts as the place before the first option: -5 is raised to -1 and steps
    // to 0.
    return CollectionPosition::at(std::max(position.entry, -1) + 1);
}

bool OptionCollection::entryText(CollectionPosition position, WideString& out) {
    if (!isOption(position))
        return false;
    out = m_options->at(static_cast<uint32_t>(position.entry)).text;
    return true;
}

// Writes a position as one number: an option's index, -1 for the start, -2 for the end. An index
// that is no option is also written as -2, so decodePosition turns it into the end.
int32_t OptionCollection::encodePosition(CollectionPosition position) {
    if (position.atEnd)
        return -2;
    if (position.atStart)
        return -1;
    return isOption(position) ? position.entry : -2;
}

// Reverse of encodePosition. With 3 options, 2 gives the last option, 3 and -2 give the end, and
// -1 or any other negative number gives the start.
CollectionPosition OptionCollection::decodePosition(int32_t number) {
    if (number == -2 || number >= optionCount())
        return CollectionPosition::end();
    if (number < 0)
        return CollectionPosition::start();
    return CollectionPosition::at(number);
}

// ---- ScrollingListView ----

Control* ScrollingListView::makeScrollButton(bool) {
    // The direction is ignored, so both scroll buttons are made alike. Null when memory runs out.
    auto* button = new (std::nothrow) ButtonField();
    if (!button)
        return nullptr;
    button->setColours(listBackgroundColor(), kDropDownButtonColour);
    // Pressing a scroll button must not take the focus away from the list.
    button->setFocusOnPress(false);
    // The list hears the button's click (a step) and release.
    button->setEventSink(this);
    return button;
}

// ---- SelectListField ----

SelectListField::SelectListField(GenericPlatform* platform) : m_view(platform, 0) {
    m_view.setStyle(1, 1);
    m_view.setListener(this);
    m_view.setParent(this);
    // Without a source the list starts on a collection over its own, still empty options.
    setSource(nullptr);
}

SelectListField::~SelectListField() {
    // The popup goes first, while the view and the collection are still whole; the collection is
    // released only after the view has left its parent.
    closeOwnerPopup();
    leaveForm();
    m_view.detachFromParent();
    detachFromParent();
    m_collection.release();
    m_contentSource.release();
}

void SelectListField::closeOwnerPopup() {
    if (PopupWindow* popup = this->popup()) {
        // The link is cleared and the container taken off its parent before the popup is deleted,
        // so that neither still refers to a popup that is gone.
        m_popup.clear();
        ContainerControl::detachFromParent();
        delete popup;
    }
}

bool SelectListField::addOption(const WideString& text, const WideString& value) {
    SelectOption option;
    option.text = text;
    option.value = value;
    if (m_options.append(option) < 0)
        return false;
    // A new option can change the preferred width and height, so the next measure() works them out
    // again.
    m_sizeKnown = false;
    return true;
}

// Guards the uses of m_current as an index into m_options. In a list filled by a query the entry
// is a key of the query's collection, so the answer is false there even when a row is chosen.
bool SelectListField::isCurrentOption() const {
    return !m_sourceDriven && !m_current.atEnd && !m_current.atStart && m_current.entry >= 0 &&
           static_cast<uint32_t>(m_current.entry) < m_options.count();
}

void SelectListField::select(int32_t index) {
    if (m_sourceDriven)
        return;
    // An index past the options is ignored and the old choice stays. Negative numbers go on: -2
    // selects the end and -1 the start, and both clear the mark of every option.
    if (index >= 0 && static_cast<uint32_t>(index) >= m_options.count())
        return;
    for (uint32_t i = 0; i < m_options.count(); ++i)
        m_options.at(i).selected = static_cast<int32_t>(i) == index ? 1 : 0;
    m_current = index == -2   ? CollectionPosition::end()
                : index == -1 ? CollectionPosition::start()
                              : CollectionPosition::at(index);
    m_view.refillKeepingCenter(m_current);
}

// Switches the list to the given collection, whose reference it takes over, or back to its own
// options when given null. Either way the options added so far are dropped, so addOption() calls
// belong after this one.
void SelectListField::setSource(EntryCollection* collection) {
    m_options.freeBlocks();
    m_current = CollectionPosition::end();
    m_collection.release();
    m_sourceDriven = collection != nullptr;
    if (collection)
        m_collection.adopt(collection);
    else
        m_collection.adopt(new (std::nothrow) OptionCollection(&m_options));
    // The view gets the new collection before m_current moves to a query's first position. A list
    // of its own options stays at the end position, with nothing chosen, until select() is called.
    m_view.setCollection(m_collection.get());
    if (m_sourceDriven)
        m_current = CollectionPosition::start();
    m_sizeKnown = false;
}

// Runs the query and shows its result. If it fails, the collection shown before and m_source stay
// as they were; a success without a result is reported as lack of memory.
ScriptStatus SelectListField::loadSource(const WideString& query) {
    QueryResult* result = nullptr;
    const ScriptStatus status = runSqlQuery(query, m_contentSource.get(), result);
    if (status != kScriptOk || !result) {
        if (!m_collection)
            setSource(nullptr);
        return status != kScriptOk ? status : kScriptNoMemory;
    }
    // The query text is kept for the source member and for stateText(), which needs it to run the
    // query again on restore.
    m_source = query;
    setSource(result);
    return kScriptOk;
}

void SelectListField::setContentSource(ContentSource* source) {
    m_contentSource.assign(source);
}

// False when nothing is to be submitted: no option is chosen, or the list is filled by a query.
bool SelectListField::submitValue(int32_t, WideString& out) {
    if (!isCurrentOption())
        return false;
    out = m_options.at(static_cast<uint32_t>(m_current.entry)).value;
    return true;
}

// Saves the choice in the form restoreState() reads: the key and query text for a query's list,
// the index and value for a list of options. For a query's list the start and the end are both
// written as key 0.
bool SelectListField::stateText(WideString& out) {
    if (m_sourceDriven) {
        const int32_t key = m_current.atEnd || m_current.atStart ? 0 : m_current.entry;
        return formatSelectionState(true, key, m_source, out);
    }
    if (!isCurrentOption())
        return false;
    return formatSelectionState(false, m_current.entry,
                                m_options.at(static_cast<uint32_t>(m_current.entry)).value, out);
}

bool SelectListField::restoreState(const WideString& state) {
    bool driven = false;
    int32_t key = 0;
    WideString text;
    if (!parseSelectionState(state, driven, key, text))
        return false;
    if (!driven) {
        // Only the index counts for a list of options; the saved value is not compared with the
        // option found there.
        select(key);
        return true;
    }
    if (loadSource(text) == kScriptOk) {
        // The key can be turned into a position only once the query has run again and its
        // collection is in place. If the query fails the choice is left alone, yet the state still
        // counts as read.
        m_current = m_collection ? m_collection->decodePosition(key) : CollectionPosition::at(key);
        m_view.refillKeepingCenter(m_current);
    }
    return true;
}

void SelectListField::setFont(const uint8_t* fontSpec) {
    // The old font is kept for comparison, because only a real change makes the stored size stale.
    const FontSpec before = m_font;
    FormField::setFont(fontSpec);
    m_view.setFontSpec(m_font);
    if (before != m_font)
        m_sizeKnown = false;
}

// Computes the list's size once and keeps it until the font, the options or the source changes.
// The baseline in value and the smaller size in pair are worked out on every call.
bool SelectListField::measure(Size& size, bool& scalable, Window* window, int32_t& flag,
                              int32_t& value, Size& pair) {
    scalable = true;
    flag = 0;
    pair = Size{};
    if (!m_sizeKnown) {
        int32_t width = 0;
        int32_t height = 0;
        int32_t smallest = 0;
        if (!m_sourceDriven)
            m_view.preferredSize(width, height, smallest);
        // The smallest height serves as the height of one row, and is taken only when it lies
        // between 1 and 16383; otherwise the row height is 0.
        m_rowHeight = smallest > 0 && smallest < 16384 ? smallest : 0;
        // A query's rows are not measured, so such a list, like one without a usable preferred
        // size, is sized by characters: 12 wide and 10 rows high unless set otherwise.
        if (m_sourceDriven || width <= 0 || height <= 0) {
            int32_t rowHeight = 0;
            const Size chars = m_view.sizeForChars(m_widthChars < 1 ? 12 : m_widthChars,
                                                   m_rows == 0 ? 10 : m_rows, rowHeight);
            width = chars.width;
            height = chars.height;
            m_rowHeight = rowHeight;
        } else if (m_rows > 0 && static_cast<uint32_t>(m_rows) < m_options.count()) {
            // Fewer rows than options limit the height: 4 rows of 20 give 80, however many options
            // follow. The product is taken in 64 bits and capped, so adding the border below
            // cannot overflow.
            height = static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(m_rows) * m_rowHeight, 0x3FFFFFFF));
        }
        m_size = Size{width + 2, height + 2};
        // The 2 added above is the border alone. A size that holds nothing more is not kept, so
        // the next call measures again.
        m_sizeKnown = m_size.width > 2 || m_size.height > 2;
    }
    size = m_size;
    int32_t ascent = m_rowHeight;
    if (window) {
        window->setFontSpec(m_font);
        ascent = window->ascent();
    }
    // The text's ascent plus the border line above it. Without a window the row height stands in
    // for the ascent.
    value = ascent + 1;
    // The smaller size shows half the rows of a long list and at least one row: 8 rows give 4, 5
    // give 3, 2 give 2, and 0 gives 1.
    const int32_t rows = m_rows > 6 ? m_rows / 2 : m_rows >= 3 ? 3 : m_rows;
    pair = Size{size.width, m_rowHeight * std::max(rows, 1)};
    return size.width > 0 && size.height > 0;
}

void SelectListField::setBounds(const Rect& rect, uint32_t) {
    m_bounds = rect;
    // The inset of 1 leaves room for the frame that draw() puts around the list.
    m_view.layOut(insetBy(rect, 1));
}

bool SelectListField::draw(Window* window, const Rect& rect, int32_t) {
    if (!window)
        return true;
    // The view is laid out again only when the rectangle really differs from the last one.
    if (rect.x != m_bounds.x || rect.y != m_bounds.y || rect.width != m_bounds.width ||
        rect.height != m_bounds.height)
        setBounds(rect, 0xFFFFFF);
    window->setLineColor(0);
    window->drawRect(rect, false);
    // The view brings a position asked for before it had a size into view.
    m_view.paint(nullptr);
    return true;
}

void SelectListField::paint(const Rect* area) {
    paintThrough(*this, area);
}

bool SelectListField::intersects(const Rect& area) {
    return areasMeet(m_bounds, area);
}

// Losing the focus closes an open popup through the drop-down that owns it; gaining it hands the
// focus on to the view, which holds the rows.
void SelectListField::focusChanged(bool gained) {
    if (!gained) {
        if (popup() && m_owner)
            m_owner->closePopup();
        return;
    }
    giveFocus(this, &m_view);
}

void SelectListField::broadcast17(int32_t value) {
    ContainerControl::broadcast17(value);
    if (value == 0 && m_view.isShown() && popup() && m_owner)
        m_owner->closePopup();
}

void SelectListField::itemChosen(const CollectionPosition& position) {
    // Closing the popup may drop the field with its page: the field is then
    // destroyed when this call is over, and a closed field tells nobody.
    DispatchScope scope;
    if (popup() && m_owner)
        m_owner->closePopup();
    if (closing())
        return;
    // The choice is stored before the event is fired, because a drop-down listening to this list
    // reads it from current() to update its text.
    m_current = position;
    if (!m_sourceDriven && isCurrentOption())
        for (uint32_t i = 0; i < m_options.count(); ++i)
            m_options.at(i).selected = static_cast<int32_t>(i) == m_current.entry ? 1 : 0;
    const int32_t args[2] = {0, 0};
    fireEvent(kFieldChange, args);
}

// Closes the open popup for a key. The left, right and row keys take over the item the view stands
// on and report a change; any other key leaves the choice alone and is reported as a list key.
void SelectListField::ownerKey(int32_t value) {
    if (!popup() || !m_owner)
        return;
    DispatchScope scope; // as in itemChosen
    CollectionPosition chosen;
    // The item is read while the popup is still open, since closing it moves and hides the list.
    const bool known = m_view.currentItemKey(chosen);
    m_owner->closePopup();
    if (closing())
        return;
    const int32_t args[2] = {0, 0};
    const uint32_t key = static_cast<uint32_t>(value);
    if (key == KeyCode::kLeft || key == KeyCode::kRight || key == KeyCode::kRowForward ||
        key == KeyCode::kRowBack) {
        if (known)
            m_current = chosen;
        fireEvent(kFieldChange, args);
    } else {
        fireEvent(kFieldListKey, args);
    }
}

// Tells whether the list treats a key specially. The code is put into value in either case; the
// page keys count only while a popup is open.
bool SelectListField::filterKey(const KeyEvent& event, int32_t& value) {
    const uint32_t code = event.keyCode(KeyEvent::kSelectListColumn);
    value = static_cast<int32_t>(code);
    switch (code) {
    case KeyCode::kLeft:
    case KeyCode::kRight:
    case KeyCode::kClear:
    case KeyCode::kRowForward:
    case KeyCode::kRowBack:
        return true;
    case KeyCode::kPageForward:
    case KeyCode::kPageBack:
        return popup() != nullptr;
    default:
        return false;
    }
}

ScriptStatus SelectListField::readListMember(uint32_t id, ScriptValueStore& store,
                                             ScriptValue& result) {
    switch (id) {
    case kMemberValue:
        if (!isCurrentOption())
            return kScriptCannotGet;
        // The old result is released only after the checks, so a refused read leaves it untouched.
        store.release(result);
        return store.newStringValue(result,
                                    m_options.at(static_cast<uint32_t>(m_current.entry)).value);
    case kMemberSelectedIndex: {
        if (m_sourceDriven)
            return kScriptCannotGet;
        // Scripts see -2 for the end and -1 for the start, the same numbers that select() takes.
        const int32_t key = m_current.atEnd ? -2 : m_current.atStart ? -1 : m_current.entry;
        store.release(result);
        return store.newNumberValue(result, key);
    }
    case kMemberSource:
        store.release(result);
        return store.newStringValue(result, m_source);
    case kMemberRecordset:
        if (!m_sourceDriven || !m_collection)
            return kScriptCannotGet;
        store.release(result);
        return m_collection->newRecordSet(m_current, ScriptValueTarget(store, result)) == 0
                   ? kScriptOk
                   : kScriptNotImplemented;
    default:
        return kScriptCannotGet;
    }
}

ScriptStatus SelectListField::writeListMember(uint32_t id, ScriptValueStore& store,
                                              const ScriptValue& value) {
    if (id == kMemberSelectedIndex) {
        if (m_sourceDriven)
            return kScriptCannotSet;
        double number = 0;
        const ScriptStatus status = store.toNumber(value, number);
        if (status != kScriptOk)
            return status;
        // Only an index of an option selects; anything else changes nothing.
        if (std::isfinite(number) && number >= 0 && number < static_cast<double>(m_options.count()))
            select(static_cast<int32_t>(number));
        return kScriptOk;
    }
    if (id == kMemberSource) {
        WideString text;
        const ScriptStatus status = store.toText(value, text);
        if (status != kScriptOk)
            return status;
        // Setting the query that already fills the list does not run it again, so the present
        // choice survives.
        if (text == m_source && m_sourceDriven)
            return kScriptOk;
        return loadSource(text);
    }
    return kScriptCannotSet;
}

// ---- DropDownField ----

DropDownField::DropDownField(Window* window, GenericPlatform* platform)
    : m_list(platform), m_window(window) {
    // The text part asks for one character only: the width comes mainly from the list, which
    // measure() compares with it.
    m_textPart.setBordered(false);
    m_textPart.setWidthChars(1);
    m_textPart.setPadding(platform ? platform->metric(PlatformMetric::RowPadding) : 1);
    m_buttonPart.setPicture(nullptr, nullptr);
    m_buttonPart.setColours(kDropDownButtonColour, kDropDownButtonColour);
    // The three parts report to this field through controlEvent(), and the owner link lets the
    // list ask for its popup to be closed.
    m_textPart.setEventSink(this);
    m_buttonPart.setEventSink(this);
    m_list.setEventSink(this);
    m_list.setOwner(this);
    m_textPart.setParent(this);
    m_buttonPart.setParent(this);
    m_list.setParent(this);
}

DropDownField::~DropDownField() {
    // Closing the popup brings the list back under this field, so that all three parts can then be
    // detached from the same parent.
    closePopup();
    leaveForm();
    m_textPart.detachFromParent();
    m_buttonPart.detachFromParent();
    m_list.ContainerControl::detachFromParent();
    detachFromParent();
}

void DropDownField::setRows(int32_t rows) {
    // One row means a text with a button and a popup; any other number shows the list in place.
    // The popup's list gets 0 rows, which for options of its own means no limit on the height.
    m_dropDownMode = rows == 1;
    m_list.setRows(m_dropDownMode ? 0 : rows);
}

void DropDownField::updateText() {
    const CollectionPosition& current = m_list.current();
    if (current.atEnd || current.atStart)
        return;
    WideString text;
    // The text comes from the view's collection, so this works for options and for query rows
    // alike. At the start or end position, or when the entry has no text, the old text stays.
    if (m_list.view().collection() && m_list.view().collection()->entryText(current, text))
        m_textPart.setText(text);
}

void DropDownField::selectAndShow(int32_t index) {
    m_list.select(index);
    updateText();
}

bool DropDownField::restoreState(const WideString& state) {
    const bool restored = m_list.restoreState(state);
    // In drop-down mode the restored choice shows only in the text part; otherwise the list itself
    // is repainted.
    if (m_dropDownMode)
        updateText();
    else
        m_list.paint(nullptr);
    return restored;
}

void DropDownField::setFont(const uint8_t* fontSpec) {
    FormField::setFont(fontSpec);
    m_list.setFont(fontSpec);
    m_textPart.setFont(fontSpec);
    m_buttonPart.setFont(fontSpec);
}

// In drop-down mode the field is as high as its text plus the border, and wide enough for both the
// text with its button and the list. The popup list's height is only noted.
bool DropDownField::measure(Size& size, bool& scalable, Window* window, int32_t& flag,
                            int32_t& value, Size& pair) {
    if (!m_dropDownMode)
        return m_list.measure(size, scalable, window, flag, value, pair);
    Size listSize;
    Size listPair;
    int32_t listValue = 0;
    if (!m_list.measure(listSize, scalable, window, flag, listValue, listPair))
        listSize = Size{};
    Size textSize;
    Size textMinimum;
    if (!m_textPart.measure(textSize, scalable, window, flag, value, textMinimum))
        return false;
    // With a text 10 wide, a button of 16 and a list of 90, the sum is 28 and the list's 90 wins.
    // The sum is made in 64 bits and capped afterwards.
    const int64_t width = std::max<int64_t>(
        static_cast<int64_t>(std::max(textSize.width, textMinimum.width)) + m_buttonWidth + 2,
        listSize.width);
    size = Size{static_cast<int32_t>(std::min<int64_t>(width, 0x3FFFFFFF)), textSize.height + 2};
    pair = size;
    // The text lies one pixel below the field's top border, so its baseline moves down by one.
    ++value;
    m_listHeight = listSize.height;
    scalable = false;
    return true;
}

void DropDownField::setBounds(const Rect& rect, uint32_t colour) {
    m_bounds = rect;
    if (!m_dropDownMode) {
        m_list.setBounds(rect, colour);
        return;
    }
    // The text and the button fill the inside of the border. In a field 100 wide with a button of
    // 16, the text gets 82, and the button runs from 83 to 98, leaving the last column to the
    // frame.
    const Rect text{rect.x + 1, rect.y + 1, std::max(0, rect.width - m_buttonWidth - 2),
                    std::max(0, rect.height - 2)};
    m_textPart.setBounds(text, colour);
    m_buttonPart.setBounds(Rect{text.x + text.width, text.y, m_buttonWidth, text.height}, colour);
}

bool DropDownField::draw(Window* window, const Rect& rect, int32_t flags) {
    if (!window)
        return true;
    if (!m_dropDownMode)
        return m_list.draw(window, rect, flags);
    if (!m_madeReadOnly) {
        // Done once, by whichever of draw() and setShown() comes first, so that the text shows the
        // choice and cannot be typed over.
        m_textPart.setReadOnly(true);
        m_madeReadOnly = true;
    }
    // Placing the parts on every draw keeps the button's bounds, read below, in step with the
    // rectangle given.
    setBounds(rect, 0xFFFFFF);
    window->setLineColor(0);
    window->drawRect(rect, false);
    m_textPart.draw(window,
                    Rect{rect.x + 1, rect.y + 1, std::max(0, rect.width - m_buttonWidth - 2),
                         std::max(0, rect.height - 2)},
                    flags);
    if (m_buttonWidth > 0)
        m_buttonPart.draw(window, m_buttonPart.fieldBounds(), flags);
    return true;
}

void DropDownField::paint(const Rect* area) {
    paintThrough(*this, area);
}

bool DropDownField::setShown(bool shown) {
    // The flag is set first because closePopup() repaints the field only while it is shown; a
    // field being hidden must not paint itself again.
    m_shown = shown;
    if (!shown) {
        dropFocus();
        closePopup();
    }
    if (!m_dropDownMode)
        return m_list.setShown(shown);
    if (shown && !m_madeReadOnly) {
        m_textPart.setReadOnly(true);
        m_madeReadOnly = true;
    }
    m_textPart.setShown(shown);
    m_buttonPart.setShown(shown);
    return true;
}

bool DropDownField::hitTest(const Point& point) {
    return m_shown && m_bounds.containsPoint(point);
}

bool DropDownField::intersects(const Rect& area) {
    return areasMeet(m_bounds, area);
}

bool DropDownField::handleKey(const KeyEvent& event) {
    if (m_dropDownMode && event.keyCode(KeyEvent::kButtonColumn) == KeyCode::kEnter) {
        // Enter is used up here even when the popup could not be opened.
        openPopup();
        return true;
    }
    return ContainerControl::handleKey(event);
}

void DropDownField::focusChanged(bool gained) {
    // When the focus already rests on one of the parts it is left there; otherwise it goes to the
    // text or to the list's view, depending on the mode.
    if (!gained || (focused() && focused() != this))
        return;
    if (m_dropDownMode)
        giveFocus(this, &m_textPart);
    else
        giveFocus(this, &m_list.view());
}

void DropDownField::setFocusHighlight(bool on) {
    if (m_dropDownMode)
        m_textPart.setFocusHighlight(on);
    else
        m_list.setFocusHighlight(on);
}

// Takes the events of the parts. Any event of the button or a click on the text opens the popup; a
// change or list key from the list is passed on as this field's own event.
void DropDownField::controlEvent(Control* sender, int32_t kind) {
    if (sender == &m_buttonPart || (sender == &m_textPart && kind == kFieldClick)) {
        if (m_dropDownMode)
            openPopup();
        return;
    }
    if (sender != static_cast<ContainerControl*>(&m_list))
        return;
    if (kind != kFieldChange && kind != kFieldListKey)
        return;
    // Moving the focus may drop the field with its page: the field is then
    // destroyed when this call is over, and a closed field tells nobody.
    DispatchScope scope;
    // The text is brought up to date before the focus moves, since after that the field may
    // already be closing.
    if (kind == kFieldChange)
        updateText();
    if (m_dropDownMode)
        giveFocus(this, &m_textPart);
    if (closing())
        return;
    const int32_t args[2] = {0, 0};
    fireEvent(kind, args);
}

bool DropDownField::openPopup() {
    ListView& view = m_list.view();
    // A view that is shown means the popup is already open, or that the list stands in place and
    // needs none.
    if (view.isShown() || !m_window)
        return false;
    view.setStyle(1, 1);
    auto* popup = new (std::nothrow) DropDownPopup(m_window, this);
    if (!popup)
        return false;
    // The popup draws where its owner draws.
    if (OffscreenBitmap* bitmap = m_window->offscreen())
        popup->attachTargetContext(bitmap);
    m_list.setPopup(popup);
    bool placed = m_list.setParent(popup);
    if (placed) {
        m_list.setShown(true);
        Size size;
        bool scalable = false;
        int32_t flag = 0;
        int32_t value = 0;
        Size pair;
        // Measuring uses the list's own paint window when there is one, and endPaint() is called
        // only if beginPaint() gave a window.
        Window* window = m_list.beginPaint(0);
        m_list.measure(size, scalable, window, flag, value, pair);
        if (window)
            m_list.endPaint();
        // The popup is as wide as the field; the list's own width serves only before the field has
        // been laid out.
        const int32_t width = m_bounds.width > 0 ? m_bounds.width : size.width;
        const int32_t height = size.height;
        Rect area;
        const bool bounded = m_window->getBounds(area) && area.height > 0;
        const Rect below{m_bounds.x, m_bounds.y + m_bounds.height + 1, width, height};
        const Rect above{m_bounds.x, m_bounds.y - 1 - height, width, height};
        // Below when it fits there; else above when it fits there; else
        // whichever side of the window has more room.
        Rect chosen = below;
        if (bounded &&
            static_cast<int64_t>(below.y) + height > static_cast<int64_t>(area.y) + area.height) {
            // For a field at y 500, 20 high, in a window from 0 to 600, a list of 150 would end at
            // 671. Above it starts at 349 and fits. A list of 550 fits on neither side, and goes
            // above because 499 is more than 79.
            const int64_t roomBelow = static_cast<int64_t>(area.y) + area.height - below.y;
            const int64_t roomAbove = static_cast<int64_t>(m_bounds.y) - 1 - area.y;
            if (above.y >= area.y || roomAbove > roomBelow)
                chosen = above;
        }
        popup->placeNear(chosen, this);
        // The list takes the rectangle the popup settled on, which need not be the one asked for.
        m_list.setBounds(popup->placeRect(), 0xFFFFFF);
        placed = popup->setShown(true);
    }
    if (!placed || !m_list.popup()) {
        m_list.dropFocus();
        m_list.setPopup(nullptr);
        m_list.setParent(this);
        delete popup;
        m_list.setShown(false);
        return false;
    }
    giveFocus(popup, &view);
    // Done once the list has its bounds, so that the current choice can be brought into view among
    // the rows that fit.
    view.refillKeepingCenter(m_list.current());
    m_list.paint(nullptr);
    return true;
}

void DropDownField::closePopup() {
    PopupWindow* popup = m_list.popup();
    if (!popup)
        return;
    // The link is cleared first, so that if the calls below take the focus from the list, its
    // focusChanged() finds no popup and does not come back here. The list returns to this field
    // before its former parent is deleted.
    m_list.setPopup(nullptr);
    m_list.setParent(this);
    m_list.setShown(false);
    delete popup;
    if (m_window && m_shown) {
        // Repaints the field's own rectangle, but only while the field is shown.
        m_window->paint(&m_bounds);
    }
}

ScriptStatus DropDownField::writeMember(uint32_t id, ScriptValueStore& store,
                                        const ScriptValue& value) {
    const ScriptStatus status = m_list.writeListMember(id, store, value);
    // The text follows the list only after an accepted write. An index outside the options is also
    // accepted, but changes nothing, so the same text is painted again.
    if (status == kScriptOk) {
        updateText();
        paint(nullptr);
    }
    return status;
}
