#pragma once
// The fields of a book form. Each field has three faces: an object in the
// text flow (measured, placed and drawn like a picture), a script object
// (value, checked, focus and the other members) and, for fields that take
// input, a control that is a child of the page's view and hears pointer and
// key events. A field belongs to a form, which keeps its name and values
// across layout passes; the field itself lives as long as the laid-out page
// that shows it (the display list holds its reference).
//
// The caret does not blink and radio buttons of one name are independent
// check boxes.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/graphics/FontDescription.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/script/ScriptObject.h"

#include <cstdint>

class ContentSource;
class GenericPlatform;
class HtmlForm;
class IndexReader;
class ScriptValueStore;
struct IndexPosition;

// Whether two rectangles share a pixel.
inline bool areasMeet(const Rect& a, const Rect& b) {
    return a.overlaps(Point{b.x, b.y}, Size{b.width, b.height});
}

// No control is a focus scope, so a control's own request for the focus
// finds none: the fields move the focus by a direct call on their tree's
// root.
inline void giveFocus(Control* from, Control* to) {
    if (ContainerControl* root = from->root())
        root->focusChild(to);
}

// Event numbers of form fields.
constexpr int32_t kFieldChange = 0;
constexpr int32_t kFieldClick = 1;
constexpr int32_t kFieldEdited = 2;
constexpr int32_t kFieldShown = 4;
constexpr int32_t kFieldListKey = 5;
constexpr int32_t kFieldReleased = 6;

// The face of a field in the text flow: every field is a control or marker.
class FieldFlowFace : public ImageObject {
public:
    int32_t kind() override { return kControlOrMarker; }
};

// The face of a field scripts see: a host object.
class FieldScriptFace : public ScriptObject {
public:
    int32_t kind() override { return kScriptKindObject; }
};

class FormField : public FieldFlowFace, public FieldScriptFace {
public:
    // Kind codes.
    static constexpr int32_t kSelectList = 0;
    static constexpr int32_t kTextInput = 2;
    static constexpr int32_t kCheck = 4;
    static constexpr int32_t kHiddenInput = 7;
    static constexpr int32_t kDropDown = 12;
    static constexpr int32_t kButton = 14;

    FormField();
    // Script values that still refer to the field move to its substitute.
    ~FormField() override;

    // ---- the flow face ----
    void setFont(const uint8_t* fontSpec) override;
    bool focusId(int32_t& id, int32_t& secondId) override;
    void fireEvent(int32_t code, const int32_t* args) override;

    // ---- the field's own operations ----
    virtual int32_t kindCode() { return 0; }
    virtual bool isSuccessful() = 0;
    virtual bool submitValue(int32_t encoding, WideString& out) {
        (void)encoding;
        (void)out;
        return false;
    }
    virtual bool acceptsInput() = 0;
    virtual void setReadOnly(bool) {}
    virtual void setEnabled(bool) {}
    virtual bool restoreState(const WideString& state) = 0;
    virtual bool stateText(WideString& out) = 0;
    // Replaces the script of the event, else adds it; false on memory.
    virtual bool setEventScript(int32_t event, const WideString& script);
    // Whether the field masks what it shows (a password field).
    virtual bool isMasked() { return false; }
    // An object that takes the field's events instead of its scripts (the
    // field that embeds this one, or a list view for its scroll buttons).
    void setEventSink(ControlEventListener* sink) { m_eventSink = sink; }

    // ---- the script face ----
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void setValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  const ScriptValue& value) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    // ---- what the form sets ----
    HtmlForm* form() const { return m_form; }
    void setForm(HtmlForm* form) { m_form = form; }
    void setAttachment(int32_t formNumber, int32_t position) {
        m_formNumber = formNumber;
        m_position = position;
    }
    int32_t position() const { return m_position; }
    int32_t formNumber() const { return m_formNumber; }
    void setTabOrder(bool inOrder, int32_t index) {
        m_inTabOrder = inOrder;
        m_tabIndex = index;
    }
    bool inTabOrder() const { return m_inTabOrder; }
    int32_t tabIndex() const { return m_tabIndex; }
    void setSubstitute(ScriptObject* substitute) { m_substitute = substitute; }
    ScriptValueStore* store() const { return m_store; }
    const Rect& fieldBounds() const { return m_bounds; }
    bool shown() const { return m_shown; }
    const FontSpec& font() const { return m_font; }
    // The script of an event, or null.
    const WideString* eventScript(int32_t event) const;

