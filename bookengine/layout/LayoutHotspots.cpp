// The hotspots of a drawn screen: the region collector, the hotspot list of
// a screen, the selected hotspot with its highlight and focus, and the
// objects of the screen shown.

#include "bookengine/layout/LayoutHotspots.h"
#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/FormList.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LinkScanner.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/RegionVisitor.h"
#include "bookengine/layout/Window.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/markup/HtmlNameIds.h"

#include <algorithm>
#include <vector>

namespace {

// The scroll state of a box the walk is in.
struct BoxState {
    // False for a line outside scrollable boxes; the offset is then zero, so subtracting it
    // changes nothing, and the clip is not consulted.
    bool inside = false;
    Point offset; // the content's scroll
    Rect clip;    // the box's visible rectangle
};

// Appends the region as a new element of the list, handing over its
// references and rectangles.
bool appendRegion(TypedSegmentedArray<RectRegion>& out, RectRegion& region) {
    RectRegion* slot = out.appendSlot();
    if (!slot)
        return false;
    region.moveInto(*slot);
    return true;
}

// A hotspot of a mark's frame: its one rectangle and a link back to the
// mark (kind 6, the frame's code pair). The frame's kind is the mark's
// record id.
bool appendFrameHotspot(TypedSegmentedArray<RectRegion>& out, const RectRegion& frame) {
    RectRegion hotspot;
    hotspot.setRect(frame.rect());
    hotspot.setFlags(frame.flags());
    hotspot.setBoundsRect(frame.boundsRect());
    LinkTarget* link =
        makeAnnotationLink(static_cast<uint32_t>(frame.kind()), kFrameLinkCode, kFrameLinkLetter);
    if (!link)
        return false;
    hotspot.adoptLink(link);
    return appendRegion(out, hotspot);
}

// The collector's state between items.
class Collector {
public:
    Collector(LayoutContext& context, ScreenLayout& screen, TypedSegmentedArray<RectRegion>& out,
              RegionVisitor& visitor, bool controls)
        : m_context(context), m_screen(screen), m_out(out), m_visitor(visitor),
          m_controls(controls) {
        // No mark frame is held yet. frameRegion and run test for this kind, so a screen without
        // marks gets no frame hotspot.
        m_pendingFrame.setKind(RectRegion::kNoFrame);
    }

    bool run(const DisplayListMark& start, const DisplayListMark& end);

private:
    void openSpan() {
        m_spanOpen = true;
        m_xOpen = false;
    }
    // The x range of the current line becomes a rectangle of the span.
    bool closeRange();
    // The span becomes a region of the output.
    bool closeSpan();
    // Widens the line's x range to cover one more run, gaps included: runs at 10..40 and 45..75
    // give 10..75. The first run after a reset sets both edges, so stale values of m_from and m_to
    // do not matter.
    void extendTo(int32_t from, int32_t to) {
        if (!m_xOpen) {
            m_from = from;
            m_to = to;
            m_xOpen = true;
            return;
        }
        m_from = std::min(m_from, from);
        m_to = std::max(m_to, to);
    }
    bool frameRegion(RegionWalk& walk);
    bool item(RegionWalk& walk);
    bool objectHotspot(const EmbeddedItem& item, bool withLink);
    void noteBox(const DisplayListMark& mark);

    LayoutContext& m_context;
    ScreenLayout& m_screen;
    TypedSegmentedArray<RectRegion>& m_out;
    RegionVisitor& m_visitor;
    bool m_controls;

