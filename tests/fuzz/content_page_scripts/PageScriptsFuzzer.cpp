// A script run against a hostile book's own data: a dictionary book whose
// main index (headwords, text positions, homographs, templates and
// definitions) and naming index the input makes, a user database loaded
// from the input's bytes, and a query over the book's main table with the
// input's condition. The input's script runs with the query's record set
// as "rs" and the database as "db"; then the same text, a page of the
// book, is opened through the content-source manager and its output read
// and asked what a page source answers.
//
// Input: the main entry count, then per entry its key, a byte of which
// tags it has and their values; the naming entry count, then per entry a
// name and its three values; a 2-byte length and that many bytes of the
// database's record (none, or bytes that do not load: a new database);
// then text, as Latin-1: the query's condition up to the first line
// break, the script after it.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/ScriptOutputSource.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCompiler.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fuzz/support/ByteInput.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/Latin1Text.h"
#include "tests/fuzz/support/ScriptRunFuzz.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using fuzzsupport::ByteInput;
using fuzzsupport::latin1Text;

const char* const kTexts[] = {"orth' - 'defs|, |", "defs|; |", "gramgrp", "orth", "v0", "v1",
                              "to cook",           "a car",    ""};
const char* const kNames[] = {"defs", "orth", "gramgrp", "note", "pos", "infl"};

// Headwords mostly of letters, so that conditions on them match.
std::string keyOf(ByteInput& in) {
    std::string key;
    const uint32_t length = in.byte() % 4 + 1;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t b = in.byte();
        key.push_back(b < 0xC0 ? static_cast<char>('a' + b % 26) : static_cast<char>(b));
    }
    return key;
}

// A CNCX text's offset, or now and then a number that names none.
uint32_t textValue(ByteInput& in, const std::vector<uint32_t>& offsets) {
    const uint8_t b = in.byte();
    return b < 0xF0 ? offsets[b % offsets.size()] : in.word();
}

// The book's indexes as the input gives them; the page comes later.
struct BookTables {
    fixtures::IndxSpec main;
    fixtures::IndxSpec names;
};

BookTables tablesOf(ByteInput& in) {
    BookTables tables;
    fixtures::IndxSpec& main = tables.main;
    main.tags = {{1, 1, 0x01, 0}, {4, 1, 0x02, 0}, {5, 1, 0x04, 0}, {6, 1, 0x38, 0}, {0, 0, 0, 1}};
    main.collationTable = fixtures::identityCollation();
    std::vector<uint32_t> offsets;
    main.cncxRecords = {fixtures::cncxRecord({std::begin(kTexts), std::end(kTexts)}, &offsets)};
    const uint32_t entries = in.byte() % 12;
    for (uint32_t i = 0; i < entries; ++i) {
        const std::string key = keyOf(in);
        const uint8_t has = in.byte();
        std::vector<std::vector<uint32_t>> values(4);
        if (has & 1)
            values[0] = {in.word()};
        if (has & 2)
            values[1] = {uint32_t(in.byte()) << 5};
        if (has & 4)
            values[2] = {textValue(in, offsets)};
        for (uint32_t d = 0; d < ((has >> 3) & 7); ++d)
            values[3].push_back(textValue(in, offsets));
        main.entries.push_back(
            {Bytes(key.begin(), key.end()), fixtures::tagValuesData(main.tags, values)});
    }
    fixtures::IndxSpec& names = tables.names;
    names.tags = {{11, 3, 0x01, 0}, {0, 0, 0, 1}};
    names.collationTable = fixtures::identityCollation();
    const uint32_t named = in.byte() % 4;
    for (uint32_t i = 0; i < named; ++i) {
        const std::string name = kNames[in.byte() % 6];
        const uint32_t first = in.byte();
        const uint32_t second = in.byte();
        names.entries.push_back({Bytes(name.begin(), name.end()),
                                 fixtures::tagData({0x01}, {first, second, in.byte()})});
    }
    return tables;
}

// The tables with the page index; the page's text is the book's text
// after a short head, a "<% %>" page or, without "<%", plain script.
fixtures::BookIndexes bookOf(const BookTables& tables, const std::string& page) {
    fixtures::IndxSpec pages;
    pages.tags = {
        {69, 1, 0x01, 0}, {5, 1, 0x02, 0}, {70, 1, 0x04, 0}, {101, 2, 0x08, 0}, {0, 0, 0, 1}};
    pages.collationTable = fixtures::identityCollation();
    const std::string head = "<html><body><p>book</p></body></html>";
    const uint32_t type = page.find("<%") == std::string::npos ? 3 : 2;
    pages.entries = {{fixtures::bytesOf("page.asp"),
                      fixtures::tagData({0x0F}, {type, 0, 0, static_cast<uint32_t>(head.size()),
                                                 static_cast<uint32_t>(page.size())})}};
    fixtures::BookIndexes book;
    book.indexes = {fixtures::writeIndxRecords(tables.main),
                    fixtures::writeIndxRecords(tables.names), fixtures::writeIndxRecords(pages)};
    book.headerFields = {{fixtures::kMainIndexField, 0}, {fixtures::kIndexNamesField, 1}, {216, 2}};
    book.text = head + page;
    return book;
}

