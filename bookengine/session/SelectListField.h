#pragma once
// The SELECT element of a book form. A select list shows its entries in a
// list view: the element's OPTIONs, or the records of a query ("sql:") run
// against the book's content. A drop-down shows the chosen entry in a
// read-only text part with a (flat) button beside it and opens the list in
// a popup window; with more than one visible row the list shows in place.
// Both are form fields: they take part in submit, reset, saved state and
// scripts.

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/session/FormField.h"

#include <cstdint>

class ContentSource;
class GenericPlatform;
class Window;

struct SelectOption {
    uint8_t selected = 0;
    WideString value;
    WideString text;
};

// The entries of an option list. Every position and index is checked
// against the option count: one outside it names no option.
class OptionCollection : public EntryCollection {
public:
    explicit OptionCollection(const TypedSegmentedArray<SelectOption>* options)
        : m_options(options) {}

    CollectionPosition previous(CollectionPosition position) override;
    CollectionPosition next(CollectionPosition position) override;
    bool entryText(CollectionPosition position, WideString& out) override;
    bool formattedText(CollectionPosition position, uint32_t, WideString& out) override {
        return entryText(position, out);
    }
    void keyData(CollectionPosition, CollectionKeyData& out) override { out.clear(); }
    int32_t icon(CollectionPosition) override { return 0; }
    bool shortIdentifier(CollectionPosition, uint32_t, WideString&) override { return false; }
    bool collectionName(WideString&, bool) override { return false; }
    void setTitle(const WideString&) override {}
    int32_t encodePosition(CollectionPosition position) override;
    CollectionPosition decodePosition(int32_t number) override;
    int32_t count() override { return -1; }
    int32_t indexOf(CollectionPosition) override { return -1; }
    int32_t newRecordSet(CollectionPosition, const RecordSetTarget&) override { return 15; }
    void reserved16() override {}
    void reserved17() override {}

    // Whether the position names one of the options.
    bool isOption(const CollectionPosition& position) const;

private:
    int32_t optionCount() const { return static_cast<int32_t>(m_options->count()); }

    const TypedSegmentedArray<SelectOption>* m_options; // the list's
};

// A list view whose scroll buttons are push buttons; they tell the list of
// their clicks (a scroll step) and releases.
class ScrollingListView : public ListView {
public:
    ScrollingListView(GenericPlatform* platform, intptr_t resources)
        : ListView(platform, resources) {}

protected:
    Control* makeScrollButton(bool up) override;
};

class SelectListField : public FormField, public ContainerControl, public ListViewListener {
public:
    explicit SelectListField(GenericPlatform* platform);
    ~SelectListField() override;

    // ---- the flow face ----
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                 Size& pair) override;
    bool naturalSize(Size&, bool&) override { return false; }
    void setBounds(const Rect& rect, uint32_t colour) override;
    void setFont(const uint8_t* fontSpec) override;
    bool isInteractive() override { return true; }
    Control* control() override { return static_cast<ContainerControl*>(this); }

    // ---- the field ----
    int32_t kindCode() override { return kSelectList; }
    bool isSuccessful() override { return true; }
    bool submitValue(int32_t encoding, WideString& out) override;
    bool acceptsInput() override { return false; }
    bool restoreState(const WideString& state) override;
    bool stateText(WideString& out) override;

    // ---- the control ----
    bool setShown(bool shown) override {
        m_shown = shown;
        return m_view.setShown(shown);
    }
    bool isShown() override { return m_view.isShown(); }
    void paint(const Rect* area) override;
    Rect layOut(const Rect&) override { return Rect{}; }
    bool intersects(const Rect& area) override;
    void focusChanged(bool gained) override;
    void broadcast17(int32_t value) override;

    // ---- the list view's listener ----
    void itemChosen(const CollectionPosition& position) override;
    void ownerKey(int32_t value) override;
    bool filterKey(const KeyEvent& event, int32_t& value) override;

    // ---- options and sources ----
    bool addOption(const WideString& text, const WideString& value);
    void select(int32_t index);
    // The collection shown (one reference taken over), or none for the
    // list's own options.
    void setSource(EntryCollection* collection);
    ScriptStatus loadSource(const WideString& query);
    void setContentSource(ContentSource* source);
    void setRows(int32_t rows) { m_rows = rows; }
    void setWidthChars(int32_t width) { m_widthChars = width; }
    uint32_t optionCount() const { return m_options.count(); }
    const SelectOption& option(uint32_t i) const { return m_options.at(i); }
    const CollectionPosition& current() const { return m_current; }
    bool sourceDriven() const { return m_sourceDriven; }
    const WideString& source() const { return m_source; }
    ListView& view() { return m_view; }
    int32_t listHeight() const { return m_size.height; }
    // The popup the list shows in while a drop-down is open, or none.
    void setPopup(PopupWindow* popup) { m_popup.set(popup); }
    PopupWindow* popup() const { return static_cast<PopupWindow*>(m_popup.get()); }
    // The drop-down that holds the list: it closes the popup.
    void setOwner(class DropDownField* owner) { m_owner = owner; }
    // The script members through the reference of the field that asked.
    ScriptStatus readListMember(uint32_t identifier, ScriptValueStore& store, ScriptValue& result);
    ScriptStatus writeListMember(uint32_t identifier, ScriptValueStore& store,
                                 const ScriptValue& value);

