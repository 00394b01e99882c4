// Page drawing: a laid-out screen painted into the view's window, and kept
// in an offscreen bitmap so that showing it again is one copy.

#include "bookengine/layout/LayoutDrawing.h"
#include "bookengine/base/BookResource.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/layout/AnnotationCursor.h"
#include "bookengine/layout/AnnotationStore.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/ImageOpener.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/layout/Window.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/reader/GenericPlatform.h"

#include <algorithm>
#include <new>

namespace {

// Falls in as the page colour when the settings hold no background colour, through
// defaultPageColour.
constexpr uint32_t kDefaultPage = 0xFFFFFF;
// The decoration of the library, bookmarks and about pages.
constexpr int32_t kLibraryHost = 1;
constexpr int32_t kBookmarksHost = 3;
constexpr int32_t kAboutHost = 4;
constexpr uint32_t kBandColour = 0xE3EEEE;
constexpr uint32_t kDecoratedPage = 0xF9FBFB;
// Where a scrollable box's clip goes back to.
constexpr Rect kOpenClip{-8192, -8192, 16384, 16384};

// kNoColour stands for "no colour given", so a colour has to pass this test before it is painted
// or compared. Where it fails, the code falls back to the colour of the enclosing thing: style,
// then paragraph, then cell or table, then page.
bool isSet(uint32_t colour) {
    return colour != kNoColour;
}

// Alignments.
constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kCentre = 3;
constexpr int32_t kJustify = 4;
constexpr int32_t kFirstJustified = 5;

// The upper limit may be negative, which happens when the content is smaller than its window; it
// then counts as 0. With a largest offset of 200, a value of 250 gives 200 and -5 gives 0; with a
// largest offset of -30, a value of 10 gives 0.
int32_t clampOffset(int32_t value, int32_t largest) {
    if (value < 0)
        return 0;
    return std::min(value, std::max(largest, 0));
}

// Without a window, or when measuring fails, the width is 0. A bullet or list number placed by it
// then starts at the pen itself instead of to its left.
int32_t widthOf(Window* window, const char16_t* text, uint32_t length) {
    Size size;
    return window && window->measureText(text, length, size) ? size.width : 0;
}

// Finds the entry by a linear search and appends a fresh one for an id seen for the first time, so
// a box keeps its scroll offset between drawings. The result points into the page record's own
// list, and is null when no slot could be appended.
ScrollBoxEntry* boxEntryFor(PageRecord& record, uint32_t id) {
    for (uint32_t i = 0; i < record.boxes.count(); ++i)
        if (record.boxes.at(i).boxId == id)
            return &record.boxes.at(i);
    ScrollBoxEntry* entry = record.boxes.appendSlot();
    if (entry) {
        *entry = ScrollBoxEntry();
        entry->boxId = id;
    }
    return entry;
}

// A scrollable box's scroll offset, its largest offsets brought up to date.
Point boxOffset(PageRecord* record, const TableStart& table, uint32_t id) {
    // Without a page record or a free slot the box is drawn unscrolled.
    if (!record)
        return Point{0, 0};
    ScrollBoxEntry* entry = boxEntryFor(*record, id);
    if (!entry)
        return Point{0, 0};
    // The largest offsets are stored unclamped, and the stored current offset is left as it is;
    // the limits apply to the returned point. A box 900 high showing 400 gets a largest offset of
    // 500, so a stored offset of 650 draws at 500 while the entry still says 650.
    entry->largestX = table.box.width - table.visibleWidth;
    entry->largestY = table.box.height - table.visibleHeight;
    return Point{clampOffset(entry->currentX, entry->largestX),
                 clampOffset(entry->currentY, entry->largestY)};
}

// The end mark is exclusive, and a null one means the end of the list. Marks are compared by
// index, so both have to belong to the same list.
bool before(const DisplayListMark& mark, const DisplayListMark* to) {
    return !mark.atEnd() && (!to || mark.index() < to->index());
}

} // namespace

// ---- screens and their bitmaps -------------------------------------------

ScreenLayout* LayoutDrawing::currentScreen() {
    ScreenLayout* screen = nullptr;
    return m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen)
               ? screen
               : nullptr;
}

// Hands out a reference of its own: the temporary RefPtr adds one and take() passes it on, so the
// caller has to adopt the result or the bitmap leaks. Null means that no screen holds the position
// or that its screen has no bitmap.
OffscreenBitmap* LayoutDrawing::pageObjectAt(uint32_t position, int32_t direction) {
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(direction, position, &screen))
        return nullptr;
    return RefPtr<OffscreenBitmap>(screen->drawing().cachedRendering).take();
}

OffscreenBitmap* LayoutDrawing::ensurePageObject(uint32_t position) {
    ScreenLayout* screen = nullptr;
    // Laid out into one of the screens: a spare one would be gone again.
    if (!m_context.screenForPosition(PageStep::kSame, position, &screen) &&
        !m_context.layoutNextPage(position, false))
        return nullptr;
    // The layout call does not hand back the screen, so it is looked up again. Had the first
    // lookup succeeded, this one simply repeats it.
    if (!m_context.screenForPosition(PageStep::kSame, position, &screen))
        return nullptr;
    // The result of drawing can be ignored here. If it fails, the screen has no bitmap and
    // pageObjectAt returns null, which is how the caller learns of it.
    if (!screen->drawing().cachedRendering)
        drawScreen(position, nullptr, false);
    return pageObjectAt(position, 0);
}

bool LayoutDrawing::prepareCurrentPage() {
    ScreenLayout* screen = currentScreen();
    if (screen && screen->drawing().cachedRendering)
        return true;
    // ensurePageObject returns an owned reference. Adopting it lets it go again on return, while
    // the screen's own reference keeps the bitmap for the next paint.
    RefPtr<OffscreenBitmap> bitmap = adoptRef(ensurePageObject(m_context.shownPosition()));
    return bitmap != nullptr;
}

