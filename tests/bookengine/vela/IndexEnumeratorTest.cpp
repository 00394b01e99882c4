/*
 * Walks enumerators over generated navigation indexes and checks where each move lands, what it
 * answers and what the entry fields say. An enumerator starts at an entry number, at -1 in root
 * mode or at a text position, and then follows the parent and child references stored in the
 * entries. Named fields and search columns are looked up through a second index, a directory that
 * the book header names beside the navigation index. The enumerators work on plain book pointers,
 * so each test keeps its book in scope while it uses them.
 */
#include <gtest/gtest.h>

#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/IndexSearch.h"
#include "tests/bookengine/content/QueryTestSupport.h"

using namespace querytest;

namespace {

using fixtures::NavEntry;

// Three top-level entries, two children under the second; "|" without tag 22.
const std::vector<NavEntry> kTree = fixtures::ncxTree();

// Parent and child references are entry numbers counted from 0 in the list handed to open(), and
// -1 stands for none. The child range includes its last entry.
NavEntry nav(const std::string& key, int64_t depth, int64_t parent = -1, int64_t first = -1,
             int64_t last = -1) {
    NavEntry e;
    e.key = key;
    e.depth = depth;
    e.parent = parent;
    e.firstChild = first;
    e.lastChild = last;
    return e;
}

class IndexEnumeratorTest : public ::testing::Test {
protected:
    // The header fields refer to the indexes by their place in spec.indexes, 0 for the navigation
    // and 1 for the names, so both lists must keep the same order.
    OpenedBook open(const std::vector<NavEntry>& entries) {
        BookIndexes spec;
        spec.indexes = {fixtures::navigationIndex(entries), fixtures::ncxNamesIndex()};
        spec.headerFields = {{kNavigationField, 0}, {kIndexNamesField, 1}};
        return openBookWith(folder.path("book.vela"), spec);
    }
    TempFolder folder;
};

// readEntryKey returns an error that is true on failure. "?" then stands in for the key, which no
// entry of these indexes has, so a failed read cannot match an expected key.
std::string keyOf(IndexEnumerator& e) {
    WideString key;
    if (e.navigationIndex().readEntryKey(key, e.position()))
        return "?";
    return std::string(key.data(), key.data() + key.length());
}

TEST_F(IndexEnumeratorTest, WalksTheTree) {
    OpenedBook book = open(kTree);
    ASSERT_TRUE(book.book);
    // Number -1 with root mode on starts at the first entry and treats the top-level entries as
    // siblings of each other.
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
    ASSERT_TRUE(e->toParent());
    // Going up recomputes the place among the siblings: the enumerator leaves "|d", number 1 of 2,
    // and stands on "|a", number 1 of 3. A second step up is refused, as "|a" has no parent.
    EXPECT_EQ(keyOf(*e), "|a");
    EXPECT_EQ(e->indexInSiblings(), 1);
    EXPECT_EQ(e->siblingCount(), 3);
    EXPECT_FALSE(e->toParent());
    ASSERT_TRUE(e->toLastSibling());
    EXPECT_EQ(keyOf(*e), "|b");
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
    // The text still holds "Label |a" from the call before, so the empty result shows that a
    // failed read clears it.
    EXPECT_FALSE(info->secondText(text));
    EXPECT_TRUE(text.isEmpty());
    // "label": the first triple names another index, the second this one.
    EXPECT_TRUE(info->textField(u"label", 5, text));
    EXPECT_EQ(text, WideString(u"Label |a"));
    // The second argument is the length of the name in characters, 5 for "level" and 6 for
    // "number".
    EXPECT_EQ(info->numberField(u"level", 5), 0);
    EXPECT_EQ(info->numberField(u"number", 6), 101);
    EXPECT_EQ(info->numberField(u"label", 5), -1); // a text field
    EXPECT_FALSE(info->textField(u"absent", 6, text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(info->numberField(u"absent", 6), -1);
    ASSERT_TRUE(e->toFirstChild());
    EXPECT_EQ(e->entryInfo()->depth(), 1);
}

// A search over the navigation index finds its columns through the same
// directory: a triple naming another index does not count.
TEST_F(IndexEnumeratorTest, SearchColumnsThroughTheDirectory) {
    OpenedBook book = open(kTree);
    ASSERT_TRUE(book.book);
    IndexReader navigation;
    ASSERT_TRUE(book.book->openIndexByKind(4, navigation));
    // The last argument gives the search the book whose directory holds the field names. Without
    // it, as in withoutBook below, even "level" has no column.
    IndexSearch search(&navigation, nullptr, nullptr, nullptr, 9, book.book.get());
    struct Case {
        const char16_t* name;
        int32_t column;
    } cases[] = {{u"label", 3}, {u"level", 4}, {u"number", 1}, {u"absent", -1}, {u"", -1}};
    for (const Case& c : cases) {
        const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(c.name));
        // Starts as the navigation reader so that an unknown name has to overwrite it with null; a
        // found name leaves the reader that owns the column.
        IndexReader* reader = &navigation;
        EXPECT_EQ(search.fieldIndex(c.name, length, &reader), c.column);
        EXPECT_EQ(reader, c.column >= 0 ? &navigation : nullptr);
    }
    IndexSearch withoutBook(&navigation, nullptr, nullptr, nullptr, 9, nullptr);
    IndexReader* reader = nullptr;
    EXPECT_EQ(withoutBook.fieldIndex(u"level", 5, &reader), -1);
}

TEST_F(IndexEnumeratorTest, PositionAfterBar) {
    OpenedBook book = open(kTree);
    ASSERT_TRUE(book.book);
    // Outside root mode an entry without a parent counts as its own only sibling, so "|" reports 1
    // although the index has three top-level entries.
    std::unique_ptr<IndexEnumerator> bar(makeIndexEnumeratorAt(book.book.get(), 0, false));
    ASSERT_TRUE(bar);
    EXPECT_EQ(keyOf(*bar), "|");
    EXPECT_EQ(bar->siblingCount(), 1);
    EXPECT_EQ(bar->topLevelCount(), 1);
    EXPECT_FALSE(bar->toNextSibling()); // no parent, no root mode

    // Entry 4 is "|d". Its parent reference alone is enough to place it as number 1 among the 2
    // children of "|a", and the sibling moves work without root mode.
    std::unique_ptr<IndexEnumerator> child(makeIndexEnumeratorAt(book.book.get(), 4, false));
    ASSERT_TRUE(child);
    EXPECT_EQ(keyOf(*child), "|d");
    EXPECT_EQ(child->indexInSiblings(), 1);
    EXPECT_EQ(child->siblingCount(), 2);
    EXPECT_TRUE(child->toPreviousSibling());

    EXPECT_EQ(makeIndexEnumeratorAt(book.book.get(), -1, false), nullptr);
    EXPECT_EQ(makeIndexEnumeratorAt(book.book.get(), 5, false), nullptr); // past the end
}

TEST_F(IndexEnumeratorTest, TopLevelCountFromTheFirstChildOrByDepth) {
    // The first entry's first child gives the count, not the depths.
    OpenedBook book = open(
        {nav("|", 0, -1, 2, 4), nav("|a", 0), nav("|b", 0, 0), nav("|c", 0, 0), nav("|d", 0, 0)});
    ASSERT_TRUE(book.book);
    std::unique_ptr<IndexEnumerator> e(makeIndexEnumeratorAt(book.book.get(), -1, true));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->siblingCount(), 2);
    EXPECT_EQ(e->childCount(e->position()), 3);
}

TEST_F(IndexEnumeratorTest, HostileReferencesAreContained) {
    // A parent cycle, a negative child range and references past the end.
    OpenedBook book = open({nav("|", 0, -1, 4, 3), nav("|a", 0, -1, 1, 900), nav("|b", 0, 77),
                            nav("|c", 1, 4), nav("|d", 1, 3)});
    ASSERT_TRUE(book.book);
    std::unique_ptr<IndexEnumerator> e(makeIndexEnumeratorAt(book.book.get(), -1, true));
    ASSERT_TRUE(e);
    // The range runs from 4 to 3, and 3 - 4 + 1 = 0 children, so there is no child to step to.
    EXPECT_EQ(e->childCount(e->position()), 0);
    EXPECT_FALSE(e->toFirstChild());
    ASSERT_TRUE(e->toNextSibling());
    // The stored range 1 to 900 can cover at most entries 1 to 4 of this five-entry index.
    EXPECT_LE(e->childCount(e->position()), 4); // clamped to the index
    ASSERT_TRUE(e->toNextSibling());
    EXPECT_FALSE(e->hasParent()); // 77 is past the end
    // Entry 3 names 4 as its parent and entry 4 names 3, so toParent() succeeds each time without
    // getting to a top. Code that climbs until there is no parent would never finish on such an
    // index.
    std::unique_ptr<IndexEnumerator> c(makeIndexEnumeratorAt(book.book.get(), 3, false));
    ASSERT_TRUE(c);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(c->toParent()); // the cycle alternates, each step ends
    EXPECT_GE(c->indexInSiblings(), 0);
    EXPECT_LT(c->indexInSiblings(), c->siblingCount());
}

TEST_F(IndexEnumeratorTest, ABookWithoutNavigationGivesNone) {
    BookIndexes spec;
    // The navigation index is written into the book, but no header field points to it, and the
    // enumerator cannot be made without that.
    spec.indexes = {fixtures::navigationIndex(kTree)};
    OpenedBook book = openBookWith(folder.path("plain.vela"), spec);
    ASSERT_TRUE(book.book);
    EXPECT_EQ(makeIndexEnumeratorAt(book.book.get(), -1, true), nullptr);
}

TEST_F(IndexEnumeratorTest, AtATextPosition) {
    // Each text record's navigation entry names the entry whose range
    // (tags 1 and 2) covers it; the enumerator stands there in root mode.
    const fixtures::NcxBook written = fixtures::writeNcxBook(folder.path("ranges.vela"));
    ASSERT_TRUE(written.written);
    std::unique_ptr<VelaBook> book = fixtures::openVelaBookFile(folder.path("ranges.vela"));
    ASSERT_TRUE(book);
    // The cases sit on both sides of a record boundary: 4095 is the last byte that belongs to "|"
    // and 4096 the first of "|a". For "|c" and "|d" the index counts within the children of "|a",
    // so it starts again at 0.
    struct Case {
        int32_t position;
        const char* key; // null: none
        int32_t index;
    } cases[] = {
        {0, "|", 0},         {4095, "|", 0},
        {4096, "|a", 1},     {2 * 4096 + 9, "|b", 2},
        {3 * 4096, "|c", 0}, {4 * 4096 + 1, "|d", 1},
        {-1, nullptr, 0},    {6 * 4096, nullptr, 0}, // past the last record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        std::unique_ptr<IndexEnumerator> e(makeIndexEnumerator(book.get(), c.position));
        if (!c.key) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(keyOf(*e), c.key);
        EXPECT_EQ(e->indexInSiblings(), c.index);
    }
}

} // namespace
