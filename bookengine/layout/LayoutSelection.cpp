// Selecting text on the screen shown (by keys, unit by unit, or at a point),
// the selection's region and text, and the scrollable boxes of the page.

#include "bookengine/layout/LayoutSelection.h"
#include "bookengine/layout/ImageObject.h"

#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/RegionVisitor.h"
#include "bookengine/layout/Window.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/reader/BookSource.h"

#include <algorithm>

namespace {

// Transparent items neither start nor end a unit, so content items with only transparent ones
// between them form a single unit: two text runs with a style change between them are selected
// together.
enum class UnitStatus { Transparent, Content, Separator };

UnitStatus statusAt(const DisplayListMark& mark) {
    switch (mark.currentKind()) {
    case kDisplayParagraphFormat:
    case kDisplayLineRecord:
    case kDisplayTextStyle:
        return UnitStatus::Transparent;
    case kDisplayTextRun:
    case kDisplayEmbeddedItem:
        return UnitStatus::Content;
    // A hyphen counts as content so that a word broken over two lines stays one unit: run, hyphen,
    // line record, run. An item that cannot be read as a BreakItem counts as a separator.
    case kDisplayBreakItem: {
        const BreakItem* item = mark.entryOf<BreakItem>();
        return item && item->type == BreakItem::kHyphen ? UnitStatus::Content
                                                        : UnitStatus::Separator;
    }
    default:
        return UnitStatus::Separator;
    }
}

// Transparent items match neither value of wantContent, which is why stepMark walks through them
// in both kinds of search.
bool matches(const DisplayListMark& mark, bool wantContent) {
    const UnitStatus status = statusAt(mark);
    return status != UnitStatus::Transparent && (status == UnitStatus::Content) == wantContent;
}

// The position just past a unit, for a mark left there by stepMark.
uint32_t positionAfter(const DisplayListMark& mark) {
    // A mark at the end has no current item to ask for a position, so the list's end position
    // stands in.
    return mark.atEnd() ? mark.list()->endPosition() : mark.currentPosition();
}

constexpr int32_t kSelectionCap = 50; // units, for books whose text kind is not 2
constexpr uint32_t kSampleUnits = 20;

// Limits an offset to 0..largest: with largest 100, 130 gives 100 and -5 gives 0. A negative
// largest gives 0 as well, and the result fits 32 bits whatever value was.
int32_t clampOffset(int64_t value, int32_t largest) {
    if (value < 0 || largest < 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(value, largest));
}

} // namespace

// ---- units and marks --------------------------------------------------------

bool LayoutSelection::stepMark(DisplayListMark& mark, bool forward, bool wantContent) {
    // Forward, the current item is tested first, so a mark already on a match does not move.
    // Callers that want the following unit must first step to a separator.
    if (forward) {
        for (; !mark.atEnd(); mark.next()) {
            if (matches(mark, wantContent))
                return true;
        }
        return !wantContent;
    }
    // Backward, the mark moves before the test, so the item it stood on is never the answer.
    while (mark.previous()) {
        if (matches(mark, wantContent))
            return true;
    }
    return !wantContent;
}

// Each round goes to the next content and then to the separator behind it. With n = 2 over "ab cd
// ef" the mark ends on the separator after "cd"; a shorter list stops it at the end.
void LayoutSelection::stepWords(DisplayListMark& mark, uint32_t n) {
    for (uint32_t i = 0; i < n && !mark.atEnd(); ++i) {
        stepMark(mark, true, true);
        stepMark(mark, true, false);
    }
}

