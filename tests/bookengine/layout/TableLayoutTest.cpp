#include "bookengine/layout/TableLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One cell of a hand-made table: its content's minimum and maximum width
// (or a declared width), its spans, its content height.
struct CellSpec {
    int32_t minimum = 0;
    int32_t content = 0;
    uint32_t declaredWidth = kLengthUnset;
    int32_t columnSpan = 1;
    int32_t rowSpan = 1;
    int32_t contentHeight = 0;
    uint32_t declaredHeight = kLengthUnset;
};

// A display list holding a TableStart, rows and cells, and a TableLayout
// over them.
struct Table {
    DisplayList list;
    TableLayout layout{&list, 0};
    uint32_t cells = 0;
    uint32_t rows = 0;

    explicit Table(uint32_t declaredWidth = kLengthUnset, uint32_t declaredHeight = kLengthUnset) {
        TableStart start;
        start.box.declaredWidth = declaredWidth;
        start.box.declaredHeight = declaredHeight;
        start.cellPadding = kLengthUnset; // no padding
        EXPECT_TRUE(list.append(0, start));
    }
    void row(const std::vector<CellSpec>& specs, uint32_t declaredHeight = kLengthUnset) {
        TableRow record;
        record.box.declaredHeight = declaredHeight;
        ASSERT_TRUE(list.append(0, record));
        ASSERT_TRUE(layout.addRow(static_cast<int32_t>(rows++)));
        for (const CellSpec& spec : specs) {
            TableCell cell;
            cell.minimumWidth = spec.minimum;
            cell.box.declaredWidth = spec.declaredWidth == kLengthUnset
                                         ? kLengthUnset | uint32_t(spec.content)
                                         : spec.declaredWidth;
            cell.box.declaredHeight = spec.declaredHeight;
            cell.columnSpan = spec.columnSpan;
            cell.rowSpan = spec.rowSpan;
            cell.contentHeight = spec.contentHeight;
            ASSERT_TRUE(list.append(0, cell));
            ASSERT_TRUE(layout.addCell(cells++));
        }
    }
    const TableCell& cell(uint32_t i) const { return *layout.cell(i); }
    int32_t width(int32_t available, int32_t fontSize = 16) {
        EXPECT_TRUE(layout.layoutWidth(available, fontSize));
        return available;
    }
    std::vector<int32_t> cellWidths() const {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < cells; ++i)
            out.push_back(cell(i).box.width);
        return out;
    }
};

CellSpec content(int32_t minimum, int32_t maximum) {
    CellSpec spec;
    spec.minimum = minimum;
    spec.content = maximum;
    return spec;
}

CellSpec fixedWidth(int32_t pixels) {
    CellSpec spec;
    spec.declaredWidth = uint32_t(pixels);
    return spec;
}

CellSpec spanning(CellSpec spec, int32_t columns, int32_t rows = 1) {
    spec.columnSpan = columns;
    spec.rowSpan = rows;
    return spec;
}

CellSpec tall(int32_t height) {
    CellSpec spec;
    spec.contentHeight = height;
    return spec;
}

TEST(TableLayoutGrid, PlacesCellsPastRowSpansAndRejectsOverlaps) {
    Table t;
    t.row({spanning(content(1, 1), 1, 2), content(1, 1)});
    t.row({content(1, 1)});
    ASSERT_TRUE(t.layout.finish(true));
    EXPECT_EQ(t.layout.columnCount(), 2u);
    EXPECT_EQ(t.layout.rowCount(), 2u);
    EXPECT_EQ(t.cell(2).column, 1); // column 0 is taken by the row span
    EXPECT_EQ(t.cell(2).row, 1);
    EXPECT_EQ(t.layout.row(1)->firstCell, 2);
    EXPECT_EQ(t.layout.row(1)->cellCount, 1);

    Table overlap;
    overlap.row({content(1, 1), spanning(content(1, 1), 1, 2)});
    overlap.row({spanning(content(1, 1), 2)}); // would cover column 1 of the span
    EXPECT_FALSE(overlap.layout.finish(true));

    Table trailing; // a last row without cells
    trailing.row({content(1, 1)});
    trailing.row({});
    EXPECT_FALSE(trailing.layout.finish(true));

    Table empty;
    EXPECT_FALSE(empty.layout.finish(true));
}

