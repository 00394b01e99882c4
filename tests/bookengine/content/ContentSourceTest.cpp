// Content sources over real files: anchor values through a book's place
// index, the tokenizer and text matcher each source makes for its text, and
// the annotation file opened for a source's document.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ScriptOutputSource.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextMatcher.h"
#include "bookengine/reader/ScriptEventSink.h"
#include "tests/bookengine/content/TablesTestSupport.h"

namespace {

using fixtures::Bytes;
using fixtures::bytesOf;
using tablestest::wide;

OebUrl urlOf(const std::string& text) {
    OebUrl url;
    EXPECT_TRUE(OebUrl::setFromText(url, wide(text))) << text;
    return url;
}

// The book source over the file, its address set to the file's path.
ContentSource* openBookFile(const std::string& path) {
    const OebUrl url = urlOf(path);
    RecordDatabase* database = nullptr;
    uint32_t type = 0;
    uint32_t creator = 0;
    ContentSource* source = nullptr;
    if (openRecordFileByUrl(url, &database, &type, &creator) != 0)
        return nullptr;
    if (openBookSource(database, 0, &source, 1252) != 0) {
        delete database;
        return nullptr;
    }
    source->setAddress(url);
    return source;
}

// Whether a TABLE start tag comes out of the source's tokenizer.
bool reportsTable(ContentSource* source) {
    MarkupTokenizer* tokenizer = source->createTokenizer(0);
    EXPECT_NE(dynamic_cast<HtmlTokenizer*>(tokenizer), nullptr);
    if (!tokenizer)
        return false;
    bool table = false;
    for (int i = 0; i < 200; ++i) {
        const int32_t kind = tokenizer->nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        bool end = false;
        bool empty = false;
        if (kind == kHtmlTokenTag && tokenizer->tagKind(&end, &empty) == kHtmlTable && !end)
            table = true;
    }
    source->releaseTokenizer(tokenizer);
    return table;
}

// A producer that has written its whole page at once.
class WrittenPage : public ScriptEventSink {
public:
    explicit WrittenPage(const std::string& text) { m_pieces.append(wide(text)); }
    void produceMore(int32_t* status, bool* finished) override {
        *status = 0;
        *finished = true;
    }
    bool startTargetName(WideString&) override { return false; }
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }

private:
    TypedSegmentedArray<WideString> m_pieces;
};

const char kTablePage[] =
    "<html><body><p>Before</p><table><tr><td>cell</td></tr></table></body></html>";

TEST(ContentSource, AnchorValuesComeFromThePlaceIndexEntryOfThePosition) {
    fixtures::TempFolder folder;
    // Text record 1 is covered by entry "001"; its anchors are entries keyed
    // "001#name" carrying tag 101 (the value less one, and a second value).
    fixtures::IndxSpec places;
    places.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {101, 2, 0x04, 0}, {0, 0, 0, 1}};
    places.collationTable = fixtures::identityCollation();
    places.entries = {
        {bytesOf("000"), fixtures::tagData({0x03}, {0, 1})},
        {bytesOf("001"), fixtures::tagData({0x03}, {0, 3000})},
        {bytesOf("001#ch1"), fixtures::tagData({0x04}, {41, 7})},
        {bytesOf("001#end"), fixtures::tagData({0x04}, {0xFFFF, 0})},
        {bytesOf("001#none"), fixtures::tagData({0x00}, {})},
    };
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(places)};
    spec.headerFields = {{216, 0}};
    spec.trailingFlags = 2;
    const std::string path = folder.path("anchors.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    ContentSource* source = openBookFile(path);
    ASSERT_NE(source, nullptr);

    const struct {
        const char* name;
        int32_t position;
        bool found;
        int32_t value;
    } cases[] = {
        {"ch1", 100, true, 42},   {"end", 2999, true, 0x10000}, {"ch2", 100, false, -5},
        {"none", 100, false, -5}, {"ch1", 5000, false, -5},     {"", 100, false, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.position));
        int32_t value = -5;
        EXPECT_EQ(source->anchorValue(wide(c.name), c.position, &value), c.found);
        EXPECT_EQ(value, c.value);
    }
    source->release();

    // A book without a place index, and a plain file, have no anchors.
    fixtures::BookIndexes bare;
    const std::string barePath = folder.path("bare.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(barePath, bare).written);
    ContentSource* plain = openBookFile(barePath);
    ASSERT_NE(plain, nullptr);
    int32_t value = -5;
    EXPECT_FALSE(plain->anchorValue(wide("ch1"), 100, &value));
    plain->release();
    ASSERT_TRUE(fixtures::writeFile(folder.path("page.htm"), bytesOf("<p>x</p>")));
    ContentSource* file = openFileSource(urlOf(folder.path("page.htm")), 1, 1252);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(file->anchorValue(wide("ch1"), 0, &value));
    EXPECT_EQ(value, -5);
    file->release();
}