// The database of the record's bytes, or a new one (also when they do
// not load).
EbaseDatabase* databaseOf(ByteInput& in) {
    const uint32_t length = in.word();
    const size_t available = in.size - in.at;
    const uint32_t taken = length < available ? length : static_cast<uint32_t>(available);
    if (taken == 0)
        return new EbaseDatabase();
    int32_t error = 0;
    std::unique_ptr<RecordDatabase> records(openRecordDatabase(nullptr, 0x97, 0, 0, &error));
    PdbRecord* record = records ? records->insertRecord(0, taken) : nullptr;
    if (!record)
        return nullptr;
    record->write(0, in.data + in.at, taken);
    records->releaseRecord(record);
    in.at += taken;
    EbaseDatabase* database = nullptr;
    EbaseDatabase::open(&database, records.get());
    return database ? database : new EbaseDatabase();
}

// The script with the record set of the query and the database.
void runWithData(const std::string& script, ContentSource* book, const std::string& condition,
                 EbaseDatabase* database) {
    QueryResult* query = nullptr;
    IndexTable* naming = nullptr;
    IndexTable* mainTable = toIndexTable(book->openResource(WideString(u"special_table=default")));
    if (mainTable) {
        const std::string header = std::to_string(mainTable->reader()->headerRecordNumber());
        mainTable->release();
        if (runSqlQuery(
                latin1Text("SELECT * FROM '$tableid=" + header + "' AS w WHERE " + condition), book,
                query) != kScriptOk)
            query = nullptr;
        if (query && query->table())
            naming = findNamingTable(query->table());
    }
    auto* set = new ScriptRecordSet(query, {}, naming);
    if (naming)
        naming->release();
    if (query)
        static_cast<EntryCollection*>(query)->release();
    RefPtr<ScriptCode> unit(new ScriptCode());
    ScriptCompileResult compiled;
    if (compileScriptText(latin1Text(script), *unit, compiled)) {
        fuzzsupport::runWithBudget(unit.get(), {{u"rs", set}, {u"db", database}});
    } else {
        delete set;
    }
}

// The page's output read to its end and the page source's other answers.
void readPage(ScriptOutputSource& page) {
    MarkupTokenizer* tokenizer = page.createTokenizer(0);
    if (tokenizer) {
        for (int i = 0; i < 4096 && tokenizer->nextToken() != kHtmlTokenEnd; ++i)
            tokenizer->tokenKind();
        page.releaseTokenizer(tokenizer);
    }
    WideString text;
    page.title(text);
    page.hasData();
    page.sourceClass();
    for (const char16_t* name : {u"special_table=default", u"tableid=1", u"page.asp"})
        if (BookResource* resource = page.openResource(WideString(name)))
            resource->release();
    for (int32_t n : {-1, 0, 1, 40})
        if (BookResource* resource = page.openRecord(n))
            resource->release();
    BookLocation location;
    page.findTarget(WideString(u"page.asp"), &location);
    for (uint32_t kind : {0u, 1u, 2u, 4u}) {
        page.hasIndex(kind);
        uint16_t record = 0;
        if (IndexTable* table = page.openSpecialIndex(kind, &record))
            table->release();
    }
    if (IndexTable* table = page.openIndexAt(1))
        table->release();
    if (IndexTable* table = page.openNamedIndex(WideString(u"defs"), 0))
        table->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzsupport::scratchPath("page-scripts", ".vela");
    if (size > 8192)
        return 0;
    ByteInput in{data, size};
    const BookTables tables = tablesOf(in);
    EbaseDatabase* database = databaseOf(in);
    if (!database)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + in.at, size - in.at);
    const size_t lineEnd = text.find('\n');
    const std::string condition = text.substr(0, lineEnd);
    const std::string script = lineEnd == std::string::npos ? "" : text.substr(lineEnd + 1);
    if (!fixtures::writeBookWithIndexes(path, bookOf(tables, script)).written) {
        database->release();
        return 0;
    }

    ScriptValueStore store;
    GenericPlatform platform;
    ContentSourceManager manager;
    manager.valueStore = &store;
    manager.platform = &platform;
    OebUrl url;
    if (OebUrl::setFromText(url, WideString(fuzzsupport::widePath(path).c_str()))) {
        if (ContentSource* book = manager.openUrl(url, 0)) {
            runWithData(script, book, condition, database);
            book->release();
        }
    }
    database->release();

    OebUrl pageUrl;
    if (OebUrl::setFromText(pageUrl,
                            WideString(fuzzsupport::widePath(path + "/page.asp").c_str()))) {
        if (ContentSource* page = manager.open(pageUrl, 0, nullptr, nullptr)) {
            if (auto* output = dynamic_cast<ScriptOutputSource*>(page))
                readPage(*output);
            page->release();
        }
    }
    return 0;
}
