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

// ---- session_annotation_marks: a head byte (the mark count; with bit 7,
// bits 4 to 6 count the other book's marks, which come first), the marks,
// then the steps ----

// A text: its length, one byte a unit.
ByteWriter& markText(ByteWriter& w, const std::string& text) {
    return w.u8(static_cast<uint32_t>(text.size())).text(text);
}

struct MarkSeed {
    uint8_t kind = 0; // the index into the target's kinds
    uint8_t style = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t page = 0;
    std::string note;
    std::string address;
    int linked = -1; // the index of an earlier mark
    Bytes drawing;   // raw drawing bytes
    bool builtDrawing = false;
};

void writeMark(ByteWriter& w, const MarkSeed& m) {
    uint32_t fields = 0;
    if (!m.note.empty())
        fields |= 1;
    if (!m.address.empty())
        fields |= 2;
    if (m.linked >= 0)
        fields |= 8;
    if (!m.drawing.empty())
        fields |= 32;
    else if (m.builtDrawing)
        fields |= 64;
    w.u8(m.kind).u8(m.style).be16(m.start).be16(m.length).be16(m.page).u8(0).u8(fields);
    if (fields & 1)
        markText(w, m.note);
    if (fields & 2)
        markText(w, m.address);
    if (fields & 8)
        w.u8(static_cast<uint32_t>(m.linked));
    if (fields & 32)
        w.be16(static_cast<uint32_t>(m.drawing.size())).bytes(m.drawing);
    if (fields & 64) {
        // Three strokes across the canvas.
        w.u8(3);
        for (uint32_t i = 0; i < 3; ++i)
            w.u8(10 + 30 * i).u8(20).u8(40 + 30 * i).u8(90).u8(0x40 * i).u8(0);
    }
}

Bytes markInput(uint8_t head, const std::vector<MarkSeed>& marks, const Bytes& steps) {
    ByteWriter w;
    w.u8(head);
    for (const MarkSeed& m : marks)
        writeMark(w, m);
    w.bytes(steps);
    return w.take();
}

