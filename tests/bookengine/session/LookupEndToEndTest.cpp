// End to end: a reader application over a generated dictionary book whose
// main index carries spelling tables and a sound companion, drawn on the
// raster window with the box font. A misspelt word's closest headwords go
// through the host into the lookup panel; the panel shows them in the
// matcher's order and previews the first one's entry. The panel is drawn
// to a PNG (kept for review) and checked against an expected panel made
// apart from it: each row's text drawn at the row's place on a blank
// bitmap, and the preview compared with the entry's page drawn by a
// session of its own.

#include "tests/bookengine/session/SessionTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include "bookengine/content/ApproximateMatch.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/session/DictionaryLookupPanel.h"
#include "bookengine/session/ReaderApp.h"

#include <png.h>

#include <map>
#include <string>
#include <vector>

using namespace sessiontest;

namespace {

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// RGBA pixels of one picture.
struct Pixels {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;

    uint32_t at(int32_t x, int32_t y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
};

// Draws through the window into a fresh bitmap of the size, white first;
// the bitmap's pixels as RGBA.
template <class Draw> Pixels drawnPixels(GdiWindow& window, const Size& size, Draw draw) {
    Pixels out;
    OffscreenBitmap bitmap;
    if (!window.createSurface(&bitmap, size) || !bitmap.hasSurface())
        return out;
    window.attachOffscreen(&bitmap);
    window.beginPaint(0);
    window.setFillColor(0xFFFFFF);
    window.setLineColor(kTransparentColour);
    window.drawRect(Rect{0, 0, size.width, size.height}, true);
    window.endPaint();
    draw();
    window.detachOffscreen();
    std::vector<uint8_t> bgra(static_cast<size_t>(size.width) * size.height * 4);
    if (!OffscreenBitmap::copyPixels(size.width, size.height, bgra.data(), &bitmap))
        return out;
    out.width = size.width;
    out.height = size.height;
    out.rgba.resize(bgra.size());
    for (size_t i = 0; i < bgra.size(); i += 4) {
        out.rgba[i] = bgra[i + 2];
        out.rgba[i + 1] = bgra[i + 1];
        out.rgba[i + 2] = bgra[i];
        out.rgba[i + 3] = 255;
    }
    bitmap.releaseDC();
    return out;
}

bool writeReviewPng(const std::string& name, const Pixels& pixels) {
    const std::filesystem::path review = std::filesystem::path(PWG_BINARY_DIR) / "review";
    std::filesystem::create_directories(review);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<uint32_t>(pixels.width);
    png.height = static_cast<uint32_t>(pixels.height);
    png.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, (review / (name + ".png")).c_str(), 0,
                                   pixels.rgba.data(), pixels.width * 4, nullptr) != 0;
}

// The pixels of a rectangle that differ from its first pixel, as a text of
// '#' and '.' (one line a row), so that a failure shows where.
std::string inkOf(const Pixels& pixels, const Rect& rect, uint32_t background) {
    std::string out;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x)
            out += pixels.at(x, y) == background ? '.' : '#';
        out += '\n';
    }
    return out;
}

// The headwords and the text of their entries: "col" words that a misspelt
// "colr" comes close to, of lengths that differ (the box font draws every
// letter alike, so a row is told by its length), and words far from it.
const std::vector<std::string>& headwords() {
    static const std::vector<std::string> words = {"cable", "coal",  "cola",   "colder",
                                                   "color", "colt",  "cool",   "dolor",
                                                   "table", "tiger", "zebra"};
    return words;
}

