/*
 * Works out the geometry of a table whose start, row and cell records live in a display list. Rows
 * and cells are listed first; finish then gives the cells their grid column and row, which both
 * layout passes read. The passes share one scheme: a border per grid boundary, sizes from the
 * cells that end in each column or row, then positions relative to the table. Sums run in 64 bits
 * and are clamped to 32 when stored in a box. The size argument brings the available space in and
 * takes the table's size out.
 */
#include "bookengine/layout/TableLayout.h"

#include "bookengine/base/DebugTrace.h"
#include "bookengine/markup/ElementStyle.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int kTop = 0;
constexpr int kLeft = 1;
constexpr int kBottom = 2;
constexpr int kRight = 3;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t clampSpan(int32_t span, int32_t most) {
    return span < 1 ? 1 : std::min(span, most);
}

// The low end is -kInt32Max rather than the smallest int32_t, so a clamped value can still be
// negated.
int32_t toInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, -kInt32Max, kInt32Max));
}

// The width sits above the low four bits: a borderSpec of 0x23 gives 2.
int64_t borderWidth(const BoxEdge& edge) {
    return edge.borderSpec >> 4;
}

bool isDeclared(uint32_t length) {
    return !(length & kLengthUnset);
}

bool isPercent(uint32_t length) {
    return (length & kLengthUnits) == kUnitPercent;
}

int64_t sum(const CountedArray<int64_t>& values, uint32_t first, uint32_t end) {
    int64_t total = 0;
    for (uint32_t i = first; i < end; ++i)
        total += values[i];
    return total;
}

// Cell indexes ordered by a key (the column or row a cell ends in), in
// document order within one key: a counting sort.
bool orderByKey(const CountedArray<uint32_t>& keys, uint32_t keyCount, CountedArray<uint32_t>& out,
                CountedArray<uint32_t>& firstOfKey) {
    // Every key must be below keyCount, since keys[i] + 1 indexes an array of keyCount + 1
    // entries.
    const uint32_t n = keys.count();
    if ((n && !out.resize(n)) || !firstOfKey.resize(keyCount + 1))
        return false;
    // Counts go one slot up, so the running sum turns them into the start of each key. Keys {1, 0,
    // 1} with keyCount 2 give counts {0, 1, 2}, then starts {0, 1, 3}, and out becomes {1, 0, 2}.
    for (uint32_t i = 0; i < n; ++i)
        ++firstOfKey[keys[i] + 1];
    for (uint32_t k = 0; k < keyCount; ++k)
        firstOfKey[k + 1] += firstOfKey[k];
    CountedArray<uint32_t> next;
    if (!next.resize(keyCount + 1))
        return false;
    for (uint32_t k = 0; k <= keyCount; ++k)
        next[k] = firstOfKey[k];
    for (uint32_t i = 0; i < n; ++i)
        out[next[keys[i]]++] = i;
    return true;
}

} // namespace

TableLayout::TableLayout(DisplayList* list, uint32_t tableStart)
    : m_list(list), m_tableStart(tableStart) {}

TableStart* TableLayout::start() const {
    return m_list ? static_cast<TableStart*>(m_list->recordAt(kDisplayTableStart, m_tableStart))
                  : nullptr;
}

TableRow* TableLayout::row(uint32_t i) const {
    if (!m_list || i >= m_rows.count() || m_rows.at(i) < 0)
        return nullptr;
    return static_cast<TableRow*>(
        m_list->recordAt(kDisplayTableRow, static_cast<uint32_t>(m_rows.at(i))));
}

TableCell* TableLayout::cell(uint32_t i) const {
    if (!m_list || i >= m_cells.count())
        return nullptr;
    return static_cast<TableCell*>(m_list->recordAt(kDisplayTableCell, m_cells.at(i)));
}

