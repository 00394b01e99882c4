/*
 * Exercises an array that keeps its elements in equal blocks of a power-of-two size, reached
 * through a table of block pointers, in its raw form (elements passed by address) and its typed
 * form. Most tests build a small array, change it and compare the result with a plain vector or
 * with hand-counted sizes. Count, capacity and table size are checked separately, because freeing,
 * trimming and moving each leave a different mix of them. The typed tests use the reference count
 * of a shared string buffer to see when elements are constructed, copied and released.
 */
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/WideString.h"
#include "bookengine/base/WideStringItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Reads the whole array in one call that crosses block borders. An empty array is skipped, so read
// is not called with a null target or a zero count.
std::vector<int> contents(const SegmentedArray& array) {
    std::vector<int> out(array.count());
    if (!out.empty())
        array.read(0, out.data(), array.count());
    return out;
}

void fill(SegmentedArray& array, std::initializer_list<int> values) {
    for (int v : values)
        array.append(&v);
}

// An element's address must stay valid while the array grows, since callers may hold pointers from
// at().
TEST(SegmentedArray, GrowsByBlocksWithoutMovingElements) {
    SegmentedArray array(sizeof(int));
    EXPECT_TRUE(array.reserve(0));
    EXPECT_EQ(array.blockTableCapacity(), 0u);
    int value = 0;
    ASSERT_EQ(array.append(&value), 0);
    EXPECT_EQ(array.blockTableCapacity(), 65u);
    int* first = static_cast<int*>(array.at(0));
    for (value = 1; value < 17; ++value)
        array.append(&value);
    // Seventeen elements at the default 16 per block need a second block, so the capacity is 2 *
    // 16 = 32.
    EXPECT_EQ(array.blockCount(), 2u);
    EXPECT_EQ(array.capacity(), 32u);
    // 10017 elements need 627 blocks, far more than the 65 table entries, so the table itself has
    // to grow here while the blocks stay in place.
    for (; value < 10017; ++value)
        array.append(&value);
    EXPECT_EQ(first, array.at(0));
    EXPECT_EQ(*static_cast<int*>(array.at(10016)), 10016);
}

TEST(SegmentedArray, InsertRemoveAndRuns) {
    SegmentedArray array(sizeof(int));
    fill(array, {1, 2, 3});
    int zero = 0;
    ASSERT_TRUE(array.insert(0, &zero));
    EXPECT_EQ(contents(array), (std::vector<int>{0, 1, 2, 3}));
    SegmentedArray four(sizeof(int));
    fill(four, {'a', 'b', 'c', 'd'});
    four.removeRange(1, 2);
    EXPECT_EQ(contents(four), (std::vector<int>{'a', 'd'}));

    SegmentedArray forty(sizeof(int));
    for (int i = 0; i < 40; ++i)
        forty.append(&i);
    // A run is the stretch of neighbours in memory from an index on. Index 15 is the last of its
    // block (1), index 16 starts a full block (16), and index 35 is stopped by the count, 40 - 35
    // = 5, not by the block's end.
    uint32_t n = 0;
    forty.runAt(15, &n);
    EXPECT_EQ(n, 1u);
    forty.runAt(16, &n);
    EXPECT_EQ(n, 16u);
    forty.runAt(35, &n);
    EXPECT_EQ(n, 5u);
}

TEST(SegmentedArray, InsertAcrossBlocks) {
    SegmentedArray array(2, sizeof(int)); // 4 per block
    std::vector<int> expected;
    for (int i = 0; i < 10; ++i) {
        array.append(&i);
        expected.push_back(i);
    }
    // Inserting at 3 pushes the last element of block 0 into block 1, and that block's last into
    // block 2, so every border is crossed.
    int marker = 99;
    array.insert(3, &marker);
    expected.insert(expected.begin() + 3, marker);
    EXPECT_EQ(contents(array), expected);
    // The arguments are a start and a number of elements: indices 2 to 6 go, which matches the
    // vector's half-open range from 2 to 7.
    array.removeRange(2, 5);
    expected.erase(expected.begin() + 2, expected.begin() + 7);
    EXPECT_EQ(contents(array), expected);
}

TEST(SegmentedArray, FreeBlocksKeepsTheTable) {
    SegmentedArray array(sizeof(int));
    fill(array, {1, 2, 3});
    // Count and capacity drop to zero but the table stays, so the next append has only a block to
    // allocate.
    array.freeBlocks();
    EXPECT_EQ(array.count(), 0u);
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(array.blockTableCapacity(), 65u);
    int value = 7;
    EXPECT_EQ(array.append(&value), 0);
    EXPECT_EQ(array.blockTableCapacity(), 65u);
    EXPECT_EQ(array.blockCount(), 1u);
}