// The cursor ends on the first item of the unit found. When nothing follows, the search wraps to
// the list's start; when the list has no content at all, the cursor is reset and unitStart and
// unitEnd keep their old values.
bool LayoutSelection::selectNextUnit(ScreenLayout& screen, bool skipCurrent) {
    DisplayListMark& cursor = screen.selection().cursor;
    if (skipCurrent)
        stepMark(cursor, true, false);
    if (!stepMark(cursor, true, true)) {
        cursor.reset(&screen.list());
        if (!stepMark(cursor, true, true)) {
            cursor.reset(&screen.list());
            return false;
        }
    }
    screen.selection().unitStart = cursor.currentPosition();
    // The end is looked for with a copy, because the cursor must stay on the unit's first item:
    // later steps and the anchors start from there.
    DisplayListMark end = cursor;
    stepMark(end, true, false);
    screen.selection().unitEnd = positionAfter(end);
    return true;
}

// The search runs on copies, so the cursor and the current unit stay as they were when the screen
// has no content. With nothing before the cursor, it wraps round and takes the last unit of the
// list.
bool LayoutSelection::selectPreviousUnit(ScreenLayout& screen) {
    DisplayListMark& cursor = screen.selection().cursor;
    DisplayListMark last = cursor;
    if (!stepMark(last, false, true)) {
        last.set(&screen.list());
        if (!stepMark(last, false, true))
            return false;
    }
    // Back from the unit's last item to the separator before it, then on to
    // its first item.
    DisplayListMark first = last;
    // A search for a separator answers true even when it runs out of items, so the index test is
    // what catches a unit at the head of the list. Example: separator at index 4, run 5, style 6,
    // run 7. From 7 the mark goes back to 4, and the forward step below takes it to 5.
    if (!stepMark(first, false, false) || first.index() == 0)
        first.reset(&screen.list());
    stepMark(first, true, true);
    cursor = first;
    screen.selection().unitStart = cursor.currentPosition();
    DisplayListMark end = cursor;
    stepMark(end, true, false);
    screen.selection().unitEnd = positionAfter(end);
    return true;
}

bool LayoutSelection::moveSelectionUnit(uint32_t key) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen)
        return false;
    DisplayListMark& cursor = screen->selection().cursor;
    // Equal start and end mean no unit is current yet. The cursor is then placed so that forward
    // keys enter the list from its start and backward keys from its end.
    if (screen->selection().unitStart == screen->selection().unitEnd) {
        if (key == KeyCode::kDown || key == KeyCode::kRight)
            cursor.reset(&screen->list());
        else if (key == KeyCode::kUp || key == KeyCode::kLeft)
            cursor.set(&screen->list());
    }
    switch (key) {
    case KeyCode::kUp:
        // The line searched is the one that holds the previous unit. From the first unit of a line
        // that is the line before; from the third unit it is the same line, whose first unit is
        // then selected. The walk stops on the line record, and selectNextUnit passes over it to
        // the content.
        selectPreviousUnit(*screen);
        while (cursor.currentKind() != kDisplayLineRecord && cursor.previous()) {
        }
        selectNextUnit(*screen, false);
        break;
    case KeyCode::kDown:
        // Stepping off the current item first keeps a line record under the cursor from ending the
        // search at once. If no further line record follows, the cursor reaches the end and
        // selectNextUnit wraps to the first unit.
        if (!cursor.atEnd())
            cursor.next();
        while (!cursor.atEnd() && cursor.currentKind() != kDisplayLineRecord)
            cursor.next();
        selectNextUnit(*screen, false);
        break;
    case KeyCode::kLeft:
        selectPreviousUnit(*screen);
        break;
    case KeyCode::kRight:
        // At index 0, as after the reset above, there is no unit to leave, so the search begins
        // with the first unit instead of skipping it.
        selectNextUnit(*screen, cursor.index() != 0);
        break;
    default:
        break;
    }
    return true;
}

// Copies the unit last selected by key into one anchor. Without redraw only the anchor changes,
// and the stored region keeps its old shape until updateSelectionRegion runs.
bool LayoutSelection::anchorUnit(bool toAnchorA, bool redraw) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen || screen->selection().unitStart == screen->selection().unitEnd)
        return false;
    SelectionAnchor& anchor = toAnchorA ? screen->selection().anchorA : screen->selection().anchorB;
    anchor.start = screen->selection().unitStart;
    anchor.end = screen->selection().unitEnd;
    anchor.mark = screen->selection().cursor;
    if (redraw)
        updateSelectionRegion(*screen, true);
    return true;
}