    // Null until the walk meets its first line record; closeRange drops an x range that has no
    // line to give it a height.
    const LineRecord* m_line = nullptr;
    BoxState m_lineBox;    // the box state of the current line
    BoxState m_pendingBox; // what the next line takes over
    bool m_spanOpen = false;
    bool m_xOpen = false;
    int32_t m_from = 0;
    int32_t m_to = 0;
    // The finished rectangles of the open span, one for each line on which something of it stayed
    // visible, until closeSpan takes them.
    SegmentedArrayHolder m_rects;
    // The latest mark frame, held back because the next one may still merge with it. It becomes a
    // hotspot when another frame replaces it or the walk ends.
    RectRegion m_pendingFrame;
};

// Turns the x range into a rectangle using the current line's height without its spacing. With y
// 100, spaceAbove 4, height 20, spaceBelow 2 and a scroll of 30, the rectangle is at y 74 and 14
// high. An empty or fully clipped range is dropped and still counts as success; false means that
// the append failed.
bool Collector::closeRange() {
    if (!m_xOpen)
        return true;
    m_xOpen = false;
    if (!m_line || m_to <= m_from)
        return true;
    const LineRecord& line = *m_line;
    // The runs' x positions are where drawing put them, scroll included;
    // the line's y is the laid-out one.
    Rect rect(m_from, line.y + line.spaceAbove - m_lineBox.offset.y, m_to - m_from,
              line.height - line.spaceAbove - line.spaceBelow);
    if (m_lineBox.inside && !Rect::intersect(rect, m_lineBox.clip, rect))
        return true;
    if (rect.isEmpty())
        return true;
    return m_rects.append(rect);
}

// The last line's range is still open when a span ends, so it is closed first; otherwise that line
// would be missing from the region.
bool Collector::closeSpan() {
    if (!closeRange())
        return false;
    m_spanOpen = false;
    RectRegion region;
    // The visitor has already stepped onto the boundary by now, so fillRecord has to describe the
    // span that just ended, even if the same step opens another.
    m_visitor.fillRecord(region);
    std::unique_ptr<RectList> list = m_rects.take();
    if (!list || list->count() == 0)
        return true; // nothing of the span was drawn
    if (list->count() == 1)
        region.setRect(list->at(0));
    else
        region.setRectList(std::move(list));
    return appendRegion(m_out, region);
}

// Writes to m_pendingBox and leaves m_lineBox alone, so the line being collected keeps its own
// scroll and clip; the box takes effect at the next line record.
void Collector::noteBox(const DisplayListMark& mark) {
    const TableStart* table = mark.entryOf<TableStart>();
    if (!table || !table->isScrollable())
        return;
    m_pendingBox.inside = true;
    m_pendingBox.clip =
        Rect(table->visibleX, table->visibleY, table->visibleWidth, table->visibleHeight);
    const PageRecord* record = m_screen.pageRecord();
    m_pendingBox.offset =
        record ? LayoutSelection::boxScrollOffset(record->boxes, mark.currentPosition()) : Point{};
}

bool Collector::objectHotspot(const EmbeddedItem& item, bool withLink) {
    RectRegion hotspot;
    Rect rect(item.x, item.y, item.width, item.height);
    if (withLink) {
        m_visitor.fillRecord(hotspot);
        // An object placed on its own in a box was drawn scrolled.
        if (m_lineBox.inside)
            rect = Rect(rect.x - m_lineBox.offset.x, rect.y - m_lineBox.offset.y, rect.width,
                        rect.height);
    } else {
        hotspot.setObject(item.object.get());
        // focusId fills two numbers, of which the first is kept in the hotspot's flags; without a
        // focus id the flags stay as they were.
        int32_t id = 0;
        int32_t second = 0;
        if (item.object->focusId(id, second))
            hotspot.setFlags(id);
    }
    hotspot.setRect(rect);
    // The rectangle itself is not cut to the box here; the bounds carry the box's visible part,
    // and hit testing honours them.
    if (m_lineBox.inside)
        hotspot.setBoundsRect(m_lineBox.clip);
    return appendRegion(m_out, hotspot);
}

bool Collector::frameRegion(RegionWalk& walk) {
    RectRegion frame;
    if (!m_visitor.itemRegion(m_lineBox.inside, walk, frame))
        return true;
    Rect rect = frame.rect();
    if (m_lineBox.inside) {
        rect =
            Rect(rect.x - m_lineBox.offset.x, rect.y - m_lineBox.offset.y, rect.width, rect.height);
        if (!Rect::intersect(rect, m_lineBox.clip, rect))
            return true;
    }
    // mergeMarkFrame returns true when the pending frame absorbed this one. On false, replaced
    // holds the former pending frame, whose kind is kNoFrame if this was the first.
    RectRegion replaced;
    if (m_context.drawing().mergeMarkFrame(m_pendingFrame, rect, frame.kind(), frame.flags(),
                                           replaced))
        return true;
    // The frame replaced the pending one, which becomes a hotspot.
    if (replaced.kind() != RectRegion::kNoFrame && !appendFrameHotspot(m_out, replaced))
        return false;
    return true;
}

bool Collector::item(RegionWalk& walk) {
    DisplayListMark& mark = *walk.mark;
    switch (mark.currentKind()) {
    case kDisplayLineRecord:
        // The open range belongs to the line before, so it has to be closed while m_line and
        // m_lineBox still describe that line. Swapping the order would give the rectangle the next
        // line's y and clip.
        if (m_spanOpen && !closeRange())
            return false;
        m_line = mark.entryOf<LineRecord>();
        walk.line = m_line;
        m_lineBox = m_pendingBox;
        return true;
    case kDisplayTableStart:
        noteBox(mark);
        return true;
    case kDisplayBreakItem: {
        const BreakItem* item = mark.entryOf<BreakItem>();
        if (!item)
            return true;
        // A box end clears the pending state, so the lines after the box are neither shifted nor
        // clipped. A hyphen counts when a run of the span already opened a range on this line:
        // 10..60 with parameter0 5 becomes 10..65.
        if (item->type == BreakItem::kBoxEnd)
            m_pendingBox = BoxState{};
        else if (item->type == BreakItem::kHyphen && m_spanOpen && m_xOpen)
            m_to += item->parameter0; // a hyphen ending a linked line is part of the link
        return true;
    }
    case kDisplayTextRun:
        if (m_spanOpen) {
            if (const TextRun* run = mark.entryOf<TextRun>())
                extendTo(run->x, run->x + run->width);
        }
        return true;
    case kDisplayEmbeddedItem: {
        const EmbeddedItem* item = mark.entryOf<EmbeddedItem>();
        if (!item || !item->object)
            return true;
        // Interactive objects become hotspots of their own and do not widen a link's range, even
        // inside a span. Without m_controls they are passed over.
        if (item->object->isInteractive()) {
            if (m_controls)
                return objectHotspot(*item, false);
            return true;
        }
        // An object in the line flow widens the range like a text run. One placed on its own gets
        // a separate hotspot with the span's link, appended at once and so ahead of the span's own
        // region, which follows when the span closes.
        if (item->flags & EmbeddedItem::kInLineFlow) {
            if (m_spanOpen)
                extendTo(item->x, item->x + item->width);
            return true;
        }
        if (m_spanOpen)
            return objectHotspot(*item, true);
        return true;
    }
    default:
        return true;
    }
}

// The walk begins at the front of the list even when start lies further on, because the line, the
// box state and the visitor's own state at start depend on the items before it. On failure,
// regions appended so far stay in the output for the caller to drop.
bool Collector::run(const DisplayListMark& start, const DisplayListMark& end) {
    DisplayListMark mark(&m_screen.list());
    RegionWalk walk;
    walk.context = &m_context;
    walk.mark = &mark;
    bool collecting = false;
    for (;;) {
        if (!collecting && mark.index() >= start.index()) {
            collecting = true;
            if (m_visitor.spanOpenAtStart())
                openSpan();
        }
        bool opens = false;
        bool stop = false;
        // The visitor sees the end mark too, before the loop breaks, so a span reaching the end is
        // closed like one that ends at a boundary.
        const bool boundary = m_visitor.step(walk, opens, stop);
        const bool atEnd = mark.atEnd() || mark.index() >= end.index() || stop;
        if (collecting) {
            // Closing comes before opening, since one item can end a span and begin the next; the
            // other way round, both would run into one region.
            if (m_spanOpen && (boundary || atEnd) && !closeSpan())
                return false;
            if (opens && !atEnd)
                openSpan();
        }
        if (atEnd)
            break;
        // Runs before item, so on a line record the frame is still judged by the box state of the
        // line before.
        if (collecting && !frameRegion(walk))
            return false;
        if (!item(walk))
            return false;
        mark.next();
    }
    // The frame held back for merging has no successor to push it out, so it is written here.
    if (m_pendingFrame.kind() != RectRegion::kNoFrame && !appendFrameHotspot(m_out, m_pendingFrame))
        return false;
    return true;
}

} // namespace

