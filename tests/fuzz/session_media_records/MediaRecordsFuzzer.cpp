// The media and record-set objects the window's session hands to page
// scripts, over a book made of the input: its media records, the anchors of
// its place index that name them, a table and the navigation entries of its
// text records. A program of steps then asks for media objects and plays
// them (directly and from scripts, also after the page or the book
// changed), opens the table at the page, binds and clears the global
// record set at any entry, makes rows current, and reads and moves the
// record set from scripts. Plays reach the client with a record the book
// has; the session stays inside the book it shows.
#include "bookengine/base/EntryCollection.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/reader/IndexPosition.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptObject.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/ScriptMediaObject.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/ByteInput.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/Latin1Text.h"
#include "tests/fuzz/support/ReaderAppFuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;
using fuzzsupport::ByteInput;
using fuzzsupport::check;
using fuzzsupport::latin1Text;

constexpr uint32_t kRecordBytes = 1024;

// Hears the plays.
class Player : public ReaderClientCallbacks {
public:
    Player() : ReaderClientCallbacks(nullptr, nullptr, 0) {}
    void playAudio(int32_t record) override { played.push_back(record); }
    void playVideo(int32_t record) override { played.push_back(record); }
    std::vector<int32_t> played;
};

struct Setup {
    std::string folder;
    ReaderApp app;
    PrimaryReadingSession* session = nullptr;
    Player player;
    uint32_t books = 0;
    std::string current;
    std::string other;

    Setup() {
        folder = fuzzsupport::scratchPath("media-records", "");
        std::filesystem::create_directories(folder);
        fixtures::VelaBookSpec plain;
        plain.text = "<html><body><p>" + fixtures::generateProse(1500, 9) + "</p></body></html>";
        const Bytes bytes = fixtures::buildVelaBook(plain).file();
        other = folder + "/other.prc";
        check(fuzzsupport::writeInput(other, bytes.data(), bytes.size()));
        session = fuzzsupport::startReaderApp(app, folder + "/settings.pws");
        session->settings()->setAnnotationsOn(0);
        session->registerClientCallbacks(&player, 0);
    }
};

// Index entries: a key and the values of each tag.
using Entries = std::vector<std::pair<std::string, std::vector<std::vector<uint32_t>>>>;

// An index of the entries in the identity collation: they are sorted by key
// first, one entry a key.
fixtures::IndxSpec indexOf(const std::vector<fixtures::IndxTagDef>& tags, Entries& entries,
                           uint32_t perRecord) {
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  entries.end());
    fixtures::IndxSpec spec;
    spec.tags = tags;
    spec.collationTable = fixtures::identityCollation();
    spec.entriesPerRecord = perRecord;
    for (const auto& [key, values] : entries)
        spec.entries.push_back({fixtures::bytesOf(key), fixtures::tagValuesData(tags, values)});
    return spec;
}