// One pass over the list. A line record decides whether the point is in that line (candidate);
// while it is, answer follows the line's content items until one reaches past the point. The
// anchor then takes the whole unit around that item. While the other anchor is empty, no region
// can be made and nothing is drawn.
bool LayoutSelection::selectAt(const Point& point, bool toAnchorA) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen)
        return false;
    const PageRecord* record = screen->pageRecord();
    Point boxOffset;
    bool inBox = false;
    Rect boxClip;
    bool candidate = false;
    bool remembered = false;
    bool found = false;
    DisplayListMark answer(&screen->list());
    DisplayListMark mark(&screen->list());
    for (; !mark.atEnd() && !found; mark.next()) {
        switch (mark.currentKind()) {
        case kDisplayTableStart: {
            const TableStart* table = mark.entryOf<TableStart>();
            if (!table || !table->isScrollable())
                break;
            // From here to the box end, line rectangles are shifted by the box's scroll and cut to
            // its visible part, so that the point is compared with what is shown.
            inBox = true;
            boxClip =
                Rect(table->visibleX, table->visibleY, table->visibleWidth, table->visibleHeight);
            // The list position of the table start serves as the box's id in the page record.
            boxOffset = record ? boxScrollOffset(record->boxes, mark.currentPosition()) : Point{};
            break;
        }
        case kDisplayBreakItem: {
            const BreakItem* item = mark.entryOf<BreakItem>();
            if (item && item->type == BreakItem::kBoxEnd) {
                inBox = false;
                boxOffset = Point{};
            }
            break;
        }
        case kDisplayLineRecord: {
            // A new line record closes the line before it. If the point was in that line, its last
            // content item is the answer; a line without content is dropped and the search goes
            // on.
            if (candidate) {
                found = remembered; // the point lies past the line's last run
                candidate = false;
                if (found)
                    break;
            }
            const LineRecord* line = mark.entryOf<LineRecord>();
            if (!line)
                break;
            // The side offsets widen the line, so a point beside the text still hits it. With x
            // 100, leftOffset 20, availableWidth 300 and rightOffset 10, the rectangle runs from
            // 80 to 410.
            Rect rect(line->x - line->leftOffset - boxOffset.x, line->y - boxOffset.y,
                      line->availableWidth + line->leftOffset + line->rightOffset, line->height);
            // A line scrolled wholly out of the box cannot be hit; candidate is already false
            // here.
            if (inBox && !Rect::intersect(rect, boxClip, rect))
                break;
            candidate = rect.containsPoint(point);
            break;
        }
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>(); run && candidate) {
                answer = mark;
                remembered = true;
                // Only the right edge is compared, so a point in a gap goes to the run after it.
                // With runs at 10 to 50 and 60 to 90, a point at 55 fails the first test and takes
                // the second run. The sum is made in 64 bits so it cannot overflow.
                found = int64_t{run->x} + run->width > point.x;
            }
            break;
        case kDisplayEmbeddedItem:
            if (const EmbeddedItem* item = mark.entryOf<EmbeddedItem>(); item && candidate) {
                // An object in the line's flow is treated like a text run; any other must contain
                // the point itself.
                if (item->flags & EmbeddedItem::kInLineFlow) {
                    answer = mark;
                    remembered = true;
                    found = int64_t{item->x} + item->width > point.x;
                } else if (Rect(item->x, item->y, item->width, item->height).containsPoint(point)) {
                    answer = mark;
                    remembered = true;
                    found = true;
                }
            }
            break;
        default:
            break;
        }
        if (found)
            break;
    }
    // The last line of the list has no line record after it to accept its remembered item, so that
    // case is accepted here.
    if (!found && !(candidate && remembered))
        return false;
    // From the item to the start of its unit, then past its end.
    DisplayListMark first = answer;
    // As in selectPreviousUnit, the index test covers a unit with no separator before it.
    if (!stepMark(first, false, false) || first.index() == 0)
        first.reset(&screen->list());
    stepMark(first, true, true);
    DisplayListMark end = first;
    stepMark(end, true, false);
    SelectionAnchor& anchor = toAnchorA ? screen->selection().anchorA : screen->selection().anchorB;
    anchor.mark = first;
    anchor.start = first.currentPosition();
    anchor.end = positionAfter(end);
    updateSelectionRegion(*screen, true);
    return true;
}

