// Opening documents through the content-source manager on real files: the
// choice of source by extension, the walk into a container, reuse and the
// recent addresses, the failure messages, confinement of content addresses,
// pictures by address; and the resources behind them: runs of records of an
// embedded object and the data of a plain file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bookengine/content/TablesTestSupport.h"
#include "tests/fixtures/dictionary/TitleCart.h"

namespace {

using fixtures::Bytes;
using fixtures::bytesOf;
using tablestest::utf8;
using tablestest::wide;

class RecordingCallbacks : public ReaderClientCallbacks {
public:
    RecordingCallbacks() : ReaderClientCallbacks(nullptr, nullptr, 0) {}
    void showMessageById(int32_t textId) override { messages.push_back(textId); }
    std::vector<int32_t> messages;
};

OebUrl urlOf(const std::string& text) {
    OebUrl url;
    EXPECT_TRUE(OebUrl::setFromText(url, wide(text))) << text;
    return url;
}

// A book with three images and a kind-8 index naming places and objects in
// it: "dir/a b.jpg" a text place, "clip" images 0-1, "one" image 1 alone,
// "past" from image 2 to one beyond the book's last image.
class BookFolder : public ::testing::Test {
protected:
    void SetUp() override {
        book = folder.path("book.vela");
        // Written twice: the second time "past" ends one beyond the images
        // the first book had (the record count stays).
        uint32_t images = 0;
        for (int pass = 0; pass < 2; ++pass) {
            write(images + 1);
            std::unique_ptr<VelaBook> opened = fixtures::openVelaBookFile(book);
            ASSERT_TRUE(opened);
            images = opened->database()->recordCount() - opened->firstImageRecord();
        }
        manager.clientCallbacks = &callbacks;
    }

    void write(uint32_t pastEnd) {
        fixtures::IndxSpec entries;
        entries.tags = {{69, 1, 0x01, 0}, {5, 1, 0x02, 0}, {70, 1, 0x04, 0}, {0, 0, 0, 1}};
        entries.collationTable = fixtures::identityCollation();
        const struct {
            const char* key;
            uint32_t type, first, end;
        } targets[] = {{"clip", 40, 0, 2},
                       {"dir/a b.jpg", 4, 0, 0},
                       {"one", 40, 1, 2},
                       {"past", 40, 2, pastEnd}};
        for (const auto& t : targets)
            entries.entries.push_back(
                {bytesOf(t.key), fixtures::tagData({0x07}, {t.type, t.first, t.end})});
        fixtures::BookIndexes spec;
        spec.indexes = {fixtures::writeIndxRecords(entries)};
        spec.headerFields = {{216, 0}};
        spec.images = {Bytes(10, 0xA1), Bytes(20, 0xB2), Bytes(5, 0xC3)};
        spec.text = "<html><body><p>Hello <b>reader</b></p><img src=\"pic.gif\"></body></html>";
        written = fixtures::writeBookWithIndexes(book, spec);
        ASSERT_TRUE(written.written);
    }

    ContentSource* open(const std::string& path, OpenStatus* status = nullptr) {
        OebUrl url = urlOf(path);
        return manager.open(url, 0, nullptr, status);
    }

    fixtures::TempFolder folder;
    std::string book;
    fixtures::WrittenBook written;
    RecordingCallbacks callbacks;
    ContentSourceManager manager;
};

TEST_F(BookFolder, EmbeddedObjectsAreRunsOfImageRecords) {
    ContentSource* source = open(book);
    ASSERT_NE(source, nullptr);
    BookResource* clip = source->openResource(wide("eo=clip"));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->size(), 30u);
    uint8_t bytes[6] = {};
    ASSERT_TRUE(clip->read(7, bytes, 6)); // across the two records
    EXPECT_EQ(bytes[2], 0xA1);
    EXPECT_EQ(bytes[3], 0xB2);
    EXPECT_FALSE(clip->read(25, bytes, 6));
    EXPECT_FALSE(clip->read(0xFFFFFFFFu, bytes, 2));
    EXPECT_EQ(source->openResource(wide("eo=clip")), clip);
    clip->release();
    clip->release();