// Tries the cheapest source first: a screen that already holds the shown position, then one the
// navigation can supply, then a new layout from that position. The return value tells whether a
// real page was painted; a bare background counts as false.
bool LayoutDrawing::paintCurrentScreen(const Rect* clip) {
    ScreenLayout* screen = currentScreen();
    if (!screen && m_context.navigation().ensureCurrentScreen())
        screen = currentScreen();
    if (!screen) {
        m_context.layoutNextPage(m_context.shownPosition(), false);
        screen = currentScreen();
    }
    // drawScreen is still called without a laid-out screen, because it then fills the view with
    // the page background instead of leaving the old contents in the window.
    if (!screen || !screen->laidOut()) {
        drawScreen(m_context.shownPosition(), clip, true);
        return false;
    }
    // The frame may hold a finished page of its own, looked up by layout key and page start so
    // that a page from a different layout does not match. If it shows that page, nothing is drawn
    // here.
    if (m_context.frame() &&
        m_context.frame()->flushWorkPage(static_cast<int32_t>(m_context.layoutKey()),
                                         static_cast<int32_t>(screen->pageStart()), clip))
        return true;
    return drawScreen(m_context.shownPosition(), clip, true);
}

uint32_t LayoutDrawing::defaultPageColour() const {
    return isSet(m_context.settings().backgroundColour) ? m_context.settings().backgroundColour
                                                        : kDefaultPage;
}

// Asks the host's platform when there is one, and a temporary GenericPlatform otherwise, so that
// mark sizes are available even for a view without a host.
int32_t LayoutDrawing::hostMetric(PlatformMetric id) const {
    GenericPlatform* platform =
        m_context.links().host ? m_context.links().host->panelPlatform() : nullptr;
    if (platform)
        return platform->metric(id);
    GenericPlatform generic;
    return generic.metric(id);
}

// Works in two modes. With toWindow set it paints the window and keeps a copy of the page where it
// can; without it, the page is drawn into a new bitmap and the window is left alone. Either way an
// existing bitmap with a surface saves the drawing. In bitmap mode true means that the bitmap is
// there; in window mode it means that the page was painted.
bool LayoutDrawing::drawScreen(uint32_t position, const Rect* clip, bool toWindow) {
    if (!m_context.window())
        return false;
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, position, &screen) || !screen->laidOut() ||
        !screen->pageRecord()) {
        if (toWindow) {
            m_context.beginPaint(0);
            drawPageBackground(nullptr);
            m_context.endPaint();
        }
        return false;
    }
    const Rect view = m_context.viewRect();
    // The clip counts only once the screen has been drawn. A first drawing covers the whole view
    // whatever the caller asked for, since a bitmap can be kept only from a complete page.
    const bool partial = screen->drawing().drawn && clip;
    const Rect area = partial ? *clip : view;

    if (screen->drawing().cachedRendering && screen->drawing().cachedRendering->hasSurface()) {
        if (!toWindow)
            return true;
        m_context.beginPaint(0);
        if (m_context.drawTarget()) {
            // The plain blit serves the case where view and bitmap share their origin and the
            // whole view is wanted. Otherwise the bitmap's source point is the area's place within
            // the view: with the view at (10, 20) and the area at (30, 50), copying starts at (20,
            // 30) in the bitmap.
            if (area == view && view.x == 0 && view.y == 0) {
                OffscreenBitmap::blitTo(area, screen->drawing().cachedRendering.get(),
                                        m_context.drawTarget(), false);
            } else {
                m_context.drawTarget()->drawBitmap(screen->drawing().cachedRendering.get(),
                                                   Point{area.x - view.x, area.y - view.y}, area);
                m_context.drawTarget()->setUpdateArea(&area);
            }
            drawHighlightsWithin(*screen, area, area != view);
        }
        m_context.endPaint();
        m_context.changeScreenState(*screen, kScreenShown);
        return true;
    }

    // A new bitmap for what is drawn now; without one the screen is drawn
    // all the same, only not kept.
    screen->drawing().cachedRendering.release();
    RefPtr<OffscreenBitmap> bitmap = adoptRef(new (std::nothrow) OffscreenBitmap);
    // Remembered so that the window gets back the target it had before this drawing. In bitmap
    // mode the target is replaced for the time of drawing and must be put back or detached before
    // endPaint.
    OffscreenBitmap* previousTarget = m_context.window()->offscreen();
    if (!toWindow) {
        const Size size{view.width, view.height};
        // Leaves before the target has been attached, so there is nothing to restore. The old
        // bitmap has already been released, and the screen stays without one until a later drawing
        // succeeds.
        if (!bitmap || !m_context.window()->makeBitmapSurface(bitmap.get(), size))
            return false;
        m_context.window()->attachTargetContext(bitmap.get());
    }

    m_context.beginPaint(0);
    bool drawn = m_context.drawTarget() != nullptr;
    if (drawn) {
        if (partial)
            m_context.drawTarget()->setClipBounds(area);
        PageRecord& record = *screen->pageRecord();
        // The running style starts from the one in force at the top of the page. drawLine and
        // drawTable update it as they meet style items, which is how a style set in one line
        // carries on into the next; a redraw has to start again from the page record.
        screen->drawing().drawStyle = record.style;
        screen->drawing().pendingFrame.reset();
        screen->drawing().pendingFrame.setKind(RectRegion::kNoFrame);
        screen->drawing().marginBarDrawn = 0;
        m_context.applyTextStyle(screen->drawing().drawStyle);
        m_context.setTextColour(screen->drawing().drawStyle.textColour);
        screen->drawing().pageColour = isSet(record.attributes.pageColour)
                                           ? record.attributes.pageColour
                                           : defaultPageColour();

        drawPageBackground(screen);
        // Has to come before drawItems, since drawLine takes its marks from this cursor. The
        // cursor is created anew for each drawing because walking the page moves it forward.
        setUpAnnotationCursor(*screen, false);
        DisplayListMark from(&screen->list());
        drawn = drawItems(*screen, from, nullptr, kNoColour);
        // A frame is held back while later lines may still extend it, and drawn when another one
        // replaces it. The last one has no successor, so it is dealt with here after the items.
        if (screen->drawing().pendingFrame.kind() != RectRegion::kNoFrame)
            drawMarkFrame(screen->drawing().pendingFrame);
        drawBookmarkCorner(*screen);
        screen->drawing().drawn = 1;
        if (partial)
            m_context.drawTarget()->setClipBounds(kOpenClip);
    }

    if (toWindow) {
        // The bitmap keeps the page without its highlights: the selected
        // hotspot and the selection change after drawing, and are drawn over
        // the page each time it is shown.
        auto* gdi = dynamic_cast<GdiWindow*>(m_context.drawTarget());
        // Four things must hold for a bitmap to be kept: the drawing succeeded, the bitmap object
        // exists, the whole view was drawn, and the target can copy from itself, which only a
        // GdiWindow can. The copy must come before the highlights below, or they would be frozen
        // into the page.
        if (drawn && bitmap && !partial && gdi) {
            gdi->copyRectToBitmap(view, bitmap.get());
            if (!bitmap->hasSurface())
                bitmap.release();
        } else {
            bitmap.release();
        }
        if (drawn)
            drawHighlightsWithin(*screen, area, partial);
    } else {
        if (previousTarget)
            m_context.window()->attachTargetContext(previousTarget);
        else
            m_context.window()->detachTargetContext();
        if (!drawn)
            bitmap.release();
    }
    m_context.endPaint();
    // Stores the new bitmap or, if it was released above, leaves the screen without one, in which
    // case the next paint draws the items again.
    screen->drawing().cachedRendering = std::move(bitmap);
    if (toWindow && drawn)
        m_context.changeScreenState(*screen, kScreenShown);
    return drawn;
}