// The book of the input: text records of kRecordBytes, media records, the
// place index (header field 216) whose entry "pK" covers text record K and
// whose entries "pK#name" are the anchors, the table "t" and the names index
// that names both. The number of media records in *media.
fixtures::WrittenBook writeBook(ByteInput& in, const std::string& path, uint32_t* media) {
    const uint8_t shape = in.byte();
    const uint32_t textRecords = 1 + shape % 4;
    std::string text = "<html><body>";
    for (uint32_t i = 0; text.size() < textRecords * kRecordBytes - 40; ++i)
        text += "<p>" + fixtures::generateProse(200, i + 1) + "</p>";
    text.resize(textRecords * kRecordBytes - 14);
    text += "</body></html>";

    fixtures::BookIndexes spec;
    spec.text = text;
    static const char* const kTags[] = {"VIDE", "AUDI", "JPEG", "AU"};
    for (uint32_t n = in.byte() % 6; n > 0; --n) {
        const uint8_t kind = in.byte();
        std::string record = kind < 0xF0 ? kTags[kind % 4] : "";
        record += in.bytes(40);
        spec.images.push_back(Bytes(record.begin(), record.end()));
    }
    *media = static_cast<uint32_t>(spec.images.size());

    // The place index: keys sorted, anchors after the entry they belong to.
    const std::vector<fixtures::IndxTagDef> placeTags = {
        {1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {101, 2, 0x04, 0}, {0, 0, 0, 1}};
    Entries places;
    for (uint32_t k = 0; k < textRecords; ++k)
        places.push_back({"p" + std::to_string(k), {{k * kRecordBytes}, {kRecordBytes}, {}}});
    for (uint32_t n = in.byte() % 8; n > 0; --n) {
        const uint32_t owner = in.byte() % textRecords;
        const std::string name = in.bytes(8);
        std::vector<std::vector<uint32_t>> values = {{}, {}, {}};
        const uint8_t form = in.byte();
        if (form & 1)
            values[2] = {in.word(), in.word()};
        else if (form & 2)
            values[2] = {in.word()};
        places.push_back({"p" + std::to_string(owner) + "#" + name, values});
    }
    const fixtures::IndxSpec placeIndex = indexOf(placeTags, places, 1 + (shape >> 2) % 4);
    std::vector<uint32_t> covering(textRecords, 0);
    for (uint32_t i = 0; i < places.size(); ++i)
        for (uint32_t k = 0; k < textRecords; ++k)
            if (places[i].first == "p" + std::to_string(k))
                covering[k] = i;

    // The table: entries over ranges of the text.
    const std::vector<fixtures::IndxTagDef> tableTags = {
        {1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    Entries rows;
    for (uint32_t n = in.byte() % 12; n > 0; --n) {
        const std::string key = in.bytes(6);
        const uint32_t start = in.word();
        rows.push_back({key, {{start}, {in.word() % 3000}}});
    }
    fixtures::IndxSpec table = indexOf(tableTags, rows, 1 + (shape >> 4) % 4);
    table.name = "t";

    spec.indexes = {fixtures::writeIndxRecords(placeIndex)};
    spec.indexes.push_back(fixtures::writeIndxRecords(table));
    // The names index: both indexes by their record offsets.
    fixtures::IndxSpec names;
    names.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    names.collationTable = fixtures::identityCollation();
    const uint32_t tableOffset = static_cast<uint32_t>(spec.indexes[0].size());
    names.entries = {{fixtures::bytesOf("places"), fixtures::tagData({0x01}, {0})},
                     {fixtures::bytesOf("t"), fixtures::tagData({0x01}, {tableOffset})}};
    spec.indexes.push_back(fixtures::writeIndxRecords(names));
    spec.headerFields = {{216, 0}, {fixtures::kIndexNamesField, 2}};

    // Each text record's navigation entry names its covering entry, or
    // (when the shape asks) a number of the input.
    spec.trailingFlags = 2;
    const bool anyEntry = shape & 0x40;
    std::vector<uint32_t> named(textRecords);
    for (uint32_t k = 0; k < textRecords; ++k)
        named[k] = anyEntry ? in.byte() : covering[k];
    spec.navigationPayload = [named](uint32_t record) {
        fixtures::ByteWriter w;
        if (record >= 1 && record <= named.size())
            w.forwardVarint((named[record - 1] << 3) | 2 | 4).forwardVarint(0).u8(1);
        return w.take();
    };
    return fixtures::writeBookWithIndexes(path, spec);
}

// A media object the harness keeps across steps (and deletes, as a caller
// that never hands it to a store does).
struct Kept {
    ScriptMediaObject* media = nullptr;
    ~Kept() { delete media; }
};

void play(ScriptObject& object) {
    ScriptMemberRef reference;
    reference.memberIndex = -1;
    ScriptStatus status = kScriptOk;
    object.findMember(status, makeMemberName(WideString(u"play")), reference, false);
    if (status != kScriptOk)
        return;
    ScriptValueStack stack;
    ScriptValue result;
    object.callMember(status, reference, 0, stack, result);
}

void runScript(PrimaryReadingSession& session, const std::string& script) {
    WideString out;
    session.runWidgetEvent(nullptr, latin1Text(script), Point{}, &out);
}

// The scripts a step runs: templates around a name of the input.
std::string scriptOf(ByteInput& in) {
    const uint8_t which = in.byte();
    const std::string name = in.bytes(8);
    static const char* const kRecordSet[] = {
        "orth",        "Formatted()", "MoveNext()", "MovePrevious()", "MoveFirst()",
        "MoveLast()",  "BOF",         "EOF",        "anchor",         "url",
        "FindFirst('", "language",    "fields",     "count"};
    switch (which % 5) {
    case 0:
        return "document.getElementById('" + name + "').play()";
    case 1:
        return "var m = document.getElementById('" + name + "'); m.play(); m.play(); typeof m";
    case 2:
        return "document.getElementById('" + name + "')";
    case 3: {
        const std::string member = kRecordSet[in.byte() % 14];
        if (member.back() == '\'')
            return "__global_recordset." + member + name + "')";
        return "__global_recordset." + member;
    }
    default:
        // A script of the input's own bytes.
        return name + in.bytes(64);
    }
}

void step(ByteInput& in, Setup& setup, Kept& kept, uint32_t media) {
    PrimaryReadingSession& session = *setup.session;
    switch (in.byte() % 10) {
    case 0: {
        const std::string name = in.bytes(8);
        ScriptObject* object = session.mediaObject(latin1Text(name));
        if (object) {
            play(*object);
            delete object;
        }
        break;
    }
    case 1: {
        // Kept past the steps that follow, played at the next.
        if (kept.media) {
            play(*kept.media);
            delete kept.media;
            kept.media = nullptr;
        }
        const std::string name = in.bytes(8);
        kept.media = dynamic_cast<ScriptMediaObject*>(session.mediaObject(latin1Text(name)));
        break;
    }
    case 2:
        runScript(session, scriptOf(in));
        break;
    case 3: {
        QueryResult* result = nullptr;
        const std::string name = in.byte() & 1 ? "t" : in.bytes(6);
        if (session.openTable(latin1Text(name), &result)) {
            check(result != nullptr);
            static_cast<EntryCollection*>(result)->release();
        }
        break;
    }
    case 4: {
        const std::string name = in.byte() & 1 ? "t" : "places";
        const int32_t entry = static_cast<int32_t>(in.byte() < 0xF0 ? in.byte() : in.dword());
        if (!session.contentSource())
            break;
        IndexTable* table =
            toIndexTable(session.contentSource()->openResource(latin1Text("table=" + name)));
        if (table) {
            session.bindGlobalRecordSet(table, entry);
            table->release();
        }
        break;
    }
    case 5:
        session.clearGlobalRecordSet();
        break;
    case 6: {
        const uint8_t form = in.byte();
        const std::string name = form & 1 ? "rows" : "";
        IndexPosition position;
        position.record = static_cast<int8_t>(in.byte());
        position.entry = static_cast<int8_t>(in.byte());
        if (!session.contentSource())
            break;
        IndexTable* table =
            toIndexTable(session.contentSource()->openResource(latin1Text("table=t")));
        QueryResult* query = nullptr;
        if (form & 2)
            session.openTable(latin1Text("t"), &query);
        ScriptObject* recordSet = nullptr;
        if (table || query)
            session.setRecordSetRow(latin1Text(name), query, table, position, &recordSet);
        if (query)
            static_cast<EntryCollection*>(query)->release();
        if (table)
            table->release();
        break;
    }
    case 7:
        session.gotoTextPosition(static_cast<int32_t>(in.word() % 5000));
        break;
    case 8: {
        // Another book shown, or the input's again (a new source of its file
        // once the other was shown): what the scripts and the harness hold
        // outlives the source it came from.
        NavigateStatus status;
        session.navigate(latin1Text(in.byte() & 1 ? setup.other : setup.current), true, status);
        break;
    }
    default:
        if (in.byte() & 1)
            session.navigation().nextScreen();
        else
            session.navigation().previousScreen();
        break;
    }
    // A play names a record of the book's media.
    for (int32_t record : setup.player.played)
        check(record >= 1 && static_cast<uint32_t>(record) <= media);
    setup.player.played.clear();
    if (session.book()) {
        const int32_t position = session.currentPosition();
        check(position >= 0 && position <= session.book()->textLength());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    PrimaryReadingSession& session = *setup->session;
    ByteInput in{data, size};
    // A new file each input (the one before removed): the source manager
    // reuses an open source of an address it knows.
    if (!setup->current.empty())
        std::remove(setup->current.c_str());
    setup->current = setup->folder + "/book-" + std::to_string(setup->books++) + ".prc";
    uint32_t media = 0;
    if (!writeBook(in, setup->current, &media).written)
        return 0;
    NavigateStatus status;
    if (!session.navigate(latin1Text(setup->current), true, status))
        return 0;
    {
        Kept kept;
        for (uint32_t steps = 0; steps < 40 && !in.done(); ++steps)
            step(in, *setup, kept, media);
    }
    session.clearGlobalRecordSet();
    session.history().clear();
    return 0;
}