TEST(SegmentedArray, AssignAdoptsTheBlockSizeAndTakeFromMoves) {
    SegmentedArray source(2, sizeof(int));
    for (int i = 0; i < 9; ++i)
        source.append(&i);
    // The copy starts with 16 elements per block and must end with the source's 4.
    SegmentedArray copy(sizeof(int));
    ASSERT_TRUE(copy.assign(source));
    EXPECT_EQ(copy.elementsPerBlock(), 4u);
    EXPECT_EQ(contents(copy), contents(source));

    SegmentedArray moved(2, sizeof(int));
    // Unlike freeBlocks, taking the contents leaves the source without even its table.
    moved.takeFrom(source);
    EXPECT_EQ(moved.count(), 9u);
    EXPECT_EQ(source.count(), 0u);
    EXPECT_EQ(source.blockTableCapacity(), 0u);
    EXPECT_EQ(contents(moved), contents(copy));
}

TEST(SegmentedArray, WriteCopyAndShrink) {
    SegmentedArray array(2, sizeof(int));
    ASSERT_TRUE(array.reserve(12));
    std::vector<int> values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Writing ten values at index 1 moves the count to the end of the run, 1 + 10 = 11. Element 0
    // is never set, so no test reads it.
    array.write(1, values.data(), 10);
    EXPECT_EQ(array.count(), 11u);
    SegmentedArray other(3, sizeof(int));
    ASSERT_TRUE(other.reserve(16));
    // The source index comes first: elements 1 to 10 go to 5 to 14, which makes the count 15. The
    // blocks hold 4 and 8 elements, so the runs of the two sides do not line up.
    SegmentedArray::copyElementsFrom(1, 5, &other, &array, 10);
    EXPECT_EQ(other.count(), 15u);
    EXPECT_EQ(*static_cast<int*>(other.at(14)), 10);
    // Five elements remain, which need two blocks of four.
    array.removeRange(5, 6);
    array.shrink();
    EXPECT_EQ(array.capacity(), 8u);
}

TEST(SegmentedArray, RefusesBlockShiftsAbove15) {
#ifdef NDEBUG
    // Without assertions the object can be built, but it then refuses to store or reserve.
    SegmentedArray array(16, sizeof(int));
    int value = 1;
    EXPECT_EQ(array.append(&value), -1);
    EXPECT_FALSE(array.reserve(1));
#else
    // With assertions the constructor itself ends the process, so it has to run in a death test.
    EXPECT_DEATH(SegmentedArray(16, sizeof(int)), "");
#endif
}

TEST(TypedSegmentedArray, ElementsAreConstructedCopiedAndReleased) {
    WideString text(u"shared");
    {
        TypedSegmentedArray<WideString> array;
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(array.append(text), i);
        // One reference for the variable and one for each of the 20 elements.
        EXPECT_EQ(text.buffer()->refCount, 21);
        array.removeRange(0, 5);
        EXPECT_EQ(text.buffer()->refCount, 16);
        // Growing to index 17 from a count of 15 adds three empty elements, which hold no
        // reference to the shared buffer. The copy below therefore adds 15 references, 16 + 15 =
        // 31.
        WideString& grown = array.atGrow(17);
        EXPECT_TRUE(grown.isEmpty());
        EXPECT_EQ(array.count(), 18u);
        TypedSegmentedArray<WideString> copy(2);
        ASSERT_TRUE(copy.assign(array));
        EXPECT_EQ(copy.elementsPerBlock(), 16u);
        EXPECT_EQ(text.buffer()->refCount, 31);
    }
    EXPECT_EQ(text.buffer()->refCount, 1);
}

