#pragma once
// The grid of one table: its rows and cells as they stand in a page's
// display list, placed on columns and rows, with the column widths sized
// from the cells' minimum and maximum widths and the table's own width, the
// row heights from the cells' heights, and how many rows fit a page.
//
// The layout refers to the records by their index in the list of their
// kind (kind 4, 5 and 6 records of the list it is given), so an edit of
// the list never leaves it holding a stale address: a record that is gone
// reads as missing.
//
//     TableLayout table(&list, tableStartIndex);
//     table.addRow(rowIndex); table.addCell(cellIndex); ...
//     if (table.finish(true)) {
//         table.inheritStyles();
//         int32_t width = availableWidth;
//         table.layoutWidth(width, fontSize);
//         int32_t height = availableHeight, fit = 0;
//         table.layoutHeight(height, cutRows, cutRowCount, fontSize, fit);
//     }
//
// Widths and heights are summed in 64 bits, and the spans a book gives are
// clamped, so no table can wrap an array size or a width.

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/markup/ElementTable.h"

#include <cstdint>

// The spans a cell may take, and the most grid cells a table may have.
constexpr int32_t kMaxColumnSpan = 1000;
constexpr int32_t kMaxRowSpan = 65534;
constexpr int64_t kMaxTableGridCells = int64_t(1) << 22;
// Traced when a table reaches the cap: columns, rows, the row that ends it.
constexpr int32_t kTraceTableGridCap = 249;

class TableLayout {
public:
    TableLayout(DisplayList* list, uint32_t tableStart);
    TableLayout(const TableLayout&) = delete;
    TableLayout& operator=(const TableLayout&) = delete;

    // Closes the previous row and appends a row (its kind-5 record index);
    // -1 appends a gap. False when memory runs out.
    bool addRow(int32_t rowRecord);
    // Appends a cell (its kind-6 record index) to the last row. False when
    // memory runs out.
    bool addCell(uint32_t cellRecord);
    // Gives the last row's record the cells added since its first cell;
    // that record, or null (a gap holds its cells without one).
    TableRow* closeRow();
    // Takes the last row and the cells added for it away again.
    void dropLastRow();
    // Places the cells on the grid and pads the rows to its row count.
    // False when spans overlap, the grid has no column or no row, or a row
    // at the end holds no cell. A row that would take the grid past
    // kMaxTableGridCells ends the table there: it and the rows after it
    // are taken away again, and reachedCap() tells so.
    bool finish(bool complete);
    // Rows inherit the table's box style, cells their row's; cell paddings
    // not set take the table's cell padding.
    void inheritStyles();
    // Sizes the columns for the available width (in) and places the cells
    // across; the table width (out). False when memory runs out.
    bool layoutWidth(int32_t& width, int32_t fontSize);
    // Sizes the rows for the available height (in), finds the rows that fit
    // against the ascending cut rows and places the cells down; the table
    // height (out). False when memory runs out.
    bool layoutHeight(int32_t& height, const int32_t* cutRows, uint32_t cutRowCount,
                      int32_t fontSize, int32_t& rowsThatFit);

    uint32_t columnCount() const { return m_columns; }
    uint32_t rowCount() const { return m_gridRows; }
    // Rows in the list (gaps included), and those that hold cells.
    uint32_t listedRows() const { return m_rows.count(); }
    uint32_t rowsWithCells() const { return m_rowsWithCells; }
    uint32_t cellCount() const { return m_cells.count(); }
    // Whether finish ended the table early at the grid cap.
    bool reachedCap() const { return m_capped; }
    bool complete() const { return m_complete; }

    TableStart* start() const;
    // Row i of the list (null for a gap or a record that is gone).
    TableRow* row(uint32_t i) const;
    TableCell* cell(uint32_t i) const;

private:
    // The end of row i's cells in the cell list.
    uint32_t rowEnd(uint32_t i) const;

    DisplayList* m_list;
    uint32_t m_tableStart;
    TypedSegmentedArray<int32_t> m_rows{4};      // kind-5 indexes, -1 a gap
    TypedSegmentedArray<uint32_t> m_cells{4};    // kind-6 indexes, document order
    TypedSegmentedArray<uint32_t> m_rowStart{4}; // per listed row, its first cell
    uint32_t m_columns = 0;
    uint32_t m_gridRows = 0;
    uint32_t m_rowsWithCells = 0;
    bool m_capped = false;
    bool m_complete = false;
};

// A row at which the layout of a table can resume: the style and format in
// force there, the mark at the row's first item, the tokenizer state and
// the open elements at that point, and how many items from the mark on had
// been read with that state (the rest are read again when the table goes
// on from here).
struct CutRow {
    TextStyle style;
    ParagraphFormat format;
    DisplayListMark mark;
    uint32_t readAhead = 0;
    ByteStream state;
    ElementTable elements;
    int32_t rowIndex = 0; // 0 the table start, n after n complete rows
};

// The cut rows of one table, in row order.
class CutRowList {
public:
    CutRowList() = default;
    ~CutRowList() { truncate(0); }
    CutRowList(const CutRowList&) = delete;
    CutRowList& operator=(const CutRowList&) = delete;

    // A new entry at the end, or null when memory runs out.
    CutRow* append();
    uint32_t count() const { return m_rows.count(); }
    CutRow& at(uint32_t i) const { return *m_rows.at(i); }
    CutRow& last() const { return *m_rows.at(m_rows.count() - 1); }
    void truncate(uint32_t n);

private:
    TypedSegmentedArray<CutRow*> m_rows{2}; // 4 a block
};

// What one row of a table walk found.
struct TableRowResult {
    bool row = false;       // a row was walked
    bool ended = false;     // the table's end, or the flow's, was reached
    bool exhausted = false; // the source gave no more
    int64_t height = 0;     // the tallest content of the row's shortest-spanning cells
    int32_t rowSpan = 0;    // the largest row span in the row
};
