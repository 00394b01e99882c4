#pragma once
// Page drawing for one layout context: a laid-out screen drawn into the
// window or into the screen's cached bitmap, its lines, tables, embedded
// objects, annotation marks and page background.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/reader/PlatformMetric.h"

#include <cstdint>

class LayoutContext;
class BookImage;
class OffscreenBitmap;
class RectRegion;

class LayoutDrawing {
public:
    explicit LayoutDrawing(LayoutContext& context) : m_context(context) {}
    LayoutDrawing(const LayoutDrawing&) = delete;
    LayoutDrawing& operator=(const LayoutDrawing&) = delete;

    // ---- page drawing ----
    // Draws the screen that shows the position: into the window (toWindow),
    // or only into the screen's cached bitmap. A screen drawn before is
    // copied from its bitmap, or drawn again only inside the clip (null: the
    // whole view). False when no laid-out screen shows the position; the
    // window then gets the page background alone.
    bool drawScreen(uint32_t position, const Rect* clip, bool toWindow);
    // The screen of the current position into the window, laid out first
    // when needed; the frame's work bitmap is shown instead when it already
    // holds this page. False when no screen could be laid out.
    bool paintCurrentScreen(const Rect* clip);
    // Renders the current page offscreen when it has no cached bitmap.
    bool prepareCurrentPage();
    // The cached bitmap of the screen that shows the page found from the
    // position in the direction (0 the page there, -2 and 2 the screens
    // before and after), with a reference for the caller
    // (OffscreenBitmap::release); null when it has none.
    OffscreenBitmap* pageObjectAt(uint32_t position, int32_t direction = PageStep::kSame);
    // The same, rendering the page offscreen first (laying it out when
    // needed).
    OffscreenBitmap* ensurePageObject(uint32_t position);
    // The screen of the current page, or null.
    ScreenLayout* currentScreen();
    // Draws the lines and tables from the mark up to `to` (null: the end of
    // the list), then the embedded objects of the range in two phases.
    // 0xFF000000 as background means the page colour.
    bool drawItems(ScreenLayout& screen, DisplayListMark& from, const DisplayListMark* to,
                   uint32_t background);
    // Draws the screen's selected hotspot and selection over its page,
    // within the area when clipped.
    void drawHighlightsWithin(ScreenLayout& screen, const Rect& area, bool clipped);
    // Makes the screen's annotation cursor anew for its range; false (and no
    // cursor) without an annotation store.
    bool setUpAnnotationCursor(ScreenLayout& screen, bool forHotspots);
    // Merges a mark frame into the pending one: true when it is the same
    // mark's margin bar continued (the pending rectangle grows). Otherwise
    // replaced receives the old pending frame (kind -1 when there was none)
    // and the new frame becomes the pending one.
    bool mergeMarkFrame(RectRegion& pending, const Rect& rect, int32_t recordId, int32_t styleByte,
                        RectRegion& replaced);
    // A mark's frame at a run: for a margin bar, a bar centred in the gap
    // left of the run's column over the line's text area (three bars wide
    // for a hotspot); otherwise a square at the run's drawn position.
    Rect markFrameRect(int32_t runX, int32_t runY, int32_t areaTop, int32_t areaHeight,
                       bool marginBar, bool forHotspot) const;
    // Outlines a mark frame in its mark's colour; margin bars are not drawn.
    void drawMarkFrame(const RectRegion& frame);
    // A parameter of the host's platform object (the generic one's without
    // a host).
    int32_t hostMetric(PlatformMetric id) const;
    void drawPageBackground(ScreenLayout* screen);
    // The picture a BODY open at the start of the screen names as its
    // BACKGROUND, with one reference; null when there is none.
    BookImage* bodyBackground(const ScreenLayout& screen);
    bool drawLine(ScreenLayout& screen, DisplayListMark& mark, uint32_t background,
                  const Point& offset);
    bool drawTable(ScreenLayout& screen, DisplayListMark& mark, const DisplayListMark* to,
                   const Point& offset);
    bool drawEmbeddedObjects(ScreenLayout& screen, const DisplayListMark& from,
                             const DisplayListMark* to, int32_t phase);
    void drawBookmarkCorner(ScreenLayout& screen);
    // The style's font, background and text colour on the drawing target;
    // a text colour equal to the background falls back to the default.
    void applyDrawStyle(const TextStyle& style, uint32_t base, uint32_t pageColour);
    uint32_t defaultPageColour() const;

private:
    LayoutContext& m_context; // the context that owns this part
};
