/*
 * Builds small books with a navigation index, opens them from a real file and checks how an
 * IndexEnumerator moves through the entries. Rows of NavEntry become index records in
 * navigationIndex, and the fixture's open joins them with a names directory and points the header
 * fields at both. The tests then ask makeIndexEnumeratorAt for an enumerator, step it between
 * siblings, parents and children, and name the current entry with keyOf. Parent and child values
 * are row numbers of the same table, so inserting or reordering rows changes the tree.
 */
#include <gtest/gtest.h>

#include "bookengine/vela/IndexEnumerator.h"
#include "tests/bookengine/query/QueryTestSupport.h"

using namespace querytest;

namespace {

// One navigation entry: its tags (-1 = absent).
struct NavEntry {
    std::string key;
    // Has no default: 0 is the top level and is written to the index like other depths, while a
    // negative value would leave the tag out.
    int64_t depth;
    int64_t parent = -1;
    int64_t firstChild = -1;
    int64_t lastChild = -1;
};

// Turns the rows into the records of one index. Row i gets the number 100 + i and the text "Label
// " plus its key, kept in a separate string record and referred to by offset. When labels is given
// it receives those texts.
std::vector<Bytes> navigationIndex(const std::vector<NavEntry>& entries,
                                   std::vector<std::string>* labels = nullptr) {
    fixtures::IndxSpec spec;
    // Each row is tag, values per entry, control-byte mask and end mark. Tags 1 and 3 hold the
    // number and the label offset; 4, 21, 22 and 23 hold depth, parent, first child and last
    // child.
    spec.tags = {{1, 1, 0x01, 0},  {3, 1, 0x02, 0},  {4, 1, 0x04, 0}, {21, 1, 0x08, 0},
                 {22, 1, 0x10, 0}, {23, 1, 0x20, 0}, {0, 0, 0, 1}};
    std::vector<std::string> texts;
    for (const NavEntry& e : entries)
        texts.push_back("Label " + e.key);
    std::vector<uint32_t> offsets;
    spec.cncxRecords = {fixtures::cncxRecord(texts, &offsets)};
    for (size_t i = 0; i < entries.size(); ++i) {
        const NavEntry& e = entries[i];
        // The two low bits announce the number and the label offset, which every entry has.
        uint32_t control = 0x03;
        std::vector<uint32_t> values = {static_cast<uint32_t>(100 + i), offsets[i]};
        const int64_t optional[] = {e.depth, e.parent, e.firstChild, e.lastChild};
        for (int t = 0; t < 4; ++t)
            if (optional[t] >= 0) {
                // The optional values stand in the order of the tag table, so bit 0x04 << t and
                // the pushed value belong to the same tag. For {"|a", 0, -1, 3, 4} the control
                // byte becomes 0x37 and the values are 101, the label offset, 0, 3 and 4; the
                // parent leaves neither bit nor value.
                control |= 0x04u << t;
                values.push_back(static_cast<uint32_t>(optional[t]));
            }
        Bytes data{static_cast<uint8_t>(control)};
        for (uint32_t v : values) {
            Bytes one = fixtures::tagData({}, {v});
            data.insert(data.end(), one.begin(), one.end());
        }
        spec.entries.push_back({bytesOf(e.key), data});
    }
    if (labels)
        *labels = texts;
    // Five entries fill three data records, and rows 3 and 4, the children of "|a", lie in
    // different ones.
    spec.entriesPerRecord = 2; // siblings cross data records
    return fixtures::writeIndxRecords(spec);
}

// The field-name directory: each name with tag-11 triples.
std::vector<Bytes> namesIndex(const std::vector<std::pair<std::string, std::vector<uint32_t>>>& names) {
    fixtures::IndxSpec spec;
    // One tag with three values per occurrence. The tests read a triple as kind (0 text, 1
    // number), index number and tag.
    spec.tags = {{11, 3, 0x03, 0}, {0, 0, 0, 1}};
    for (const auto& n : names) {
        // The two-bit mask holds the number of triples, here 1 or 2. A 3 would fill the mask,
        // which postingData in the query fixtures uses to announce a byte count, so a name with
        // three triples needs another layout.
        Bytes data{static_cast<uint8_t>(n.second.size() / 3)};
        for (uint32_t v : n.second) {
            Bytes one = fixtures::tagData({}, {v});
            data.insert(data.end(), one.begin(), one.end());
        }
        spec.entries.push_back({bytesOf(n.first), data});
    }
    return fixtures::writeIndxRecords(spec);
}

// Three top-level entries, two children under the second.
const std::vector<NavEntry> kTree = {
    {"|", 0}, {"|a", 0, -1, 3, 4}, {"|b", 0}, {"|c", 1, 1}, {"|d", 1, 1},
};

class IndexEnumeratorTest : public ::testing::Test {
protected:
    // Puts the navigation index first and the names directory second, because headerFields refers
    // to them by those places. "label" leads to tag 3, "level" to tag 4 and "number" to tag 1 of
    // the navigation index.
    OpenedBook open(const std::vector<NavEntry>& entries) {
        BookIndexes spec;
        spec.indexes = {navigationIndex(entries),
                        namesIndex({{"label", {0, 99, 5, 0, 0, 3}}, {"level", {1, 0, 4}},
                                    {"number", {1, 0, 1}}})};
        spec.headerFields = {{kNavigationField, 0}, {kIndexNamesField, 1}};
        return openBookWith(folder.path("book.vela"), spec);
    }
    // Belongs to the fixture, so a book held in a test body is closed before the folder is
    // removed.
    TempFolder folder;
};

// Returns the key of the current entry, or "?" when reading it gives a nonzero status. Narrowing
// the characters is enough for the ASCII keys used here.
std::string keyOf(IndexEnumerator& e) {
    WideString key;
    if (e.navigationIndex().readEntryKey(key, e.position()))
        return "?";
    return std::string(key.data(), key.data() + key.length());
}

// Follows one enumerator through the whole tree, so each check depends on the position left by the
// moves before it.
TEST_F(IndexEnumeratorTest, WalksTheTree) {
    OpenedBook book = open(kTree);
    ASSERT_TRUE(book.book);
    // Position -1 together with root mode starts at the first entry and treats the top-level
    // entries as siblings.
    std::unique_ptr<IndexEnumerator> e(makeIndexEnumeratorAt(book.book.get(), -1, true));
    ASSERT_TRUE(e);
    EXPECT_EQ(keyOf(*e), "|");
    EXPECT_EQ(e->siblingCount(), 3);
    EXPECT_FALSE(e->hasParent());
    EXPECT_FALSE(e->hasChildren());
    EXPECT_FALSE(e->toFirstChild());
    ASSERT_TRUE(e->toNextSibling());
    EXPECT_EQ(keyOf(*e), "|a");
    ASSERT_TRUE(e->toFirstChild());
    EXPECT_EQ(keyOf(*e), "|c");
    EXPECT_EQ(e->indexInSiblings(), 0);
    EXPECT_EQ(e->siblingCount(), 2);
    ASSERT_TRUE(e->toNextSibling());
    EXPECT_EQ(keyOf(*e), "|d");
    EXPECT_FALSE(e->toNextSibling());
    EXPECT_TRUE(e->moveTo(2)); // the sibling count: success without a move
    EXPECT_EQ(keyOf(*e), "|d");
    EXPECT_FALSE(e->moveTo(3));
    EXPECT_FALSE(e->moveTo(-1));
    ASSERT_TRUE(e->toFirstSibling());
    EXPECT_EQ(keyOf(*e), "|c");
    ASSERT_TRUE(e->toLastSibling());
    EXPECT_EQ(keyOf(*e), "|d");
    EXPECT_EQ(e->indexInSiblings(), 1);
    // The parent's own place is found again: "|a" is the second of three top-level entries.
    ASSERT_TRUE(e->toParent());
    EXPECT_EQ(keyOf(*e), "|a");
    EXPECT_EQ(e->indexInSiblings(), 1);
    EXPECT_EQ(e->siblingCount(), 3);
    EXPECT_FALSE(e->toParent());
    ASSERT_TRUE(e->toLastSibling());
    EXPECT_EQ(keyOf(*e), "|b");
    // Goes to "|a" and back to "|b", so the next call really has to move from the third entry to
    // the first.
    EXPECT_TRUE(e->toPreviousSibling());
    EXPECT_TRUE(e->toNextSibling());
    // Root mode: the first sibling of a top-level entry moves but answers false.
    EXPECT_FALSE(e->toFirstSibling());
    EXPECT_EQ(keyOf(*e), "|");
    EXPECT_EQ(e->indexInSiblings(), 0);
    EXPECT_FALSE(e->toPreviousSibling());
}

TEST_F(IndexEnumeratorTest, EntryFieldsAndNamedFields) {
    OpenedBook book = open(kTree);
    ASSERT_TRUE(book.book);
    std::unique_ptr<IndexEnumerator> e(makeIndexEnumeratorAt(book.book.get(), -1, true));
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->toNextSibling());
    IndexEntryLookup* info = e->entryInfo();
    WideString text;
    EXPECT_TRUE(info->text(text));
    EXPECT_EQ(text, WideString(u"Label |a"));
    EXPECT_EQ(info->number(), 101);
    EXPECT_EQ(info->depth(), 0);
    // text still holds "Label |a" here, so the check after it shows that a failed lookup empties
    // the output.
    EXPECT_FALSE(info->secondText(text));
    EXPECT_TRUE(text.isEmpty());
    // "label": the first triple names another index, the second this one.
    EXPECT_TRUE(info->textField(u"label", 5, text));
    EXPECT_EQ(text, WideString(u"Label |a"));
    // 0 is the stored depth and differs from -1, the answer for a name that gives no number.
    EXPECT_EQ(info->numberField(u"level", 5), 0);
    EXPECT_EQ(info->numberField(u"number", 6), 101);
    EXPECT_EQ(info->numberField(u"label", 5), -1); // a text field
    EXPECT_FALSE(info->textField(u"absent", 6, text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(info->numberField(u"absent", 6), -1);
    ASSERT_TRUE(e->toFirstChild());
    EXPECT_EQ(e->entryInfo()->depth(), 1);
}

// Starts at a given position without root mode: siblings then come from the parent's child range,
// and an entry without a parent stands alone.
TEST_F(IndexEnumeratorTest, PositionAfterBar) {
    OpenedBook book = open(kTree);
    ASSERT_TRUE(book.book);
    std::unique_ptr<IndexEnumerator> bar(makeIndexEnumeratorAt(book.book.get(), 0, false));
    ASSERT_TRUE(bar);
    EXPECT_EQ(keyOf(*bar), "|");
    EXPECT_EQ(bar->siblingCount(), 1);
    EXPECT_EQ(bar->topLevelCount(), 1);
    EXPECT_FALSE(bar->toNextSibling()); // no parent, no root mode

    std::unique_ptr<IndexEnumerator> child(makeIndexEnumeratorAt(book.book.get(), 4, false));
    ASSERT_TRUE(child);
    EXPECT_EQ(keyOf(*child), "|d");
    // The parent's range is 3 to 4, so position 4 has index 4 - 3 = 1 among 2 siblings.
    EXPECT_EQ(child->indexInSiblings(), 1);
    EXPECT_EQ(child->siblingCount(), 2);
    EXPECT_TRUE(child->toPreviousSibling());

    EXPECT_EQ(makeIndexEnumeratorAt(book.book.get(), -1, false), nullptr);
    EXPECT_EQ(makeIndexEnumeratorAt(book.book.get(), 5, false), nullptr); // past the end
}

TEST_F(IndexEnumeratorTest, TopLevelCountFromTheFirstChildOrByDepth) {
    // The first entry's first child gives the count, not the depths.
    OpenedBook book = open({{"|", 0, -1, 2, 4}, {"|a", 0}, {"|b", 0, 0}, {"|c", 0, 0}, {"|d", 0, 0}});
    ASSERT_TRUE(book.book);
    std::unique_ptr<IndexEnumerator> e(makeIndexEnumeratorAt(book.book.get(), -1, true));
    ASSERT_TRUE(e);
    // Entry 0 names 2 as its first child, so entries 0 and 1 count as top level; counting depth 0
    // would give 5. Its range 2 to 4 holds 4 - 2 + 1 = 3 children.
    EXPECT_EQ(e->siblingCount(), 2);
    EXPECT_EQ(e->childCount(e->position()), 3);
}

TEST_F(IndexEnumeratorTest, HostileReferencesAreContained) {
    // A parent cycle, a negative child range and references past the end.
    OpenedBook book = open({{"|", 0, -1, 4, 3},
                            {"|a", 0, -1, 1, 900},
                            {"|b", 0, 77},
                            {"|c", 1, 4},
                            {"|d", 1, 3}});
    ASSERT_TRUE(book.book);
    std::unique_ptr<IndexEnumerator> e(makeIndexEnumeratorAt(book.book.get(), -1, true));
    ASSERT_TRUE(e);
    // The range runs from 4 down to 3, which counts as no children instead of a negative number.
    EXPECT_EQ(e->childCount(e->position()), 0);
    EXPECT_FALSE(e->toFirstChild());
    ASSERT_TRUE(e->toNextSibling());
    EXPECT_LE(e->childCount(e->position()), 4); // clamped to the index
    ASSERT_TRUE(e->toNextSibling());
    EXPECT_FALSE(e->hasParent()); // 77 is past the end
    std::unique_ptr<IndexEnumerator> c(makeIndexEnumeratorAt(book.book.get(), 3, false));
    ASSERT_TRUE(c);
    // Entries 3 and 4 name each other as parent. Ten steps, an even number, end on entry 3 again,
    // where index and sibling count must still agree.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(c->toParent()); // the cycle alternates, each step ends
    EXPECT_GE(c->indexInSiblings(), 0);
    EXPECT_LT(c->indexInSiblings(), c->siblingCount());
}

TEST_F(IndexEnumeratorTest, ABookWithoutNavigationGivesNone) {
    BookIndexes spec;
    // The index is written into the file but no header field names it, so the enumerator has
    // nothing to start from.
    spec.indexes = {navigationIndex(kTree)};
    OpenedBook book = openBookWith(folder.path("plain.vela"), spec);
    ASSERT_TRUE(book.book);
    EXPECT_EQ(makeIndexEnumeratorAt(book.book.get(), -1, true), nullptr);
}

} // namespace
