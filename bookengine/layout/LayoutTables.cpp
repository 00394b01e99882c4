// The table step of a layout run: a table is measured row by row (each
// cell's content laid out by the line builder), sized by its TableLayout,
// laid out again into its columns, and cut between pages at a row where
// layout can resume: the cut-row list keeps, for such rows, the tokenizer
// state and open elements to go on from.

#include "bookengine/layout/LayoutTables.h"

#include "bookengine/layout/LayoutContext.h"

#include "bookengine/layout/LineBuilder.h"
#include "bookengine/layout/TableLayout.h"
#include "bookengine/layout/Window.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <algorithm>

namespace {

// Cell content is laid out into a box this high: a cell is as tall as its
// content, and the rows decide where the table is cut.
constexpr int32_t kCellContentHeight = 0x0FFFFFFF;
// Tables inside tables deeper than this are skipped.
constexpr int32_t kMaxTableNesting = 6; // each level lays its content out twice
// A table skipped is taken out of the list this many items at a time.
constexpr uint32_t kSkipChunk = 1024;

constexpr int kTop = 0;
constexpr int kLeft = 1;
constexpr int kBottom = 2;
constexpr int kRight = 3;

int32_t padding(const BoxRecord& box, int edge, int32_t fontSize, int32_t base) {
    return resolveIndent(box.edges[edge].padding, fontSize, base);
}

// Floor division by 2, also for a negative value.
int32_t halfDown(int32_t value) {
    return value >= 0 ? value / 2 : -((-int64_t(value) + 1) / 2);
}

class DepthGuard {
public:
    explicit DepthGuard(int32_t& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& m_depth;
};

bool atBreak(const DisplayListMark& mark, int32_t type) {
    if (mark.currentKind() != kDisplayBreakItem)
        return false;
    const BreakItem* b = mark.entryOf<BreakItem>();
    return b && b->type == type;
}

} // namespace

bool LayoutTables::saveCutRow(CutRowList& cuts, LayoutRunState& page, const DisplayListMark& mark,
                              int32_t rowIndex) {
    CutRow* row = cuts.append();
    if (!row)
        return false;
    row->style = page.record->style;
    row->format = page.record->format;
    row->mark = mark;
    row->readAhead = page.list->entryCount() - mark.index();
    row->rowIndex = rowIndex;
    if ((m_context.tokenizer() && !m_context.tokenizer()->saveState(row->state)) ||
        !row->elements.assign(page.record->elements)) {
        cuts.truncate(cuts.count() - 1);
        return false;
    }
    return true;
}

bool LayoutTables::tableStep(DisplayListMark& mark, LayoutRunState& page, LineBox& box, bool& fits,
                             bool& firstInBox, int32_t mode, bool& produced) {
    fits = true;
    produced = true;
    if (!page.list || !page.record || !m_context.drawTarget() ||
        mark.currentKind() != kDisplayTableStart)
        return false;
    DisplayList& list = *page.list;
    if (m_depth >= kMaxTableNesting) {
        skipTableContent(page, mark, false);
        return true;
    }
    DepthGuard depth(m_depth);

    CutRowList cuts;
    if (!saveCutRow(cuts, page, mark, 0)) {
        skipTableContent(page, mark, false);
        return true;
    }
    // The first thing in its box may be taller than the box: it is cut
    // afterwards.
    LineBox cellBox = box;
    const bool first = firstInBox;
    if (first)
        cellBox.height =
            static_cast<int32_t>(std::min<int64_t>(int64_t(box.height) * 2, INT32_MAX));
    TableLayout table(&list, mark.counter(kDisplayTableStart));

    // The measuring walk: one row at a time while the rows fit.
    DisplayListMark walk = mark;
    walk.next();
    uint32_t rows = 0;
    int64_t reach = 0; // the rows that row spans take so far
    int64_t rowsHeight = 0;
    bool complete = false;
    for (;;) {
        const TableRowResult row = layoutTableRows(page, table, walk, cellBox, true);
        complete = row.ended;
        bool overflow = false;
        if (row.row) {
            ++rows;
            reach = std::max<int64_t>(reach, int64_t(rows) - 1 + std::max(row.rowSpan, 1));
            rowsHeight += row.height;
            overflow = rowsHeight > cellBox.remainingHeight();
            // The first thing in a box keeps rows until it can be cut after one.
            if (overflow && !(first && cuts.count() == 1))
                break;
        }
        if (row.ended || row.exhausted)
            break;
        if (!row.row)
            continue;
        // A row that ends every row span may be where the table goes on.
        if (int64_t(rows) >= reach && !saveCutRow(cuts, page, walk, static_cast<int32_t>(rows)))
            break;
        if (overflow || mode == 1)
            break;
    }

    finishTable(page, box, mark, first, table, rows, complete, cuts);
    firstInBox = false;
    return true;
}

TableRowResult LayoutTables::layoutTableRows(LayoutRunState& page, TableLayout& table,
                                             DisplayListMark& mark, const LineBox& box,
                                             bool measuring) {
    TableRowResult result;
    DisplayList& list = *page.list;
    PageRecord& record = *page.record;
    bool closed = false; // a row end was passed: the next structure ends the row
    int32_t shortestSpan = 0;
    for (;;) {
        if (mark.atEnd() && !m_context.lines().readItemAt(page, mark)) {
            result.exhausted = true;
            return result;
        }
        if (!mark.entryOfKind(mark.currentKind())) {
            // A mark the list no longer matches: the table ends here.
            result.ended = true;
            return result;
        }
        switch (mark.currentKind()) {
        case kDisplayParagraphFormat:
            record.format = *mark.entryOf<ParagraphFormat>();
            record.format.flags &= ~0x01;
            mark.next();
            break;
        case kDisplayTextStyle:
            record.style = *mark.entryOf<TextStyle>();
            m_context.applyTextStyle(record.style);
            mark.next();
            break;
        case kDisplayBreakItem: {
            const int32_t type = mark.entryOf<BreakItem>()->type;
            if (type == BreakItem::kBoxEnd || type == BreakItem::kFlowEnd) {
                result.ended = true;
                return result;
            }
            if (type == BreakItem::kRowEnd) {
                closed = result.row;
                mark.next();
            } else if (type == BreakItem::kCellEnd) {
                mark.next();
            } else {
                list.removeAt(mark); // between cells
            }
            break;
        }
        case kDisplayTableRow:
            if (result.row)
                return result; // the next row
            result.row = true;
            if (measuring && !table.addRow(static_cast<int32_t>(mark.counter(kDisplayTableRow)))) {
                result.exhausted = true;
                return result;
            }
            mark.next();
            break;
        case kDisplayTableCell: {
            if (closed)
                return result; // a cell after a row end starts a row of its own
            if (!result.row) {
                result.row = true;
                if (measuring && !table.addRow(-1)) {
                    result.exhausted = true;
                    return result;
                }
            }
            const uint32_t cellIndex = mark.counter(kDisplayTableCell);
            if (measuring && !table.addCell(cellIndex)) {
                result.exhausted = true;
                return result;
            }
            TableCell* cell = mark.entryOf<TableCell>();
            const int32_t fontSize = m_context.fontSizeFor(record.style);
            int32_t width = box.width;
            if (!measuring)
                width = std::max(cell->box.width - padding(cell->box, kLeft, fontSize, box.width) -
                                     padding(cell->box, kRight, fontSize, box.width),
                                 0);
            const DisplayListMark cellMark = mark;
            mark.next();
            const DisplayListMark contentStart = mark;
            LineBox content(0, 0, width, kCellContentHeight);
            bool firstLine = true, passed = false;
            const bool laidOut =
                m_context.runs().buildLines(page, content, mark, firstLine, passed, 0);
            cell = static_cast<TableCell*>(list.recordAt(kDisplayTableCell, cellIndex));
            if (!cell || cellMark.currentKind() != kDisplayTableCell) {
                result.exhausted = true;
                return result;
            }
            measureCellContent(contentStart, *cell, mark);
            const int32_t span = std::clamp(cell->rowSpan, 1, kMaxRowSpan);
            const int64_t bottom = int64_t(cell->contentHeight) +
                                   padding(cell->box, kTop, fontSize, box.height) +
                                   padding(cell->box, kBottom, fontSize, box.height);
            if (shortestSpan == 0 || span < shortestSpan) {
                shortestSpan = span;
                result.height = bottom;
            } else if (span == shortestSpan) {
                result.height = std::max(result.height, bottom);
            }
            result.rowSpan = std::max(result.rowSpan, span);
            if (!laidOut && mark.atEnd()) {
                result.exhausted = true;
                return result;
            }
            break;
        }
        default:
            // Content outside any cell, and what an earlier layout left.
            list.removeAt(mark);
            break;
        }
    }
}

void LayoutTables::measureCellContent(const DisplayListMark& from, TableCell& cell,
                                      const DisplayListMark& to) {
    int64_t minimum = 0, right = 0, bottom = 0, run = 0, indent = 0;
    int32_t depth = 0;
    for (DisplayListMark m = from; m.index() < to.index() && !m.atEnd(); m.next()) {
        const int32_t kind = m.currentKind();
        if (kind == kDisplayTableStart) {
            if (depth++ == 0)
                if (const TableStart* t = m.entryOf<TableStart>()) {
                    minimum = std::max<int64_t>(minimum, t->visibleWidth);
                    right = std::max<int64_t>(right, int64_t(t->visibleX) + t->visibleWidth);
                    bottom = std::max<int64_t>(bottom, int64_t(t->visibleY) + t->visibleHeight);
                }
            run = 0;
            continue;
        }
        if (depth > 0) {
            if (atBreak(m, BreakItem::kBoxEnd))
                --depth;
            continue;
        }
        switch (kind) {
        case kDisplayLineRecord:
            if (const LineRecord* line = m.entryOf<LineRecord>()) {
                indent = line->leftOffset;
                right = std::max<int64_t>(
                    right, int64_t(line->leftOffset) +
                               std::max<int64_t>(int64_t(line->availableWidth) - line->slack, 0));
                bottom = std::max<int64_t>(bottom, int64_t(line->y) + line->height);
            }
            run = 0;
            break;
        case kDisplayTextRun:
            if (const TextRun* textRun = m.entryOf<TextRun>()) {
                run += textRun->width;
                minimum = std::max(minimum, indent + run);
            }
            break;
        case kDisplayTextStyle:
            break; // a style inside a word keeps the word together
        case kDisplayEmbeddedItem:
            if (const EmbeddedItem* item = m.entryOf<EmbeddedItem>())
                minimum = std::max<int64_t>(minimum, int64_t(item->width) +
                                                         2 * int64_t(item->horizontalSpace));
            run = 0;
            break;
        default:
            run = 0;
            break;
        }
    }
    cell.minimumWidth = static_cast<int32_t>(std::min<int64_t>(minimum, kMaxResolvedPixels));
    cell.contentHeight = static_cast<int32_t>(std::min<int64_t>(bottom, kMaxResolvedPixels));
    if (cell.box.declaredWidth & kLengthUnset)
        cell.box.declaredWidth =
            kLengthUnset |
            (static_cast<uint32_t>(std::clamp<int64_t>(right, 0, kMaxResolvedPixels)) &
             kLengthMagnitude);
}

void LayoutTables::finishTable(LayoutRunState& page, LineBox& box, DisplayListMark& mark,
                               bool firstInBox, TableLayout& table, uint32_t rows, bool complete,
                               CutRowList& cuts) {
    DisplayList& list = *page.list;
    PageRecord& record = *page.record;
    CutRow& start = cuts.at(0);
    const int32_t fontSize = m_context.fontSizeFor(start.style);
    if (rows == 0 || !table.finish(complete)) {
        if (TableStart* t = start.mark.entryOf<TableStart>())
            t->visibleX = t->visibleY = t->visibleWidth = t->visibleHeight = 0;
        mark = start.mark;
        skipTableContent(page, mark, false);
        return;
    }
    const bool capped = table.reachedCap();
    const uint32_t kept = table.rowsWithCells();
    if (capped)
        complete = true;
    table.inheritStyles();
    int32_t width = box.width;
    table.layoutWidth(width, fontSize);

    // The placing walk: the rows again, into their columns.
    record.style = start.style;
    record.format = start.format;
    m_context.applyTextStyle(record.style);
    DisplayListMark walk = start.mark;
    walk.next();
    // A cut row goes on from where its row starts in this walk: the cells
    // are laid out again at their final widths, and what that inserts and
    // removes moves every later row, the row after the last one included.
    uint32_t nextCut = 1;
    const auto placeCut = [&](uint32_t r) {
        while (nextCut < cuts.count() && cuts.at(nextCut).rowIndex < int32_t(r))
            ++nextCut;
        if (nextCut < cuts.count() && cuts.at(nextCut).rowIndex == int32_t(r))
            cuts.at(nextCut).mark = walk;
    };
    const uint32_t placed = capped ? kept : rows;
    LineBox cellBox = box;
    uint32_t reached = 0;
    for (; reached < placed; ++reached) {
        placeCut(reached);
        const TableRowResult row = layoutTableRows(page, table, walk, cellBox, false);
        if (row.ended || row.exhausted)
            break;
    }
    if (!capped) {
        if (reached == placed)
            placeCut(placed);
        // A row the walk did not reach has no place to go on from.
        uint32_t valid = cuts.count();
        while (valid > 1 && cuts.at(valid - 1).rowIndex > int32_t(reached))
            --valid;
        cuts.truncate(valid);
    }
    if (capped) {
        // The rows past the grid's cap go, up to the table's end.
        skipTableContent(page, walk, true);
        cuts.truncate(std::min<uint32_t>(cuts.count(), nextCut));
        DisplayListMark end = walk;
        BreakItem boxEnd;
        boxEnd.type = BreakItem::kBoxEnd;
        if (list.insertAt(end, end.currentPosition(), boxEnd, true))
            walk = end; // the table ends where it was cut
    }

    // The rows that fit what is left of the box.
    CountedArray<int32_t> cutIndexes;
    uint32_t listed = 0;
    if (cuts.count() > 1 && cutIndexes.resize(cuts.count()))
        for (uint32_t i = firstInBox ? 1 : 0; i < cuts.count(); ++i)
            cutIndexes[listed++] = cuts.at(i).rowIndex;
    int32_t height = box.remainingHeight();
    int32_t fit = 0;
    if (!table.layoutHeight(height, listed ? cutIndexes.items() : nullptr, listed, fontSize, fit)) {
        mark = start.mark;
        skipTableContent(page, mark, false);
        return;
    }
    const Point origin = box.nextLineOrigin(0);
    if (TableStart* t = start.mark.entryOf<TableStart>()) {
        int32_t x = origin.x;
        if (width < box.width && start.format.alignment == 2)
            x += box.width - width;
        else if (width < box.width && start.format.alignment == 3)
            x += (box.width - width) / 2;
        t->visibleX = x;
        t->visibleY = origin.y;
        t->visibleWidth = width;
        t->visibleHeight = height;
    }
    box.advance(height);

    // Cut at the last cut row that fits; the first thing in a box keeps at
    // least its first row, and all it laid out when it has no later cut.
    bool allFit = complete && uint32_t(fit) >= placed;
    uint32_t k = 0;
    for (uint32_t i = 0; i < cuts.count(); ++i)
        if (cuts.at(i).rowIndex <= fit)
            k = i;
    if (!allFit && firstInBox && cuts.at(k).rowIndex == 0) {
        if (cuts.count() > 1)
            k = 1;
        else
            allFit = true;
    }
    if (allFit) {
        // All of it fits: the table's end is stepped over.
        positionTableCells(start.mark, walk);
        if (atBreak(walk, BreakItem::kBoxEnd))
            walk.next();
        mark = walk;
        clearSavedState(record.savedState);
        if (m_context.tokenizer())
            m_context.tokenizer()->saveState(record.savedState);
        return;
    }

    CutRow& cut = cuts.at(k);
    positionTableCells(start.mark, cut.mark);
    DisplayListMark at = cut.mark;
    // What was read after the cut row's state is read again from there.
    DisplayListMark keepEnd = at;
    for (uint32_t i = 0; i < cut.readAhead && !keepEnd.atEnd(); ++i)
        keepEnd.next();
    DisplayListMark listEnd;
    listEnd.set(&list);
    list.removeRange(keepEnd, listEnd);
    record.style = cut.style;
    record.format = cut.format;
    m_context.applyTextStyle(record.style);
    if (cut.rowIndex > 0) {
        // This page's part of the table ends here, and the table starts
        // afresh on the next.
        const uint32_t position = at.currentPosition();
        BreakItem boxEnd;
        boxEnd.type = BreakItem::kBoxEnd;
        boxEnd.parameter0 = 1;
        if (list.insertAt(at, position, boxEnd, true)) {
            at.next();
            if (const TableStart* original = start.mark.entryOf<TableStart>()) {
                TableStart copy = *original;
                list.insertAt(at, position, copy, true);
            }
        }
    }
    cut.state.moveTo(record.savedState);
    record.elements.assign(cut.elements);
    if (m_context.tokenizer()) {
        record.savedState.rewind();
        m_context.tokenizer()->restoreState(record.savedState);
    }
    box.full = true;
    mark = at;
}

void LayoutTables::skipTableContent(LayoutRunState& page, DisplayListMark& mark, bool insideTable) {
    DisplayList& list = *page.list;
    PageRecord& record = *page.record;
    const DisplayListMark start = mark;
    DisplayListMark m = mark;
    int32_t depth = insideTable ? 1 : 0;
    uint32_t walked = 0;
    for (;;) {
        if (m.atEnd()) {
            list.removeRange(start, m);
            m = start;
            walked = 0;
            if (!m_context.lines().readItemAt(page, m))
                break;
            continue;
        }
        const int32_t kind = m.currentKind();
        if (!m.entryOfKind(kind))
            break; // a mark the list no longer matches
        if (kind == kDisplayTableStart) {
            ++depth;
        } else if (kind == kDisplayParagraphFormat) {
            record.format = *m.entryOf<ParagraphFormat>();
        } else if (kind == kDisplayTextStyle) {
            record.style = *m.entryOf<TextStyle>();
        } else if (kind == kDisplayBreakItem) {
            const int32_t type = m.entryOf<BreakItem>()->type;
            if (type == BreakItem::kFlowEnd)
                break;
            if (type == BreakItem::kBoxEnd && --depth <= 0) {
                m.next();
                break;
            }
        }
        m.next();
        if (++walked >= kSkipChunk) {
            list.removeRange(start, m);
            m = start;
            walked = 0;
        }
    }
    list.removeRange(start, m);
    mark = start;
    m_context.applyTextStyle(record.style);
}

void LayoutTables::positionTableCells(const DisplayListMark& from, const DisplayListMark& to) {
    const TableStart* table = from.entryOf<TableStart>();
    if (!table)
        return;
    const int32_t originX = table->visibleX;
    const int32_t originY = table->visibleY;
    const int32_t fontSize = m_context.settings().baseFontSize;
    int64_t dx = 0, dy = 0;
    int32_t depth = 0;
    DisplayListMark m = from;
    m.next();
    for (; m.index() < to.index() && !m.atEnd(); m.next()) {
        if (!m.entryOfKind(m.currentKind()))
            return; // a mark the list no longer matches
        switch (m.currentKind()) {
        case kDisplayTableStart:
            ++depth;
            if (TableStart* inner = m.entryOf<TableStart>()) {
                inner->visibleX = static_cast<int32_t>(inner->visibleX + dx);
                inner->visibleY = static_cast<int32_t>(inner->visibleY + dy);
            }
            break;
        case kDisplayBreakItem: {
            const int32_t type = m.entryOf<BreakItem>()->type;
            if (type == BreakItem::kFlowEnd || (type == BreakItem::kBoxEnd && depth == 0))
                return;
            if (type == BreakItem::kBoxEnd)
                --depth;
            break;
        }
        case kDisplayTableCell: {
            TableCell* cell = m.entryOf<TableCell>();
            if (!cell)
                break;
            if (depth > 0) { // a cell of a table inside this one moves with its cell
                cell->box.x = static_cast<int32_t>(cell->box.x + dx);
                cell->box.y = static_cast<int32_t>(cell->box.y + dy);
                break;
            }
            cell->box.x += originX;
            cell->box.y += originY;
            const int32_t base = cell->box.width;
            const int32_t top = padding(cell->box, kTop, fontSize, base);
            const int32_t bottom = padding(cell->box, kBottom, fontSize, base);
            int32_t shift = 0;
            if (cell->box.verticalAlign == 0)
                shift = top;
            else if (cell->box.verticalAlign == 2)
                shift = cell->box.height - bottom - cell->contentHeight;
            else
                shift = top + halfDown(cell->box.height - bottom - top - cell->contentHeight);
            dx = int64_t(cell->box.x) + padding(cell->box, kLeft, fontSize, base);
            dy = int64_t(cell->box.y) + shift;
            break;
        }
        case kDisplayLineRecord:
            if (LineRecord* line = m.entryOf<LineRecord>()) {
                line->x = static_cast<int32_t>(line->x + dx);
                line->y = static_cast<int32_t>(line->y + dy);
            }
            break;
        default:
            break;
        }
    }
}