// ---- the collector and the screen's hotspot list ---------------------------

bool LayoutHotspots::collectRegions(ScreenLayout& screen, TypedSegmentedArray<RectRegion>& out,
                                    RegionVisitor& visitor, const DisplayListMark& start,
                                    const DisplayListMark& end, bool controls) {
    Collector collector(m_context, screen, out, visitor, controls);
    return collector.run(start, end);
}

void ScreenLayout::freeHotspots() {
    m_hotspots.freeBlocks();
    m_hotspotCount = 0;
    // Clearing the flag makes the next layout call collect again; while it is set, layout returns
    // at once, also for a screen on which no hotspot was found.
    m_hotspotsBuilt = 0;
}

bool ScreenLayout::layout(LayoutContext& context) {
    if (m_hotspotsBuilt)
        return true;
    // The rectangles come from positions that drawing stored in the list, so an undrawn screen has
    // nothing to collect from.
    if (!m_drawing.drawn)
        return false;
    // A remembered index counts into the former list and would point at some other hotspot in the
    // new one.
    context.hotspots().clearPendingHotspot();
    context.drawing().setUpAnnotationCursor(*this, true);
    LinkScanner scanner(m_drawing.annotationCursor.get());
    if (m_pageRecord)
        scanner.setStyle(m_pageRecord->style);
    DisplayListMark start(&m_list);
    DisplayListMark end(&m_list);
    end.set();
    // A partly filled list is freed and the built flag stays clear, so a later call starts over.
    if (!context.collectRegions(*this, m_hotspots, scanner, start, end, true)) {
        freeHotspots();
        return false;
    }
    // A screen with form fields takes their tab order from the page's forms.
    if (FormList* forms = context.formList()) {
        bool fields = false;
        for (uint32_t i = 0; i < m_hotspots.count() && !fields; ++i) {
            ImageObject* object = m_hotspots.at(i).object();
            fields = object && object->isInteractive();
        }
        // Sorting changes the indexes, so it happens before the list is marked as built and an
        // index into it can be selected.
        if (fields)
            forms->sortByTabOrder(m_hotspots);
    }
    m_hotspotCount = m_hotspots.count();
    m_hotspotsBuilt = 1;
    return true;
}