class LookupEndToEnd : public ReaderWindowTest {
protected:
    void SetUp() override {
        ReaderWindowTest::SetUp();
        // One paragraph an entry, of its own length, so that every entry's
        // page looks different.
        fixtures::SpellingDictionarySpec spec;
        spec.words = headwords();
        std::string html = "<html><head><title>Words</title></head><body>";
        for (size_t i = 0; i < spec.words.size(); ++i) {
            spec.starts.push_back(static_cast<int64_t>(html.size()));
            const std::string entry = "<p>" + spec.words[i] + " " +
                                      fixtures::generateProse(60 + 37 * i, uint32_t(i + 3)) +
                                      "</p>";
            spec.lengths.push_back(static_cast<int64_t>(entry.size()));
            html += entry;
        }
        html += "</body></html>";
        spec.text = html;
        starts = spec.starts;
        spec.change = [](fixtures::IndxSpec& main) {
            main.companionFlag = 1;
            main.spellingValues[14] = 3; // the sound key's length
        };
        dictionary = fixtures::writeSpellingDictionary((dir / "words.prc").string(), spec);
        ASSERT_TRUE(dictionary.book.written);
    }
    void TearDown() override {
        if (table)
            table->release();
        if (source)
            source->release();
        table = nullptr;
        source = nullptr;
        ReaderWindowTest::TearDown();
    }
    // The application with the dictionary shown, and its default table.
    void openDictionary() {
        makeApp();
        ASSERT_NE(session, nullptr);
        session->start(false);
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(WideString(pathOf("words.prc").c_str()), true, status));
        host = app->mainWindow->host;
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->sources, nullptr);
        OebUrl url;
        ASSERT_TRUE(OebUrl::setFromText(url, WideString(pathOf("words.prc").c_str())));
        source = host->sources->open(url, 0, nullptr, nullptr);
        ASSERT_NE(source, nullptr);
        table = toIndexTable(source->openResource(WideString(u"special_table=default")));
        ASSERT_NE(table, nullptr);
    }
    std::string keyOf(const IndexPosition& position) {
        uint32_t length = 0;
        const uint8_t* key = table->reader()->entryKey(position, &length);
        return key ? std::string(key, key + length) : std::string("?");
    }
    DictionaryLookupPanel* shownPanel() {
        Window* window = session->window();
        for (uint32_t i = 0; window && i < window->childCount(); ++i)
            if (auto* panel = dynamic_cast<DictionaryLookupPanel*>(window->child(i)))
                return panel;
        return nullptr;
    }

    fixtures::SpellingDictionary dictionary;
    std::vector<int64_t> starts;
    ReaderHost* host = nullptr;
    ContentSource* source = nullptr;
    IndexTable* table = nullptr;
};