protected:
    // Detaches the field from its form (keeping its state there); each
    // derived destructor calls it first, while the derived state is alive.
    void leaveForm();
    // A member of the class: readable members give their value (status 7
    // when the class has none), writable ones take one (status 6).
    virtual ScriptStatus readMember(uint32_t identifier, ScriptValueStore& store,
                                    ScriptValue& result);
    virtual ScriptStatus writeMember(uint32_t identifier, ScriptValueStore& store,
                                     const ScriptValue& value);
    // Whether the field answers the form member.
    virtual bool hasFormMember() { return true; }
    // Runs the field's script of the event through its form's list.
    void runFieldEvent(int32_t event, const Point& point);
    // Draws the field, when shown and the area concerns it, between the
    // control's beginPaint and endPaint.
    void paintThrough(Control& control, const Rect* area);

    HtmlForm* m_form = nullptr;
    ControlEventListener* m_eventSink = nullptr;
    bool m_shown = false;
    bool m_inTabOrder = true;
    Rect m_bounds;
    int32_t m_position = -1;
    int32_t m_formNumber = -1;
    int32_t m_tabIndex = -1;
    struct EventScript {
        int32_t event = 0;
        WideString script;
    };
    TypedSegmentedArray<EventScript> m_eventScripts{1};
    ScriptValueStore* m_store = nullptr;
    ScriptObject* m_substitute = nullptr;
    FontSpec m_font;
};

// A field without a control: an INPUT of TYPE HIDDEN (kind 7), a field the
// book's forms index defines, or the substitute that keeps a destroyed
// field's script references.
class HiddenField : public FormField {
public:
    explicit HiddenField(ContentSource* source);
    ~HiddenField() override;

    int32_t kindCode() override { return m_kind; }
    bool draw(Window*, const Rect&, int32_t) override { return m_kind == kHiddenInput; }
    bool measure(Size& size, bool& scalable, Window*, int32_t& flag, int32_t& value,
                 Size& pair) override;
    bool naturalSize(Size& size, bool& scalable) override;
    bool isSuccessful() override;
    bool submitValue(int32_t encoding, WideString& out) override;
    bool acceptsInput() override;
    bool restoreState(const WideString& state) override;
    bool stateText(WideString& out) override;

    // Reads the kind, position, value and flags of a forms-index entry; its
    // texts come from the index's text records, checked to lie inside them.
    // False for a kind outside 2-14, a missing kind or a text outside the
    // records.
    bool readDefinition(IndexReader& index, IndexPosition entry);

    void setKind(int32_t kind) { m_kind = kind; }
    void setValueText(const WideString& value) { m_value = value; }
    const WideString& value() const { return m_value; }
    bool checked() const { return m_checked; }
    int32_t definedPosition() const { return m_definedPosition; }

protected:
    ScriptStatus readMember(uint32_t identifier, ScriptValueStore& store,
                            ScriptValue& result) override;
    ScriptStatus writeMember(uint32_t identifier, ScriptValueStore& store,
                             const ScriptValue& value) override;

private:
    int32_t m_kind = kHiddenInput;
    WideString m_value;
    bool m_checked = false;
    int32_t m_selectionKey = 0;
    bool m_sourceDriven = false;
    int32_t m_definedPosition = -1;
    RefPtr<ContentSource> m_source;
};

// A one-line text field (TEXT and PASSWORD).
class TextInputField : public FormField, public Control {
public:
    // The character a password field shows for each of its own.
    static constexpr char16_t kMaskCharacter = u'*';

    TextInputField();
    ~TextInputField() override;

