// The table of contents and the media records of a VELA document, through
// the reader interface, over book files written by the fixture writers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/VelaMediaRecord.h"
#include "bookengine/vela/VelaTableOfContents.h"
#include "tests/bookengine/vela/ReaderTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

using readertest::narrow;

// Each test writes a small book into a temporary folder, opens it through VelaBookType and
// questions the resulting IDocument about its table of contents or media records. ncxDocument()
// writes the file and hands over to document(), and the same file name is used on each call, so a
// later call in a test replaces the earlier book. The objects handed out are held in unique_ptr,
// and a table of contents is declared after its document so that it is destroyed first.
class DocumentIndexTest : public ::testing::Test {
protected:
    std::unique_ptr<IDocument> document(const std::string& name) {
        ScopedWideText path(folder.path(name).c_str());
        // Starts at -1 so that the check below passes just when openDocument() itself stores 0.
        int32_t status = -1;
        // The book type is gone when this function returns, so the document handed back has to
        // work without it.
        VelaBookType type;
        std::unique_ptr<IDocument> d(type.openDocument(path.text(), &status));
        EXPECT_EQ(status, 0);
        return d;
    }
    std::unique_ptr<IDocument> ncxDocument(const fixtures::NcxBookSpec& spec) {
        // EXPECT and not ASSERT, because ASSERT macros return without a value and this function
        // must return one.
        EXPECT_TRUE(fixtures::writeNcxBook(folder.path("book.vela"), spec).written);
        return document("book.vela");
    }
    fixtures::TempFolder folder;
};

// Null gives "(none)", so a missing entry shows up as a label mismatch and not as a crash. The
// enumerator stays with the caller.
std::string labelOf(IIndexEnumerator* e) {
    return e ? narrow(e->entryInfo()->text()) : "(none)";
}

TEST_F(DocumentIndexTest, TopLevelEntriesOfTheTree) {
    std::unique_ptr<IDocument> d = ncxDocument({}); // "|" with tag 22 = 3
    ASSERT_TRUE(d);
    std::unique_ptr<ITableOfContents> toc(d->tableOfContents());
    ASSERT_TRUE(toc);
    EXPECT_EQ(toc->topLevelCount(), 3);
    // "|c" is absent here because it sits one level down, under "|a".
    const char* labels[] = {"Label |", "Label |a", "Label |b"};
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<IIndexEnumerator> e(toc->topLevelEntry(i));
        EXPECT_EQ(labelOf(e.get()), labels[i]);
    }
    // Valid indexes run from 0 to 2: the first past the end and a negative one both give null.
    EXPECT_EQ(toc->topLevelEntry(3), nullptr);
    EXPECT_EQ(toc->topLevelEntry(-1), nullptr);
    std::unique_ptr<IIndexEnumerator> second(toc->topLevelEntry(1));
    // toFirstChild() moves this same enumerator, so the label and the sibling count below are
    // those of the child level: "|c" and one sibling beside it.
    ASSERT_TRUE(second && second->toFirstChild());
    EXPECT_EQ(labelOf(second.get()), "Label |c");
    EXPECT_EQ(second->siblingCount(), 2);

    std::unique_ptr<IIndexEnumerator> root(toc->rootEnumerator());
    ASSERT_TRUE(root);
    EXPECT_EQ(labelOf(root.get()), "Label |");
    // The root enumerator stands on the first top-level entry, so its sibling count equals
    // topLevelCount().
    EXPECT_EQ(root->siblingCount(), 3);

    // Position 16385 is looked up and gives "|d", an entry below the top level.
    std::unique_ptr<IIndexEnumerator> at(toc->enumeratorAt(BookPosition(4 * 4096 + 1)));
    EXPECT_EQ(labelOf(at.get()), "Label |d");
    EXPECT_EQ(toc->enumeratorAt(BookPosition()), nullptr);
    // 1 << 32 would become 0 if cut to 32 bits and then wrongly find an entry.
    EXPECT_EQ(toc->enumeratorAt(BookPosition(int64_t(1) << 32)), nullptr);
}

TEST_F(DocumentIndexTest, TopLevelCount) {
    // "|" at flat number 0 with tag 22 = 12: twelve top-level entries.
    std::vector<fixtures::NavEntry> flat(14);
    // The keys run "|", "|a" to "|m", which makes 14 entries.
    for (size_t i = 0; i < flat.size(); ++i)
        flat[i].key = i == 0 ? "|" : "|" + std::string(1, static_cast<char>('a' + i - 1));
    // With 12, flat numbers 0 to 11 are top level, and "|l" and "|m" are left out.
    flat[0].firstChild = 12;
    fixtures::NcxBookSpec spec;
    spec.entries = flat;
    struct Case {
        const char* name;
        std::vector<fixtures::NavEntry> entries;
        int32_t count;
    } cases[] = {
        {"tag 22 = 12", flat, 12},
        {"by depth", fixtures::ncxTree(), 3},
        {"hostile tag 22 past the end", flat, 14},
        {"tag 22 before the bar entry", flat, 0},
    };
    // Each case holds its own copy of the entries, so these edits leave flat as it was for the
    // check after the loop. A value of 900 is cut to the 14 entries there are, and 0 leaves none
    // at the top.
    cases[2].entries[0].firstChild = 900;
    cases[3].entries[0].firstChild = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spec.entries = c.entries;
        std::unique_ptr<IDocument> d = ncxDocument(spec);
        ASSERT_TRUE(d);
        std::unique_ptr<ITableOfContents> toc(d->tableOfContents());
        ASSERT_TRUE(toc);
        EXPECT_EQ(toc->topLevelCount(), c.count);
        if (c.count > 0) {
            std::unique_ptr<IIndexEnumerator> last(toc->topLevelEntry(c.count - 1));
            EXPECT_NE(last, nullptr);
        }
        // The count is also the first refused index, even when it is 0.
        EXPECT_EQ(toc->topLevelEntry(c.count), nullptr);
    }
    // The loop leaves the last case's entries in spec, so the good ones are put back.
    spec.entries = flat;
    std::unique_ptr<IDocument> d = ncxDocument(spec);
    std::unique_ptr<ITableOfContents> toc(d->tableOfContents());
    ASSERT_TRUE(toc);
    std::unique_ptr<IIndexEnumerator> first(toc->topLevelEntry(0));
    EXPECT_EQ(labelOf(first.get()), "Label |");
}