// The anchors are written only after a unit was touched, so a range outside the screen leaves the
// old selection as it was. With units 10-14, 15-20 and 21-25, the range [12, 16) touches the first
// two: anchor A gets 10-14, anchor B 15-20, and the unit at 21 ends the loop.
bool LayoutSelection::selectRange(uint32_t start, uint32_t end) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen || start >= end)
        return false;
    SelectionAnchor first;
    SelectionAnchor last;
    bool touched = false;
    DisplayListMark unit(&screen->list());
    while (stepMark(unit, true, true)) {
        DisplayListMark after = unit;
        stepMark(after, true, false);
        const uint32_t unitStart = unit.currentPosition();
        const uint32_t unitEnd = positionAfter(after);
        if (unitStart >= end)
            break;
        // A unit of no length is passed over, because an anchor with equal start and end would
        // make selectionEmpty report no selection.
        if (unitEnd > start && unitEnd > unitStart) {
            if (!touched)
                first = SelectionAnchor{unitStart, unitEnd, unit};
            last = SelectionAnchor{unitStart, unitEnd, unit};
            touched = true;
        }
        // Going on from the separator behind the unit is what moves the loop forward; from the
        // unit itself stepMark would find it again.
        unit = after;
    }
    if (!touched)
        return false;
    screen->selection().anchorA = first;
    screen->selection().anchorB = last;
    updateSelectionRegion(*screen, true);
    return true;
}

// ---- the selection -----------------------------------------------------------

bool LayoutSelection::selectionEmpty(ScreenLayout& screen) const {
    // Both anchors must hold a unit; one alone does not make a selection.
    return screen.selection().anchorA.start == screen.selection().anchorA.end ||
           screen.selection().anchorB.start == screen.selection().anchorB.end;
}

// The anchors may have been set in either order, so they are sorted by start. An anchor's mark
// stands on the first item of its unit, hence the step that takes end past the later unit. With
// both anchors on one unit, the range is that unit. On false the marks keep the caller's values.
bool LayoutSelection::orderedAnchors(ScreenLayout& screen, DisplayListMark& start,
                                     DisplayListMark& end) {
    if (selectionEmpty(screen))
        return false;
    const bool bFirst = screen.selection().anchorB.start < screen.selection().anchorA.start;
    start = bFirst ? screen.selection().anchorB.mark : screen.selection().anchorA.mark;
    end = bFirst ? screen.selection().anchorA.mark : screen.selection().anchorB.mark;
    stepMark(end, true, false);
    return true;
}

// The range must yield exactly one region. In any other case out is emptied, so a caller never
// keeps a stale shape.
bool LayoutSelection::computeSelectionRegion(ScreenLayout& screen, RectRegion& out) {
    DisplayListMark start(&screen.list());
    DisplayListMark end(&screen.list());
    TypedSegmentedArray<RectRegion> regions{2};
    if (orderedAnchors(screen, start, end)) {
        RangeVisitor visitor(end);
        if (m_context.collectRegions(screen, regions, visitor, start, end, false) &&
            regions.count() == 1) {
            regions.at(0).moveInto(out);
            return true;
        }
    }
    out.reset();
    return false;
}