TEST_F(LookupEndToEnd, AMisspeltWordBringsUpThePanelWithTheClosestHeadwordsAndAPreview) {
    openDictionary();

    // The matcher's closest headwords, best first.
    ApproximateMatchList results;
    ASSERT_FALSE(findApproximateMatches(table, wide("colr"), results));
    LookupMatchList matches;
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < results.count(); ++i) {
        LookupMatch match;
        match.position = results[i].position;
        matches.append(match);
        expected.push_back(keyOf(results[i].position));
    }
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(expected[0], "color");
    std::map<size_t, std::string> byLength;
    for (const std::string& key : expected)
        EXPECT_TRUE(byLength.emplace(key.size(), key).second) << "two rows alike: " << key;

    // Through the host into the panel.
    ASSERT_TRUE(host->showLookupPanel(table, matches, wide("colr"), Point{12, 10}, kLookupPreview));
    DictionaryLookupPanel* panel = shownPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isShown());
    EXPECT_EQ(utf8(panel->headword()), "colr");
    LookupResultList* shown = panel->wordList().shownList();
    ASSERT_NE(shown, nullptr);
    std::vector<std::string> rows;
    for (int32_t i = 0; i < shown->count(); ++i)
        rows.push_back(utf8(shown->itemAt(i)->textA));
    EXPECT_EQ(rows, expected);

    // The preview runs on the next turn of the loop and shows the first
    // row's entry.
    LookupPreviewPane& pane = panel->previewPane();
    ASSERT_NE(pane.secondary(), nullptr);
    EXPECT_EQ(pane.currentRow(), 0);
    host->runDeferredWork();
    EXPECT_FALSE(pane.previewPending());
    EXPECT_TRUE(pane.isCached(0));
    EXPECT_EQ(pane.secondary()->currentPosition(),
              starts[table->reader()->entryNumber(results[0].position)]);

    // The panel as drawn, kept for review.
    const Rect area = panel->panelRect();
    ASSERT_GT(area.width, 0);
    ASSERT_GT(area.height, 0);
    const Pixels drawn = drawnPixels(*panel, Size{area.width, area.height},
                                     [&] { panel->paint(nullptr); });
    ASSERT_EQ(drawn.width, area.width);
    EXPECT_TRUE(writeReviewPng("lookup-panel", drawn));

    // The rows: every expected text drawn at its row's place on a blank
    // bitmap, in the list's font, bold as entries are.
    ListView& view = panel->wordList().view();
    ASSERT_EQ(view.rowCount(), expected.size());
    GdiWindow blank(host);
    FontSpec font = view.fontSpec();
    font.style = static_cast<uint8_t>(font.style | kFontStyleBold);
    const Pixels wanted = drawnPixels(blank, Size{area.width, area.height}, [&] {
        blank.beginPaint(0);
        blank.setFontSpec(font);
        blank.setTextColor(0);
        blank.setBackgroundColor(kTransparentColour);
        for (uint32_t i = 0; i < view.rowCount(); ++i) {
            const WideString text = wide(expected[i]);
            const Rect& at = view.item(i).textRect;
            blank.drawText(text.data(), text.length(), Point{at.x, at.y}, 0);
        }
        blank.endPaint();
    });
    ASSERT_EQ(wanted.width, area.width);
    writeReviewPng("lookup-panel-expected-rows", wanted);
    for (uint32_t i = 0; i < view.rowCount(); ++i) {
        const Rect& row = view.item(i).rowRect;
        ASSERT_GE(row.x, 0);
        ASSERT_LE(row.x + row.width, area.width);
        ASSERT_LE(row.y + row.height, area.height);
        const Rect& text = view.item(i).textRect;
        EXPECT_EQ(inkOf(drawn, row, drawn.at(text.x, text.y)), inkOf(wanted, row, 0xFFFFFF))
            << "row " << i << " (" << expected[i] << ")";
    }

    // The preview: the first entry's page, drawn by a session of its own at
    // the preview's size.
    const Rect preview = pane.previewRect();
    ASSERT_GT(preview.width, 0);
    ASSERT_GT(preview.height, 0);
    ReadingSession* own = copySession(session);
    ASSERT_NE(own, nullptr);
    own->setPreview(true);
    own->setBounds(Rect{0, 0, preview.width, preview.height});
    own->resizeView(preview.width, preview.height);
    NavigateStatus status;
    ASSERT_TRUE(own->navigate(WideString(pathOf("words.prc").c_str()), true, status));
    ASSERT_TRUE(
        own->gotoTextPosition(static_cast<int32_t>(starts[table->reader()->entryNumber(
            results[0].position)])));
    ASSERT_TRUE(own->layoutPage(0));
    ScreenPicture* page = own->screenPicture();
    ASSERT_NE(page, nullptr);
    Pixels entry;
    entry.width = preview.width;
    entry.height = preview.height;
    entry.rgba.assign(static_cast<size_t>(preview.width) * preview.height * 4, 0);
    ASSERT_TRUE(page->renderInto(entry.rgba.data(), preview.width, preview.height));
    page->release();
    delete own;
    writeReviewPng("lookup-panel-expected-preview", entry);
    int64_t differing = 0;
    int64_t inked = 0;
    for (int32_t y = 0; y < preview.height; ++y)
        for (int32_t x = 0; x < preview.width; ++x) {
            differing += drawn.at(preview.x + x, preview.y + y) != entry.at(x, y);
            inked += entry.at(x, y) != entry.at(0, 0);
        }
    EXPECT_GT(inked, 0) << "the entry's page is blank";
    EXPECT_EQ(differing, 0) << "of " << preview.width * preview.height << " preview pixels";
}

} // namespace