// Plain elements move a block's run at a time: inserts and removals at every
// place of arrays of one, two, four and sixteen elements a block keep the
// order an element-by-element model gives.
TEST(TypedSegmentedArray, PlainElementsInsertAndRemoveLikeAModel) {
    struct Entry {
        uint32_t value;
        int32_t kind;
        bool operator==(const Entry& o) const { return value == o.value && kind == o.kind; }
    };
    for (int shift : {0, 1, 2, 4}) {
        TypedSegmentedArray<Entry> array(shift);
        std::vector<Entry> model;
        uint32_t seed = 11;
        for (uint32_t step = 0; step < 400; ++step) {
            // A fixed seed and wrapping unsigned arithmetic give the same steps on each run, so a
            // failure can be repeated from the shift and step printed.
            seed = seed * 1103515245u + 12345u;
            const uint32_t size = static_cast<uint32_t>(model.size());
            if (size < 5 || seed % 3 != 0) {
                // The position may equal the size, which makes the insert an append.
                const uint32_t at = (seed >> 8) % (size + 1);
                const Entry e{step, static_cast<int32_t>(seed % 7)};
                ASSERT_TRUE(array.insert(at, e));
                model.insert(model.begin() + at, e);
            } else {
                const uint32_t at = (seed >> 8) % size;
                // The position is below the size, so the minimum is at least 1: the modulo never
                // divides by zero and the range stays within the array.
                const uint32_t n = 1 + (seed >> 4) % std::min<uint32_t>(size - at, 40);
                array.removeRange(at, n);
                model.erase(model.begin() + at, model.begin() + at + n);
            }
            ASSERT_EQ(array.count(), model.size()) << shift << " " << step;
            for (uint32_t i = 0; i < array.count(); ++i)
                ASSERT_EQ(array.at(i), model[i]) << shift << " " << step << " " << i;
        }
    }
}

// Trimming frees the blocks after the last element's, with what their
// elements held; new blocks come back as fresh entries.
TEST(TypedSegmentedArray, TrimBlocksKeepsTheBlocksInUse) {
    WideString text(u"held");
    TypedSegmentedArray<WideStringEntry> array(2); // 4 entries a block
    // Reserved entries are already constructed and can be reached with at(), although the count is
    // still 0.
    ASSERT_TRUE(array.reserve(16));
    EXPECT_EQ(array.at(15).value, -1);
    EXPECT_TRUE(array.at(15).text.isEmpty());
    for (uint32_t i = 0; i < 16; ++i)
        array.at(i).text = text;
    // Growing into reserved room raises the count without resetting the entries, so all 16 texts
    // remain held: 16 + 1 = 17.
    for (uint32_t i = 0; i < 5; ++i)
        array.atGrow(i).value = static_cast<int32_t>(i);
    EXPECT_EQ(text.buffer()->refCount, 17);

    array.trimBlocks(); // the last element is in block 1
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(array.blockCount(), 2u);
    EXPECT_EQ(array.count(), 5u);
    EXPECT_EQ(array.at(4).value, 4);
    // The two freed blocks held eight texts, 17 - 8 = 9. The three unused entries in block 1 keep
    // theirs.
    EXPECT_EQ(text.buffer()->refCount, 9);
    array.trimBlocks(); // nothing more to free
    EXPECT_EQ(array.capacity(), 8u);

    ASSERT_TRUE(array.reserve(12));
    EXPECT_EQ(array.at(11).value, -1);
    EXPECT_TRUE(array.at(11).text.isEmpty());

    // With a count of 0 no block is in use, so trimming frees them all; the append afterwards
    // shows that the array still works.
    array.clear();
    array.trimBlocks();
    EXPECT_EQ(array.capacity(), 0u);
    EXPECT_EQ(text.buffer()->refCount, 1);
    EXPECT_EQ(array.append(WideStringEntry{text, 7}), 0);
    EXPECT_EQ(array.at(0).value, 7);
}

// Address lists: new blocks hold empty addresses; an appended address
// shares its texts.
TEST(TypedSegmentedArray, AddressesAreEmptyUntilSet) {
    OebUrl url;
    ASSERT_TRUE(OebUrl::setFromText(url, WideString(u"oeb:library")));
    TypedSegmentedArray<OebUrl> urls(1);
    // Two addresses per block: reserving 3 rounds up to 4, which is why index 3 may be read.
    ASSERT_TRUE(urls.reserve(3));
    EXPECT_EQ(urls.at(3).kind, OebUrl::kEmpty);
    EXPECT_TRUE(urls.at(3).address.isEmpty());
    ASSERT_EQ(urls.append(url), 0);
    EXPECT_EQ(urls.at(0).kind, url.kind);
    EXPECT_EQ(urls.at(0).address.buffer(), url.address.buffer());
    urls.trimBlocks();
    EXPECT_EQ(urls.capacity(), 2u);
}

TEST(CountedArray, AssignAndResize) {
    CountedArray<uint32_t> a;
    ASSERT_TRUE(a.resize(3));
    a[0] = 1;
    a[1] = 2;
    a[2] = 3;
    CountedArray<uint32_t> b;
    ASSERT_TRUE(b.assign(a));
    EXPECT_EQ(b.count(), 3u);
    EXPECT_EQ(b[2], 3u);
    CountedArray<uint16_t> c;
    ASSERT_TRUE(c.resize(4));
    // Resizing to zero gives the storage up, leaving a null pointer.
    ASSERT_TRUE(c.resize(0));
    EXPECT_EQ(c.items(), nullptr);
}

} // namespace