// The new region is computed before anything is drawn, so a failure leaves both the screen and the
// stored region as they were. The old region must stay stored until the drawing is done, since the
// change is worked out from it.
bool LayoutSelection::updateSelectionRegion(ScreenLayout& screen, bool redraw) {
    RectRegion region;
    if (!computeSelectionRegion(screen, region))
        return false;
    if (redraw) {
        m_context.beginPaint(0);
        Window* target = m_context.drawTarget() ? m_context.drawTarget() : m_context.window();
        RectRegion changed;
        // Areas in both regions are already inverted and must stay so. When a selection grows from
        // three units to five, only the area of the two new ones is drawn.
        if (RectRegion::symmetricDifference(screen.selection().region, region, changed)) {
            changed.draw(target, true);
        } else {
            // Without a difference, the old region is inverted back and the new one drawn whole;
            // the order leaves the shared part inverted.
            screen.selection().region.draw(target, false);
            region.draw(target, true);
        }
        m_context.endPaint();
    }
    region.moveInto(screen.selection().region);
    return true;
}

LayoutSelection::SelectionRange LayoutSelection::selectionRange() {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen)
        return {};
    DisplayListMark start(&screen->list());
    DisplayListMark end(&screen->list());
    if (!orderedAnchors(*screen, start, end))
        return {};
    // The end is the position of the item that follows the last unit, or the list's end position,
    // so the range is half-open.
    return {start.currentPosition(), positionAfter(end)};
}

bool LayoutSelection::selectionText(WideString& text, uint16_t& language) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    text.setEmpty();
    if (!screen)
        return false;
    DisplayListMark start(&screen->list());
    DisplayListMark end(&screen->list());
    if (!orderedAnchors(*screen, start, end))
        return true;
    BookSource* book = m_context.bookSource();
    // The cap counts from the first selected unit and can only shorten the range: 60 units become
    // 50, while 12 stay 12. It also applies when there is no book.
    if (!book || book->textKind() != 2) {
        DisplayListMark limit = start;
        stepWords(limit, kSelectionCap);
        if (limit.index() < end.index())
            end = limit;
    }
    // The page's language is the fallback; extractText replaces it only when it finds a style that
    // names one. Without a selection the method has already returned and language is untouched.
    language = screen->pageRecord() ? screen->pageRecord()->style.language : 0;
    return extractText(start, end, text, language);
}

// Works in two passes: forward to join the text, then back from the first content item to find its
// language. If an append fails the method returns false, and text may hold only a part.
bool LayoutSelection::extractText(const DisplayListMark& start, const DisplayListMark& end,
                                  WideString& text, uint16_t& language) {
    text.setEmpty();
    bool content = false;
    // True while content was added since the last blank. It turns several breaks in a row into one
    // space and keeps a space from leading the text: "ab", space, line end, "cd" gives "ab cd".
    bool sinceBlank = false;
    DisplayListMark first = start;
    for (DisplayListMark mark = start; !mark.atEnd() && mark.index() < end.index(); mark.next()) {
        bool appended = false;
        switch (mark.currentKind()) {
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>()) {
                if (!text.append(run->text))
                    return false;
                appended = true;
            }
            break;
        case kDisplayEmbeddedItem:
            if (const EmbeddedItem* item = mark.entryOf<EmbeddedItem>(); item && item->object) {
                WideString piece;
                // An object without text still counts as content, so a break after it adds a blank
                // and it can be the start of the language search.
                if (item->object->textContent(piece) && !text.append(piece))
                    return false;
                appended = true;
            }
            break;
        case kDisplayBreakItem:
            if (const BreakItem* item = mark.entryOf<BreakItem>()) {
                // Hyphens and spaces with parameter0 of 0 add no blank and leave sinceBlank set,
                // so "exam", hyphen, "ple" gives "example", and a real break later still gets its
                // space.
                const bool zeroSpace = item->type == BreakItem::kSpace && item->parameter0 == 0;
                if (item->type != BreakItem::kHyphen && !zeroSpace && sinceBlank) {
                    if (!text.appendChar(' '))
                        return false;
                    sinceBlank = false;
                }
            }
            break;
        default:
            break;
        }
        if (appended) {
            sinceBlank = true;
            if (!content)
                first = mark;
            content = true;
        }
    }
    if (!content)
        return true;
    // The style in force may stand before the selection, so this walk can go back past start to
    // the head of the list. Styles with language 0 are passed over; if none names a language, the
    // caller's value stays.
    for (DisplayListMark mark = first;;) {
        if (mark.currentKind() == kDisplayTextStyle) {
            const TextStyle* style = mark.entryOf<TextStyle>();
            if (style && style->language != 0) {
                language = style->language;
                break;
            }
        }
        if (!mark.previous())
            break;
    }
    return true;
}

