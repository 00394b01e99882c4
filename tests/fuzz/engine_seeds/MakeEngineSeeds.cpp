// Seeds for the engine fuzz targets whose inputs are index records, written
// by the fixture writers.
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/session/HistoryList.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/script/ScriptUnitWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <string>
#include <unistd.h>
#include <vector>

using namespace fixtures;

namespace {

std::string g_root;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::filesystem::path folder = std::filesystem::path(g_root) / target;
    std::filesystem::create_directories(folder);
    writeFile((folder / name).string(), bytes);
}

struct Entry {
    std::string key;
    std::vector<std::vector<uint32_t>> values;
};

std::vector<Bytes> indexOf(const std::vector<IndxTagDef>& tags, const std::vector<Entry>& entries) {
    IndxSpec spec;
    spec.tags = tags;
    spec.entriesPerRecord = 2;
    for (const Entry& entry : entries)
        spec.entries.push_back(
            {Bytes(entry.key.begin(), entry.key.end()), tagValuesData(tags, entry.values)});
    return writeIndxRecords(spec);
}

// The number of records, the records framed by their 2-byte lengths, the
// three header record numbers and the item names, one a line.
Bytes interactionInput(const std::vector<Bytes>& records, uint8_t items, uint8_t groups,
                       uint8_t descriptions, const std::string& names) {
    ByteWriter w;
    w.u8(static_cast<uint32_t>(records.size()));
    for (const Bytes& record : records)
        w.be16(static_cast<uint32_t>(record.size())).bytes(record);
    w.u8(items).u8(groups).u8(descriptions).text(names);
    return w.take();
}

void interactionSeeds() {
    const std::vector<IndxTagDef> itemTags = {{40, 1, 0x03, 0}, {0, 0, 0, 1}};
    const std::vector<IndxTagDef> groupTags = {{23, 1, 0x03, 0}, {37, 1, 0x0C, 0}, {0, 0, 0, 1}};
    const std::vector<IndxTagDef> textTags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    const auto items = indexOf(
        itemTags, {{"aspirin", {{0}}}, {"beer", {{1}}}, {"coffee", {{2}}}, {"dairy", {{3}}}});
    const auto groups = indexOf(
        groupTags,
        {{"g0", {{1, 1}, {0, 2}}}, {"g1", {{0}, {1}}}, {"g2", {}}, {"g3", {{2, 0, 1}, {2, 9, 0}}}});
    const auto texts = indexOf(textTags, {{"d0", {{0}}}, {"d1", {{1}}}, {"d2", {{2}}}});
    std::vector<Bytes> records = items;
    records.insert(records.end(), groups.begin(), groups.end());
    records.insert(records.end(), texts.begin(), texts.end());
    const uint8_t group = static_cast<uint8_t>(items.size());
    const uint8_t text = static_cast<uint8_t>(items.size() + groups.size());
    put("content_dictionary_indexes", "pair",
        interactionInput(records, 0, group, text, "aspirin\nbeer"));
    put("content_dictionary_indexes", "three-items",
        interactionInput(records, 0, group, text, "dairy\naspirin\ncoffee"));
    put("content_dictionary_indexes", "missing-item",
        interactionInput(records, 0, group, text, "aspirin\nnone\nbeer"));
    put("content_dictionary_indexes", "wrong-headers",
        interactionInput(records, group, 0, 200, "aspirin\nbeer"));
}

// A page-image book of three pages of words, each word with its glyph.
std::string berylBook() {
    BerylFixtures::BookBuilder b;
    for (const char* n :
         {"word", "ocrText", "firstGlyph", "link_id", "bl", "glyph", "glyphID", "x", "y", "scale",
          "links", "page", "startID", "w", "h", "region", "lastWord", "lastGlyph", "firstWord"})
        b.name(n);
    const auto g = BerylFixtures::BookBuilder::squareGlyph(30, 3);
    b.addGlyphRecord({g, g});
    const std::vector<std::vector<std::string>> pages = {
        {"The", "river", "runs", "to", "the"}, {"sea,", "and", "the"}, {"sea", "is", "wide."}};
    for (size_t number = 0; number < pages.size(); ++number) {
        BerylFixtures::PageBuilder p(b);
        int32_t glyphs = 0;
        for (size_t i = 0; i < pages[number].size(); ++i) {
            p.word(pages[number][i], glyphs);
            p.glyph(static_cast<int32_t>(i % 2), 100 + 200 * static_cast<int32_t>(i), 100);
            ++glyphs;
        }
        const int32_t region =
            p.node("region", {{"lastWord", static_cast<int32_t>(pages[number].size()) - 1},
                              {"firstGlyph", 0},
                              {"lastGlyph", glyphs - 1}});
        p.setRoot(
            p.node("page",
                   {{"startID", static_cast<int32_t>(number + 1) * 1000}, {"w", 2000}, {"h", 2000}},
                   {region}));
        b.addPage(static_cast<int32_t>(number + 1), b.addPageRecord(p.build()));
    }
    return b.build();
}