// Closes the row before, then opens one at the current end of the cells. Room in m_rowStart is
// reserved before m_rows grows, so running out of memory cannot leave a row without its start.
bool TableLayout::addRow(int32_t rowRecord) {
    closeRow();
    if (!m_rowStart.reserve(m_rowStart.count() + 1) ||
        m_rows.append(rowRecord < 0 ? -1 : rowRecord) < 0)
        return false;
    m_rowStart.append(m_cells.count());
    if (TableRow* r = row(m_rows.count() - 1)) {
        r->firstCell = static_cast<int32_t>(m_cells.count());
        r->cellCount = 0;
    }
    return true;
}

bool TableLayout::addCell(uint32_t cellRecord) {
    return m_cells.append(cellRecord) >= 0;
}

uint32_t TableLayout::rowEnd(uint32_t i) const {
    return i + 1 < m_rowStart.count() ? m_rowStart.at(i + 1) : m_cells.count();
}

// Writes the last row's cell range into its record. Rows that finish added have no entry in
// m_rowStart, so there is nothing to close for them.
TableRow* TableLayout::closeRow() {
    const uint32_t n = m_rows.count();
    if (n == 0 || n > m_rowStart.count())
        return nullptr;
    TableRow* r = row(n - 1);
    if (r) {
        r->firstCell = static_cast<int32_t>(m_rowStart.at(n - 1));
        r->cellCount = static_cast<int32_t>(m_cells.count() - m_rowStart.at(n - 1));
    }
    return r;
}

void TableLayout::dropLastRow() {
    const uint32_t n = m_rows.count();
    if (n == 0)
        return;
    // The row's cells are the tail of the cell list. Left behind, they would fall to the row
    // before, which ends where the list ends.
    if (n <= m_rowStart.count()) {
        const uint32_t first = m_rowStart.at(n - 1);
        m_cells.removeRange(first, m_cells.count() - first);
        m_rowStart.removeRange(n - 1, m_rowStart.count() - (n - 1));
    }
    m_rows.removeLast();
}

// Places cells row by row, each at the next column that no earlier row span still holds. When row
// 0 starts with a cell of row span 2, takenUntil[0] becomes 2 and the first cell of row 1 goes to
// column 1. False when spans overlap, memory runs out, no cell is left, or the last row has no
// cell and no span reaches it.
bool TableLayout::finish(bool complete) {
    closeRow();
    m_complete = complete;
    m_columns = 0;
    m_gridRows = 0;
    m_capped = false;

    // Per column, the row up to which a row span takes it.
    TypedSegmentedArray<uint32_t> takenUntil(6);
    const uint32_t listed = m_rows.count();
    uint32_t kept = listed;
    uint32_t keptCells = m_cells.count();
    for (uint32_t r = 0; r < listed; ++r) {
        const uint32_t first = m_rowStart.at(r);
        const uint32_t end = rowEnd(r);
        // Where the row's cells go, from the spans of the rows before.
        int64_t columns = m_columns;
        int64_t rows = m_gridRows;
        uint64_t position = 0;
        for (uint32_t i = first; i < end; ++i) {
            TableCell* c = cell(i);
            if (!c)
                continue;
            c->columnSpan = clampSpan(c->columnSpan, kMaxColumnSpan);
            c->rowSpan = clampSpan(c->rowSpan, kMaxRowSpan);
            while (position < takenUntil.count() &&
                   takenUntil.at(static_cast<uint32_t>(position)) > r)
                ++position;
            const uint64_t stop = position + static_cast<uint64_t>(c->columnSpan);
            // The first column is free, but the rest of the span may not be: in row 1, a cell two
            // columns wide at column 0 fails when a cell of row 0 holds column 1 with a row span
            // of 2.
            for (uint64_t k = position; k < stop && k < takenUntil.count(); ++k)
                if (takenUntil.at(static_cast<uint32_t>(k)) > r)
                    return false; // spans overlap
            c->column = static_cast<int32_t>(std::min<uint64_t>(position, kInt32Max));
            c->row = static_cast<int32_t>(r);
            columns = std::max<int64_t>(columns, static_cast<int64_t>(stop));
            rows = std::max<int64_t>(rows, int64_t(r) + c->rowSpan);
            position = stop;
        }
        // Tested before takenUntil grows and before the members take the new counts, so an
        // oversized row costs no memory and m_columns and m_gridRows still describe just the rows
        // that are kept.
        if (columns * rows > kMaxTableGridCells) {
            if (DebugTrace* sink = DebugTrace::current())
                sink->report(kTraceTableGridCap,
                             static_cast<uint32_t>(std::min<int64_t>(columns, 0xFFFFFFFE)),
                             static_cast<uint32_t>(std::min<int64_t>(rows, 0xFFFFFFFE)), r, nullptr,
                             nullptr);
            kept = r;
            keptCells = first;
            m_capped = true;
            break;
        }
        if (!takenUntil.reserve(static_cast<uint32_t>(columns)))
            return false;
        while (takenUntil.count() < columns)
            takenUntil.append(0);
        // Marks the columns as held up to each cell's last row. A row span of 1 stores r + 1,
        // which the next row finds free.
        for (uint32_t i = first; i < end; ++i) {
            TableCell* c = cell(i);
            if (!c)
                continue;
            const uint32_t from = static_cast<uint32_t>(c->column);
            for (uint32_t k = from; k < from + static_cast<uint32_t>(c->columnSpan); ++k)
                takenUntil.at(k) = r + static_cast<uint32_t>(c->rowSpan);
        }
        m_columns = static_cast<uint32_t>(columns);
        m_gridRows = static_cast<uint32_t>(rows);
    }
    if (m_capped) {
        m_rows.removeRange(kept, listed - kept);
        m_rowStart.removeRange(kept, listed - kept);
        m_cells.removeRange(keptCells, m_cells.count() - keptCells);
    }
    m_rowsWithCells = m_rows.count();
    if (m_columns == 0 || m_gridRows == 0 || m_gridRows < m_rows.count())
        return false;
    // Row spans may reach below the last listed row: a single row with a cell of row span 3 makes
    // a grid of 3, so two rows without a record are added.
    if (!m_rows.reserve(m_gridRows))
        return false;
    while (m_rows.count() < m_gridRows)
        m_rows.append(-1);
    return true;
}