// Reads the region stored by the last update; it is not computed again from the anchors.
Rect LayoutSelection::selectionBounds() {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    return screen ? screen->selection().region.bounds() : Rect();
}

Point LayoutSelection::selectionEndPoint() {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    return screen ? screen->selection().region.endPoint() : Point{};
}

bool LayoutSelection::clearSelection() {
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen))
        return false;
    screen->selection().anchorA.clear();
    screen->selection().anchorB.clear();
    // The region must be drawn before it is reset, as it alone tells which area to turn back.
    if (screen->selection().region.rectCount() != 0) {
        m_context.beginPaint(0);
        screen->selection().region.draw(
            m_context.drawTarget() ? m_context.drawTarget() : m_context.window(), false);
        m_context.endPaint();
        screen->selection().region.reset();
    }
    // Only the cursor goes back; unitStart and unitEnd keep their values. The index test for
    // kRight in moveSelectionUnit makes the next step begin with the first unit.
    screen->selection().cursor.reset(&screen->list());
    return false;
}

bool LayoutSelection::flashSelection() {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen || screen->selection().region.rectCount() == 0)
        return false;
    // Four inversions: the region ends as it began.
    for (int i = 0; i < 4; ++i) {
        // Each inversion has its own paint and is presented at once; within a single paint the
        // four would cancel out and nothing would be seen.
        m_context.beginPaint(0);
        screen->selection().region.draw(
            m_context.drawTarget() ? m_context.drawTarget() : m_context.window(), (i & 1) == 0);
        m_context.endPaint();
        if (m_context.frame())
            m_context.frame()->present();
    }
    return true;
}

bool LayoutSelection::offerToSelectedObjects(WideString& text) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen)
        return false;
    DisplayListMark start(&screen->list());
    DisplayListMark end(&screen->list());
    if (!orderedAnchors(*screen, start, end))
        return false;
    // Pictures for which targetUrl answers false are passed over, so the search goes on to later
    // ones in the selection.
    for (DisplayListMark mark = start; !mark.atEnd() && mark.index() < end.index(); mark.next()) {
        if (mark.currentKind() != kDisplayEmbeddedItem)
            continue;
        const EmbeddedItem* item = mark.entryOf<EmbeddedItem>();
        if (item && item->object && item->object->kind() == ImageObject::kPicture &&
            item->object->targetUrl(&text))
            return true;
    }
    return false;
}

bool LayoutSelection::screenTextSample(WideString& text) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen)
        return false;
    DisplayListMark start(&screen->list());
    DisplayListMark end = start;
    stepWords(end, kSampleUnits);
    uint16_t language = screen->pageRecord() ? screen->pageRecord()->style.language : 0;
    if (!extractText(start, end, text, language))
        return false;
    if (text.length() >= 10)
        return true;
    // Chinese, Japanese and Korean say more in fewer characters.
    const uint16_t primary = language & 0x3FF;
    // The low ten bits leave out the regional part of the language id: 0x0404 and 0x0804 both give
    // 4. The mark still stands after the first 20 units, so these 3 or 7 are added to them, and
    // extractText empties the text and builds it again from the start.
    stepWords(end, primary == 4 || primary == 17 || primary == 18 ? 7 : 3);
    return extractText(start, end, text, language);
}

