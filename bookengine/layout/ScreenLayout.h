#pragma once
// The laid-out form of one page on or near the screen. A layout context
// keeps three: the page shown and the pages next to it. A screen points at
// a page record of its context (never owned) and owns the page's items.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/markup/StyleRecords.h"

#include <cstdint>
#include <memory>

class AnnotationCursor;
class LayoutContext;
class OffscreenBitmap;
struct PageRecord;

// Screen states.
constexpr uint8_t kScreenNone = 0;
constexpr uint8_t kScreenShown = 1;
constexpr uint8_t kScreenHidden = 2;

// One end of a selection: the positions it covers and a mark at its first
// item.
struct SelectionAnchor {
    uint32_t start = 0;
    uint32_t end = 0;
    DisplayListMark mark;

    void clear() {
        start = 0;
        end = 0;
        mark = DisplayListMark();
    }
};

// What the selection keeps on a screen: its two anchors, the unit under
// the cursor, and the rectangles of the selected text as drawn. A plain
// record, the selection's working state; the screen clears it.
struct ScreenSelection {
    SelectionAnchor anchorA;
    SelectionAnchor anchorB;
    uint32_t unitStart = 0;
    uint32_t unitEnd = 0;
    DisplayListMark cursor;
    RectRegion region;
};

// What page drawing keeps on a screen between its runs. A plain record,
// drawing's working state; the screen clears it.
struct ScreenDrawing {
    // Set once the screen has been drawn: the runs then know where they
    // were drawn, and only the clip is drawn again.
    uint8_t drawn = 0;
    uint32_t pageColour = 0xFFFFFF;
    // The style in force at the end of the line drawn last.
    TextStyle drawStyle;
    // The margin-bar frame still growing over the lines of its mark; its
    // kind is the mark's record id, RectRegion::kNoFrame when none.
    RectRegion pendingFrame;
    uint8_t marginBarDrawn = 0;
    uint8_t drawingBox = 0; // a scrollable box is being drawn
    // Where the objects that draw last begin.
    DisplayListMark deferredMark;
    uint32_t cornerBookmark = ~0u; // the bookmark whose corner is shown
    // The annotation iteration: kind filter, current record id (-1 none),
    // a further word, and the first and last position of the screen.
    int32_t annotationWalk[5] = {0, -1, 0, 0, 0};
    std::unique_ptr<AnnotationCursor> annotationCursor;
    RefPtr<OffscreenBitmap> cachedRendering;
};

class ScreenLayout {
public:
    ScreenLayout();
    ~ScreenLayout();
    ScreenLayout(const ScreenLayout&) = delete;
    ScreenLayout& operator=(const ScreenLayout&) = delete;

    // Back to a free screen: state none, no page record, the hotspots and
    // items dropped, flags cleared, no selection; the annotation cursor is
    // deleted and the screen's reference to its cached rendering dropped.
    void reset();
    // Items, hotspots or a cached rendering with content.
    bool hasContent() const;
    // The start of the page shown; ~0 without a page record.
    uint32_t pageStart() const;

    // Into the context's cache, or its first record; null for a free screen.
    PageRecord* pageRecord() const { return m_pageRecord; }
    void setPageRecord(PageRecord* record) { m_pageRecord = record; }
    DisplayList& list() { return m_list; }
    const DisplayList& list() const { return m_list; }
    DisplayListMark& mark() { return m_mark; } // at the start of the list
    // The bottom of the lowest item, plus one when every column was laid out.
    int32_t contentHeight() const { return m_contentHeight; }
    void setContentHeight(int32_t height) { m_contentHeight = height; }
    bool laidOut() const { return m_laidOut != 0; }
    void setLaidOut(bool on) { m_laidOut = on ? 1 : 0; }
    uint8_t state() const { return m_state; }
    void setState(uint8_t state) { m_state = state; }
    ScreenSelection& selection() { return m_selection; }
    const ScreenSelection& selection() const { return m_selection; }
    ScreenDrawing& drawing() { return m_drawing; }
    const ScreenDrawing& drawing() const { return m_drawing; }

    // ---- hotspots ----
    // Builds the hotspot list once, from the positions drawing gave the
    // runs: nothing when it is built already, false for a screen never drawn
    // (or when memory runs out, the partial list then freed).
    bool layout(LayoutContext& context);
    // Drops the hotspot list; the hotspots are then not built.
    void freeHotspots();
    bool hotspotsBuilt() const { return m_hotspotsBuilt != 0; }
    // The screen's links, marks, controls and objects, in reading order
    // (or tab order on pages with forms). The selected index lives in the
    // page record.
    TypedSegmentedArray<RectRegion>& hotspots() { return m_hotspots; }

private:
    PageRecord* m_pageRecord = nullptr;
    DisplayList m_list;
    DisplayListMark m_mark;
    int32_t m_contentHeight = 0;
    uint8_t m_laidOut = 0;
    uint8_t m_scrollBox = 0; // the screen shows a scrollable box
    uint8_t m_state = kScreenNone;
    // The hotspot list of the screen's links and controls is built from the
    // drawn screen; until then the screen has none.
    uint8_t m_hotspotsBuilt = 0;
    uint32_t m_hotspotCount = 0;
    TypedSegmentedArray<RectRegion> m_hotspots{2}; // 4 a block
    ScreenSelection m_selection;
    ScreenDrawing m_drawing;
};