// Clipping matters on a partial repaint: the highlights are drawn for the whole screen, and
// without the clip those outside the area would be painted a second time over ones already there.
// The clip is opened again afterwards.
void LayoutDrawing::drawHighlightsWithin(ScreenLayout& screen, const Rect& area, bool clipped) {
    if (!m_context.drawTarget())
        return;
    if (clipped)
        m_context.drawTarget()->setClipBounds(area);
    m_context.drawHotspotsAndSelection(screen);
    if (clipped)
        m_context.drawTarget()->setClipBounds(kOpenClip);
}

// ---- the page background --------------------------------------------------

BookImage* LayoutDrawing::bodyBackground(const ScreenLayout& screen) {
    if (!screen.pageRecord() || !m_context.links().documentCache ||
        !m_context.links().contentSource)
        return nullptr;
    const ElementTable& elements = screen.pageRecord()->elements;
    uint32_t innermost = 0;
    // The picture counts only when the innermost element recorded for the page is the body itself.
    // A page recorded inside a nested element gets no picture, even if the body around it names
    // one.
    if (!elements.lastElement(&innermost) || elements.tagIdAt(innermost) != kHtmlBody)
        return nullptr;
    WideString name;
    if (!elements.findAttributeText(innermost, kHtmlBackground, name) || name.isEmpty())
        return nullptr;
    const OebUrl* base = m_context.links().contentSource->address();
    if (!base)
        return nullptr;
    // The name is resolved against the address of the content, so without a base address no
    // picture is opened. The image handed back belongs to the caller, which adopts it.
    RefPtr<BookResource> stream =
        adoptRef(m_context.links().documentCache->openImage(*base, name, -1, nullptr));
    return stream ? BookImage::create(stream.get()) : nullptr;
}

void LayoutDrawing::drawPageBackground(ScreenLayout* screen) {
    Window* w = m_context.drawTarget();
    if (!w)
        return;
    // May be called without a screen, when there is nothing laid out yet; the colour then comes
    // from the settings, and no background picture is looked for.
    const uint32_t colour = screen ? screen->drawing().pageColour : defaultPageColour();
    const Rect view = m_context.viewRect();
    const OebUrl* address =
        m_context.links().contentSource ? m_context.links().contentSource->address() : nullptr;
    const int32_t host = address ? address->hostCode : 0;
    if (host == kLibraryHost || host == kBookmarksHost || host == kAboutHost) {
        Rect rest = view;
        if (host != kAboutHost) {
            // The band is drawn on every library and bookmarks page.
            const int32_t g = 2 * m_context.settings().baseFontSize + 29;
            w->setFillColor(kBandColour);
            w->setLineColor(kBandColour);
            // The band's width follows the font size. With a base size of 12, g is 53: the fill
            // takes columns 0 to 51, the black line is column 52, and the rest of the page starts
            // at column 53, so the parts meet without a gap.
            w->drawRect(Rect{view.x, view.y, g - 1, view.height}, true);
            w->setLineColor(0x000000);
            w->drawLine(Point{view.x + g - 1, view.y},
                        Point{view.x + g - 1, view.y + view.height - 1});
            rest = Rect{view.x + g, view.y, view.width - g, view.height};
        }
        w->setFillColor(kDecoratedPage);
        w->setLineColor(kDecoratedPage);
        RefPtr<BookImage> picture;
        if (screen)
            picture.adopt(bodyBackground(*screen));
        Size size{0, 0};
        bool scalable = false;
        if (picture && picture->naturalSize(size, scalable) && size.width > 0 && size.height > 0) {
            // The picture sits in the bottom-right corner at its own size;
            // the fill covers what lies to its left and above it.
            const int32_t width = std::min(size.width, rest.width);
            const int32_t height = std::min(size.height, rest.height);
            const Rect corner{rest.x + rest.width - width, rest.y + rest.height - height, width,
                              height};
            // The area round the picture is filled as two strips that do not overlap. In an area
            // of 400 by 600 with a picture of 100 by 80, the upper strip is 400 by 520 and the
            // left one 300 by 80. A strip with no extent is left out.
            if (rest.height > height)
                w->drawRect(Rect{rest.x, rest.y, rest.width, rest.height - height}, true);
            if (rest.width > width)
                w->drawRect(Rect{rest.x, corner.y, rest.width - width, height}, true);
            picture->draw(w,
                          Rect{rest.x + rest.width - size.width, rest.y + rest.height - size.height,
                               size.width, size.height},
                          0);
        } else {
            w->drawRect(rest, true);
        }
        return;
    }
    w->setFillColor(colour);
    w->setLineColor(colour);
    w->drawRect(view, true);
}

// ---- the annotation cursor and mark frames --------------------------------

bool LayoutDrawing::setUpAnnotationCursor(ScreenLayout& screen, bool forHotspots) {
    // Dropped first, so that without an annotation store, or when memory runs out, the screen
    // holds no cursor at all rather than one for an earlier drawing. drawLine takes a null cursor
    // to mean a page without marks.
    screen.drawing().annotationCursor.reset();
    if (!m_context.links().annotations)
        return false;
    uint32_t first = 0;
    if (!screen.list().firstSourcePosition(&first))
        first = screen.list().endPosition();
    const uint32_t last = screen.list().endPosition();
    // The range spans the source positions of the screen's list. Taking the larger of the two ends
    // and adding one keeps it at least one position long, even for a list without any source
    // position.
    screen.drawing().annotationCursor.reset(new (std::nothrow) AnnotationCursor(
        m_context.links().annotations, first, std::max(first, last) + 1, forHotspots,
        m_context.baseState().markColours[0], m_context.baseState().markColours[1]));
    return screen.drawing().annotationCursor != nullptr;
}