// ---- the hotspots of the current screen ------------------------------------

ScreenLayout* LayoutHotspots::readyCurrentScreen() {
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen) ||
        !screen->layout(m_context))
        return nullptr;
    return screen;
}

TypedSegmentedArray<RectRegion>* LayoutHotspots::currentHotspots() {
    ScreenLayout* screen = readyCurrentScreen();
    return screen ? &screen->hotspots() : nullptr;
}

int32_t LayoutHotspots::selectedHotspot() {
    // The index lives in the page record and not in the screen, so it outlasts a rebuilt hotspot
    // list. It may then lie past the end, which is why users of it check or clamp it.
    PageRecord* record = m_context.currentPageRecord();
    return record ? record->selectedHotspot : -1;
}

bool LayoutHotspots::selectHotspot(int32_t index, bool remember, bool focus) {
    PageRecord* record = m_context.currentPageRecord();
    if (!record)
        return false;
    if (index < -1)
        index = -1;
    ScreenLayout* screen = readyCurrentScreen();
    if (screen) {
        // With 5 hotspots, index 9 becomes 4; with none it becomes -1.
        const uint32_t count = screen->hotspots().count();
        if (index != -1 && static_cast<uint32_t>(index) >= count)
            index = count == 0 ? -1 : static_cast<int32_t>(count - 1);
    }
    const int32_t old = record->selectedHotspot;
    // Set after readyCurrentScreen, because building the hotspots there clears the pending index.
    // It is also set when the selection does not change, so a call without remember drops an older
    // remembered index.
    m_pendingHotspot = remember ? old : -1;
    if (index == old)
        return true;
    // The index is stored unclamped here; drawHotspotsAndSelection clamps it when the screen is
    // drawn.
    if (!screen) {
        record->selectedHotspot = index;
        return true;
    }
    const uint32_t count = screen->hotspots().count();
    m_context.beginPaint(0);
    // The old highlight and focus go before the new ones come. An old index stored without a built
    // list can be out of range and is then skipped.
    if (old >= 0 && static_cast<uint32_t>(old) < count) {
        const RectRegion& previous = screen->hotspots().at(static_cast<uint32_t>(old));
        drawHotspotHighlight(previous, false);
        if (focus)
            focusHotspotControl(previous, false);
    }
    record->selectedHotspot = index;
    if (index >= 0) {
        const RectRegion& next = screen->hotspots().at(static_cast<uint32_t>(index));
        drawHotspotHighlight(next, true);
        if (focus)
            focusHotspotControl(next, true);
    }
    m_context.endPaint();
    return true;
}

void LayoutHotspots::reselectPendingHotspot() {
    // Copied and cleared first, since selectHotspot rewrites the member, and without a current
    // page returns before touching it.
    const int32_t pending = m_pendingHotspot;
    m_pendingHotspot = -1;
    if (pending >= 0)
        selectHotspot(pending);
}