// The history database and the dictionary book by name, as the fuzz
// target resolves them.
class Names : public DocumentNameResolver {
public:
    Names(std::u16string history, std::u16string dictionary)
        : m_history(std::move(history)), m_dictionary(std::move(dictionary)) {}
    bool resolveName(const WideString& name, WideString& address) override {
        const std::u16string text(name.data(), name.length());
        static const std::u16string kDictionary = u"fuzzdictionary";
        if (text == u"pagewisp_history")
            return address.assign(WideString(m_history.c_str()));
        if (text.compare(0, kDictionary.size(), kDictionary) == 0)
            return address.assign(
                WideString((m_dictionary + text.substr(kDictionary.size())).c_str()));
        return false;
    }

private:
    std::u16string m_history;
    std::u16string m_dictionary;
};

// History databases as the reading history saves them, their rows naming
// the dictionary book by the name the fuzz target resolves (and one a book
// that is not there).
void historySeeds() {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pwg-seeds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string dictionary = (folder / "dictionary.vela").string();
    const DictionaryBook book = writeDictionaryBook(dictionary);
    const int32_t table = book.records[kDictMain];
    struct Seed {
        const char* name;
        std::vector<std::pair<std::u16string, std::string>> visits;
    };
    const Seed seeds[] = {
        {"empty", {}},
        {"three-visits",
         {{u"oeb:database?name=fuzzdictionary#", "cat"},
          {u"oeb:database?name=fuzzdictionary#", "dog"},
          {u"oeb:database?name=fuzzdictionary#", "cat"}}},
        {"missing-book",
         {{u"no-such-book.vela", "cat"}, {u"oeb:database?name=fuzzdictionary#", "dog"}}},
    };
    for (const Seed& seed : seeds) {
        const std::string path = (folder / (std::string(seed.name) + ".ebase")).string();
        Names resolver(std::u16string(path.begin(), path.end()),
                       std::u16string(dictionary.begin(), dictionary.end()));
        ContentSourceManager manager;
        manager.nameResolver = &resolver;
        HistoryList* list = new HistoryList(&manager);
        if (!list->open()) {
            for (const auto& [address, word] : seed.visits)
                list->addEntry(WideString(address.c_str()), table, dictionaryWordNumber(word));
            list->saveIfChanged();
            if (seed.visits.empty())
                list->clear();
            list->saveIfChanged();
        }
        list->release();
        std::ifstream in(path, std::ios::binary);
        put("session_history", seed.name,
            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::filesystem::remove_all(folder);
}

// Stored units of scripts that read dates in every form Date takes.
void dateUnitSeeds() {
    const std::pair<const char*, const char16_t*> scripts[] = {
        {"date-parse",
         u"x = Date.parse(\"Sun Jan 5 10:20:30 UTC+0100 2025\") + "
         u"Date.parse(\"Sun, 5 Jan 2025 09:20:30 UTC\") + Date.parse(\"1/2/2025 10:20 PM\") + "
         u"Date.parse(\"31/12/1999 23:59:59\") + Date.parse(\"no date\")"},
        {"date-round-trip",
         u"var d = new Date(2025, 0, 5, 10, 20, 30); var e = new Date(d.toString()); "
         u"x = e.getTime() - Date.parse(d.toUTCString()) + d.getDay()"},
    };
    for (const auto& [name, text] : scripts) {
        RefPtr<ScriptCode> unit(new ScriptCode());
        ScriptCompileResult compiled;
        if (!compileScriptText(WideString(text), *unit, compiled)) {
            std::fprintf(stderr, "the seed script %s does not compile\n", name);
            continue;
        }
        const std::vector<uint8_t> stored =
            scriptfixture::writeStoredUnit(scriptfixture::storedFormOf(*unit));
        put("script_unit", name, Bytes(stored.begin(), stored.end()));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = std::filesystem::absolute(argv[1]).string();
    interactionSeeds();
    historySeeds();
    dateUnitSeeds();
    const std::string book = berylBook();
    put("session_beryl_text_scan", "three-pages", Bytes(book.begin(), book.end()));
    return 0;
}
