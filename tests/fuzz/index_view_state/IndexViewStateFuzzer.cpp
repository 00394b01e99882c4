// The index view's "INDX" record restored from arbitrary bytes over a
// fixture book: the first byte chooses the view (a one-table view, a pair
// view, a pair view opened at an entry, or a query view with one active
// clause), the rest is the record. A view that takes the record in must
// name one of its sources, draw its rows on a raster window from whatever
// positions the record held, and write a record that restores again.
#include "bookengine/base/ByteStream.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/IndexView.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using fuzzsupport::check;

// Builds a small book with a word index and a group index, opens it once, and restores view
// records from the input over it. The first byte picks the view through Setup::makeView, and the
// remaining bytes go through a stream into restoreState. A view that accepts them is laid out,
// painted, sent two commands and saved. That saved record must then restore into a second view of
// the same kind. The book, session and window are shared by successive inputs, while the views are
// made anew for each.
std::vector<fixtures::Bytes> wordIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0}, {3, 1, 0x02, 0}, {4, 1, 0x04, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.name = "words";
    spec.entriesPerRecord = 4;
    // The keys are in ascending byte order, to agree with the identity collation; twelve keys at
    // four per record spread the index over several records.
    const char* const keys[] = {"apple", "banana", "cherry", "damson", "elder", "fig",
                                "grape", "kiwi",   "lime",   "mango",  "olive", "pear"};
    uint32_t n = 0;
    for (const char* key : keys) {
        // For "fig", n is 5: the first tag gets 150, the second gets 0 because 5 % 3 is 2, and the
        // third gets 0x10 because 5 % 4 is 1.
        std::vector<std::vector<uint32_t>> values = {
            {100 + 10 * n}, {n % 3 == 0 ? 1u : 0u}, {n % 4 == 1 ? 0x10u : 0u}};
        // A zero would still be stored as a value, so the list is emptied to leave the entry
        // without this tag.
        if (!values[1][0])
            values[1].clear();
        if (!values[2][0])
            values[2].clear();
        spec.entries.push_back(
            {fixtures::bytesOf(key), fixtures::tagValuesData(spec.tags, values)});
        ++n;
    }
    return fixtures::writeIndxRecords(spec);
}

// The three groups cover a list of several members, an empty list and a single member under tag 7,
// the tag makeView passes for the pair views. The values stay below 12, the number of words.
std::vector<fixtures::Bytes> groupIndex() {
    fixtures::IndxSpec spec;
    spec.tags = {{7, 1, 0x03, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.name = "groups";
    spec.entries.push_back(
        {fixtures::bytesOf("fruit"), fixtures::tagValuesData(spec.tags, {{0, 2, 5, 9}})});
    spec.entries.push_back({fixtures::bytesOf("none"), fixtures::tagValuesData(spec.tags, {{}})});
    spec.entries.push_back({fixtures::bytesOf("solo"), fixtures::tagValuesData(spec.tags, {{3}})});
    return fixtures::writeIndxRecords(spec);
}

// Owns or holds what the views borrow, so it has to outlive them. The table pointers are looked up
// through source, and the session and host keep pointers to the other members.
struct Setup {
    ContentSource* source = nullptr;
    IndexTable* words = nullptr;
    IndexTable* groups = nullptr;
    DesktopReaderHost host;
    GenericPlatform platform;
    ReaderSettings settings;
    ScriptValueStore values;
    std::unique_ptr<PrimaryReadingSession> session;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;

    Setup() {
        const std::string path = fuzzsupport::scratchPath("index-view-state", ".vela");
        fixtures::BookIndexes spec;
        spec.indexes = {wordIndex(), groupIndex()};
        const fixtures::WrittenBook written = fixtures::writeBookWithIndexes(path, spec);
        check(written.written);
        std::unique_ptr<VelaBook> book = fixtures::openVelaBookFile(path);
        check(book != nullptr);
        source = new BookFileSource(book.release(), true);
        // Record numbers come back in the order of spec.indexes, so words must stay first and
        // groups second.
        words = table(written.records[0]);
        groups = table(written.records[1]);
        check(words && groups);
        window = std::make_unique<GdiWindow>(&host);
        host.setPlatform(&platform);
        host.setSettings(&settings);
        host.setWindow(window.get());
        settings.setMargins(0, settings.verticalMargin());
        settings.setFontSize(13);
        session = std::make_unique<PrimaryReadingSession>(&values);
        session->setSettings(&settings);
        session->setWindow(window.get());
        session->setHost(&host);
        // Painting needs a surface, so the bitmap is made and attached before any view exists.
        check(window->makeBitmapSurface(&target, Size{160, 120}));
        window->attachTargetContext(&target);
    }
    // Finds a table by its resource name; record 12, for example, is asked for as "tableid=12".
    IndexTable* table(uint16_t record) {
        WideString name(u"tableid=");
        name.appendInt(record);
        return toIndexTable(source->openResource(name));
    }
    // A view of the kind the selector names, over the fixture's tables.
    std::unique_ptr<IndexView> makeView(uint8_t kind) {
        auto view = std::make_unique<IndexView>(session.get(), &host, window.get());
        switch (kind % 4) {
        case 0:
            view->setIndex(words);
            break;
        case 1:
            view->setIndexPair(groups, words, 7);
            break;
        case 2:
            // The selector's next two bits give the entry: byte 6 has 6 % 4 = 2 and 6 / 4 % 4 = 1.
            // The result runs from 0 to 3, though there are only three groups.
            view->openIndexPairAt(7, groups, words, kind / 4 % 4);
            break;
        default: {
            auto* query = new QueryResult(words);
            check(query->addTagListClause(groups, false));
            check(query->addConstantClause(true));
            // The operator joins the two clauses before it, so it has to be added last.
            check(query->addOperator(QueryClause::And));
            view->setQueryResult(query, WideString(), WideString());
            // Drops the creating reference, and only once the view has been given the query.
            query->release();
            break;
        }
        }
        return view;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for the life of the process, which spares writing and
    // opening the book for each input.
    static Setup* setup = new Setup();
    if (size < 1)
        return 0;
    std::unique_ptr<IndexView> view = setup->makeView(data[0]);
    ByteStream stream;
    check(stream.writeBytes(static_cast<uint32_t>(size - 1), data + 1));
    stream.rewind();
    if (!view->restoreState(stream))
        return 0;
    // The unsigned cast makes a negative source fail too, since -1 becomes 4294967295. Without a
    // query the accepted sources are 0 to 2.
    check(static_cast<uint32_t>(view->sources().currentSource()) <=
          ((view->sources().query() != nullptr) ? view->sources().sourceCount() - 1 : 2u));
    view->layOut(Rect{0, 0, 160, 120});
    view->setShown(true);
    view->paint(nullptr);
    view->executeCommand(66);
    view->executeCommand(67);
    ByteStream again;
    // Saved after the commands, so the record reflects where they left the view and need not equal
    // the input.
    check(view->saveState(again));
    again.rewind();
    // The same selector gives the copy the same tables and kind of view as the one that wrote the
    // record.
    std::unique_ptr<IndexView> copy = setup->makeView(data[0]);
    check(copy->restoreState(again));
    return 0;
}
