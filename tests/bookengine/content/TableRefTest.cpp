// Counted references to tables (alone, in arrays and taken from the
// holders of tables) and the look-up state's initial offset.

#include <gtest/gtest.h>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/TableRef.h"
#include "tests/bookengine/content/TablesTestSupport.h"

using namespace tablestest;

namespace {

class TableRefs : public DictionarySourceTest {
protected:
    // The caller receives a table with a count of one and has to release it.
    IndexTable* open(const std::string& parameter) {
        return toIndexTable(source->openResource(wide(parameter)));
    }
};

TEST_F(TableRefs, StoringTheHeldTableAgainKeepsItsCount) {
    IndexTable* table = open("special_table=naming");
    ASSERT_NE(table, nullptr);
    {
        TableRef held;
        // Two references now: the one from opening the table and the one in held.
        held.assign(table);
        EXPECT_EQ(table->references(), 2);
        held.assign(table);
        EXPECT_EQ(table->references(), 2);

        IndexEntryCursor cursor(table);
        EXPECT_EQ(table->references(), 3);
        TableRef fromCursor;
        tableReference(fromCursor, cursor);
        EXPECT_EQ(fromCursor.get(), table);
        EXPECT_EQ(table->references(), 4);
        // Taking the same table from the cursor again leaves the count at 4: the opener, held, the
        // cursor and fromCursor.
        tableReference(fromCursor, cursor);
        EXPECT_EQ(table->references(), 4);

        QueryClause clause;
        // Assigning from a clause without a table empties the reference and gives its count back,
        // so 4 becomes 3.
        tableReference(fromCursor, clause); // a clause without a table
        EXPECT_EQ(fromCursor.get(), nullptr);
        EXPECT_EQ(table->references(), 3);
        // The clause's pointer is not counted; the rise to 4 after the next call comes from
        // fromCursor alone.
        clause.otherTable = table;
        tableReference(fromCursor, clause);
        EXPECT_EQ(table->references(), 4);
    }
    EXPECT_EQ(table->references(), 1);
    table->release();
    // Releasing the last reference also takes the table off the source's list of resources.
    EXPECT_EQ(source->resourceCount(), 0u);
}

TEST_F(TableRefs, ArraysOfTablesHoldAReferenceAnElement) {
    IndexTable* table = open("special_table=naming");
    ASSERT_NE(table, nullptr);
    {
        TypedSegmentedArray<TableRef> tables(2);
        ASSERT_TRUE(tables.reserve(6));
        // Reserved elements can be read before anything is appended and are empty references. The
        // first append still returns 0, so reserving does not change the length.
        EXPECT_EQ(tables.at(5).get(), nullptr);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(tables.append(TableRef(table)), i);
        // Five elements and the opener make 6; the temporary references passed to append have
        // already given theirs back. Removing two elements leaves 4, and trimming the blocks must
        // not touch the three that remain.
        EXPECT_EQ(table->references(), 6);
        tables.removeRange(0, 2);
        EXPECT_EQ(table->references(), 4);
        tables.trimBlocks();
        EXPECT_EQ(table->references(), 4);
    }
    EXPECT_EQ(table->references(), 1);
    table->release();
}

// The offset is initial when there is a target and the current offset lies 160 above the base, as
// with 40 and 200 or -160 and 0. In the last case 0x7FFFFFF0 plus 160 does not fit in 32 bits; its
// wrapped value, -0x7FFFFF70, must not count as a match.
TEST(LookupState, AtInitialOffsetWithItsTarget) {
    int target = 0;
    const struct {
        int32_t base;
        int32_t current;
        bool withTarget;
        bool initial;
    } cases[] = {{0, 160, true, true},    {40, 200, true, true},
                 {40, 200, false, false}, {40, 160, true, false},
                 {-160, 0, true, true},   {0x7FFFFFF0, -0x7FFFFF70, true, false}};
    for (const auto& c : cases) {
        LookupState state;
        state.baseOffset = c.base;
        state.currentOffset = c.current;
        state.target = c.withTarget ? &target : nullptr;
        EXPECT_EQ(state.atInitialOffset(), c.initial) << c.base << " " << c.current;
    }
}

} // namespace