// Does nothing unless the hotspots were built. Unlike clearSelection, it drops the region without
// drawing it back.
void LayoutSelection::clearCurrentScreen() {
    ScreenLayout* screen = nullptr;
    if (!m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen) ||
        !screen->hotspotsBuilt())
        return;
    screen->freeHotspots();
    screen->selection().region.reset();
}

// ---- scrollable boxes --------------------------------------------------------

uint8_t LayoutSelection::boxAtPoint(const Point& point, uint32_t& id) {
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen)
        return 0;
    for (DisplayListMark mark(&screen->list()); !mark.atEnd(); mark.next()) {
        if (mark.currentKind() != kDisplayTableStart)
            continue;
        const TableStart* table = mark.entryOf<TableStart>();
        if (!table || !table->isScrollable() ||
            !Rect(table->visibleX, table->visibleY, table->visibleWidth, table->visibleHeight)
                 .containsPoint(point))
            continue;
        // The id is written only when a box is hit. A result of 0 can mean no box, a box without
        // an entry or one not selected, so a caller that must tell them apart has to set id
        // beforehand.
        id = mark.currentPosition();
        const PageRecord* record = screen->pageRecord();
        for (uint32_t i = 0; record && i < record->boxes.count(); ++i) {
            if (record->boxes.at(i).boxId == id)
                return record->boxes.at(i).selected;
        }
        return 0;
    }
    return 0;
}

// Offsets are counted from the base, not from the last call, so one drag can pass its total
// movement each time: from base 100, deltas 10 and then 25 give 110 and 125. commitBoxScroll makes
// the result the next base.
bool LayoutSelection::scrollBoxes(const Point& delta, Rect& out, int32_t which) {
    out = Rect();
    ScreenLayout* screen = m_context.hotspots().readyCurrentScreen();
    if (!screen || !screen->pageRecord())
        return false;
    TypedSegmentedArray<ScrollBoxEntry>& boxes = screen->pageRecord()->boxes;
    // With -2, one selected box is enough to turn the request into -1; otherwise it stays -2 and
    // the test below chooses every box.
    if (which == -2) {
        for (uint32_t i = 0; i < boxes.count() && which == -2; ++i)
            if (boxes.at(i).selected)
                which = -1;
    }
    bool changed = false;
    for (uint32_t i = 0; i < boxes.count(); ++i) {
        ScrollBoxEntry& box = boxes.at(i);
        const bool chosen = which == -2 || (which == -1 && box.selected) ||
                            (which >= 0 && box.boxId == static_cast<uint32_t>(which));
        if (!chosen)
            continue;
        // Base and delta can pass 32 bits; the sum is clamped in 64.
        const int32_t x = clampOffset(int64_t{box.baseX} + delta.x, box.largestX);
        const int32_t y = clampOffset(int64_t{box.baseY} + delta.y, box.largestY);
        if (x != box.currentX || y != box.currentY) {
            box.currentX = x;
            box.currentY = y;
            changed = true;
        }
    }
    // The cached rendering shows the old offsets, so it is dropped as soon as one box has moved.
    if (changed)
        screen->drawing().cachedRendering.release();
    return changed;
}

// Ends a scroll: the current offsets become the base for the next deltas. Without this, the next
// scrollBoxes call would start from the old place.
void LayoutSelection::commitBoxScroll() {
    PageRecord* record = m_context.currentPageRecord();
    for (uint32_t i = 0; record && i < record->boxes.count(); ++i) {
        ScrollBoxEntry& box = record->boxes.at(i);
        box.baseX = box.currentX;
        box.baseY = box.currentY;
    }
}

// Tells how far the box can really move from where it is now, after the limits. With currentX 80,
// largestX 100 and a delta of 50 not from the base, 130 is cut to 100 and the answer is 20.
Point LayoutSelection::boxScrollDelta(const ScrollBoxEntry& box, const Point& delta,
                                      bool fromBase) const {
    const int64_t x = int64_t{fromBase ? box.baseX : box.currentX} + delta.x;
    const int64_t y = int64_t{fromBase ? box.baseY : box.currentY} + delta.y;
    return Point{clampOffset(x, box.largestX) - box.currentX,
                 clampOffset(y, box.largestY) - box.currentY};
}