TEST(TableLayoutGrid, SpansFromTheBookAreClampedAndTheGridCapped) {
    Table wide; // a 2^31 column span takes 1,000 columns
    wide.row({spanning(content(8, 8), 0x7FFFFFFF)});
    ASSERT_TRUE(wide.layout.finish(true));
    EXPECT_EQ(wide.cell(0).columnSpan, kMaxColumnSpan);
    EXPECT_EQ(wide.layout.columnCount(), 1000u);
    EXPECT_EQ(wide.width(4000), 8);

    Table capped; // 1,000 x 65,535 cells: the row ends the table
    capped.row({content(8, 8)});
    capped.row({spanning(content(8, 8), 0x7FFFFFFF, 0x7FFFFFFF), content(8, 8)});
    ASSERT_TRUE(capped.layout.finish(true));
    EXPECT_TRUE(capped.layout.reachedCap());
    EXPECT_EQ(capped.layout.rowCount(), 1u);
    EXPECT_EQ(capped.layout.cellCount(), 1u);
    EXPECT_EQ(capped.width(100), 8);

    Table alone; // the capped row is the first: nothing is left
    alone.row({spanning(content(8, 8), 0x7FFFFFFF, 0x7FFFFFFF)});
    EXPECT_FALSE(alone.layout.finish(true));

    Table zero; // spans of 0 or below count as 1
    zero.row({spanning(content(8, 8), 0, -5)});
    ASSERT_TRUE(zero.layout.finish(true));
    EXPECT_EQ(zero.cell(0).columnSpan, 1);
    EXPECT_EQ(zero.cell(0).rowSpan, 1);
}

TEST(TableLayoutWidth, ASpanningMinimumGoesToTheEarlierColumns) {
    Table t; // minimum 100 over two columns whose minimums are 20 and 20
    t.row({content(20, 20), content(20, 20)});
    t.row({spanning(content(100, 100), 2)});
    ASSERT_TRUE(t.layout.finish(true));
    EXPECT_EQ(t.width(0), 100);
    EXPECT_EQ(t.cellWidths(), (std::vector<int32_t>{80, 20, 100}));
}