// Gives the place of a mark in one of two shapes. A square sits at the run's own position; a
// margin bar is as tall as the line area and stands in the empty space to the left of the column
// that holds the run.
Rect LayoutDrawing::markFrameRect(int32_t runX, int32_t runY, int32_t areaTop, int32_t areaHeight,
                                  bool marginBar, bool forHotspot) const {
    if (!marginBar) {
        const int32_t side = hostMetric(PlatformMetric::MarkSquareSide);
        return Rect{runX, runY, side, side};
    }
    int32_t column = 0;
    for (uint32_t i = 0; i < m_context.columnCount() && i < m_context.geometry().columnRectCount();
         ++i) {
        const Rect& c = m_context.column(i);
        // The last column starting at or before the run wins, which relies on the columns being
        // ordered from left to right. A run to the left of them all counts as being in column 0.
        if (runX >= c.x)
            column = static_cast<int32_t>(i);
    }
    const Rect& c = m_context.column(static_cast<uint32_t>(column));
    int32_t gap;
    // The first column has no neighbour, so the average of the two page margins serves as its gap;
    // later ones use the real distance to the column before.
    if (column == 0) {
        gap = (m_context.geometry().marginLeft() + m_context.geometry().marginRight()) / 2;
    } else {
        const Rect& left = m_context.column(static_cast<uint32_t>(column - 1));
        gap = c.x - (left.x + left.width);
    }
    gap = std::max(gap, 0);
    // The bar is three times as wide for hotspots but never wider than the gap, and is centred in
    // it. With the column at x 300, a gap of 30 and a metric of 4, the bar is 4 wide at x 283; for
    // a hotspot it is 12 wide at x 279.
    const int32_t width =
        std::min(hostMetric(PlatformMetric::MarkBarWidth) * (forHotspot ? 3 : 1), gap);
    return Rect{c.x - gap + (gap - width) / 2, areaTop, width, areaHeight};
}

// Returns true when the rectangle was joined to the pending frame. On false the new rectangle has
// become the pending frame and the old one is in replaced, which the caller must draw or it is
// lost.
bool LayoutDrawing::mergeMarkFrame(RectRegion& pending, const Rect& rect, int32_t recordId,
                                   int32_t styleByte, RectRegion& replaced) {
    if (pending.kind() == recordId && pending.kind() != RectRegion::kNoFrame) {
        const Rect& old = pending.rect();
        // Lines of one mark join when they have the same left edge and width and do not go
        // upwards, as successive lines of a column do: one at y 100 and the next at y 120, both 20
        // high, become a frame from 100 to 140. A mark going on in another column has a new left
        // edge and starts a frame of its own.
        if (old.x == rect.x && old.width == rect.width && rect.y >= old.y) {
            Rect grown = old;
            grown.unite(rect);
            pending.setRect(grown);
            pending.setKind(recordId);
            return true;
        }
    }
    // With nothing pending, the kind copied here is kNoFrame, and drawMarkFrame ignores such a
    // frame, so callers need not test for it.
    replaced.setRect(pending.rect());
    replaced.setKind(pending.kind());
    replaced.setFlags(pending.flags());
    pending.setRect(rect);
    pending.setKind(recordId);
    pending.setFlags(styleByte);
    return false;
}

void LayoutDrawing::drawMarkFrame(const RectRegion& frame) {
    if (!m_context.drawTarget() || frame.kind() == RectRegion::kNoFrame)
        return;
    if (frame.flags() & AnnotationCursor::kMarginBar)
        return;
    // Colour index 0 is drawn with table entry 1. Fill is switched off and the rectangle drawn
    // unfilled, so the text inside the frame stays visible.
    const int32_t index = frame.flags() & AnnotationCursor::kColourBits;
    m_context.drawTarget()->setFillColor(kNoColour);
    m_context.drawTarget()->setLineColor(AnnotationCursor::tableColour(index ? index : 1));
    m_context.drawTarget()->drawRect(frame.rect(), false);
}

void LayoutDrawing::drawBookmarkCorner(ScreenLayout& screen) {
    // ~0u means that the page shows no corner mark. It is set before the early returns so that an
    // id from an earlier drawing does not linger.
    screen.drawing().cornerBookmark = ~0u;
    if (!m_context.links().annotations || !m_context.drawTarget())
        return;
    uint32_t first = 0;
    if (!screen.list().firstSourcePosition(&first))
        first = screen.list().endPosition();
    MarkQuery query;
    query.rangeStart = first;
    query.rangeEnd = std::max(first, screen.list().endPosition()) + 1;
    for (uint32_t id = m_context.links().annotations->findMarkAt(query, query.rangeEnd); id != ~0u;
         id = m_context.links().annotations->findNextMark(query)) {
        uint32_t start = 0;
        if (m_context.links().annotations->readMarkFields(id, &start, nullptr, nullptr, nullptr,
                                                          nullptr) != 0)
            continue;
        // A mark that begins before this page and merely reaches into it is passed over, so that
        // its corner appears on the page where it starts.
        if (start < first)
            continue;
        if (m_context.links().annotations->getMarkKind(id) & AnnotationCursor::kCornerBookmark) {
            screen.drawing().cornerBookmark = id;
            break;
        }
    }
    if (screen.drawing().cornerBookmark == ~0u)
        return;
    // Measured from the view's top right corner. For a view 600 wide at x 0, with a side of 16 and
    // an inset of 5, the mark is at x 579 and 5 below the top.
    const int32_t side = hostMetric(PlatformMetric::MarkSquareSide);
    const int32_t inset = hostMetric(PlatformMetric::CornerMarkInset);
    const Rect& view = m_context.viewRect();
    drawCornerMark(m_context.drawTarget(), view.x + view.width - inset - side, view.y + inset, side,
                   side);
}

// ---- items ----------------------------------------------------------------

bool LayoutDrawing::drawItems(ScreenLayout& screen, DisplayListMark& from,
                              const DisplayListMark* to, uint32_t background) {
    // drawLine and drawTable move the caller's mark forward, so the start is kept for the walks
    // over the embedded objects that follow.
    const DisplayListMark start = from;
    bool ok = true;
    // Lines and tables are the only things that may stand at this level. Another kind of item ends
    // the walk with the mark left on it, and the objects are drawn for what has been covered up to
    // there.
    while (ok && before(from, to)) {
        const int32_t kind = from.currentKind();
        if (kind == kDisplayLineRecord)
            ok = drawLine(screen, from, background, Point{0, 0});
        else if (kind == kDisplayTableStart)
            ok = drawTable(screen, from, to, Point{0, 0});
        else
            break;
    }
    const DisplayListMark end = from;
    screen.drawing().deferredMark = end;
    // Objects come after the text pass because drawLine works out the positions and background
    // colours of in-line ones. The first walk draws the ordinary objects and notes the first
    // deferred one; the second draws the deferred ones on top. If the first fails, the second is
    // skipped, but the result still reports the text alone.
    if (!drawEmbeddedObjects(screen, start, &end, 1))
        return ok;
    drawEmbeddedObjects(screen, start, &end, 2);
    return ok;
}

