// A word-list page's "LIST" block restored from arbitrary bytes over a user
// database table of 24 rows, some deleted. A page that takes the block in
// is drawn on a raster window from whatever position the block held, steps
// a page each way, and writes a block that restores again.
#include "bookengine/base/ByteStream.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/content/EbaseRecordSet.h"
#include "bookengine/content/EbaseTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using fuzzsupport::check;

// Restores a word-list page from the input over a small user table, then draws it, sends it two
// commands and saves it. Setup holds the table, session and raster window that successive inputs
// share, and makePage gives each page a record set of its own. A refused block must leave the list
// empty; an accepted one must lead to a saved block that a second page can restore.
struct Setup {
    DesktopReaderHost host;
    GenericPlatform platform;
    ReaderSettings settings;
    ScriptValueStore values;
    std::unique_ptr<PrimaryReadingSession> session;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    EbaseDatabase* database = new EbaseDatabase();
    int32_t slot = -1;

    Setup() {
        slot = database->createTable(WideString(u"wl_en"));
        EbaseTable* table = database->tableAt(slot);
        check(table != nullptr);
        const int32_t orth = table->addColumn(WideString(u"orth"), kEbaseText);
        check(orth >= 0);
        for (int i = 0; i < 24; ++i) {
            const int32_t row = table->appendRow();
            WideString word(u"word ");
            word.appendInt(i);
            // setCellText returns zero on success, hence the negation.
            check(row >= 0 && !table->setCellText(row, orth, word));
        }
        // Removes the first row, the last row and an adjacent pair, so restored positions can fall
        // on gaps at either end or inside. This leaves 20 of 24 rows, the bound checked after the
        // commands.
        for (int32_t row : {0, 5, 6, 23})
            table->deleteRow(row);
        window = std::make_unique<GdiWindow>(&host);
        host.setPlatform(&platform);
        host.setSettings(&settings);
        host.setWindow(window.get());
        settings.setFontSize(13);
        session = std::make_unique<PrimaryReadingSession>(&values);
        session->setSettings(&settings);
        session->setWindow(window.get());
        session->setHost(&host);
        // The bitmap has to be attached before a page paints, and it stays attached for later
        // inputs.
        check(window->makeBitmapSurface(&target, Size{160, 120}));
        window->attachTargetContext(&target);
    }
    std::unique_ptr<WordListPage> makePage() {
        auto* rows = new EbaseRecordSet(database, slot);
        auto page = std::make_unique<WordListPage>(session.get(), rows);
        // Gives up the local reference only after the page has been constructed with the record
        // set.
        rows->release();
        page->setParent(window.get());
        return page;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    std::unique_ptr<WordListPage> page = setup->makePage();
    ByteStream stream;
    check(stream.writeBytes(static_cast<uint32_t>(size), data));
    // Writing leaves the stream at its end, so it goes back to the start before the page reads.
    stream.rewind();
    if (!page->restoreState(stream)) {
        // Refusal must not leave a half-restored list behind.
        check(page->list().rowCount() == 0);
        return 0;
    }
    page->setShown(true);
    page->layOut(Rect{0, 0, 160, 120});
    // The paint and both commands run inside one beginPaint and endPaint pair, on the window that
    // beginPaint returns.
    Window* window = setup->window->beginPaint(0);
    page->paint(nullptr);
    page->command(66);
    page->command(67);
    window->endPaint();
    // Deleted rows must not be counted, whatever the block claimed.
    check(page->list().rowCount() <= 20);
    ByteStream again;
    check(page->saveState(again));
    again.rewind();
    // A new page has nothing from the first one, so what it restores comes from the saved block
    // alone.
    std::unique_ptr<WordListPage> copy = setup->makePage();
    check(copy->restoreState(again));
    return 0;
}