Point LayoutSelection::boxScrollOffset(const TypedSegmentedArray<ScrollBoxEntry>& boxes,
                                       uint32_t id) {
    for (uint32_t i = 0; i < boxes.count(); ++i) {
        const ScrollBoxEntry& box = boxes.at(i);
        // The limits are applied again on reading, so an entry whose largest offset is below its
        // current one still gives a value in range.
        if (box.boxId == id)
            return Point{clampOffset(box.currentX, box.largestX),
                         clampOffset(box.currentY, box.largestY)};
    }
    return Point{};
}

Point LayoutSelection::boxContentOffset(const TypedSegmentedArray<ScrollBoxEntry>& boxes,
                                        const Rect& rect, const Rect& boxRect, uint32_t id) {
    const Point scroll = boxScrollOffset(boxes, id);
    // Example: a rectangle at x 150 in a box at x 100 scrolled by 30 has the offset 20.
    return Point{rect.x - boxRect.x - scroll.x, rect.y - boxRect.y - scroll.y};
}

void LayoutSelection::drawBoxFrame(const ScreenLayout& screen, const ScrollBoxEntry& box) {
    // The mark takes a list that is not const, hence the cast; the list is only read here.
    for (DisplayListMark mark(const_cast<DisplayList*>(&screen.list())); !mark.atEnd();
         mark.next()) {
        if (mark.currentKind() != kDisplayTableStart || mark.currentPosition() != box.boxId)
            continue;
        const TableStart* table = mark.entryOf<TableStart>();
        if (!table)
            return;
        uint32_t page =
            screen.pageRecord() ? screen.pageRecord()->attributes.pageColour : kColourUnset;
        // The page's own colour comes first, then the background from the settings, then white.
        if (isNoColour(page))
            page = isNoColour(m_context.settings().backgroundColour)
                       ? 0xFFFFFFu
                       : m_context.settings().backgroundColour;
        m_context.beginPaint(0);
        if (Window* target = m_context.drawTarget() ? m_context.drawTarget() : m_context.window()) {
            target->setFillColor(page);
            // An unselected box gets its frame in the page colour, which paints over the frame
            // drawn while it was selected.
            target->setLineColor(box.selected ? 255u : page);
            target->drawRect(
                Rect(table->visibleX, table->visibleY, table->visibleWidth, table->visibleHeight),
                false);
        }
        m_context.endPaint();
        return;
    }
}

bool LayoutSelection::toggleBoxSelection(int32_t which) {
    ScreenLayout* screen = nullptr;
    PageRecord* record = m_context.currentPageRecord();
    if (!record ||
        !m_context.screenForPosition(PageStep::kSame, m_context.shownPosition(), &screen))
        return false;
    TypedSegmentedArray<ScrollBoxEntry>& boxes = record->boxes;
    // A page without boxes has no first flag to turn over.
    if (boxes.count() == 0)
        return false;
    // The first box decides for all: flags 1, 0, 0 all become 0 and only the first changes, while
    // 0, 1, 0 become 1 and the first and third change.
    const uint8_t all = boxes.at(0).selected ? 0 : 1;
    bool changed = false;
    for (uint32_t i = 0; i < boxes.count(); ++i) {
        ScrollBoxEntry& box = boxes.at(i);
        uint8_t flag = box.selected;
        if (which == -1)
            flag = all;
        else if (box.boxId == static_cast<uint32_t>(which))
            flag = box.selected ? 0 : 1;
        if (flag == box.selected)
            continue;
        // The flag must be stored before the frame is drawn, because drawBoxFrame takes the line
        // colour from it.
        box.selected = flag;
        changed = true;
        drawBoxFrame(*screen, box);
    }
    return changed;
}