// Tables need an INLINE attribute only in books of the older format (a
// PalmDOC text, version 1); plain HTML files keep the tokenizer's own
// setting, which wants it too.
TEST(ContentSource, TablesNeedInlineOnlyInOldBooksAndPlainFiles) {
    fixtures::TempFolder folder;
    fixtures::PalmDocSpec old;
    old.text = kTablePage;
    old.compressed = false;
    old.recordKindField = 1;
    ASSERT_TRUE(fixtures::writeFile(folder.path("old.pdb"),
                                    fixtures::serializePalmDb(fixtures::buildPalmDocText(old))));
    const struct {
        const char* name;
        uint32_t version; // 0: the PalmDOC text
        bool table;
    } books[] = {{"old.pdb", 0, false}, {"v2.vela", 2, true}, {"v6.vela", 6, true}};
    for (const auto& b : books) {
        SCOPED_TRACE(b.name);
        if (b.version) {
            fixtures::BookIndexes spec;
            spec.text = kTablePage;
            spec.headerValues = {{20, b.version}};
            ASSERT_TRUE(fixtures::writeBookWithIndexes(folder.path(b.name), spec).written);
        }
        ContentSource* source = openBookFile(folder.path(b.name));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(reportsTable(source), b.table);
        source->release();
    }
    ASSERT_TRUE(fixtures::writeFile(folder.path("page.htm"), bytesOf(kTablePage)));
    ContentSource* file = openFileSource(urlOf(folder.path("page.htm")), 1, 1252);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(reportsTable(file));

    // What a script writes is read without the INLINE rule, whatever the
    // page it came from.
    auto output = std::make_unique<ChunkBookSource>();
    output->setUp(new WrittenPage(kTablePage), nullptr, true);
    ContentSource* script = new ScriptOutputSource(file, std::move(output));
    EXPECT_TRUE(reportsTable(script));
    script->release();
    file->release();
}

TEST(ContentSource, TextMatchersFollowTheTextKind) {
    fixtures::TempFolder folder;
    fixtures::BookIndexes spec;
    spec.text = "<html><body><p>A <b>quiet</b> word</p></body></html>";
    const std::string path = folder.path("page.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    ASSERT_TRUE(fixtures::writeFile(folder.path("notes.txt"), bytesOf("A <b>quiet</b> word")));

    ContentSource* book = openBookFile(path);
    ContentSource* text = openFileSource(urlOf(folder.path("notes.txt")), 2, 1252);
    ASSERT_NE(book, nullptr);
    ASSERT_NE(text, nullptr);
    // "quiet word" spans a tag only in the HTML book.
    const struct {
        ContentSource* source;
        bool html;
        bool spanned;
    } cases[] = {{book, true, true}, {text, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html ? "html" : "text");
        std::unique_ptr<TextMatcher> matcher(c.source->createTextMatcher());
        ASSERT_NE(matcher, nullptr);
        EXPECT_EQ(dynamic_cast<HtmlTextMatcher*>(matcher.get()) != nullptr, c.html);
        int32_t start = -1;
        int32_t end = -1;
        bool stopped = true;
        EXPECT_EQ(matcher->find(wide("quiet word"), 0, 1000, &start, &end, false, true, &stopped),
                  c.spanned);
        EXPECT_TRUE(matcher->find(wide("WORD"), 0, 1000, &start, &end, true, true, &stopped));
        EXPECT_FALSE(stopped);
    }
    book->release();
    text->release();
}

TEST(ContentSource, TheAnnotationFileOpensForTheSourcesDocument) {
    fixtures::TempFolder folder;
    fixtures::BookIndexes spec;
    const std::string path = folder.path("Title.vela");
    ASSERT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    ContentSource* source = openBookFile(path);
    ASSERT_NE(source, nullptr);

    AnnotationFile* file = new AnnotationFile();
    // Nothing to open yet: openFor never creates the file.
    EXPECT_TRUE(file->openFor(source, true));
    EXPECT_FALSE(std::filesystem::exists(folder.path("Title.pws")));
    ASSERT_EQ(file->open(EncodedString(path.c_str()), nullptr, 0), 0);
    ASSERT_NE(file->addMark(10, 20, 0, 0, 0, kMarkHighlight), ~0u);
    ASSERT_TRUE(file->save());
    file->close();

    ASSERT_FALSE(file->openFor(source, true));
    EXPECT_TRUE(file->isReadOnly());
    MarkQuery query;
    EXPECT_NE(file->findMarkAt(query, ~0u), ~0u);
    EXPECT_TRUE(file->openFor(nullptr, true));

    // A source whose address is no file has no location.
    source->setAddress(urlOf("oeb:library"));
    EXPECT_TRUE(file->openFor(source, true));
    file->release();
    source->release();
}

} // namespace