    BookResource* one = source->openResource(wide("eo=one"));
    ASSERT_NE(one, nullptr);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(one->data(&data, &size));
    EXPECT_EQ(size, 20u);
    one->releaseData();
    ASSERT_TRUE(one->read(19, bytes, 1));
    EXPECT_EQ(bytes[0], 0xB2);
    one->release();

    EXPECT_EQ(source->openResource(wide("eo=past")), nullptr);
    EXPECT_EQ(source->openResource(wide("eo=none")), nullptr);
    EXPECT_EQ(source->resourceCount(), 0u);
    source->release();
}

TEST_F(BookFolder, FilesOpenByTheirExtension) {
    ASSERT_TRUE(fixtures::writeFile(folder.path("page.txt"), bytesOf("plain words")));
    ASSERT_TRUE(fixtures::writeFile(folder.path("pic.gif"), bytesOf("GIF89a....")));
    ASSERT_TRUE(fixtures::writeFile(folder.path("empty.gif"), {}));
    ASSERT_TRUE(fixtures::writeFile(folder.path("page.xhtml"), bytesOf("<p>x</p>")));
    std::filesystem::copy_file(book, folder.path("BOOK.PRC"));

    ContentSource* record = open(folder.path("BOOK.PRC"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->sourceClass(), 2);
    record->release();

    ContentSource* text = open(folder.path("page.txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->hasData());
    EXPECT_EQ(text->openResource(wide("x")), nullptr);
    MarkupTokenizer* tokenizer = text->createTokenizer(0);
    ASSERT_NE(tokenizer, nullptr);
    std::string words;
    for (int i = 0; i < 10 && tokenizer->nextToken() != kHtmlTokenNone; ++i)
        if (tokenizer->tokenKind() == kHtmlTokenText)
            words += utf8(tokenizer->tokenText());
    EXPECT_EQ(words.substr(0, 5), "plain");
    text->releaseTokenizer(tokenizer);
    text->release();

    ContentSource* picture = open(folder.path("pic.gif"));
    ASSERT_NE(picture, nullptr);
    BookResource* data = picture->openResource(wide("any"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(picture->openRecord(5), data);
    EXPECT_EQ(data->size(), 10u);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(data->data(&bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3), "GIF");
    uint8_t two[2];
    EXPECT_FALSE(data->read(9, two, 2));
    data->release();
    data->release();
    picture->release();

    // An empty file is no document for the path walk; its source has data.
    EXPECT_EQ(open(folder.path("empty.gif")), nullptr);
    ContentSource* empty =
        openFileSource(urlOf(folder.path("empty.gif")), PlainFileSource::kData, 1252);
    ASSERT_NE(empty, nullptr);
    data = empty->openResource(WideString());
    ASSERT_NE(data, nullptr);
    bytes = reinterpret_cast<const uint8_t*>(1);
    EXPECT_TRUE(data->data(&bytes, &size));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_TRUE(data->read(0, two, 0));
    data->release();
    empty->release();

    OpenStatus status;
    EXPECT_EQ(open(folder.path("page.xhtml"), &status), nullptr);
    EXPECT_EQ(status.number, 2);
    EXPECT_TRUE(callbacks.messages.empty());
}

TEST_F(BookFolder, APathIntoAContainerFindsThePlaceInside) {
    OebUrl url = urlOf(book + "/dir/a b.jpg");
    ContentSource* source = manager.open(url, 0, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(utf8(url.fragment), "##-pos0");
    OebUrl missing = urlOf(book + "/dir/none.jpg");
    EXPECT_EQ(manager.open(missing, 0, nullptr, nullptr), nullptr);
    OebUrl clip = urlOf(book + "/clip");
    ContentSource* again = manager.open(clip, 0, nullptr, nullptr);
    EXPECT_EQ(again, source);
    EXPECT_EQ(utf8(clip.fragment), "$eo=clip");
    OebUrl one = urlOf(book + "/one");
    ContentSource* third = manager.open(one, 0, nullptr, nullptr);
    EXPECT_EQ(utf8(one.fragment), "$2");
    third->release();
    again->release();
    source->release();
    EXPECT_TRUE(manager.sources().empty());
}

TEST_F(BookFolder, OneBookHasOneSourceWhicheverWayItIsReached) {
    // The path into the book walks to the book itself: kept under its path
    // as given, the address the direct open uses too.
    ContentSource* walked = open(book + "/dir/a b.jpg");
    ASSERT_NE(walked, nullptr);
    EXPECT_EQ(utf8(walked->address().address), book);
    ContentSource* direct = open(book);
    EXPECT_EQ(direct, walked);
    // The escaped form of the path names the same book.
    OebUrl escaped;
    ASSERT_TRUE(OebUrl::parse(wide(book), escaped, false));
    ASSERT_NE(utf8(escaped.address), book);
    ContentSource* third = manager.open(escaped, 0, nullptr, nullptr);
    EXPECT_EQ(third, walked);
    ContentSource* cached = manager.findCached(escaped);
    EXPECT_EQ(cached, walked);
    EXPECT_EQ(manager.sources().size(), 1u);
    for (ContentSource* source : {walked, direct, third, cached})
        source->release();
    EXPECT_TRUE(manager.sources().empty());

    // A folder whose name holds what addresses escape: the book reached by
    // a walk opens, and its escaped path finds that source.
    const std::string odd = folder.path("50% a+b#c$d");
    std::filesystem::create_directory(odd);
    const std::string oddBook = odd + "/book.vela";
    std::filesystem::copy_file(book, oddBook);
    OebUrl inside;
    inside.kind = OebUrl::kFile;
    ASSERT_TRUE(urlEscapeText(wide(oddBook + "/clip"), false, inside.address));
    ContentSource* oddWalked = manager.open(inside, 0, nullptr, nullptr);
    ASSERT_NE(oddWalked, nullptr);
    EXPECT_EQ(utf8(inside.fragment), "$eo=clip");
    WideString path;
    ASSERT_TRUE(OebUrl::format(path, oddWalked->address(), false));
    EXPECT_EQ(utf8(path), oddBook);
    OebUrl oddDirect;
    oddDirect.kind = OebUrl::kFile;
    ASSERT_TRUE(urlEscapeText(wide(oddBook), false, oddDirect.address));
    ContentSource* again = manager.open(oddDirect, 0, nullptr, nullptr);
    EXPECT_EQ(again, oddWalked);
    EXPECT_EQ(manager.sources().size(), 1u);
    again->release();
    oddWalked->release();
}

TEST_F(BookFolder, SourcesAreReusedAndSixAddressesRemembered) {
    ContentSource* first = open(book);
    ContentSource* second = open(book);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->references(), 2);
    OebUrl url = urlOf(book);
    ContentSource* cached = manager.findCached(url);
    EXPECT_EQ(cached, first);
    cached->release();
    second->release();

    std::vector<ContentSource*> texts;
    for (int i = 0; i < 8; ++i) {
        const std::string path = folder.path("t" + std::to_string(i) + ".txt");
        ASSERT_TRUE(fixtures::writeFile(path, bytesOf("x")));
        texts.push_back(open(path));
        ASSERT_NE(texts.back(), nullptr);
        EXPECT_LE(manager.recentUrls().size(), 6u);
    }
    EXPECT_EQ(manager.sources().size(), 9u);
    for (ContentSource* text : texts)
        text->release();
    first->release();
    EXPECT_TRUE(manager.sources().empty());
}

TEST_F(BookFolder, FailuresAreReportedByTheirMessages) {
    struct Row {
        int32_t failure, message, openStatus;
    } const rows[] = {{1, 5023, 2}, {5, 5040, 1}, {11, 5035, -1}, {14, 5036, 2}, {3, 0, -1}};
    for (const Row& row : rows) {
        int32_t message = 0;
        int32_t openStatus = 0;
        EXPECT_EQ(failureMessageOf(row.failure, &message, &openStatus), row.message != 0);
        EXPECT_EQ(message, row.message);
        EXPECT_EQ(openStatus, row.openStatus);
    }

    OpenStatus status;
    bool flag = false;
    ASSERT_TRUE(fixtures::writeFile(folder.path("bad.vela"), Bytes(40, 0x5A)));
    OebUrl missing = urlOf(folder.path("bad.vela"));
    EXPECT_EQ(manager.open(missing, 0, &flag, &status), nullptr);
    EXPECT_TRUE(flag);
    EXPECT_EQ(status.messageId, 5025);
    EXPECT_EQ(status.number, 2);
    EXPECT_EQ(callbacks.messages, std::vector<int32_t>{5025});
    // A missing file is found by no path walk: nothing to report.
    OebUrl gone = urlOf(folder.path("gone.vela"));
    EXPECT_EQ(manager.open(gone, 0, nullptr, &status), nullptr);
    EXPECT_EQ(callbacks.messages.size(), 1u);

    // Quiet: the user-database opening reports nothing and keeps the flag.
    EXPECT_EQ(manager.openUserDatabase(missing), nullptr);
    OebUrl bookUrl = urlOf(book);
    EXPECT_EQ(manager.openUserDatabase(bookUrl), nullptr);
    EXPECT_TRUE(manager.reportErrors());
    EXPECT_EQ(callbacks.messages.size(), 1u);

    // Redirects and databases by name: the resolver finds nothing.
    for (const char* text : {"oeb:redirect?title=x", "oeb:database?name=words"}) {
        OebUrl url = urlOf(text);
        EXPECT_EQ(manager.open(url, 0, nullptr, &status), nullptr);
        EXPECT_EQ(url.hostCode, 0);
        EXPECT_EQ(status.number, 0);
    }
    // Another scheme is never a file.
    ASSERT_TRUE(fixtures::writeFile(folder.path("x.txt"), bytesOf("x")));
    EXPECT_EQ(open("file:" + folder.path("x.txt")), nullptr);
    EXPECT_EQ(callbacks.messages.size(), 1u);
}

// A client that opens the failed address again from its message: opens
// nest until the manager refuses the next one.
class ReopeningCallbacks : public ReaderClientCallbacks {
public:
    ReopeningCallbacks(ContentSourceManager& manager, const OebUrl& url)
        : ReaderClientCallbacks(nullptr, nullptr, 0), m_manager(manager), m_url(url) {}
    void showMessageById(int32_t) override {
        ++messages;
        OebUrl url = m_url;
        OpenStatus status;
        EXPECT_EQ(m_manager.open(url, 0, nullptr, &status), nullptr);
        innermost = status.number;
    }
    int32_t messages = 0;
    int32_t innermost = 0;

private:
    ContentSourceManager& m_manager;
    OebUrl m_url;
};

TEST_F(BookFolder, OpensNestOnlySoDeep) {
    ASSERT_TRUE(fixtures::writeFile(folder.path("bad.vela"), Bytes(40, 0x5A)));
    OebUrl bad = urlOf(folder.path("bad.vela"));
    ReopeningCallbacks reopening(manager, bad);
    manager.clientCallbacks = &reopening;
    OpenStatus status;
    EXPECT_EQ(manager.open(bad, 0, nullptr, &status), nullptr);
    EXPECT_EQ(status.number, 2);
    EXPECT_EQ(reopening.messages, ContentSourceManager::kMaxOpenDepth);
    EXPECT_EQ(reopening.innermost, 2);
    EXPECT_TRUE(manager.sources().empty());
    manager.clientCallbacks = &callbacks;
}

// The user database behind a source, or null.
EbaseDatabase* userDatabase(ContentSource* source) {
    return source && source->isUserDatabase() ? static_cast<EbaseDatabase*>(source) : nullptr;
}

TEST_F(BookFolder, UserDatabasesOpenFromTheirRecordFiles) {
    // A "DUMP" record file opens as a user database whatever its extension,
    // and saves back to the same file (whose name has a blank in it).
    const std::string path = folder.path("my words.pdb");
    {
        OebUrl url = urlOf(path);
        url.kind = 3;
        ContentSource* created = manager.open(url, 0, nullptr, nullptr);
        EbaseDatabase* db = userDatabase(created);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(url.kind, OebUrl::kFile);
        EXPECT_EQ(db->tableSlotCount(), 0);
        EXPECT_EQ(utf8(db->filePath()), path);
        EXPECT_EQ(utf8(db->name()), "my words.pdb");
        EbaseTable* table = db->tableAt(db->createTable(wide("w")));
        ASSERT_EQ(table->addColumn(wide("orth"), kEbaseText), 0);
        ASSERT_FALSE(table->setCellText(table->appendRow(), 0, wide("ab")));
        ASSERT_FALSE(db->save());
        created->release();
    }
    OpenStatus status;
    ContentSource* opened = open(path, &status);
    EbaseDatabase* db = userDatabase(opened);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(status.number, 0);
    ASSERT_EQ(db->findTable(wide("w")), 0);
    EXPECT_EQ(utf8(db->tableAt(0)->cellText(0, 0)), "ab");
    OebUrl again = urlOf(path);
    ContentSource* reused = manager.openUserDatabase(again);
    EXPECT_EQ(reused, opened);
    reused->release();
    opened->release();

    // Under kind 3 a file that is there but no record file is reported and
    // kept, never taken for a new database; a damaged "DUMP" record is
    // reported by its load status.
    const Bytes junk(40, 0x5A);
    ASSERT_TRUE(fixtures::writeFile(folder.path("junk.ebase"), junk));
    OebUrl junkUrl = urlOf(folder.path("junk.ebase"));
    junkUrl.kind = 3;
    EXPECT_EQ(manager.open(junkUrl, 0, nullptr, &status), nullptr);
    EXPECT_EQ(status.messageId, 5025);
    EXPECT_EQ(fixtures::readFile(folder.path("junk.ebase")), junk);

    const std::string newer = folder.path("newer.ebase");
    {
        EbaseDatabase* fresh = new EbaseDatabase();
        OebUrl url = urlOf(newer);
        fresh->setAddress(url);
        ASSERT_FALSE(fresh->save());
        fresh->release();
    }
    Bytes bytes = fixtures::readFile(newer);
    // Version 2 in the record's head.
    const Bytes head = {'D', 'U', 'M', 'P', 0, 0, 0, 12, 0, 0, 0, 1};
    const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    ASSERT_NE(at, bytes.end());
    at[11] = 2;
    ASSERT_TRUE(fixtures::writeFile(newer, bytes));
    EXPECT_EQ(open(newer, &status), nullptr);
    EXPECT_EQ(status.messageId, 5032);
}

// Maps decoded names to address texts.
class NameTable : public DocumentNameResolver {
public:
    bool resolveName(const WideString& name, WideString& address) override {
        asked.push_back(utf8(name));
        for (const auto& entry : names)
            if (entry.first == utf8(name))
                return address.assign(wide(entry.second));
        return false;
    }
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<std::string> asked;
};

TEST_F(BookFolder, ANameResolverOpensRedirectAndDatabaseTargets) {
    NameTable table;
    table.names = {{"a&b#c d", book}, {"words", folder.path("words.ebase")}};
    manager.nameResolver = &table;

    // The title is decoded before it is looked up and the later of name and
    // title counts; the document is the one its path opens.
    OebUrl redirect = urlOf("oeb:redirect?name=x&title=a%26b%23c+d");
    ContentSource* source = manager.open(redirect, 0, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(table.asked.back(), "a&b#c d");
    OebUrl direct = urlOf(book);
    ContentSource* same = manager.open(direct, 0, nullptr, nullptr);
    EXPECT_EQ(same, source);
    same->release();
    source->release();
    // A subpath is looked up inside the document.
    OebUrl inside = urlOf("oeb:redirect?title=a%26b%23c+d&subpath=clip");
    source = manager.open(inside, 0, nullptr, nullptr);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(utf8(inside.fragment), "$eo=clip");
    source->release();

    // A database the name stands for begins empty while its file is missing.
    OebUrl database = urlOf("oeb:database?name=words");
    ContentSource* words = manager.openUserDatabase(database);
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(words->isUserDatabase());
    EXPECT_EQ(utf8(userDatabase(words)->filePath()), folder.path("words.ebase"));
    words->release();

    // A name the resolver does not know opens nothing and says nothing.
    OebUrl unknown = urlOf("oeb:redirect?title=other");
    OpenStatus status;
    EXPECT_EQ(manager.open(unknown, 0, nullptr, &status), nullptr);
    EXPECT_EQ(unknown.hostCode, 0);
    EXPECT_EQ(status.number, 0);
    EXPECT_TRUE(callbacks.messages.empty());
}

using fixtures::TitleCart;

TitleCart* lastMadeCart = nullptr;
UsageLogCart* makeTitleCart(const WideString& name) {
    return lastMadeCart = new TitleCart(name);
}

// An interactions dictionary (see fixtures::interactionIndexes).
std::string writeInteractionsBook(const fixtures::TempFolder& folder) {
    fixtures::BookIndexes spec;
    spec.indexes = fixtures::interactionIndexes();
    spec.headerFields = {{40, 0}, {44, 1}, {48, 2}};
    const std::string path = folder.path("interactions.vela");
    EXPECT_TRUE(fixtures::writeBookWithIndexes(path, spec).written);
    return path;
}

TEST_F(BookFolder, TheCartDocumentSearchesTheInteractionsOfTheLastBook) {
    const std::string dictionary = writeInteractionsBook(folder);
    UsageLog log;
    log.setCartMaker(makeTitleCart);
    AnnotationFile* settings = new AnnotationFile();
    ASSERT_FALSE(settings->openSettings(EncodedString(folder.path("settings.pws").c_str()), false));
    const WideString last = wide(dictionary);
    ASSERT_EQ(settings->setLittleEndianText(252, last.data(), last.length()), 0);

    // Without a usage log no cart document opens, and no cart is made.
    OebUrl submit = urlOf("oeb:cart?name=interactions&action=submit&title=x");
    EXPECT_EQ(manager.open(submit, 0, nullptr, nullptr), nullptr);
    manager.usageLog = &log;
    // Another cart name with an action: nothing, no cart.
    OebUrl other = urlOf("oeb:cart?name=wishes&action=submit");
    EXPECT_EQ(manager.open(other, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(log.cart(), nullptr);
    // The cart is made under the name asked; its document is not written.
    submit = urlOf("oeb:cart?name=interactions&action=submit&title=x");
    EXPECT_EQ(manager.open(submit, 0, nullptr, nullptr), nullptr);
    ASSERT_NE(log.cart(), nullptr);
    EXPECT_EQ(utf8(log.cart()->cartName()), "interactions");

    // The search itself, over the book the settings file names last.
    TitleCart& cart = *lastMadeCart;
    EXPECT_FALSE(manager.findCartInteractions(cart)); // no settings file
    manager.settingsFile = settings;
    for (const char* item : {"aspirin", "beer"})
        cart.titles.append(wide(item));
    EXPECT_TRUE(manager.findCartInteractions(cart));
    cart.titles.append(wide("none")); // a missing item: an error, no result
    EXPECT_FALSE(manager.findCartInteractions(cart));
    cart.titles.freeBlocks();
    for (const char* item : {"aspirin", "coffee"})
        cart.titles.append(wide(item));
    EXPECT_FALSE(manager.findCartInteractions(cart));
    // Opening the document runs the search and still gives none.
    OebUrl again = urlOf("oeb:cart?name=interactions&action=submit&title=x");
    EXPECT_EQ(manager.open(again, 0, nullptr, nullptr), nullptr);
    manager.settingsFile = nullptr;
    manager.usageLog = nullptr;
    settings->release();
}

TEST_F(BookFolder, ContentAddressesStayInTheBooksFolder) {
    const std::string outside = folder.path("outside");
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory(folder.path("outside/inner"));
    const std::string inner = folder.path("outside/inner/book.vela");
    std::filesystem::copy_file(book, inner);
    ASSERT_TRUE(fixtures::writeFile(folder.path("outside/inner/pic.gif"), bytesOf("GIF")));
    const OebUrl base = urlOf(inner);

    BookResource* sibling = manager.openSourceByText(base, wide("pic.gif"), 0);
    ASSERT_NE(sibling, nullptr);
    sibling->release();
    for (const char* text : {"..\\..\\book.vela", "a\\..\\..\\book.vela", "%2E%2E%5Cbook.vela",
                             "book.vela\\..\\..\\x", "\\x.gif", "file:pic.gif"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(manager.openSourceByText(base, wide(text), 0), nullptr);
    }
    EXPECT_TRUE(manager.sources().empty());
}

TEST_F(BookFolder, PicturesOpenByAddressAndRecord) {
    ASSERT_TRUE(fixtures::writeFile(folder.path("pic.gif"), bytesOf("GIF89a")));
    const OebUrl base = urlOf(book);
    // Each picture comes with the address it was opened by.
    OebUrl opened;
    BookResource* file = manager.openImage(base, wide("pic.gif"), -1, &opened);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 6u);
    file->release();
    EXPECT_EQ(opened.kind, OebUrl::kFile);
    // The book's folder, its separators escaped as the address keeps them.
    std::string escaped;
    for (char c : folder.path("pic.gif"))
        escaped += c == '/' ? std::string("%5C") : std::string(1, c);
    EXPECT_EQ(utf8(opened.address), escaped);
    BookResource* record = openImage(base, manager, WideString(), 2, &opened);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->size(), 20u);
    record->release();
    EXPECT_EQ(utf8(opened.address), utf8(base.address));
    EXPECT_EQ(utf8(opened.fragment), "$2");
    OebUrl untouched = opened;
    EXPECT_EQ(manager.openImage(base, wide("none.gif"), -1, &untouched), nullptr);
    EXPECT_EQ(utf8(untouched.fragment), "$2");
    EXPECT_TRUE(callbacks.messages.empty());
    EXPECT_TRUE(manager.reportErrors());
}

TEST_F(BookFolder, ABookIsReadPicturedLinkedAndAnnotated) {
    ASSERT_TRUE(fixtures::writeFile(folder.path("pic.gif"), bytesOf("GIF89a")));
    std::filesystem::copy_file(book, folder.path("sibling.vela"));
    OebUrl url = urlOf(book);
    ContentSource* source = manager.openUrl(url, 0);
    ASSERT_NE(source, nullptr);

    // A page's tokens.
    MarkupTokenizer* tokenizer = source->createTokenizer(0);
    ASSERT_NE(tokenizer, nullptr);
    std::string text;
    WideString picture;
    for (int i = 0; i < 200 && tokenizer->nextToken() != kHtmlTokenEnd; ++i) {
        if (tokenizer->tokenKind() == kHtmlTokenText)
            text += utf8(tokenizer->tokenText());
        bool end = false;
        bool empty = false;
        if (tokenizer->tokenKind() == kHtmlTokenTag && picture.isEmpty() &&
            tokenizer->tagKind(&end, &empty) != 0)
            tokenizer->attributeText(kHtmlSrc, picture);
    }
    source->releaseTokenizer(tokenizer);
    EXPECT_NE(text.find("Hello"), std::string::npos);
    EXPECT_EQ(utf8(picture), "pic.gif");

    // A table's entries.
    BookResource* resource =
        source->openResource(wide("tableid=" + std::to_string(written.records[0])));
    IndexTable* table = toIndexTable(resource);
    ASSERT_NE(table, nullptr);
    WideString key;
    EXPECT_FALSE(table->reader()->readEntryKey(key, table->reader()->positionOf(0)));
    EXPECT_EQ(utf8(key), "clip");
    table->release();

    // The picture by its source, a sibling by a relative link; a link out
    // of the folder opens nothing.
    BookResource* image = manager.openImage(url, picture, -1, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), 6u);
    image->release();
    BookResource* sibling = manager.openSourceByText(url, wide("sibling.vela$1"), 0);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(sibling->size(), 10u);
    sibling->release();
    const size_t open = manager.sources().size();
    EXPECT_EQ(manager.openSourceByText(url, wide("..\\book.vela"), 0), nullptr);
    EXPECT_EQ(manager.sources().size(), open);
    source->release();

    // The book's annotation file: three marks saved and read back.
    {
        AnnotationFile* file = new AnnotationFile();
        ASSERT_EQ(file->open(EncodedString(book.c_str()), nullptr, 0), 0);
        for (uint32_t start : {300u, 100u, 200u})
            ASSERT_NE(file->addMark(start, start + 5, 0, 0, 0, kMarkHighlight), ~0u);
        ASSERT_TRUE(file->save());
        file->release();
    }
    AnnotationFile* file = new AnnotationFile();
    ASSERT_FALSE(file->openExisting(EncodedString(book.c_str()), true));
    std::vector<uint32_t> starts;
    MarkQuery query;
    for (uint32_t id = file->findMarkAt(query, ~0u); id != ~0u; id = file->findNextMark(query)) {
        uint32_t start = 0;
        file->readMarkFields(id, &start, nullptr, nullptr, nullptr, nullptr);
        starts.push_back(start);
    }
    EXPECT_EQ(starts, (std::vector<uint32_t>{100, 200, 300}));
    file->release();
}

} // namespace