    // ---- the flow face ----
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                 Size& pair) override;
    bool naturalSize(Size&, bool&) override { return false; }
    void setBounds(const Rect& rect, uint32_t colour) override;
    bool isInteractive() override { return true; }
    Control* control() override { return this; }
    bool textContent(WideString& text) override;

    // ---- the field ----
    int32_t kindCode() override { return kTextInput; }
    bool isSuccessful() override { return true; }
    bool submitValue(int32_t, WideString& out) override;
    bool acceptsInput() override { return true; }
    void setReadOnly(bool readOnly) override;
    bool restoreState(const WideString& state) override;
    bool stateText(WideString& out) override;
    bool isMasked() override { return m_masked; }

    // ---- the control ----
    bool isShown() override { return m_shown; }
    bool setShown(bool shown) override;
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    bool setFocus(bool) override { return false; }
    bool handleKey(const KeyEvent& event) override;
    bool handleText(const WideString& text) override;
    void paint(const Rect* area) override;
    void focusChanged(bool gained) override;
    Rect layOut(const Rect& available) override { return available; }
    bool intersects(const Rect& area) override;
    int32_t layer() override { return 0; }
    bool acceptsFocus() override { return true; }

    // ---- settings ----
    void setText(const WideString& text);
    const WideString& text() const { return m_text; }
    void setMasked(bool masked) { m_masked = masked; }
    void setWidthChars(int32_t width) { m_width = width; }
    void setMaxLength(int32_t length) { m_maxLength = length; }
    void setBordered(bool bordered) { m_bordered = bordered; }
    void setPadding(int32_t padding) { m_padding = padding; }
    void setInputMode(int32_t mode) { m_inputMode = mode; }
    int32_t inputMode() const { return m_inputMode; }
    bool readOnlyMode() const { return m_readOnlyMode != 0; }
    int32_t caret() const { return m_caret; }
    int32_t scrollX() const { return m_scrollX; }
    int32_t shownStart() const { return m_shownStart; }
    int32_t selectionLength() const { return m_selectionLength; }
    // Selects count characters from the anchor (a negative count lies
    // before it); the caret goes to the selection's far end.
    void selectRange(int32_t anchor, int32_t count);

protected:
    ScriptStatus readMember(uint32_t identifier, ScriptValueStore& store,
                            ScriptValue& result) override;
    ScriptStatus writeMember(uint32_t identifier, ScriptValueStore& store,
                             const ScriptValue& value) override;

private:
    // What the field shows: the text, or one mask character for each.
    WideString shownText() const;
    int32_t frameWidth() const { return m_bordered ? 1 : 0; }
    // Offsets from the text start, in pixels, through the window's font.
    int32_t offsetOf(Window* window, int32_t index);
    int32_t caretFromX(Window* window, int32_t x, bool roundUp);
    void selectFieldFont(Window* window);
    void keepCaretInView(Window* window);
    void clearSelection();
    void deleteSelection();
    bool insertText(const WideString& text, bool checkLimit);
    void redraw();

    WideString m_text;
    int32_t m_caret = 0;
    int32_t m_caretX = 0;
    int32_t m_width = 12;
    int32_t m_maxLength = -1;
    int32_t m_shownStart = 0;
    int32_t m_scrollX = 0;
    int32_t m_padding = 1;
    int32_t m_anchorX = 0;
    int32_t m_selectionWidth = 0;
    int32_t m_anchor = 0;
    int32_t m_selectionLength = 0;
    bool m_masked = false;
    bool m_bordered = true;
    uint8_t m_readOnly = 0;
    int32_t m_readOnlyMode = 0;
    bool m_hasCaret = false;
    bool m_caretShown = false;
    int32_t m_inputMode = -1;
    bool m_tracking = false;
};

// A push button (SUBMIT, RESET, BUTTON), also the box of a check field, the
// parts of a drop-down and the scroll buttons of list views, whose event
// sink hears its click (1) and release (6).
class ButtonField : public FormField, public Control {
public:
    ButtonField();
    ~ButtonField() override;