// Goes from the top down: a row takes from the table before its cells take from the row, so table
// values can reach the cells through it.
void TableLayout::inheritStyles() {
    TableStart* table = start();
    if (!table)
        return;
    for (uint32_t r = 0; r < m_rowStart.count(); ++r) {
        TableRow* rowRecord = row(r);
        if (rowRecord)
            inheritBoxStyle(rowRecord->box, table->box);
        const BoxRecord& parent = rowRecord ? rowRecord->box : table->box;
        for (uint32_t i = m_rowStart.at(r); i < rowEnd(r); ++i) {
            TableCell* c = cell(i);
            if (!c)
                continue;
            inheritBoxStyle(c->box, parent);
            for (BoxEdge& edge : c->box.edges)
                if (edge.padding & kLengthUnset)
                    edge.padding = table->cellPadding;
        }
    }
}

// Needs the grid from finish. width is written only near the end, so a failure leaves the caller's
// value. The result may exceed the space given when the column minimums need more.
bool TableLayout::layoutWidth(int32_t& width, int32_t fontSize) {
    const uint32_t n = m_columns;
    const uint32_t cells = m_cells.count();
    if (n == 0)
        return false;
    const int32_t available = width;
    CountedArray<int64_t> border, minimum, maximum, widths, starts, ends;
    CountedArray<uint8_t> fixed;
    CountedArray<uint32_t> endColumn, order, firstOfColumn;
    if (!border.resize(n + 1) || !minimum.resize(n) || !maximum.resize(n) || !widths.resize(n) ||
        !starts.resize(n) || !ends.resize(n) || !fixed.resize(n) ||
        (cells && !endColumn.resize(cells)))
        return false;

    // 1. Borders at the column boundaries.
    for (uint32_t i = 0; i < cells; ++i) {
        const TableCell* c = cell(i);
        uint32_t last = 0;
        if (c && c->column >= 0 && uint64_t(c->column) + c->columnSpan <= n) {
            const uint32_t left = static_cast<uint32_t>(c->column);
            const uint32_t right = left + static_cast<uint32_t>(c->columnSpan);
            // Neighbours share a boundary, which takes the wider of their borders: a right border
            // of 2 beside a left border of 3 gives 3.
            border[left] = std::max(border[left], borderWidth(c->box.edges[kLeft]));
            border[right] = std::max(border[right], borderWidth(c->box.edges[kRight]));
            last = right - 1;
        }
        // A cell off the grid is filed under column 0, where the test of its end column below
        // drops it.
        endColumn[i] = last;
    }
    const int64_t borders = sum(border, 0, n + 1);
    const int32_t percentBase = toInt32(available - borders);

    // 2. Minimum and maximum per column, from the cells that end in it.
    if (!orderByKey(endColumn, n, order, firstOfColumn))
        return false;
    // Columns go left to right and a cell counts in the column it ends in, so the columns before
    // it already have figures to take off a spanning cell's own.
    for (uint32_t column = 0; column < n; ++column) {
        for (uint32_t k = firstOfColumn[column]; k < firstOfColumn[column + 1]; ++k) {
            const TableCell* c = cell(order[k]);
            if (!c || c->column < 0 || uint64_t(c->column) + c->columnSpan != column + 1)
                continue;
            const uint32_t declared = c->box.declaredWidth;
            const bool isFixed = isDeclared(declared);
            int64_t u = isFixed ? std::max(resolveLength(declared, fontSize, percentBase), 0)
                                : int64_t(declared & kLengthMagnitude);
            const int64_t padding =
                int64_t(resolveIndent(c->box.edges[kLeft].padding, fontSize, percentBase)) +
                resolveIndent(c->box.edges[kRight].padding, fontSize, percentBase);
            // A percentage already includes the padding, while other widths get it added: with 10
            // of padding, a percentage that resolves to 200 stays 200, and a fixed length of 200
            // becomes 210.
            u = isFixed && isPercent(declared) ? std::max(u, padding) : u + padding;
            int64_t cellMinimum = isFixed ? u : padding + std::max(c->minimumWidth, 0);
            int64_t cellMaximum = isFixed ? u : std::max(u, cellMinimum);
            const uint32_t span = static_cast<uint32_t>(c->columnSpan);
            if (span > 1) {
                const uint32_t first = column + 1 - span;
                uint32_t contentDriven = 0;
                for (uint32_t e = first; e < column; ++e) {
                    cellMaximum -= maximum[e];
                    cellMinimum -= minimum[e];
                    contentDriven += fixed[e] ? 0 : 1;
                }
                if (cellMinimum > 0)
                    cellMinimum -= minimum[column];
                // What the span still lacks goes to its earlier columns, and only to those without
                // a fixed width if there are some. A cell of minimum 100 over two content columns
                // with minimums 30 and 20 lacks 50, so the first grows to 80.
                if (cellMinimum > 0) {
                    const int64_t share = cellMinimum / (contentDriven ? contentDriven : span);
                    for (uint32_t e = first; e < column; ++e) {
                        if (contentDriven && fixed[e])
                            continue;
                        minimum[e] += share;
                        cellMinimum -= share;
                        if (maximum[e] < minimum[e]) {
                            maximum[e] = minimum[e];
                            fixed[e] = 1;
                        }
                    }
                }
                // What the earlier columns already give leaves no negative width.
                cellMaximum = std::max<int64_t>(cellMaximum, 0);
            }
            minimum[column] = std::max(minimum[column], cellMinimum);
            // The first declared width replaces what content asked for, even with a smaller value;
            // after it only a larger declared one changes the maximum. Content of 120, then
            // declared 80 and 60, gives 80.
            if (isFixed) {
                if (!fixed[column] || cellMaximum > maximum[column])
                    maximum[column] = cellMaximum;
                fixed[column] = 1;
            } else if (!fixed[column]) {
                maximum[column] = std::max(maximum[column], cellMaximum);
            }
        }
    }

    // 3. The table width.
    const TableStart* table = start();
    const bool declaredWidth = table && isDeclared(table->box.declaredWidth);
    const int64_t wanted =
        declaredWidth ? resolveLength(table->box.declaredWidth, fontSize, available) : available;
    const int64_t sumMinimum = sum(minimum, 0, n);
    const int64_t sumMaximum = sum(maximum, 0, n);
    int64_t tableWidth = 0;
    // With maximums of 300 and borders of 10, an undeclared table takes 310 of 500 available. With
    // 200 available and minimums of 250 it becomes 260 wide.
    if (wanted < sumMaximum + borders)
        tableWidth = std::max(wanted, sumMinimum + borders);
    else
        tableWidth = declaredWidth ? wanted : sumMaximum + borders;

    // 4. The widths of the columns.
    const int64_t w = tableWidth - borders;
    if (w == sumMinimum) {
        for (uint32_t i = 0; i < n; ++i)
            widths[i] = minimum[i];
    } else if (w == sumMaximum) {
        for (uint32_t i = 0; i < n; ++i)
            widths[i] = maximum[i];
    } else {
        int64_t fixedSum = 0, contentMaximum = 0, contentMinimum = 0;
        for (uint32_t i = 0; i < n; ++i) {
            widths[i] = fixed[i] ? maximum[i] : 0;
            (fixed[i] ? fixedSum : contentMaximum) += maximum[i];
            contentMinimum += fixed[i] ? 0 : minimum[i];
        }
        if (w >= fixedSum && contentMaximum > 0) {
            CountedArray<uint8_t> capped;
            if (!capped.resize(n))
                return false;
            int64_t rest = w - fixedSum, shared = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (fixed[i])
                    continue;
                // A column whose share would reach its maximum is held there, and the others
                // divide what is left. For w 130, minimums {30, 20} and maximums {40, 160}, the
                // first would get 30 + 80 * 40 / 200 = 46 and is held at 40; the second gets 20 +
                // 70 = 90.
                capped[i] =
                    minimum[i] + (w - contentMinimum - fixedSum) * maximum[i] / contentMaximum >=
                    maximum[i];
                rest -= capped[i] ? maximum[i] : minimum[i];
                shared += capped[i] ? 0 : maximum[i];
            }
            for (uint32_t i = 0; i < n; ++i) {
                if (fixed[i])
                    continue;
                widths[i] = capped[i] ? maximum[i]
                                      : minimum[i] + (shared > 0 ? rest * maximum[i] / shared : 0);
            }
        }
    }
    // Rounding, or a declared width above the maximums, leaves pixels over. All of them are handed
    // out, so that columns and borders add up to tableWidth when step 5 places them.
    int64_t leftover = w - sum(widths, 0, n);
    uint32_t contentColumns = 0, lastContent = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!fixed[i]) {
            ++contentColumns;
            lastContent = i;
        }
    if (contentColumns == 0) {
        // With only fixed columns, each takes an equal part and the last also the remainder: 7
        // over 3 columns gives 2, 2 and 3.
        if (leftover > int64_t(n)) {
            const int64_t each = leftover / n;
            for (uint32_t i = 0; i < n; ++i)
                widths[i] += each;
            leftover -= each * n;
        }
        widths[n - 1] += leftover;
    } else if (leftover != 0) {
        const int64_t each = leftover / contentColumns;
        for (uint32_t i = 0; i < n; ++i)
            if (!fixed[i])
                widths[i] += each;
        widths[lastContent] += leftover - each * contentColumns;
    }

    // 5. Columns and cells placed across.
    int64_t x = border[0];
    for (uint32_t i = 0; i < n; ++i) {
        starts[i] = x;
        x += widths[i];
        ends[i] = x;
        x += border[i + 1];
    }
    for (uint32_t i = 0; i < cells; ++i) {
        TableCell* c = cell(i);
        if (!c || c->column < 0 || uint64_t(c->column) + c->columnSpan > n)
            continue;
        const uint32_t first = static_cast<uint32_t>(c->column);
        c->box.x = toInt32(starts[first]);
        // A spanning cell includes the borders between its columns but not the outer ones. Borders
        // of 1 and widths of 10 and 20 put a cell over both at x 1 with width 31.
        c->box.width =
            toInt32(ends[first + static_cast<uint32_t>(c->columnSpan) - 1] - starts[first]);
    }
    width = toInt32(tableWidth);
    if (TableStart* t = start()) {
        t->box.x = 0;
        t->box.width = width;
    }
    return true;
}