int32_t LayoutHotspots::hotspotAt(const Point& point, int32_t margin) {
    // Where hotspots overlap, the one earlier in the list wins, so the order of collecting and the
    // tab order sort decide the hit.
    TypedSegmentedArray<RectRegion>* hotspots = currentHotspots();
    for (uint32_t i = 0; hotspots && i < hotspots->count(); ++i) {
        if (hotspots->at(i).hitTest(margin, point))
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool LayoutHotspots::focusedLinkAddress(WideString& out) {
    TypedSegmentedArray<RectRegion>* hotspots = currentHotspots();
    const int32_t index = selectedHotspot();
    if (!hotspots || index < 0 || static_cast<uint32_t>(index) >= hotspots->count())
        return false;
    return hotspots->at(static_cast<uint32_t>(index)).linkText(out);
}

void LayoutHotspots::drawHotspotHighlight(const RectRegion& region, bool on) {
    ImageObject* object = region.object();
    if (object && object->isInteractive() && object->control())
        return;
    region.draw(m_context.drawTarget() ? m_context.drawTarget() : m_context.window(), on);
}

void LayoutHotspots::drawHotspotsAndSelection(ScreenLayout& screen) {
    Window* target = m_context.drawTarget() ? m_context.drawTarget() : m_context.window();
    if (!target)
        return;
    const int32_t selected = screen.pageRecord() ? screen.pageRecord()->selectedHotspot : -1;
    // Clamps for drawing without changing the stored index: a selected 7 on a screen with 5
    // hotspots highlights the one at 4.
    if (selected >= 0 && screen.layout(m_context) && screen.hotspots().count() > 0) {
        const uint32_t index =
            std::min(static_cast<uint32_t>(selected), screen.hotspots().count() - 1);
        drawHotspotHighlight(screen.hotspots().at(index), true);
    }
    if (m_context.selectionEmpty(screen))
        return;
    // The selection's rectangles are worked out on first use and kept with the screen for later
    // drawings.
    if (screen.selection().region.rectCount() == 0)
        m_context.computeSelectionRegion(screen, screen.selection().region);
    screen.selection().region.draw(target, true);
}

void LayoutHotspots::focusHotspotControl(const RectRegion& region, bool take) {
    ImageObject* object = region.object();
    Control* control = object && object->isInteractive() ? object->control() : nullptr;
    if (!control)
        control = m_context.window();
    if (!control)
        return;
    if (take)
        control->requestFocus();
    else
        control->dropFocus();
}

void LayoutHotspots::invalidateCurrentScreen() {
    // Looks the screen up without readyCurrentScreen, which would build the hotspots just to throw
    // them away.
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen))
        return;
    if (screen->hotspotsBuilt()) {
        screen->freeHotspots();
        m_pendingHotspot = -1;
    }
    // Also a screen only drawn into its bitmap (its hotspots collected when
    // it is first shown on the window) is drawn again.
    screen->drawing().cachedRendering.release();
    if (m_context.frame())
        m_context.frame()->forgetWorkPage(static_cast<int32_t>(m_context.layoutKey()),
                                          static_cast<int32_t>(screen->pageStart()));
}

void LayoutHotspots::cancelPendingTransition() {
    if (m_context.frame())
        m_context.frame()->forgetWorkPage();
}

bool LayoutHotspots::visitPageObjects(void (*callback)(ImageObject* object)) {
    ScreenLayout* screen = nullptr;
    if (!callback ||
        !m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen))
        return false;
    // The objects are taken first: a callback may run scripts that change
    // the page, so the walk never reads a list it did not see.
    std::vector<RefPtr<ImageObject>> objects;
    for (DisplayListMark mark(&screen->list()); !mark.atEnd(); mark.next()) {
        const EmbeddedItem* item =
            mark.currentKind() == kDisplayEmbeddedItem ? mark.entryOf<EmbeddedItem>() : nullptr;
        if (item && item->object)
            objects.push_back(item->object);
    }
    DispatchScope scope;
    const PageRecord* shown = screen->pageRecord();
    size_t next = 0;
    while (next < objects.size()) {
        callback(objects[next++].take()); // the callback drops the reference
        // Looked up again after each callback. The pointer comparison comes first, so the old
        // screen is read only if it is still the current one. Stopping early still returns true,
        // and the vector drops the references not handed out.
        ScreenLayout* now = nullptr;
        if (!m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &now) ||
            now != screen || screen->pageRecord() != shown)
            break;
    }
    return true;
}

void signalImageObject(ImageObject* handed) {
    RefPtr<ImageObject> object;
    object.adopt(handed); // the visit's reference, dropped here
    if (!object)
        return;
    const int32_t args[2] = {0, 0};
    object->fireEvent(4, args);
}

bool LayoutHotspots::insideTable(const ElementTable& elements) {
    uint32_t index = 0;
    if (!elements.lastElement(&index))
        return false;
    // Goes from the last element back to the first; running out of elements means that no table is
    // open.
    for (;;) {
        if (elements.tagIdAt(index) == kHtmlTable)
            return true;
        uint32_t previous = 0;
        if (!elements.previousElement(index, &previous))
            return false;
        index = previous;
    }
}
