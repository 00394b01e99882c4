#pragma once
// The engine's small rich-text box: a sequence of text runs, each with
// style flags and perhaps a link target. The control wraps the runs into
// lines, picks its own size (a pleasing shape for a free-standing popup,
// the given width for a box inside a panel), elides the middle of what does
// not fit behind " [...]", and makes every run with a link a hot region the
// pointer and the keys select and activate. A text budget (about the area of
// the placement) stops callers from pouring in more text than can show.

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/graphics/FontDescription.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/ListCursor.h"
#include "bookengine/layout/RectRegion.h"

#include <cstdint>
#include <vector>

class ReaderHost;
class ReaderSettings;
class ReadingSession;
class Window;

class ListControl : public Control {
public:
    // Run flags.
    static constexpr uint32_t kBold = 0x01;
    static constexpr uint32_t kItalic = 0x02;
    static constexpr uint32_t kLinkLook = 0x04;
    static constexpr uint32_t kForced = 0x10;
    static constexpr uint32_t kClassA = 0x20;
    static constexpr uint32_t kClassRight = 0x40;
    static constexpr uint32_t kClassCentre = 0x80;
    static constexpr uint32_t kClassMask = 0xE0;
    static constexpr uint32_t kLinkColour = 0x840000;
    // Border modes: a framed box; a line along the bottom; along the top; a
    // framed box only as wide as its widest line.
    static constexpr int32_t kFramed = 0;
    static constexpr int32_t kBottomLine = 1;
    static constexpr int32_t kTopLine = 2;
    static constexpr int32_t kFramedNarrow = 3;

    ListControl(ReadingSession* session, bool boxed);
    ~ListControl() override;

    // ---- control operations ----
    // A box takes the points of its placement, a popup's list every point.
    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    void focusChanged(bool gained) override;
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    // Boxed: lays out in the area and answers the part below it; a popup's
    // list takes the whole area.
    Rect layOut(const Rect& available) override;
    int32_t layer() override { return -128; }
    bool isFocusScope() override;
    bool acceptsFocus() override { return !m_passive; }

    // ---- filling ----
    // Empties the runs and regions and forgets the placement and layout.
    void initState();
    // Appends a run (see the text budget). True when nothing more should be
    // added: the budget was used up and the run is not forced, or memory ran
    // out. An empty text adds nothing and answers false.
    bool addRow(const WideString& text, uint32_t flags, LinkTarget* link);
    // The face that covers the characters of every run, through the host's
    // font chooser, at the current size.
    void applyFontMetrics();
    // Size and face (0: the settings' face, 1 without settings).
    void setFont(int32_t size, int32_t face);
    void setBackgroundColor(uint32_t colour) { m_background = colour; }
    void setTextColor(uint32_t colour) { m_textColour = colour; }
    void setLineColor(uint32_t colour) { m_lineColour = colour; }
    void setMargins(int32_t horizontal, int32_t vertical) {
        m_marginX = horizontal;
        m_marginY = vertical;
    }
    void setBorderMode(int32_t mode) { m_borderMode = mode; }
    void setPassive(bool passive) { m_passive = passive; }
    // The placement area: origin and limits.
    void setPlacement(const Rect& area);
    // Lays out when needed; the content size with margins.
    Size preferredSize();
    uint32_t regionCount() const { return m_regions.count(); }
    const FontSpec& fontSpec() const { return m_font; }
    bool isDrawable() const { return true; }

    // ---- selection ----
    // The last placed region under the point becomes the selection (-1 for
    // none); true when one was hit.
    bool selectAt(const Point& point);
    // Carries out the region's link on the host's main session (a popup's
    // list hides its popup first).
    void activateRegion(int32_t region);
    int32_t selection() const { return m_selection; }