void LayoutDrawing::applyDrawStyle(const TextStyle& style, uint32_t base, uint32_t pageColour) {
    Window* w = m_context.drawTarget();
    m_context.applyTextStyle(style);
    const uint32_t background = isSet(style.backgroundColour) ? style.backgroundColour : base;
    w->setBackdropColor(background);
    // Text in the very colour it stands on would be invisible, so its colour is replaced by
    // kNoColour. The comparison covers the lower 24 bits: text of 0xFFFFFF on a page of 0xFFFFFF
    // is caught, even where the style itself names no background.
    const uint32_t shown = isSet(background) ? background : pageColour;
    uint32_t text = style.textColour;
    if (isSet(text) && (text & 0xFFFFFFu) == (shown & 0xFFFFFFu))
        text = kNoColour;
    m_context.setTextColour(text);
}

// Expects the mark on a line record and leaves it on the first item after the line. The line is
// walked twice, first for the backgrounds and then for the text, so that a background cannot cover
// a neighbouring glyph that has already been drawn. The offset is how far an enclosing box is
// scrolled.
bool LayoutDrawing::drawLine(ScreenLayout& screen, DisplayListMark& mark, uint32_t background,
                             const Point& offset) {
    Window* w = m_context.drawTarget();
    const LineRecord* record = mark.entryOf<LineRecord>();
    if (!w || !record) {
        // The mark is moved on even when nothing can be drawn, so the caller's loop makes
        // progress. Without a window the line counts as done; an entry that cannot be read counts
        // as a failure.
        mark.next();
        return record != nullptr;
    }
    const LineRecord line = *record;
    mark.next();
    const uint32_t pageColour = screen.drawing().pageColour;
    if (!isSet(background))
        background = pageColour;
    const int32_t originX = line.x - offset.x;
    const int32_t originY = line.y - offset.y;
    const ParagraphFormat& format = line.format;

    // The paragraph box and its border.
    Rect box{originX - line.leftOffset, originY,
             line.availableWidth + line.leftOffset + line.rightOffset, line.height};
    // Both sides are drawn for each line, the top and bottom only where the line's flags ask for
    // them, so the lines of a paragraph make up one frame. The box shrinks by what was drawn,
    // which keeps the fills below from painting over the border.
    if (format.flags & 0x02) {
        w->setLineColor(format.borderColour);
        const int32_t right = box.x + box.width - 1;
        const int32_t bottom = box.y + box.height - 1;
        w->drawLine(Point{box.x, box.y}, Point{box.x, bottom});
        w->drawLine(Point{right, box.y}, Point{right, bottom});
        if (line.flags & LineRecord::kTopBorder) {
            w->drawLine(Point{box.x, box.y}, Point{right, box.y});
            box.y += 1;
            box.height -= 1;
        }
        if (line.flags & LineRecord::kBottomBorder) {
            w->drawLine(Point{box.x, bottom}, Point{right, bottom});
            box.height -= 1;
        }
        box.x += 1;
        box.width -= 2;
    }
    // The strips above and below the text are filled separately, because the area used from here
    // on leaves them out. Where the paragraph's colour equals the background there is nothing to
    // add.
    if ((line.spaceAbove || line.spaceBelow) && isSet(format.backgroundColour) &&
        format.backgroundColour != background) {
        w->setFillColor(format.backgroundColour);
        w->setLineColor(format.backgroundColour);
        if (line.spaceAbove > 0)
            w->drawRect(Rect{box.x, box.y, box.width, line.spaceAbove}, true);
        if (line.spaceBelow > 0)
            w->drawRect(
                Rect{box.x, box.y + box.height - line.spaceBelow, box.width, line.spaceBelow},
                true);
    }
    const Rect area{box.x, box.y + line.spaceAbove, box.width,
                    box.height - line.spaceAbove - line.spaceBelow};

    // Alignment.
    const bool wrapped = (line.flags & LineRecord::kWrapped) != 0;
    const bool firstLine = (format.flags & 0x01) != 0;
    int32_t alignment = format.alignment ? format.alignment : m_context.settings().defaultAlignment;
    // A line that did not wrap is normally the end of its paragraph, and stretching its few words
    // across the column would look wrong, so it is set to the left.
    if (!wrapped && (alignment == kJustify || (alignment == kFirstJustified && firstLine)))
        alignment = kLeft;
    bool bracket = false;
    // Under this alignment only the first line is justified. Lines after it go to the right and
    // get a bracket in front, to show that they continue the one above.
    if (alignment == kFirstJustified && !firstLine) {
        alignment = kRight;
        bracket = true;
    }
    int32_t penStart = originX;
    if (alignment == kRight)
        penStart += line.slack;
    else if (alignment == kCentre)
        penStart += line.slack >> 1;

    // The line's items, up to the next line or a forced end; the spaces
    // counted so that justification can tell a line whose gaps it knows.
    DisplayListMark end = mark;
    int32_t spaces = 0;
    const TextStyle* bulletStyle = nullptr;
    bool textSeen = false;
    // Finds where the line stops without moving the caller's mark, and gathers what the drawing
    // has to know beforehand: the number of spaces, and the first style item ahead of any text,
    // which the bullet uses.
    for (; !end.atEnd(); end.next()) {
        const int32_t kind = end.currentKind();
        if (kind == kDisplayLineRecord || kind == kDisplayTableStart || kind == kDisplayTableRow ||
            kind == kDisplayTableCell)
            break;
        if (kind == kDisplayBreakItem) {
            const BreakItem* b = end.entryOf<BreakItem>();
            if (b && (b->type == BreakItem::kRowEnd || b->type == BreakItem::kCellEnd))
                break;
            if (b && b->type == BreakItem::kSpace)
                ++spaces;
        } else if (kind == kDisplayTextStyle && !textSeen && !bulletStyle) {
            bulletStyle = end.entryOf<TextStyle>();
        } else if (kind == kDisplayTextRun) {
            textSeen = true;
        }
    }
    // A line's gap count counts its words: its spaces are one fewer, or as
    // many with a trailing space. A line whose spaces do not match is drawn
    // with natural spaces rather than dividing by a count it does not have.
    const int32_t gaps = line.gapCount;
    const bool counted = gaps >= 1 && (spaces == gaps || spaces == gaps - 1);
    const bool justified =
        counted && gaps >= 2 && (alignment == kJustify || alignment == kFirstJustified);

    // Both phases walk the same items and see the same marks.
    AnnotationCursor* cursor = screen.drawing().annotationCursor.get();
    AnnotationCursor backgroundCursor =
        cursor ? *cursor : AnnotationCursor(nullptr, 0, 0, false, 0, 0);
    const uint32_t base = isSet(format.backgroundColour) ? format.backgroundColour : background;

    // Each phase needs a fresh one starting at the same pen, so that both arrive at the same x for
    // an item; the carry and space count would otherwise run on from the first phase into the
    // second.
    struct Walk {
        int32_t pen;
        int32_t carry = 0;
        int32_t spaceIndex = 0;
    };
    // Shares the slack among the gaps between words and carries the remainder on, so the sum comes
    // out exact. With a slack of 10 and a gap count of 4 there are 3 gaps: 10 / 3 gives 3 and
    // carries 1, 11 / 3 gives 3 and carries 2, 12 / 3 gives 4. A result of -1 marks a space to be
    // skipped.
    const auto spaceWidth = [&](Walk& walk, const BreakItem& b) -> int32_t {
        const int32_t index = walk.spaceIndex++;
        if (counted && index == gaps - 1)
            return -1; // the trailing space is not drawn
        int32_t width = b.parameter0;
        if (justified && index < gaps - 1) {
            const int32_t total = walk.carry + line.slack;
            width += total / (gaps - 1);
            walk.carry = total % (gaps - 1);
        }
        return width;
    };

    // Background phase.
    {
        Walk walk{penStart};
        TextStyle style = screen.drawing().drawStyle;
        uint32_t stretchColour = base;
        int32_t stretchStart = area.x;
        // The colour shown is the style's after the marks have been combined into it, worked out
        // on a copy so that the mark's colours do not stay in the style once the mark has ended.
        const auto colourAt = [&]() {
            TextStyle shown = style;
            if (cursor)
                backgroundCursor.combine(shown);
            return isSet(shown.backgroundColour) ? shown.backgroundColour : base;
        };
        // Paints the stretch gathered so far, unless it is empty, has no colour or has the page's
        // own. The start advances in each of these cases and does not go back, so no part of the
        // line is filled twice.
        const auto fillTo = [&](int32_t x) {
            if (x > stretchStart && stretchColour != pageColour && isSet(stretchColour)) {
                w->setFillColor(stretchColour);
                w->setLineColor(stretchColour);
                w->drawRect(Rect{stretchStart, area.y, x - stretchStart, area.height}, true);
            }
            stretchStart = std::max(stretchStart, x);
        };
        // Neighbouring items of one colour are gathered into a single rectangle. When the colour
        // changes, the old stretch is closed at the item's left edge before the pen moves on.
        const auto colourItem = [&](int32_t width) {
            const uint32_t colour = colourAt();
            if (colour != stretchColour) {
                fillTo(walk.pen);
                stretchColour = colour;
            }
            walk.pen += width;
        };
        if (penStart > area.x) {
            fillTo(penStart);
        }
        stretchStart = std::max(stretchStart, penStart);
        for (DisplayListMark m = mark; m.index() < end.index(); m.next()) {
            if (cursor)
                backgroundCursor.moveTo(m.currentPosition());
            switch (m.currentKind()) {
            case kDisplayTextStyle:
                if (const TextStyle* next = m.entryOf<TextStyle>())
                    style = *next;
                break;
            case kDisplayTextRun:
                if (const TextRun* run = m.entryOf<TextRun>())
                    colourItem(run->width);
                break;
            case kDisplayBreakItem:
                if (const BreakItem* b = m.entryOf<BreakItem>()) {
                    if (b->type == BreakItem::kSpace) {
                        const int32_t width = spaceWidth(walk, *b);
                        if (width >= 0)
                            colourItem(width);
                    } else if (b->type == BreakItem::kHyphen) {
                        colourItem(b->parameter0);
                    }
                }
                break;
            case kDisplayEmbeddedItem:
                if (const EmbeddedItem* item = m.entryOf<EmbeddedItem>())
                    if (item->flags & EmbeddedItem::kInLineFlow)
                        colourItem(item->width + 2 * item->horizontalSpace);
                break;
            default:
                break;
            }
        }
        // The last stretch ends at the pen, and the remainder up to the right edge gets the base
        // colour. In an area from 40 to 340 with the pen at 300, a highlight stops at 300 and the
        // last 40 are plain.
        fillTo(walk.pen);
        stretchColour = base;
        fillTo(area.x + area.width);
    }

    // Text phase.
    w->setFillColor(kNoColour);
    w->setBackdropColor(base);
    TextStyle style = screen.drawing().drawStyle;
    TextStyle shown = style;
    if (cursor)
        cursor->combine(shown);
    applyDrawStyle(shown, base, pageColour);
    int32_t ascent = w->ascent();
    // The text is placed by its top, so the ascent is taken off the baseline: an area at y 100
    // with the baseline 18 down and an ascent of 14 puts the top at 104. Working it out again
    // after a style change keeps different font sizes on one baseline.
    int32_t textTop = area.y + line.baseline - ascent;
    Walk walk{penStart};

    if (firstLine && (format.listKind & 3) != 0) {
        if ((format.listKind & 3) == 1) {
            // The bullet takes the style that introduces the text, and the running style is put
            // back afterwards because the items below have not been reached yet.
            if (bulletStyle)
                applyDrawStyle(*bulletStyle, base, pageColour);
            static const char16_t bullet[2] = {u'\u2022', u' '};
            const int32_t width = widthOf(w, bullet, 2);
            // A bullet that does not fit into the indent is left out, while a number is drawn in
            // any case. Both end at the pen, so text after markers of different widths lines up.
            if (line.leftOffset >= width)
                w->drawText(bullet, 2, Point{walk.pen - width, textTop}, 0);
            if (bulletStyle)
                applyDrawStyle(shown, base, pageColour);
        } else {
            WideString number;
            number.appendNumber(format.listNumber, 10);
            number.append(u". ", 2);
            const int32_t width = widthOf(w, number.data(), number.length());
            w->drawText(number.data(), number.length(), Point{walk.pen - width, textTop}, 0);
        }
    }
    if (bracket) {
        static const char16_t marker[2] = {u'[', u' '};
        const int32_t width = widthOf(w, marker, 2);
        // A line set to the right has its slack on the left, so the bracket may use that as well
        // as the indent.
        if (line.slack + line.leftOffset >= width)
            w->drawText(marker, 2, Point{walk.pen - width, textTop}, 0);
    }

    bool styleDue = false;
    bool barOnLine = false;
    int32_t hyphenWidth = -1;
    auto* gdi = dynamic_cast<GdiWindow*>(w);
    const auto markAt = [&](int32_t x) {
        if (!cursor || !cursor->hasMarkA())
            return;
        if (cursor->marginBar()) {
            // One margin bar is enough for a line however many runs the mark covers, and inside a
            // scrollable box none is made.
            if (barOnLine || screen.drawing().drawingBox)
                return;
            barOnLine = true;
            screen.drawing().marginBarDrawn = 1;
            RectRegion replaced;
            const Rect bar = markFrameRect(x, textTop, area.y, area.height, true, false);
            if (!mergeMarkFrame(screen.drawing().pendingFrame, bar,
                                static_cast<int32_t>(cursor->recordId()), cursor->styleByte(),
                                replaced))
                drawMarkFrame(replaced);
        } else if (cursor->justStarted()) {
            RectRegion square;
            square.setRect(markFrameRect(x, textTop, area.y, area.height, false, false));
            square.setKind(static_cast<int32_t>(cursor->recordId()));
            square.setFlags(cursor->styleByte());
            drawMarkFrame(square);
        }
    };
    for (; mark.index() < end.index(); mark.next()) {
        // A change of marks and a change of style only set the flag. The style is applied when the
        // next item that needs it comes, so several changes in a row cost one switch.
        if (cursor && cursor->moveTo(mark.currentPosition()))
            styleDue = true;
        const int32_t kind = mark.currentKind();
        if (kind == kDisplayTextStyle) {
            if (const TextStyle* next = mark.entryOf<TextStyle>())
                style = *next;
            styleDue = true;
            continue;
        }
        if (styleDue) {
            shown = style;
            if (cursor)
                cursor->combine(shown);
            applyDrawStyle(shown, base, pageColour);
            ascent = w->ascent();
            textTop = area.y + line.baseline - ascent;
            hyphenWidth = -1;
            styleDue = false;
        }
        switch (kind) {
        case kDisplayTextRun:
            if (TextRun* run = mark.entryOf<TextRun>()) {
                markAt(walk.pen);
                w->drawText(run->text.data(), run->text.length(), Point{walk.pen, textTop}, 0);
                // The stored position already has the scroll offset taken off, since the pen
                // started from the shifted origin.
                run->x = walk.pen;
                run->y = textTop;
                walk.pen += run->width;
            }
            break;
        case kDisplayBreakItem:
            if (const BreakItem* b = mark.entryOf<BreakItem>()) {
                if (b->type == BreakItem::kSpace) {
                    const int32_t width = spaceWidth(walk, *b);
                    if (width < 0)
                        break;
                    // The space is not drawn as text, so a style with one of these bits has its
                    // line drawn across the gap, which would otherwise show as a break between the
                    // words.
                    if (gdi && width > 0 && (shown.styleBits & 0x0C))
                        gdi->drawLineOverBlank(Point{walk.pen, textTop}, width);
                    walk.pen += width;
                } else if (b->type == BreakItem::kHyphen) {
                    if (hyphenWidth < 0)
                        hyphenWidth = widthOf(w, u"-", 1);
                    w->drawText(u"-", 1, Point{walk.pen, textTop}, 0);
                    walk.pen += b->parameter0;
                }
            }
            break;
        case kDisplayEmbeddedItem:
            if (EmbeddedItem* item = mark.entryOf<EmbeddedItem>()) {
                // An object outside the line's flow takes no room at the pen and keeps the
                // position it already has; it is only told which colour lies behind it.
                if (!(item->flags & EmbeddedItem::kInLineFlow)) {
                    item->backgroundColour = pageColour;
                    break;
                }
                markAt(walk.pen);
                const int32_t t = area.y;
                item->x = walk.pen + item->horizontalSpace;
                // Each case gives the object's top edge. For case 1, with text from 4 to 20 and an
                // object 10 high, it is (4 + 20 - 10) / 2 = 7 below the area's top; an object
                // taller than the text starts at the top itself. By default the bottom edge rests
                // on the baseline, moved by the object's own offset.
                switch (item->verticalAlign) {
                case 0:
                    item->y = t + item->verticalSpace;
                    break;
                case 1:
                    item->y = item->height > line.textBottom - line.textTop
                                  ? t
                                  : t + ((line.textTop + line.textBottom - item->height) >> 1);
                    break;
                case 4:
                    item->y = t + item->verticalSpace + line.textTop;
                    break;
                case 9:
                    item->y = t + ((area.height - item->height) >> 1);
                    break;
                case 10:
                    item->y = t + area.height - item->height;
                    break;
                default:
                    item->y = t + line.baseline + item->baselineOffset - item->height;
                    break;
                }
                item->backgroundColour = base;
                walk.pen += item->width + 2 * item->horizontalSpace;
            }
            break;
        default:
            break;
        }
    }
    // Keeps the plain style rather than the one with marks combined, so the next line starts
    // without colours from a mark that may have ended.
    screen.drawing().drawStyle = style;
    return true;
}

