#pragma once
// Tables in a layout run: a table at a mark laid out row by row into the
// box (its rows measured, then placed into the columns the table sized) and
// cut at the last row that fits.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>

class LayoutContext;
struct LayoutRunState;
struct LineBox;
class TableLayout;
class CutRowList;
struct TableRowResult;

class LayoutTables {
public:
    explicit LayoutTables(LayoutContext& context) : m_context(context) {}
    LayoutTables(const LayoutTables&) = delete;
    LayoutTables& operator=(const LayoutTables&) = delete;

    // Tables
    // Lays out the table at the mark (a TableStart) row by row into the
    // box, cutting it at the last row that fits; a table that cannot be laid
    // out is skipped. fits and produced are as buildLine's.
    bool tableStep(DisplayListMark& mark, LayoutRunState& page, LineBox& box, bool& fits,
                   bool& firstInBox, int32_t mode, bool& produced);
    // One row from the mark: measured (its cells added to the table) or
    // placed into the columns the table has sized.
    TableRowResult layoutTableRows(LayoutRunState& page, TableLayout& table, DisplayListMark& mark,
                                   const LineBox& box, bool measuring);
    void finishTable(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool firstInBox,
                     TableLayout& table, uint32_t rows, bool complete, CutRowList& cuts);
    bool saveCutRow(CutRowList& cuts, LayoutRunState& page, const DisplayListMark& mark,
                    int32_t rowIndex);
    void measureCellContent(const DisplayListMark& from, TableCell& cell,
                            const DisplayListMark& to);
    // Removes the items of a table from the mark through its end (a flow
    // end or the end of the text also stop it).
    void skipTableContent(LayoutRunState& page, DisplayListMark& mark, bool insideTable);
    void positionTableCells(const DisplayListMark& from, const DisplayListMark& to);
    // The tables being laid out, one inside another.
    int32_t depth() const { return m_depth; }

private:
    LayoutContext& m_context; // the context that owns this part
    int32_t m_depth = 0;
};