    // ---- state ----
    uint32_t rowCount() const { return m_texts.count(); }
    const WideString& rowText(uint32_t i) const { return m_texts.at(i); }
    uint32_t rowFlags(uint32_t i) const { return m_flags.at(i); }
    int32_t rowRegion(uint32_t i) const { return m_regionIndexes.at(i); }
    const RectRegion& region(uint32_t i) const { return m_regions.at(i).region; }
    bool regionPlaced(uint32_t i) const { return m_regions.at(i).placed; }
    const Rect& placement() const { return m_placement; }
    const Size& contentSize() const { return m_content; }
    int32_t wrapWidth() const { return m_wrapWidth; }
    int32_t elidedFirst() const { return m_elidedFirst; }
    int32_t elidedEnd() const { return m_elidedEnd; }
    int32_t drawnLineCount() const { return m_drawLines; }
    uint32_t lineCount() const { return static_cast<uint32_t>(m_lines.size()); }
    int32_t lineHeight() const { return m_lineHeight; }
    // The number of line-building rounds of the last layout.
    int32_t layoutRounds() const { return m_rounds; }
    uint64_t budgetUsed() const { return m_counter; }
    uint64_t budget() const;
    uint32_t averageCharArea() const { return m_charArea; }
    bool isBoxed() const { return m_boxed; }
    bool isPassive() const { return m_passive; }
    uint32_t backgroundColor() const { return m_background; }
    // The text of the words drawn on a line, the marker included (for
    // tests and reviews).
    WideString lineText(uint32_t line) const;
    ReadingSession* session() const;

private:
    struct Region {
        RectRegion region;
        bool placed = false;
    };
    // A measured word of a run: the blanks in front of it and its text.
    struct Word {
        uint32_t run = 0;
        uint32_t start = 0; // the first blank, or the text
        uint32_t blanks = 0;
        uint32_t length = 0; // blanks included
        int32_t blankWidth = 0;
        int32_t firstBlankWidth = 0;
        int32_t width = 0; // blanks included
        int32_t height = 0;
        bool lineBreak = false; // a CR or LF: ends the line, holds no text
    };
    // A word as a line holds it.
    struct Placed {
        uint32_t run = 0;
        uint32_t start = 0;
        uint32_t length = 0;
        int32_t x = 0; // from the line's start
        int32_t width = 0;
    };
    struct Line {
        uint32_t first = 0; // into m_placed
        uint32_t count = 0;
        int32_t width = 0;
        int32_t height = 0;
        uint32_t paragraphClass = 0;
        bool forced = false;
    };

    ReaderHost* host() const;
    ReaderSettings* settings() const;
    // Painting begun on the control's window (the session's without a
    // parent); null without one.
    Window* startPainting();
    void stopPainting(Window* window);
    void applyStyle(Window* window, uint32_t style);
    void measureAverage();
    bool measure(Window* window, const char16_t* text, uint32_t length, Size& out);
    void collectWords(Window* window);
    // Builds the lines at the width; the total height, the tallest line,
    // the first forced line (-1) and whether a word had to be cut.
    int64_t buildLines(Window* window, int32_t width, bool& overflow);
    void layoutNow();
    void placeRegions();
    void drawSelection(int32_t region, bool highlighted);
    void moveSelection(int32_t to);
    bool hidePopup();

    TypedSegmentedArray<WideString> m_texts;
    TypedSegmentedArray<uint32_t> m_flags;
    TypedSegmentedArray<int32_t> m_regionIndexes;
    TypedSegmentedArray<Region> m_regions;
    FontSpec m_font;
    WeakPtr<ReadingSession> m_session; // the list may outlive it
    ReaderSettings* m_settings = nullptr;
    Rect m_placement;
    Size m_content;
    int32_t m_wrapWidth = 0;
    int32_t m_elidedFirst = -1;
    int32_t m_elidedEnd = -1;
    int32_t m_drawLines = 0;
    Size m_marker;
    uint64_t m_counter = 0;
    uint32_t m_charArea = 0;
    uint32_t m_styleCache = 8;
    int32_t m_selection = -1;
    uint32_t m_background = 0xFFFFFF;
    uint32_t m_lineColour = 0xFF000000;
    uint32_t m_textColour = 0;
    int32_t m_marginX = 3;
    int32_t m_marginY = 3;
    int32_t m_borderMode = kFramed;
    bool m_laidOutFlag = false;
    bool m_regionsPlaced = false;
    bool m_focused = false;
    bool m_passive = true;
    bool m_pressed = false;
    bool m_boxed;
    // The last layout's words and lines.
    std::vector<Word> m_words;
    std::vector<Placed> m_placed;
    std::vector<Line> m_lines;
    int32_t m_lineHeight = 1;
    int32_t m_firstForced = -1;
    int32_t m_rounds = 0;
};