// Draws the cells and lines that follow a table start and leaves the mark behind them. Lines go
// through drawLine with the current cell's colour as their background, and in a scrollable table
// with the scroll offset added to the shift.
bool LayoutDrawing::drawTable(ScreenLayout& screen, DisplayListMark& mark,
                              const DisplayListMark* to, const Point& offset) {
    Window* w = m_context.drawTarget();
    const TableStart* start = mark.entryOf<TableStart>();
    if (!w || !start) {
        mark.next();
        return start != nullptr;
    }
    const TableStart table = *start;
    // Must be read before the mark moves on. The position identifies the box's scroll entry, and
    // drawEmbeddedObjects uses the same one, so the text and the objects of a box scroll together.
    const uint32_t id = mark.currentPosition();
    mark.next();
    const uint32_t savedFill = w->fillColor();
    Point shift = offset;
    const bool scrolls = table.isScrollable();
    if (scrolls) {
        screen.drawing().drawingBox = 1;
        const Point scrolled = boxOffset(screen.pageRecord(), table, id);
        shift.x += scrolled.x;
        shift.y += scrolled.y;
        // The window of the box stays in place while its content moves, so the clip takes the
        // outer offset but not the scrolled one.
        w->setClipBounds(Rect{table.visibleX - offset.x, table.visibleY - offset.y,
                              table.visibleWidth, table.visibleHeight});
        w->setFillColor(table.box.backgroundColour);
    }
    uint32_t cellColour = table.box.backgroundColour;
    bool ok = true;
    while (ok && before(mark, to)) {
        const int32_t kind = mark.currentKind();
        if (kind == kDisplayLineRecord) {
            ok = drawLine(screen, mark, cellColour, shift);
            continue;
        }
        // The mark is left on the next table's start, which the caller's loop then opens as a
        // table of its own. A box end, by contrast, belongs to this table and is consumed.
        if (kind == kDisplayTableStart)
            break;
        if (kind == kDisplayBreakItem) {
            const BreakItem* b = mark.entryOf<BreakItem>();
            if (b && b->type == BreakItem::kBoxEnd) {
                mark.next();
                break;
            }
            if (b && b->type == BreakItem::kFlowEnd)
                break;
        } else if (kind == kDisplayTableCell) {
            if (const TableCell* cell = mark.entryOf<TableCell>()) {
                Rect r{cell->box.x - shift.x, cell->box.y - shift.y, cell->box.width,
                       cell->box.height};
                cellColour = isSet(cell->box.backgroundColour) ? cell->box.backgroundColour
                                                               : table.box.backgroundColour;
                w->setFillColor(cellColour);
                // The upper bits of the specification hold the border's width. The rectangle grows
                // by it, putting the border outside the cell: with widths of 1, a cell of 100 by
                // 40 at (10, 10) is drawn as 102 by 42 at (9, 9). Edge 0 serves top and bottom,
                // edge 1 both sides.
                const int32_t top = cell->box.edges[0].borderSpec >> 4;
                if (top >= 1) {
                    const int32_t left = cell->box.edges[1].borderSpec >> 4;
                    r.x -= left;
                    r.width += 2 * left;
                    r.y -= top;
                    r.height += 2 * top;
                    w->setLineColor(cell->box.edges[0].borderColour);
                } else {
                    // Without a border the outline takes the fill's colour, so it does not show.
                    w->setLineColor(cellColour);
                }
                w->drawRect(r, true);
            }
        } else if (kind == kDisplayTextStyle) {
            if (const TextStyle* style = mark.entryOf<TextStyle>()) {
                // A style standing between cells has no line to pick it up, so it is stored here
                // for the next drawLine to start from.
                screen.drawing().drawStyle = *style;
                m_context.applyTextStyle(*style);
                m_context.setTextColour(style->textColour);
            }
        }
        mark.next();
    }
    w->setFillColor(savedFill);
    if (scrolls) {
        w->setClipBounds(kOpenClip);
        screen.drawing().drawingBox = 0;
    }
    return ok;
}