// Each cell's contentHeight must be set before the call. cutRows must ascend, because the walk
// over it only moves forward.
bool TableLayout::layoutHeight(int32_t& height, const int32_t* cutRows, uint32_t cutRowCount,
                               int32_t fontSize, int32_t& rowsThatFit) {
    const uint32_t n = m_gridRows;
    const uint32_t cells = m_cells.count();
    if (n == 0)
        return false;
    const int32_t available = height;
    CountedArray<int64_t> border, heights, rowStart, rowEnd;
    CountedArray<uint8_t> contentDriven;
    CountedArray<uint32_t> endRow, order, firstOfRow;
    if (!border.resize(n + 1) || !heights.resize(n) || !rowStart.resize(n) || !rowEnd.resize(n) ||
        !contentDriven.resize(n) || (cells && !endRow.resize(cells)))
        return false;

    // 1. Borders at the row boundaries.
    for (uint32_t i = 0; i < cells; ++i) {
        const TableCell* c = cell(i);
        uint32_t last = 0;
        if (c && c->row >= 0 && uint64_t(c->row) + c->rowSpan <= n) {
            const uint32_t top = static_cast<uint32_t>(c->row);
            const uint32_t bottom = top + static_cast<uint32_t>(c->rowSpan);
            border[top] = std::max(border[top], borderWidth(c->box.edges[kTop]));
            border[bottom] = std::max(border[bottom], borderWidth(c->box.edges[kBottom]));
            last = bottom - 1;
        }
        endRow[i] = last;
    }
    const int64_t borders = sum(border, 0, n + 1);
    const int32_t percentBase = toInt32(available - borders);

    // 2. Row heights, from the cells that end in each row.
    if (!orderByKey(endRow, n, order, firstOfRow))
        return false;
    for (uint32_t r = 0; r < n; ++r) {
        bool any = false;
        int64_t tallest = 0;
        bool fromContent = true;
        for (uint32_t k = firstOfRow[r]; k < firstOfRow[r + 1]; ++k) {
            const TableCell* c = cell(order[k]);
            if (!c || c->row < 0 || uint64_t(c->row) + c->rowSpan != r + 1)
                continue;
            uint32_t declared = c->box.declaredHeight;
            // Only a cell within one row takes the row's declared height, which says nothing about
            // the other rows of a span.
            if (!isDeclared(declared) && c->rowSpan == 1)
                if (const TableRow* rowRecord = row(r))
                    declared = rowRecord->box.declaredHeight;
            const bool isFixed = isDeclared(declared);
            int64_t h = isFixed ? std::max(resolveLength(declared, fontSize, percentBase), 0) : 0;
            const int64_t padding =
                int64_t(resolveIndent(c->box.edges[kTop].padding, fontSize, percentBase)) +
                resolveIndent(c->box.edges[kBottom].padding, fontSize, percentBase);
            h = isFixed && isPercent(declared) ? std::max(h, padding) : h + padding;
            bool cellContent = false;
            const int64_t content = int64_t(std::max(c->contentHeight, 0)) + padding;
            if (content >= h) {
                h = content;
                cellContent = true;
            }
            // The rows above are final by now, so a spanning cell asks this row only for what they
            // leave: 50 over a row of 30 asks for 20.
            for (uint32_t e = static_cast<uint32_t>(c->row); e < r; ++e)
                h -= heights[e];
            if (!any || h > tallest) {
                tallest = h;
                fromContent = cellContent;
            } else if (h == tallest) {
                fromContent = fromContent || cellContent;
            }
            any = true;
        }
        heights[r] = std::max<int64_t>(tallest, 0);
        contentDriven[r] = fromContent ? 1 : 0;
    }

    // 3. The rows that fit against the cut rows.
    uint32_t fit = n;
    // A cut row is one the table may be broken before. Rows are added up until they pass the
    // space, then fit falls back to the last cut row reached. With cut rows {0, 2, 4}, rows of 30,
    // no borders and 100 available, row 3 makes 120 and fit is 2.
    if (cutRowCount > 0) {
        int64_t total = border[0];
        int64_t lastReached = -1;
        uint32_t cut = 0, walked = 0;
        bool exceeded = false;
        for (uint32_t r = 0; r < n; ++r) {
            while (cut < cutRowCount && cutRows[cut] < int64_t(r))
                ++cut;
            if (cut == cutRowCount) { // past the last cut row: the rest goes with it
                walked = n;
                break;
            }
            if (cutRows[cut] == int64_t(r))
                lastReached = r;
            total += heights[r] + border[r + 1];
            walked = r + 1;
            if (lastReached >= 0 && total > available) {
                exceeded = true;
                break;
            }
        }
        fit = exceeded ? static_cast<uint32_t>(lastReached) : walked;
        // Rows past m_rowsWithCells exist only through row spans. In a table that is not complete
        // they do not count as fitting, and fit goes back to the last cut row.
        if (fit > m_rowsWithCells && !m_complete)
            fit = static_cast<uint32_t>(std::max(cutRows[cutRowCount - 1], 0));
    }

    // 4. A declared height beyond the rows is shared by the content rows.
    const TableStart* table = start();
    // Only a table that fits whole grows to its declared height, and rows sized by a declared
    // height keep theirs.
    if (fit == n && table && isDeclared(table->box.declaredHeight)) {
        const int64_t declared = resolveLength(table->box.declaredHeight, fontSize, available);
        const int64_t needed = borders + sum(heights, 0, n);
        uint32_t contentRows = 0;
        for (uint32_t r = 0; r < n; ++r)
            contentRows += contentDriven[r];
        if (declared > needed && contentRows > 0) {
            const int64_t each = (declared - needed) / contentRows;
            for (uint32_t r = 0; r < n; ++r)
                if (contentDriven[r])
                    heights[r] += each;
        }
    }

    // 5. Rows and cells placed down.
    int64_t y = border[0];
    int64_t tableHeight = border[0];
    for (uint32_t r = 0; r < n; ++r) {
        rowStart[r] = y;
        y += heights[r];
        rowEnd[r] = y;
        y += border[r + 1];
        // Rows past fit are placed too, but the table's height stops at the border below the last
        // row that fits.
        if (r < fit)
            tableHeight = y;
    }
    for (uint32_t i = 0; i < cells; ++i) {
        TableCell* c = cell(i);
        if (!c || c->row < 0 || uint64_t(c->row) + c->rowSpan > n)
            continue;
        const uint32_t first = static_cast<uint32_t>(c->row);
        c->box.y = toInt32(rowStart[first]);
        c->box.height =
            toInt32(rowEnd[first + static_cast<uint32_t>(c->rowSpan) - 1] - rowStart[first]);
    }
    height = toInt32(tableHeight);
    rowsThatFit = static_cast<int32_t>(fit);
    if (TableStart* t = start()) {
        t->box.y = 0;
        t->box.height = height;
    }
    return true;
}

// The list owns the row and the caller borrows it until truncate deletes it. If the list cannot
// grow, the row is freed here, as nothing else holds it.
CutRow* CutRowList::append() {
    CutRow* row = new (std::nothrow) CutRow();
    if (!row)
        return nullptr;
    if (m_rows.append(row) < 0) {
        delete row;
        return nullptr;
    }
    return row;
}

// The array holds plain pointers, so each row is deleted before its entry goes. Nothing happens
// when n is at or above the count.
void CutRowList::truncate(uint32_t n) {
    while (m_rows.count() > n) {
        delete m_rows.at(m_rows.count() - 1);
        m_rows.removeLast();
    }
}