void annotationMarkSeeds() {
    const char* target = "session_annotation_marks";
    enum Kind : uint8_t {
        kBookmark,
        kMarker,
        kNote,
        kDrawing,
        kHighlight,
        kLink,
        kGroup1,
        kTarget
    };
    // Steps: 0 show, 1 show through an address, 2 activate, 3 next, 4
    // previous, 5 bookmark, 6 annotate, 7 edit, 8 edit in range, 9 remove
    // highlights, 10 drawing mark of the page, 11 begin a link, 12 commit
    // it, 13 select, 14 go to, 15 delete, 16 lay out and paint the column,
    // 17 pointer, 18 open or close a drawing, 19 the list follows the
    // page, 20 lay the page out, 21 open, 22 save, 23 the prompt's answer.
    {
        std::vector<MarkSeed> marks(3);
        marks[0].kind = kBookmark;
        marks[0].note = "start";
        marks[1].kind = kHighlight;
        marks[1].style = 0x3F;
        marks[1].start = 500;
        marks[1].length = 200;
        marks[1].page = 400;
        marks[2].kind = kNote;
        marks[2].start = 3000;
        marks[2].length = 150;
        marks[2].page = 2900;
        marks[2].note = "a note";
        ByteWriter steps;
        steps.u8(3).u8(3).u8(4).u8(20).u8(5).u8(0).u8(1).u8(1).u8(2).u8(2).u8(0).u8(15).u8(1);
        put(target, "walk", markInput(3, marks, steps.take()));
    }
    {
        std::vector<MarkSeed> marks(2);
        marks[0].kind = kTarget;
        marks[0].start = 6000;
        marks[0].page = 5900;
        marks[1].kind = kLink;
        marks[1].start = 100;
        marks[1].length = 80;
        marks[1].note = "to the target";
        marks[1].linked = 0;
        ByteWriter steps;
        steps.u8(2).u8(1).u8(0).u8(0).u8(1).u8(1).u8(4).u8(21).u8(1).u8(0);
        put(target, "link", markInput(2, marks, steps.take()));
    }
    {
        // A link of the first book into the second: the target mark is
        // the second book's, written first.
        std::vector<MarkSeed> marks(2);
        marks[0].kind = kTarget;
        marks[0].start = 900;
        marks[0].page = 850;
        marks[1].kind = kLink;
        marks[1].start = 40;
        marks[1].length = 60;
        marks[1].address = "oeb:redirect?title=Beta";
        marks[1].linked = 0;
        ByteWriter steps;
        steps.u8(2).u8(1).u8(0).u8(1);
        markText(steps, "oeb:redirect?title=Beta").u8(0).u8(1);
        steps.u8(3).u8(4);
        put(target, "other-book", markInput(0x80 | 0x10 | 1, marks, steps.take()));
    }
    {
        std::vector<MarkSeed> marks(2);
        marks[0].kind = kDrawing;
        marks[0].style = 0x2F;
        marks[0].length = 900;
        marks[0].builtDrawing = true;
        marks[1].kind = kDrawing;
        marks[1].start = 20;
        marks[1].length = 700;
        marks[1].drawing = readFile(g_root + "/drawing_block/strokes");
        marks[1].drawing.erase(marks[1].drawing.begin(), marks[1].drawing.begin() + 4);
        ByteWriter steps;
        steps.u8(19).u8(16);
        // Press and release on the first band, then a stroke on the canvas.
        steps.u8(17).be16(2).be16(2).u8(0).be16(2).be16(2);
        steps.u8(17).be16(40).be16(40).u8(3).be16(60).be16(50).be16(80).be16(70).be16(80).be16(90);
        steps.be16(81).be16(91);
        steps.u8(16).u8(18).u8(1).u8(1).u8(16).u8(18).u8(0).u8(2).u8(0).u8(0).u8(10).u8(20);
        put(target, "drawings", markInput(2, marks, steps.take()));
    }
    {
        ByteWriter steps;
        steps.u8(13).be16(10).be16(300).u8(23);
        markText(steps, "typed").u8(1);
        steps.u8(6).u8(kMarker).u8(6).u8(kHighlight).u8(6).u8(kNote).u8(8).u8(kNote);
        steps.u8(13).be16(10).be16(300).u8(9).u8(13).be16(40).be16(100).u8(11);
        steps.u8(14).be16(7000).u8(12).u8(5).u8(5).u8(22).u8(kNote);
        markText(steps, "saved").u8(0xFF).be16(200).be16(50).u8(0xFF);
        markText(steps, "b.prc");
        put(target, "commands", markInput(0, {}, steps.take()));
    }
}

// ---- session_media_records: the book (a shape byte, media records,
// anchors, table rows), then the steps ----