// Called twice over the same items. Phase 1 draws the objects that do not defer and notes the
// first one that does; phase 2 starts from that note and draws the deferred ones. The positions of
// in-line objects must have been set by drawLine before.
bool LayoutDrawing::drawEmbeddedObjects(ScreenLayout& screen, const DisplayListMark& from,
                                        const DisplayListMark* to, int32_t phase) {
    Window* w = m_context.drawTarget();
    if (!w)
        return false;
    DisplayListMark m = from;
    if (phase == 2) {
        // Only the objects that draw last are left, from the first of them.
        if (screen.drawing().deferredMark.list() != from.list() ||
            screen.drawing().deferredMark.index() < from.index())
            return true;
        m = screen.drawing().deferredMark;
    }
    bool deferredSeen = false;
    bool inBox = false;
    Point shift{0, 0};
    for (; before(m, to); m.next()) {
        const int32_t kind = m.currentKind();
        if (kind == kDisplayTableStart) {
            const TableStart* table = m.entryOf<TableStart>();
            if (table && table->isScrollable()) {
                shift = boxOffset(screen.pageRecord(), *table, m.currentPosition());
                w->setClipBounds(Rect{table->visibleX, table->visibleY, table->visibleWidth,
                                      table->visibleHeight});
                inBox = true;
            }
            continue;
        }
        if (kind == kDisplayBreakItem) {
            const BreakItem* b = m.entryOf<BreakItem>();
            if (inBox && b && b->type == BreakItem::kBoxEnd) {
                w->setClipBounds(kOpenClip);
                inBox = false;
                shift = Point{0, 0};
            }
            continue;
        }
        if (kind != kDisplayEmbeddedItem)
            continue;
        EmbeddedItem* item = m.entryOf<EmbeddedItem>();
        if (!item || !item->object)
            continue;
        // A scalable object without any extent has nothing to show. One that is not scalable is
        // still asked to draw, whatever its recorded size.
        if ((item->width <= 0 || item->height <= 0) && (item->flags & EmbeddedItem::kScalable))
            continue;
        const bool defers = item->object->defersDrawing();
        if (phase == 1 && defers) {
            if (!deferredSeen)
                screen.drawing().deferredMark = m;
            deferredSeen = true;
            continue;
        }
        if (phase == 2 && !defers)
            continue;
        Rect r{item->x, item->y, item->width, item->height};
        // In-line objects got their position from drawLine with the scroll offset already taken
        // off; subtracting it again would move them twice as far. The others still hold unscrolled
        // positions.
        if (inBox && !(item->flags & EmbeddedItem::kInLineFlow)) {
            r.x -= shift.x;
            r.y -= shift.y;
        }
        const uint32_t colour =
            isSet(item->backgroundColour) ? item->backgroundColour : screen.drawing().pageColour;
        item->object->setBounds(r, colour);
        w->setFillColor(colour);
        if (!item->object->draw(w, r, 0)) {
            // The clip is opened before leaving, or whatever is drawn next would be cut to this
            // box.
            if (inBox)
                w->setClipBounds(kOpenClip);
            return false;
        }
    }
    if (inBox)
        w->setClipBounds(kOpenClip);
    // With nothing deferred, the note is set to the end mark, so that phase 2 finds an empty range
    // instead of following a note from elsewhere.
    if (phase == 1 && !deferredSeen) {
        if (to)
            screen.drawing().deferredMark = *to;
        else
            screen.drawing().deferredMark.set(&screen.list());
    }
    return true;
}
