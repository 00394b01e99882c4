// End to end: a reader application over a generated dictionary book whose
// main index carries spelling tables and a sound companion, drawn on the
// raster window with the box font. A misspelt word's closest headwords go
// through the host into the lookup panel; the panel shows them in the
// matcher's order and previews the first one's entry. The panel is drawn
// to a PNG (kept for review) and checked against an expected panel made
// apart from it: each row's text drawn at the row's place on a blank
// bitmap, and the preview compared with the entry's page drawn by a
// session of its own.

#include "tests/bookengine/script/ScriptTestSupport.h"
#include "tests/bookengine/session/SessionTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ApproximateMatch.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/session/DictionaryLookupPanel.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/ReaderApp.h"

#include <map>
#include <string>
#include <vector>

using namespace sessiontest;

namespace {

using scripttest::utf8;
using scripttest::wide;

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
    if (!window.makeBitmapSurface(&bitmap, size) || !bitmap.hasSurface())
        return out;
    window.attachTargetContext(&bitmap);
    window.beginPaint(0);
    window.setFillColor(0xFFFFFF);
    window.setLineColor(kTransparentColour);
    window.drawRect(Rect{0, 0, size.width, size.height}, true);
    window.endPaint();
    draw();
    window.detachTargetContext();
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

// The pixels of a rectangle that differ from its background and from the
// fill behind a current row's text, as a text of '#' and '.' (one line a row), so
// that a failure shows where.
std::string inkOf(const Pixels& pixels, const Rect& rect, uint32_t background, uint32_t fill) {
    std::string out;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
            const uint32_t pixel = pixels.at(x, y);
            out += pixel == background || pixel == fill ? '.' : '#';
        }
        out += '\n';
    }
    return out;
}

// The headwords and the text of their entries: "col" words that a misspelt
// "colr" comes close to, of lengths that differ (the box font draws every
// letter alike, so a row is told by its length), and words far from it.
const std::vector<std::string>& headwords() {
    static const std::vector<std::string> words = {"cable", "col",    "cola",  "colder",
                                                   "color", "colors", "dolor", "lemon",
                                                   "melon", "table",  "tiger", "zebra"};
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
        std::sort(spec.words.begin(), spec.words.end());
        std::string html = "<html><head><title>Words</title></head><body>";
        for (size_t i = 0; i < spec.words.size(); ++i) {
            spec.starts.push_back(static_cast<int64_t>(html.size()));
            const std::string entry = "<p>" + spec.words[i] + " " +
                                      fixtures::generateProse(400 + 37 * i, uint32_t(i + 3)) +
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
        // Before the application and its source manager go.
        table.release();
        source.release();
        ReaderWindowTest::TearDown();
    }
    // The application with the dictionary shown, and its default table.
    void openDictionary() {
        makeApp();
        ASSERT_NE(session, nullptr);
        session->start(false);
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(WideString(pathOf("words.prc").c_str()), true, status));
        host = app->mainWindow()->host();
        ASSERT_NE(host, nullptr);
        ASSERT_NE(host->sources(), nullptr);
        OebUrl url;
        ASSERT_TRUE(OebUrl::setFromText(url, WideString(pathOf("words.prc").c_str())));
        source.adopt(host->sources()->open(url, 0, nullptr, nullptr));
        ASSERT_TRUE(source);
        table.adopt(toIndexTable(source->openResource(WideString(u"special_table=default"))));
        ASSERT_TRUE(table);
    }
    std::string keyOf(const IndexPosition& position) {
        uint32_t length = 0;
        const uint8_t* key = table->reader()->entryKey(position, &length);
        return key ? std::string(key, key + length) : std::string("?");
    }
    // The page of the entry at the position, drawn by a preview session on
    // a window of its own, at the size, with margins of 5.
    Pixels entryPage(const IndexPosition& position, const Size& size) {
        Pixels out;
        GdiWindow window(host);
        ReadingSession* own = copySession(session);
        if (!own)
            return out;
        own->setWindow(&window);
        own->bookPage().setPreview(true);
        own->setBounds(Rect{0, 0, size.width, size.height});
        own->resizeView(size.width, size.height);
        NavigateStatus status;
        const int64_t start = starts.at(table->reader()->entryNumber(position));
        if (own->navigate(WideString(pathOf("words.prc").c_str()), true, status) &&
            own->gotoTextPosition(static_cast<int32_t>(start))) {
            own->layout()->setMargins(5, 5, 5, 5, true);
            own->layout()->computePageBox();
            own->layout()->discardLayout(3);
            if (own->drawing().layoutPage(0)) {
                if (ScreenPicture* page = own->drawing().screenPicture()) {
                    out.rgba.assign(static_cast<size_t>(size.width) * size.height * 4, 0);
                    if (page->renderInto(out.rgba.data(), size.width, size.height)) {
                        out.width = size.width;
                        out.height = size.height;
                    }
                    page->release();
                }
            }
        }
        delete own;
        return out;
    }
    // The matcher's closest headwords of the word (in `matched` and
    // `expected`, best first), shown through the host in the lookup panel
    // with a preview; the panel, or null.
    DictionaryLookupPanel* lookUp(const std::string& word) {
        ApproximateMatchList results;
        if (findApproximateMatches(table.get(), wide(word), results))
            return nullptr;
        LookupMatchList matches;
        for (uint32_t i = 0; i < results.count(); ++i) {
            LookupMatch match;
            match.position = results[i].position;
            matches.append(match);
            matched.push_back(results[i].position);
            expected.push_back(keyOf(results[i].position));
        }
        if (!host->showLookupPanel(table.get(), matches, wide("words.prc"), wide(word),
                                   Point{12, 10}, kLookupPreview))
            return nullptr;
        return shownPanel();
    }
    // The pixels of the panel's preview that differ from the entry's page
    // drawn on its own, the link line left out; -1 when the page could not
    // be drawn.
    int64_t previewDifference(const Pixels& drawn, LookupPreviewPane& pane,
                              const IndexPosition& entry) {
        const Rect preview = pane.previewRect();
        const Rect link = pane.linkLine().placement();
        const Pixels page = entryPage(entry, Size{preview.width, preview.height});
        if (page.width != preview.width)
            return -1;
        int64_t differing = 0;
        for (int32_t y = 0; y < preview.height; ++y)
            for (int32_t x = 0; x < preview.width; ++x) {
                const Point at{preview.x + x, preview.y + y};
                if (at.x >= link.x && at.y >= link.y && at.x < link.x + link.width &&
                    at.y < link.y + link.height)
                    continue;
                differing += drawn.at(at.x, at.y) != page.at(x, y);
            }
        return differing;
    }
    Pixels drawnPanel(DictionaryLookupPanel& panel) {
        const Rect area = panel.panelRect();
        return drawnPixels(panel, Size{area.width, area.height}, [&] { panel.paint(nullptr); });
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
    std::vector<IndexPosition> matched;
    std::vector<std::string> expected;
    ReaderHost* host = nullptr;
    RefPtr<ContentSource> source;
    RefPtr<IndexTable> table;
};