TEST_F(DocumentIndexTest, BooksWithoutATableOfContents) {
    fixtures::NcxBookSpec spec;
    // Without the header's navigation the book still opens, but its table of contents is null.
    spec.navigationInHeader = false;
    std::unique_ptr<IDocument> d = ncxDocument(spec);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tableOfContents(), nullptr);
    // An index without a "|" entry has none at the top.
    spec = {};
    spec.entries = fixtures::ncxTree();
    spec.entries.resize(2);
    spec.entries[0].key = "a";
    spec.entries[1].key = "b";
    // Entry 1 gets no child range, so it cannot refer to entries cut away by the resize.
    spec.entries[1].firstChild = -1;
    spec.entries[1].lastChild = -1;
    d = ncxDocument(spec);
    std::unique_ptr<ITableOfContents> toc(d->tableOfContents());
    ASSERT_TRUE(toc);
    // Unlike the book above, this one has a table object, just an empty top level.
    EXPECT_EQ(toc->topLevelCount(), 0);
    EXPECT_EQ(toc->topLevelEntry(0), nullptr);
}

TEST_F(DocumentIndexTest, MediaRecords) {
    // Each byte equals its own offset, so a value read tells where it came from.
    fixtures::Bytes audio;
    for (int i = 0; i < 100; ++i)
        audio.push_back(static_cast<uint8_t>(i));
    fixtures::NcxBookSpec spec;
    // Audio and video share one numbering by place in this list. In the last record the bytes 0x0F
    // 0xA0 give the offset 4000, in a record of ten bytes.
    spec.images = {
        fixtures::mediaRecord("AUDI", audio), fixtures::mediaRecord("VIDE", {1, 2, 3}, 8),
        fixtures::Bytes{'A', 'U', 'D', 'I', 0, 0},                    // too short
        fixtures::Bytes{'A', 'U', 'D', 'I', 0, 0, 0x0F, 0xA0, 1, 2}}; // offset past the end
    std::unique_ptr<IDocument> d = ncxDocument(spec);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->audioRecord(1), nullptr); // a video record
    EXPECT_EQ(d->videoRecord(0), nullptr); // an audio record
    EXPECT_EQ(d->audioRecord(2), nullptr);
    EXPECT_EQ(d->audioRecord(3), nullptr);
    EXPECT_EQ(d->audioRecord(-1), nullptr);
    EXPECT_EQ(d->audioRecord(4000), nullptr);
    std::unique_ptr<IMediaRecord> video(d->videoRecord(1));
    ASSERT_TRUE(video);
    uint8_t small[8] = {};
    // Eight bytes are asked for and three exist: a short read returns what was left.
    EXPECT_EQ(video->read(small, 0, 8), 3);
    EXPECT_EQ(small[2], 3);
    EXPECT_EQ(video->read(small, 0, 8), 0); // at the end

    std::unique_ptr<IMediaRecord> media(d->audioRecord(0));
    ASSERT_TRUE(media);
    // The position interface belongs to the same object, so media keeps ownership and seek is
    // never deleted.
    auto* seek = dynamic_cast<IMediaPosition*>(media.get());
    ASSERT_TRUE(seek);
    uint8_t buffer[200] = {};
    // The 10 is an offset into the buffer, not into the record: bytes 0 to 29 land in buffer[10]
    // to buffer[39].
    EXPECT_EQ(media->read(buffer, 10, 30), 30);
    EXPECT_EQ(buffer[10], 0);
    EXPECT_EQ(buffer[39], 29);
    EXPECT_EQ(seek->tell(), 30);
    // Refused reads change nothing.
    EXPECT_EQ(media->read(buffer, -1, 5), 0);
    EXPECT_EQ(media->read(buffer, 0, -5), 0);
    EXPECT_EQ(media->read(nullptr, 0, 5), 0);
    EXPECT_EQ(seek->tell(), 30);
    // The rows are chained, each starting where the one before ended. Whence 0 counts from the
    // start, 1 from the current position and 2 from the end, and the result is held within 0 to
    // 100: 10 from 5 gives 15, then -500 from 99 gives 0. INT64_MAX from the end would overflow if
    // it were simply added to 100.
    struct Seek {
        int64_t offset;
        int32_t whence;
        int64_t result;
    } seeks[] = {
        {5, 0, 5},   {10, 1, 15},       {-1, 2, 99},         {-500, 1, 0},        {500, 0, 100},
        {7, 9, 100}, {INT64_MIN, 1, 0}, {INT64_MAX, 1, 100}, {INT64_MAX, 2, 100}, {0, 0, 0},
    };
    for (const Seek& s : seeks) {
        SCOPED_TRACE(s.offset);
        EXPECT_EQ(seek->seek(s.offset, s.whence), s.result);
        EXPECT_EQ(seek->tell(), s.result);
    }
    // Three before the end is position 97, so bytes 97 to 99 remain and the next read gives 0.
    seek->seek(-3, 2);
    EXPECT_EQ(media->read(buffer, 0, 200), 3);
    EXPECT_EQ(buffer[0], 97);
    EXPECT_EQ(media->read(buffer, 0, 200), 0);
}

} // namespace