TEST(TableLayoutWidth, TableWidthAndDistribution) {
    struct Case {
        const char* name;
        uint32_t declared;
        int32_t available;
        std::vector<CellSpec> cells;
        int32_t width;
        std::vector<int32_t> columns;
    };
    const Case cases[] = {
        // Automatic, narrower than the available width: the sum of maximums.
        {"auto", kLengthUnset, 500, {content(10, 30), content(10, 50)}, 80, {30, 50}},
        // Too narrow: the sum of minimums.
        {"minimums", kLengthUnset, 5, {content(10, 30), content(20, 50)}, 30, {10, 20}},
        // A declared width below the minimums is raised to them.
        {"raised", 20, 500, {content(30, 40), content(30, 40)}, 60, {30, 30}},
        // Declared wider than needed: used in full, the extra to the
        // content-driven columns only.
        {"extra", 125, 500, {fixedWidth(25), content(10, 30), content(10, 10)}, 125, {25, 60, 40}},
        // Between minimums and maximums: the uncapped column takes what
        // the capped one leaves.
        {"shared", kLengthUnset, 80, {content(10, 100), content(20, 20)}, 80, {60, 20}},
        // All fixed: the leftover shared out, the remainder to the last.
        {"fixed", 25, 500, {fixedWidth(10), fixedWidth(10)}, 25, {12, 13}},
        {"fixed small", 21, 500, {fixedWidth(10), fixedWidth(10)}, 21, {10, 11}},
        // A percentage of the available width.
        {"percent", 0x20000000u | 50, 200, {content(10, 10)}, 100, {100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t(c.declared);
        t.row(c.cells);
        ASSERT_TRUE(t.layout.finish(true));
        EXPECT_EQ(t.width(c.available), c.width);
        EXPECT_EQ(t.cellWidths(), c.columns);
    }
}

TEST(TableLayoutWidth, BordersAndPaddingsWidenTheTable) {
    // Two cells "aa" and "bbbb", then one spanning both, with a 1-pixel
    // border around every cell and the default padding of 1.
    Table t(kLengthUnset);
    t.layout.start()->cellPadding = kLengthUnset | 1;
    t.row({content(16, 16), content(32, 32)});
    t.row({spanning(content(16, 16), 2)});
    for (uint32_t i = 0; i < t.cells; ++i)
        for (BoxEdge& edge : t.layout.cell(i)->box.edges)
            edge.borderSpec = 1 << 4;
    ASSERT_TRUE(t.layout.finish(true));
    t.layout.inheritStyles();
    EXPECT_EQ(t.cell(0).box.edges[1].padding, kLengthUnset | 1);
    EXPECT_EQ(t.width(400), 18 + 34 + 3);
    EXPECT_EQ(t.cell(0).box.x, 1);
    EXPECT_EQ(t.cell(1).box.x, 20);
    EXPECT_EQ(t.cell(2).box.width, 53);
    EXPECT_EQ(t.layout.start()->box.width, 55);

    Table declared(20); // WIDTH=20 is raised to the minimums and borders
    declared.layout.start()->cellPadding = kLengthUnset | 1;
    declared.row({content(16, 16), content(32, 32)});
    for (BoxEdge& edge : declared.layout.cell(0)->box.edges)
        edge.borderSpec = 1 << 4;
    ASSERT_TRUE(declared.layout.finish(true));
    declared.layout.inheritStyles();
    EXPECT_EQ(declared.width(400), 18 + 34 + 2);
}

TEST(TableLayoutHeight, RowsThatFitAgainstTheCutRows) {
    Table t;
    for (int i = 0; i < 10; ++i)
        t.row({tall(20)});
    ASSERT_TRUE(t.layout.finish(true));
    t.width(100);
    const std::vector<int32_t> fromOne = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    int32_t height = 100, fit = 0;
    ASSERT_TRUE(t.layout.layoutHeight(height, fromOne.data(), 9, 16, fit));
    EXPECT_EQ(fit, 5);
    EXPECT_EQ(height, 100);
    EXPECT_EQ(t.cell(4).box.y, 80);

    // Without cut row 0 the first row stays even when it alone is too tall.
    height = 10;
    ASSERT_TRUE(t.layout.layoutHeight(height, fromOne.data(), 9, 16, fit));
    EXPECT_EQ(fit, 1);
    EXPECT_EQ(height, 20);
    // With it, nothing fits.
    const std::vector<int32_t> fromZero = {0, 1, 2};
    height = 10;
    ASSERT_TRUE(t.layout.layoutHeight(height, fromZero.data(), 3, 16, fit));
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(height, 0);
    // Past the last cut row every row counts; without cut rows too.
    height = 50;
    ASSERT_TRUE(t.layout.layoutHeight(height, fromZero.data(), 1, 16, fit));
    EXPECT_EQ(fit, 10);
    EXPECT_EQ(height, 200);
    height = 50;
    ASSERT_TRUE(t.layout.layoutHeight(height, nullptr, 0, 16, fit));
    EXPECT_EQ(fit, 10);
}

TEST(TableLayoutHeight, DeclaredHeightsAndSpans) {
    Table t(kLengthUnset, 100); // the table is 100 high
    t.row({tall(20)});
    t.row({tall(20)});
    t.row({tall(5)}, 30); // a row of declared height 30
    ASSERT_TRUE(t.layout.finish(true));
    t.width(100);
    int32_t height = 500, fit = 0;
    ASSERT_TRUE(t.layout.layoutHeight(height, nullptr, 0, 16, fit));
    EXPECT_EQ(height, 100);
    EXPECT_EQ(t.cell(0).box.height, 35); // the 30 left over shared by the content rows
    EXPECT_EQ(t.cell(1).box.height, 35);
    EXPECT_EQ(t.cell(2).box.height, 30);

    Table spans; // a cell over two rows adds only what they lack
    spans.row({spanning(tall(50), 1, 2), tall(10)});
    spans.row({tall(10)});
    ASSERT_TRUE(spans.layout.finish(true));
    spans.width(100);
    height = 500;
    ASSERT_TRUE(spans.layout.layoutHeight(height, nullptr, 0, 16, fit));
    EXPECT_EQ(height, 50);
    EXPECT_EQ(spans.cell(0).box.height, 50);
    EXPECT_EQ(spans.cell(1).box.height, 10);
    EXPECT_EQ(spans.cell(2).box.y, 10);
    EXPECT_EQ(spans.cell(2).box.height, 40);
}

TEST(TableLayoutStructure, DroppedRowsAndInheritedStyles) {
    Table t;
    t.layout.start()->box.backgroundColour = 0x123456;
    t.layout.start()->cellPadding = 4;
    t.row({content(1, 1), content(1, 1)});
    t.row({content(1, 1)});
    t.layout.dropLastRow();
    EXPECT_EQ(t.layout.cellCount(), 2u);
    EXPECT_EQ(t.layout.listedRows(), 1u);
    ASSERT_TRUE(t.layout.finish(true));
    t.layout.inheritStyles();
    EXPECT_EQ(t.layout.row(0)->box.backgroundColour, 0x123456u);
    EXPECT_EQ(t.cell(1).box.backgroundColour, 0x123456u);
    EXPECT_EQ(t.cell(1).box.edges[3].padding, 4u);
}

} // namespace