TEST_F(LookupEndToEnd, AMisspeltWordBringsUpThePanelWithTheClosestHeadwordsAndAPreview) {
    openDictionary();

    // Through the host into the panel.
    DictionaryLookupPanel* panel = lookUp("colr");
    ASSERT_NE(panel, nullptr);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(expected[0], "color");
    std::map<size_t, std::string> byLength;
    for (const std::string& key : expected)
        EXPECT_TRUE(byLength.emplace(key.size(), key).second) << "two rows alike: " << key;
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
    // The next row's page is loaded ahead.
    EXPECT_EQ(pane.nextRow(), 1);
    EXPECT_TRUE(pane.isCached(1));
    // The preview draws in a window of its own: the book window keeps its
    // size.
    ASSERT_NE(session->window()->frame(), nullptr);
    EXPECT_EQ(session->window()->frame()->width(), kWidth);
    EXPECT_EQ(session->window()->frame()->height(), kHeight);

    // The panel as drawn, kept for review.
    const Rect area = panel->panelRect();
    ASSERT_GT(area.width, 0);
    ASSERT_GT(area.height, 0);
    const Pixels drawn = drawnPanel(*panel);
    ASSERT_EQ(drawn.width, area.width);
    EXPECT_TRUE(writeReviewPng("lookup-panel", drawn.rgba, drawn.width, drawn.height));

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
        blank.setBackdropColor(kTransparentColour);
        for (uint32_t i = 0; i < view.rowCount(); ++i) {
            const WideString text = wide(expected[i]);
            const Rect& at = view.item(i).textRect;
            blank.drawText(text.data(), text.length(), Point{at.x, at.y}, 0);
        }
        blank.endPaint();
    });
    ASSERT_EQ(wanted.width, area.width);
    writeReviewPng("lookup-panel-expected-rows", wanted.rgba, wanted.width, wanted.height);
    for (uint32_t i = 0; i < view.rowCount(); ++i) {
        const Rect& row = view.item(i).rowRect;
        ASSERT_GE(row.x, 0);
        ASSERT_LE(row.x + row.width, area.width);
        ASSERT_LE(row.y + row.height, area.height);
        const Rect& text = view.item(i).textRect;
        EXPECT_EQ(inkOf(drawn, row, drawn.at(row.x, row.y), drawn.at(text.x, text.y)),
                  inkOf(wanted, row, 0xFFFFFF, 0xFFFFFF))
            << "row " << i << " (" << expected[i] << ")";
    }

    // The preview: the first entry's page as a preview session of its own
    // draws it at the preview's size, with the pane's margin of 5 on every
    // edge; and it is not the second entry's page.
    const Rect preview = pane.previewRect();
    ASSERT_GT(preview.width, 0);
    ASSERT_GT(preview.height, 0);
    const Pixels first = entryPage(matched[0], Size{preview.width, preview.height});
    const Pixels second = entryPage(matched[1], Size{preview.width, preview.height});
    ASSERT_EQ(first.width, preview.width);
    ASSERT_EQ(second.width, preview.width);
    writeReviewPng("lookup-panel-expected-preview", first.rgba, first.width, first.height);
    // The link line that opens the entry in full ends at the preview's
    // bottom right corner, over the page.
    const Rect link = pane.linkLine().placement();
    ASSERT_GT(link.width, 0);
    ASSERT_GT(link.height, 0);
    EXPECT_EQ(link.x + link.width, preview.x + preview.width);
    EXPECT_EQ(link.y + link.height, preview.y + preview.height);
    const uint32_t linkBackground = drawn.at(link.x, link.y);
    EXPECT_NE(inkOf(drawn, link, linkBackground, linkBackground).find('#'), std::string::npos)
        << "the link line is empty";
    int64_t inked = 0;
    int64_t fromSecond = 0;
    for (int32_t y = 0; y < preview.height; ++y)
        for (int32_t x = 0; x < preview.width; ++x) {
            inked += first.at(x, y) != first.at(0, 0);
            fromSecond += second.at(x, y) != first.at(x, y);
        }
    EXPECT_GT(inked, 0) << "the entry's page is blank";
    EXPECT_GT(fromSecond, 0) << "the first two entries' pages look alike";
    EXPECT_EQ(previewDifference(drawn, pane, matched[0]), 0)
        << "of " << preview.width * preview.height << " preview pixels";
}