    // ---- the flow face ----
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                 Size& pair) override;
    bool naturalSize(Size& size, bool& scalable) override;
    void setBounds(const Rect& rect, uint32_t colour) override;
    bool isInteractive() override { return true; }
    Control* control() override { return this; }

    // ---- the field: buttons are never sent and keep no state ----
    int32_t kindCode() override { return kButton; }
    bool isSuccessful() override { return false; }
    bool acceptsInput() override { return false; }
    bool restoreState(const WideString&) override { return false; }
    bool stateText(WideString&) override { return false; }

    // ---- the control ----
    bool isShown() override { return m_shown; }
    bool setShown(bool shown) override;
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    bool setFocus(bool) override { return false; }
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    void focusChanged(bool gained) override { setFocusHighlight(gained); }
    void setFocusHighlight(bool on) override;
    Rect layOut(const Rect& available) override;
    bool intersects(const Rect& area) override;
    bool getBounds(Rect& out) override;
    int32_t layer() override { return 0; }
    bool acceptsFocus() override { return true; }

    // ---- settings ----
    void setLabel(const WideString& label);
    const WideString& label() const { return m_label; }
    void setColours(uint32_t face, uint32_t pressed);
    void setTextColour(uint32_t colour) { m_textColour = colour; }
    // A picture drawn instead of the label (null: an empty picture, which
    // draws the button flat); takes a reference.
    void setPicture(ImageObject* picture, ImageObject* pressedPicture);
    void setFocusOnPress(bool on) { m_focusOnPress = on; }
    bool pressed() const { return m_pressed; }
    uint32_t faceColour() const { return m_faceColour; }

private:
    void redraw();

    RefPtr<ImageObject> m_picture;
    RefPtr<ImageObject> m_pressedPicture;
    WideString m_label;
    int32_t m_labelOffsetX = 0;
    int32_t m_labelOffsetY = 0;
    uint32_t m_faceColour = 0xFF000000u;
    uint32_t m_pressedColour = 0xFF000000u;
    uint32_t m_textColour = 0;
    bool m_hasPicture = false;
    bool m_pressed = false;
    bool m_tracking = false;
    bool m_focusHighlight = false;
    bool m_focusOnPress = true;
};

// A check box or radio button: a container whose one child, a button,
// draws it and takes the pointer.
class CheckField : public FormField, public ContainerControl, public ControlEventListener {
public:
    static constexpr int32_t kChecked = 0;
    static constexpr int32_t kUnchecked = 1;
    static constexpr int32_t kIntermediate = 2;

    CheckField();
    ~CheckField() override;

    // ---- the flow face: the box's ----
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool measure(Size& size, bool& scalable, Window* window, int32_t& flag, int32_t& value,
                 Size& pair) override;
    bool naturalSize(Size& size, bool& scalable) override;
    void placed(int32_t flag, const Size& finalSize, const TextStyle* lineStyle) override;
    void setBounds(const Rect& rect, uint32_t colour) override;
    void setFont(const uint8_t* fontSpec) override;
    bool isInteractive() override { return true; }
    Control* control() override { return static_cast<ContainerControl*>(this); }

    // ---- the field ----
    int32_t kindCode() override { return kCheck; }
    bool isSuccessful() override { return m_state == kChecked; }
    bool submitValue(int32_t, WideString& out) override;
    bool acceptsInput() override { return true; }
    bool restoreState(const WideString& state) override;
    bool stateText(WideString& out) override;

    // ---- the control ----
    bool isShown() override { return m_box.isShown(); }
    bool setShown(bool shown) override;
    bool hitTest(const Point& point) override { return m_box.hitTest(point); }
    bool setFocus(bool take) override;
    void paint(const Rect* area) override { m_box.paint(area); }
    void focusChanged(bool gained) override;
    // The box's click toggles the state (an intermediate one stays).
    void controlEvent(Control* sender, int32_t kind) override;

    void setState(int32_t state);
    int32_t state() const { return m_state; }
    void setValueText(const WideString& value) { m_value = value; }
    ButtonField& box() { return m_box; }

protected:
    ScriptStatus readMember(uint32_t identifier, ScriptValueStore& store,
                            ScriptValue& result) override;
    ScriptStatus writeMember(uint32_t identifier, ScriptValueStore& store,
                             const ScriptValue& value) override;

private:
    ButtonField m_box;
    RefPtr<ImageObject> m_pictures[4];
    WideString m_value;
    int32_t m_state = kUnchecked;
};

// The selection state text of lists: "N" (an option list: the option index
// and its value) or "I" (a query-driven list: the record key and the query
// text), the key in decimal, ";" and the text.
bool formatSelectionState(bool sourceDriven, int32_t key, const WideString& text, WideString& out);
// False unless there is a ";", an "N" or "I" first and a decimal number that
// is not negative between them.
bool parseSelectionState(const WideString& state, bool& sourceDriven, int32_t& key,
                         WideString& text);