protected:
    ScriptStatus readMember(uint32_t identifier, ScriptValueStore& store,
                            ScriptValue& result) override {
        return readListMember(identifier, store, result);
    }
    ScriptStatus writeMember(uint32_t identifier, ScriptValueStore& store,
                             const ScriptValue& value) override {
        return writeListMember(identifier, store, value);
    }
    bool hasFormMember() override { return false; }

private:
    bool isCurrentOption() const;
    void closeOwnerPopup();

    CollectionPosition m_current = CollectionPosition::end();
    int32_t m_rows = 0;
    int32_t m_widthChars = 12;
    bool m_sourceDriven = false;
    RefPtr<EntryCollection> m_collection;
    ScrollingListView m_view;
    WideString m_source;
    RefPtr<ContentSource> m_contentSource;
    TypedSegmentedArray<SelectOption> m_options{2};
    bool m_sizeKnown = false;
    Size m_size;
    int32_t m_rowHeight = 0;
    ControlLink m_popup;
    class DropDownField* m_owner = nullptr;
};

class DropDownField : public FormField, public ContainerControl, public ControlEventListener {
public:
    DropDownField(Window* window, GenericPlatform* platform);
    ~DropDownField() override;

    // ---- the flow face ----
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                 Size& pair) override;
    bool naturalSize(Size&, bool&) override { return false; }
    void setBounds(const Rect& rect, uint32_t colour) override;
    void setFont(const uint8_t* fontSpec) override;
    bool isInteractive() override { return true; }
    Control* control() override { return static_cast<ContainerControl*>(this); }

    // ---- the field: the list's ----
    int32_t kindCode() override { return kDropDown; }
    bool isSuccessful() override { return m_list.isSuccessful(); }
    bool submitValue(int32_t encoding, WideString& out) override {
        return m_list.submitValue(encoding, out);
    }
    bool acceptsInput() override { return true; }
    bool restoreState(const WideString& state) override;
    bool stateText(WideString& out) override { return m_list.stateText(out); }

    // ---- the control ----
    bool isShown() override { return m_shown; }
    bool setShown(bool shown) override;
    bool hitTest(const Point& point) override;
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    Rect layOut(const Rect& available) override { return available; }
    bool intersects(const Rect& area) override;
    void focusChanged(bool gained) override;
    void setFocusHighlight(bool on) override;
    // The parts' events: the text part's click and the button open the
    // popup; the list's change updates the text and is passed on.
    void controlEvent(Control* sender, int32_t kind) override;

    void setRows(int32_t rows);
    void setContentSource(ContentSource* source) { m_list.setContentSource(source); }
    void updateText();
    void selectAndShow(int32_t index);
    bool openPopup();
    void closePopup();
    bool dropDownMode() const { return m_dropDownMode; }
    bool popupOpen() const { return m_list.popup() != nullptr; }
    SelectListField& list() { return m_list; }
    TextInputField& textPart() { return m_textPart; }

protected:
    ScriptStatus readMember(uint32_t identifier, ScriptValueStore& store,
                            ScriptValue& result) override {
        return m_list.readListMember(identifier, store, result);
    }
    ScriptStatus writeMember(uint32_t identifier, ScriptValueStore& store,
                             const ScriptValue& value) override;

private:
    TextInputField m_textPart;
    ButtonField m_buttonPart;
    SelectListField m_list;
    int32_t m_listHeight = 0;
    int32_t m_buttonWidth = 0;
    Window* m_window;
    bool m_dropDownMode = true;
    bool m_madeReadOnly = false;
};