KeyEvent key(uint32_t code, char16_t character = 0) {
    KeyEvent event;
    event.key = code;
    event.character = character;
    return event;
}

TEST_F(LookupEndToEnd, KeysStepThroughChooseAndCloseAndThePreviewFollows) {
    openDictionary();
    DictionaryLookupPanel* panel = lookUp("colr");
    ASSERT_NE(panel, nullptr);
    ASSERT_GE(matched.size(), 3u);
    host->runDeferredWork();
    // The panel is on screen before a key is pressed.
    drawnPanel(*panel);
    GdiWindow* window = session->window();

    // A row down, through the window's control tree: the panel stays, the
    // second row is current and its page, loaded ahead, is the preview.
    window->handleKey(key(1037));
    ASSERT_EQ(shownPanel(), panel) << "a list key closed the panel";
    LookupPreviewPane& pane = panel->previewPane();
    EXPECT_EQ(pane.currentRow(), 1);
    EXPECT_TRUE(pane.isCached(1));
    host->runDeferredWork();
    EXPECT_TRUE(pane.isCached(2));
    const Pixels drawn = drawnPanel(*panel);
    writeReviewPng("lookup-panel-second-row", drawn.rgba, drawn.width, drawn.height);
    EXPECT_EQ(previewDifference(drawn, pane, matched[1]), 0);
    EXPECT_GT(previewDifference(drawn, pane, matched[0]), 0);

    // Enter chooses the current row, which the step recorded: the panel
    // closes (an entry's kind-8 target opens nothing) and leaves no
    // remembered panel behind.
    window->handleKey(key(KeyCode::kEnter));
    EXPECT_EQ(shownPanel(), nullptr);
    EXPECT_FALSE(session->rememberedLookupPanel().isValid());

    // Any other key closes the panel.
    panel = lookUp("colr");
    ASSERT_NE(panel, nullptr);
    drawnPanel(*panel);
    window->handleKey(key(KeyCode::kCharacter, u'x'));
    EXPECT_EQ(shownPanel(), nullptr);
}

} // namespace
