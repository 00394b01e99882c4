#pragma once
// The selection of one layout context and its scrollable boxes. Both act on
// the screen that shows the context's current position, once it has been
// drawn: selection units are the text runs, embedded objects and inserted
// hyphens of the screen's list, between two anchors; a box scrolls its
// content inside the rectangle the page record keeps for it.

#include "bookengine/base/Rect.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/layout/PageRecord.h"

#include <cstdint>

class DisplayListMark;
class LayoutContext;
class RectRegion;
class ScreenLayout;
class WideString;

class LayoutSelection {
public:
    explicit LayoutSelection(LayoutContext& context) : m_context(context) {}
    LayoutSelection(const LayoutSelection&) = delete;
    LayoutSelection& operator=(const LayoutSelection&) = delete;

    struct SelectionRange {
        uint32_t start = 0;
        uint32_t end = 0;
    };

    // Selection units: text runs, embedded objects and inserted hyphens;
    // formats, lines and styles are passed over, anything else separates.
    // Moves the mark to the next (or back to the previous) item whose content
    // status is wantContent; at the list's end (or start) true only when
    // wantContent is false.
    static bool stepMark(DisplayListMark& mark, bool forward, bool wantContent);
    // The mark to the end of the n-th unit on.
    static void stepWords(DisplayListMark& mark, uint32_t n);
    bool selectNextUnit(ScreenLayout& screen, bool skipCurrent);
    bool selectPreviousUnit(ScreenLayout& screen);
    // KeyCode::kUp: the unit at the start of the line before, kDown: of the
    // line after, kLeft: the previous unit, kRight: the next. True when a
    // screen is laid out.
    bool moveSelectionUnit(uint32_t key);
    // The current unit becomes anchor A (or B); redraw updates and draws
    // the selection.
    bool anchorUnit(bool toAnchorA, bool redraw);
    // The unit under the point becomes anchor A (or B), and the selection is
    // drawn; false when there is none.
    bool selectAt(const Point& point, bool toAnchorA);
    // The units of the screen shown that the text range [start, end)
    // touches become the selection, drawn; false when it touches none.
    bool selectRange(uint32_t start, uint32_t end);
    // The marks at the selection's first item and just past its last unit.
    bool orderedAnchors(ScreenLayout& screen, DisplayListMark& start, DisplayListMark& end);
    bool computeSelectionRegion(ScreenLayout& screen, RectRegion& out);
    // A new region from the anchors; with redraw only what changed is
    // inverted. False when the region cannot be made (nothing changes).
    bool updateSelectionRegion(ScreenLayout& screen, bool redraw);
    bool selectionEmpty(ScreenLayout& screen) const;
    SelectionRange selectionRange();
    // The selected text (at most 50 units, but for books of text kind 2)
    // and its language; an empty text and true without a selection.
    bool selectionText(WideString& text, uint16_t& language);
    // The text between two marks; language becomes that of the first
    // content's style when it has one.
    bool extractText(const DisplayListMark& start, const DisplayListMark& end, WideString& text,
                     uint16_t& language);
    Rect selectionBounds();
    Point selectionEndPoint();
    // Erases and forgets the selection; false.
    bool clearSelection();
    // Blinks the selection four times, ending as it began.
    bool flashSelection();
    // The address of the first selected picture that has one.
    bool offerToSelectedObjects(WideString& text);
    // The text of the first units of the screen.
    bool screenTextSample(WideString& text);
    // Frees the current screen's hotspots and selection region.
    void clearCurrentScreen();
    // Scrollable boxes (the page record's box entries).
    // The selected flag of the box under the point, and its id.
    uint8_t boxAtPoint(const Point& point, uint32_t& id);
    // Moves the boxes (which: an id; -1 the selected; -2 the selected, or
    // all when none is) to their base offsets plus delta, within their
    // content. out is zeroed. True when any moved.
    bool scrollBoxes(const Point& delta, Rect& out, int32_t which);
    void commitBoxScroll();
    Point boxScrollDelta(const ScrollBoxEntry& box, const Point& delta, bool fromBase) const;
    // The current scroll of the box with that id, each offset within 0 and
    // the box's largest; (0, 0) for a box without an entry.
    static Point boxScrollOffset(const TypedSegmentedArray<ScrollBoxEntry>& boxes, uint32_t id);
    // The rectangle's offset inside the box with that id, its scroll taken
    // off.
    static Point boxContentOffset(const TypedSegmentedArray<ScrollBoxEntry>& boxes,
                                  const Rect& rect, const Rect& boxRect, uint32_t id);
    // Flips one box's selection (which -1: every box to the opposite of the
    // first's) and redraws the frames that changed.
    bool toggleBoxSelection(int32_t which);
    void drawBoxFrame(const ScreenLayout& screen, const ScrollBoxEntry& box);

private:
    LayoutContext& m_context; // the context that owns this part
};