void mediaRecordSeeds() {
    const char* target = "session_media_records";
    // Steps: 0 a media object played, 1 one kept and played at the next 1,
    // 2 a script (0 play, 1 play twice through a variable, 2 the object, 3 the global record
    // set's member, 4 the input's own), 3 the table at the page, 4 the
    // global record set at an entry, 5 cleared, 6 a row made current, 7 a
    // text position, 8 the other book (odd) or this one, 9 a screen on or
    // back.
    {
        ByteWriter w;
        w.u8(1); // two text records
        w.u8(3).u8(0);
        markText(w, "clipdata").u8(1);
        markText(w, "song").u8(2);
        markText(w, "x");
        w.u8(3).u8(0);
        markText(w, "clip").u8(1).be16(0).be16(0).u8(0);
        markText(w, "song").u8(1).be16(1).be16(0).u8(1);
        markText(w, "pic").u8(1).be16(2).be16(0);
        w.u8(0); // no rows
        w.u8(0);
        markText(w, "clip").u8(0);
        markText(w, "song").u8(1);
        markText(w, "clip").u8(7).be16(1500).u8(1);
        markText(w, "song");
        w.u8(2).u8(0);
        markText(w, "clip").u8(2).u8(1);
        markText(w, "song").u8(2).u8(2).u8(0);
        // The other book, a play of the object kept from this one, and back.
        w.u8(8).u8(1).u8(1).u8(0).u8(8).u8(0).u8(2).u8(0);
        markText(w, "clip").u8(9).u8(1);
        put(target, "media", w.take());
    }
    {
        ByteWriter w;
        w.u8(0x11).u8(0).u8(0).u8(4);
        const std::pair<const char*, uint32_t> rows[] = {
            {"a", 0}, {"b", 600}, {"c", 1100}, {"d", 1500}};
        for (const auto& [key, start] : rows)
            markText(w, key).be16(start).be16(300);
        w.u8(3).u8(1).u8(4).u8(1).u8(0).u8(2);
        // orth, MoveNext(), orth
        w.u8(2).u8(3).u8(0).u8(0).u8(2).u8(3).u8(0).u8(2).u8(2).u8(3).u8(0).u8(0);
        w.u8(4).u8(1).u8(0xF5).be32(0xFFFFFFFF);
        w.u8(6).u8(3).u8(1).u8(0).u8(2).u8(3).u8(0).u8(0);
        w.u8(5).u8(2).u8(3).u8(0).u8(6);
        // Bound, then read on the other book and on this one opened again.
        w.u8(4).u8(1).u8(0).u8(3).u8(8).u8(1).u8(2).u8(3).u8(0).u8(0);
        w.u8(8).u8(0).u8(2).u8(3).u8(0).u8(0);
        put(target, "table", w.take());
    }
    {
        // Navigation entries that name any entry, anchors without values.
        ByteWriter w;
        w.u8(0x40 | 2).u8(1).u8(1);
        markText(w, "vid");
        w.u8(2).u8(1);
        markText(w, "a").u8(2).be16(0);
        w.u8(2);
        markText(w, "b").u8(0);
        w.u8(0).u8(9).u8(1).u8(200);
        w.u8(0);
        markText(w, "a").u8(0);
        markText(w, "b").u8(7).be16(2100).u8(0);
        markText(w, "a").u8(3).u8(0);
        markText(w, "places");
        put(target, "any-entry", w.take());
    }
}

// ---- session_shopping_cart: steps of a cart name (below 0x80
// "interactions", below 0xA0 the empty name, else a text), a command and
// its texts ----

void shoppingCartSeeds() {
    const char* target = "session_shopping_cart";
    enum : uint8_t { kAdd, kRemove, kClear, kSubmit, kWrite, kReload };
    const uint8_t interactions = 0;
    {
        ByteWriter w;
        w.u8(interactions).u8(kAdd);
        markText(w, "aspirin");
        markText(w, "");
        w.u8(interactions).u8(kAdd);
        markText(w, "beer");
        markText(w, "7");
        w.u8(interactions).u8(kAdd);
        markText(w, "aspirin");
        markText(w, "1");
        w.u8(interactions).u8(kSubmit);
        markText(w, "a&b#c$d?e f+g");
        w.u8(interactions).u8(kWrite).u8(0);
        markText(w, "suggested.xml");
        w.u8(interactions).u8(kRemove).u8(0);
        w.u8(interactions).u8(kRemove).u8(5);
        w.u8(interactions).u8(kReload);
        w.u8(interactions).u8(kClear);
        w.u8(interactions).u8(kClear);
        put(target, "interactions", w.take());
    }
    {
        ByteWriter w;
        w.u8(0xA0);
        markText(w, "a \"b\"").u8(kAdd);
        markText(w, "salt & pepper");
        markText(w, "<1>");
        w.u8(interactions).u8(kAdd);
        markText(w, "caf\xE9 </item><item>");
        markText(w, "");
        for (uint8_t where = 0; where < 4; ++where) {
            w.u8(interactions).u8(kWrite).u8(where);
            markText(w, "");
        }
        w.u8(interactions).u8(kSubmit);
        markText(w, "t");
        w.u8(0x90).u8(kSubmit);
        markText(w, "t");
        put(target, "escapes", w.take());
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
    annotationMarkSeeds();
    mediaRecordSeeds();
    shoppingCartSeeds();
    const std::string book = berylBook();
    put("session_beryl_text_scan", "three-pages", Bytes(book.begin(), book.end()));
    return 0;
}
