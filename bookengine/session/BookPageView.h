#pragma once
// The control through which the reader touches the laid-out book. Every
// reading session embeds one; it is the session's page control while the
// book itself is shown. The session's layout draws the page; this view
// draws nothing of its own. It turns pointer gestures into link taps,
// form-control input, text selection and the scrolling of scrollable
// boxes; key and menu commands into page steps, link focus steps,
// scrolling, font-size changes and the keyboard selection mode; and as a
// view-state provider it saves and restores the reading position and
// applies the reader settings to the layout.

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ViewStateProvider.h"
#include "bookengine/reader/PlatformMetric.h"

#include <cstdint>

class LayoutContext;
class LinkTarget;
class ReaderSettings;
class ReadingSession;

class BookPageView : public ViewStateProvider, public ContainerControl {
public:
    // Selection modes.
    static constexpr int32_t kNoSelection = 0;
    // A pointer selection, or the one ReaderCommand::kPointerSelection enters.
    static constexpr int32_t kPointerSelection = 1;
    // The keyboard selection ReaderCommand::kKeyboardSelection enters, before its first anchor is
    // fixed; then with it fixed.
    static constexpr int32_t kKeyboardSelection = 2;
    static constexpr int32_t kAnchoredSelection = 3;

    explicit BookPageView(ReadingSession* session);
    ~BookPageView() override;

    // Set by the session when it makes a layout for the open book, null
    // when the book closes.
    void setLayout(LayoutContext* layout);
    LayoutContext* layout() const { return m_layout; }
    ReadingSession* session() const { return m_session; }
    int32_t selectionMode() const { return m_selectionMode; }
    // The page changed: a pointer selection begun on the old page is over.
    void clearSelectionMark() { m_selectionStarted = false; }
    // A preview session lays the book out in one column.
    void setPreview(bool preview) { m_preview = preview; }
    bool isPreview() const { return m_preview; }

    // ---- view state ----
    int32_t stateKind() override { return kBookPage; }
    // The start of the current page record, -1 without a layout or record.
    int32_t anchorPosition() override;
    // The page at the current position, from the stream's record.
    bool restoreState(ByteStream& stream) override;
    // The page at a stored location (its number and start).
    bool restoreStateAt(const PagePair& location, ByteStream& stream);
    bool saveState(ByteStream& stream) override;
    bool readingFigures(int32_t& position, int32_t& pageCount, int32_t& length) override;
    void refreshLayout() override { applySettings(); }
    // The reader settings to the layout: view settings, colours, columns
    // and margins; the laid-out state is dropped.
    void applySettings();

    // ---- control ----
    // Inside the session's view rectangle (right and bottom exclusive).
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    // The view never keeps the focus.
    bool setFocus(bool) override { return false; }
    bool handleKey(const KeyEvent& event) override;
    // The layout's notices: 1 forgets the screen object, 2 signals the
    // objects of the current screen while the book page shows.
    void broadcast17(int32_t kind) override;
    void paint(const Rect*) override {}
    void executeCommand(int32_t command) override;
    bool isCommandEnabled(int32_t command) override;
    // ReaderCommand::kKeyboardSelection while a selection mode is on.
    bool isCommandChecked(int32_t command) override;
    void setFocusHighlight(bool show) override;
    // A new area becomes the layout's view rectangle (the page box again,
    // the laid-out state dropped).
    Rect layOut(const Rect& area) override;
    // The area overlaps the session's view rectangle.
    bool intersects(const Rect& area) override;
    int32_t layer() override { return 0; }
    void childActivated(Control* child, bool takeFocus) override;
    void childDeactivated(Control* child, int32_t value) override;
    // A form control of the page took the focus: its hotspot is
    // highlighted.
    void descendantFocusChanged(Control* control, Control* via, bool gained) override;
    // Nothing when the position is on the current page, else the page is
    // laid out there.
    void showPosition(uint32_t position);

private:
    ReaderSettings* settings() const;
    // The view or its session waits to be destroyed: an event that closed
    // them goes no further.
    bool sessionClosing() const;
    int32_t parameter(PlatformMetric number) const;
    bool selectionAllowed() const;
    // The form control of a hotspot of the current screen, or null.
    Control* formControlOf(int32_t hotspot);
    // A page step of the window's primary session.
    bool pageStep(int32_t step);
    bool multiColumn() const;
    // Keys inside a selection mode; false when the key is not one of them.
    bool selectionKey(uint32_t code);
    // The highlight to the next (1) or previous (-1) placed hotspot.
    bool stepHotspot(int32_t direction);
    void clearHighlightedLink();
    // Carries out the link of the press at the release point.
    void followLink(const Point& point);
    void scrollBoxesBy(const Point& point);

    ByteStream m_state;
    ReadingSession* m_session;
    LayoutContext* m_layout = nullptr;
    Point m_pressPoint;
    Point m_boxPoint;
    bool m_boxDrag = false;
    int32_t m_selectionMode = kNoSelection;
    bool m_selectionStarted = false;
    bool m_pressed = false;
    bool m_linkTap = false;
    bool m_tookFocus = false;
    bool m_preview = false;
    int32_t m_linkHotspot = -1;
    RefPtr<LinkTarget> m_link;
    int32_t m_screenObject = -1;
};
