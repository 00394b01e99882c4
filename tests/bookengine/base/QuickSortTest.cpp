/*
 * Sorts raw elements in place by count, size and comparison callback, and matches the letters of a
 * key against a table of letter counts. The sort is compared with std::sort on several shapes of
 * input, then on structs whose second field must travel with the key. The matching cases build a
 * fresh table for each key and vary the limit and the allowance, before a last case reads the key
 * as 16-bit ordinals that a weight table turns into letters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bookengine/base/QuickSort.h"
#include "bookengine/vela/KeyTableMatches.h"

namespace {

// The context must point to an int, as it is incremented on each call. Comparing instead of
// subtracting avoids overflow when the values lie far apart.
int byValue(const void* a, const void* b, void* context) {
    ++*static_cast<int*>(context);
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y;
}

// With the usual alignment the 13 bytes of fields are padded to 16, so the sort has to move more
// than one machine word for each element.
struct Wide {
    uint32_t key;
    char tail[9];
};

int byKey(const void* a, const void* b, void*) {
    const uint32_t x = static_cast<const Wide*>(a)->key;
    const uint32_t y = static_cast<const Wide*>(b)->key;
    return x < y ? -1 : x > y;
}

TEST(QuickSort, SortsShapesThatDefeatNaivePivots) {
    std::vector<std::vector<int>> inputs = {{}, {1}, {2, 1}, std::vector<int>(500, 7)};
    std::vector<int> ascending(2000), descending(2000), organ(2001), mixed(3000);
    for (int i = 0; i < 2000; ++i) {
        ascending[i] = i;
        descending[i] = 2000 - i;
    }
    // Rises from 0 to 1000 at the middle index and falls back to 0, so nearly every value occurs
    // twice.
    for (int i = 0; i <= 2000; ++i)
        organ[i] = i < 1000 ? i : 2000 - i;
    // Only 1013 different values are possible for 3000 places, so this shape is both unordered and
    // full of duplicates.
    for (int i = 0; i < 3000; ++i)
        mixed[i] = (i * 7919) % 1013;
    inputs.insert(inputs.end(), {ascending, descending, organ, mixed});
    for (std::vector<int> v : inputs) {
        std::vector<int> expected = v;
        std::sort(expected.begin(), expected.end());
        int calls = 0;
        ASSERT_TRUE(
            quickSort(static_cast<uint32_t>(v.size()), sizeof(int), v.data(), byValue, &calls));
        EXPECT_EQ(v, expected);
    }
}

TEST(QuickSort, MovesWholeElements) {
    std::vector<Wide> v;
    for (uint32_t i = 0; i < 100; ++i) {
        // 37 and 100 share no factor, so the keys are 0 to 99 once each in mixed order; i = 3
        // gives 111 % 100 = 11. After the sort the key must therefore equal the index, and the
        // tail must spell it.
        Wide w{(i * 37) % 100, {}};
        std::snprintf(w.tail, sizeof w.tail, "%u", w.key);
        v.push_back(w);
    }
    ASSERT_TRUE(quickSort(100, sizeof(Wide), v.data(), byKey, nullptr));
    for (uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(v[i].key, i);
        EXPECT_EQ(std::to_string(i), v[i].tail);
    }
}

void fill(CountedArray<LetterCountEntry>& table, const char* letters) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(letters));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(table.resize(n));
    for (uint32_t i = 0; i < n; ++i)
        table[i] = {static_cast<uint16_t>(letters[i]), 1};
}

TEST(CountKeyTableMatches, LettersAgainstCounts) {
    struct Case {
        const char* key;
        const char* letters;
        int32_t limit;
        int32_t allowance;
        bool result;
    } cases[] = {
        {"tea", "eat", 0, 0, true},   // an exact anagram
        {"Tea", "eat", 0, 0, true},   // folded
        {"teas", "eat", 0, 0, false}, // a letter too many, no allowance
        {"teas", "eat", 1, 1, true},  // one wildcard letter
        {"te", "eat", 0, 0, false},   // a letter left over
        {"te", "eat", 1, 0, true},    // ... within the limit
        {"", "", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CountedArray<LetterCountEntry> table;
        fill(table, c.letters);
        uint32_t covered = 0;
        EXPECT_EQ(countKeyTableMatches(reinterpret_cast<const uint8_t*>(c.key),
                                       static_cast<uint32_t>(std::strlen(c.key)), c.limit,
                                       c.allowance, &covered, nullptr, 0, table),
                  c.result);
    }
    // 16-bit ordinals through a weight table: ordinals 1-3 weigh as letters.
    const uint16_t weights[4] = {0, 'e', 'a', 't'};
    // Big-endian pairs with the ordinals 3, 1 and 2, which weigh as "t", "e" and "a". The length
    // passed and the covered count are both in bytes, hence 6 for three letters.
    const uint8_t key16[] = {0, 3, 0, 1, 0, 2};
    CountedArray<LetterCountEntry> table;
    fill(table, "eat");
    uint32_t covered = 0;
    EXPECT_TRUE(countKeyTableMatches16(key16, 6, 0, 0, &covered, weights, 4, table));
    EXPECT_EQ(covered, 6u);
}

} // namespace
