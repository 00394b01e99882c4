// The book page view over a page drawn on the raster window with the box
// font (advance 10, 13 high): link taps and their radius, the drag
// distance, pointer and keyboard selection, the hotspot steps, the
// commands and what the reader settings give the layout.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/BookPageView.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int8_t kBoxFontSize = 13;

class SeekingSource : public markuptest::CountingSource {
public:
    explicit SeekingSource(const std::string& text) : CountingSource(markuptest::u16(text), 16) {}
    bool cannotSeek() override { return false; }
    uint16_t languageId() override { return language; }
    uint16_t language = 9;
};

// A window's session that records what the page view asks of it.
class RecordingSession : public PrimaryReadingSession {
public:
    explicit RecordingSession(ScriptValueStore* values) : PrimaryReadingSession(values) {}
    // The page view becomes the control on screen.
    void show(Control* control) { document().setCurrent(control); }
    std::vector<std::string> heard;
    bool openLinkFromView(const WideString& text) override {
        std::string narrow;
        for (uint32_t i = 0; i < text.length(); ++i)
            narrow += static_cast<char>(text.data()[i]);
        heard.push_back("link " + narrow);
        return true;
    }
    bool showPosition(int32_t position) override {
        heard.push_back("position " + std::to_string(position));
        return true;
    }
    bool gotoPageRelative(int32_t code) override {
        heard.push_back("step " + std::to_string(code));
        return true;
    }
    bool showSelectionMenu(const Point&) override {
        heard.push_back("menu");
        return true;
    }
    bool changeFontSize(int32_t steps) override {
        heard.push_back("font " + std::to_string(steps));
        return true;
    }
    bool back() override {
        heard.push_back("back");
        return true;
    }
};

class BookPage : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        window = std::make_unique<GdiWindow>(&host);
        host.setPlatform(&platform);
        host.setSettings(&settings);
        host.setWindow(window.get());
        settings.setSelectionEnabled(1);
        session.setSettings(&settings);
        session.setWindow(window.get());
        session.setHost(&host);
        view = std::make_unique<BookPageView>(&session);
    }
    void TearDown() override {
        view.reset();
        context.reset();
        window.reset();
        target.releaseDC();
        FontFolderTest::TearDown();
    }

    // The body's markup laid out and drawn in a 320 x 240 view, with the
    // view on its layout.
    bool open(const std::string& markup, uint16_t language = 9) {
        const Rect area{0, 0, 320, 240};
        if (!window->makeBitmapSurface(&target, Size{area.width, area.height}))
            return false;
        window->attachTargetContext(&target);
        session.setBounds(area);
        if (source)
            tokenizer.close(); // before its source goes
        source = std::make_unique<SeekingSource>("<html><body>" + markup + "</body></html>");
        source->language = language;
        tokenizer.open(source.get(), 0);
        context = std::make_unique<LayoutContext>();
        context->setWindow(window.get());
        context->setHost(&host);
        context->attachTokenizer(&tokenizer);
        context->setContentSource(nullptr, source.get());
        context->setViewRect(area);
        ElementState state;
        state.style.sizeStep = kBoxFontSize;
        state.style.textColour = 0;
        context->applySettings(state);
        EXPECT_TRUE(context->open());
        const uint32_t start = context->firstPageStart();
        context->setCurrentPosition(start);
        EXPECT_TRUE(context->goToPosition(start));
        EXPECT_TRUE(context->paintCurrentScreen(nullptr));
        view->setLayout(context.get());
        EXPECT_NE(context->currentHotspots(), nullptr);
        return context->currentHotspots() != nullptr;
    }
    bool key(uint32_t code) {
        KeyEvent event;
        event.key = code;
        return view->handleKey(event);
    }

    DesktopReaderHost host;
    GenericPlatform platform; // link radius 0, drag distance 10
    ReaderSettings settings;
    ScriptValueStore values;
    RecordingSession session{&values};
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    std::unique_ptr<SeekingSource> source;
    HtmlTokenizer tokenizer;
    std::unique_ptr<LayoutContext> context;
    std::unique_ptr<BookPageView> view;
};

// The first line: "go" (a link, x 0 to 20), a space, then plain words.
const std::string kOneLink = "<a href=\"https://shop.example/a\">go</a> plain words follow here";

TEST_F(BookPage, ALinkIsTakenWithinItsRadiusOnly) {
    ASSERT_TRUE(open(kOneLink));
    ASSERT_EQ(context->hotspotAt(Point{5, 5}, 0), 0);
    // On the link: taken, highlighted, carried out on release.
    EXPECT_TRUE(view->pointerDown(Point{5, 5}));
    EXPECT_EQ(context->selectedHotspot(), 0);
    EXPECT_TRUE(view->pointerUp(Point{5, 5}));
    EXPECT_EQ(session.heard, (std::vector<std::string>{"link https://shop.example/a"}));
    EXPECT_EQ(context->selectedHotspot(), -1);
    // Just outside it, but within half the drag distance: the press is not
    // the view's and nothing is followed.
    session.heard.clear();
    ASSERT_LT(context->hotspotAt(Point{23, 5}, 0), 0);
    EXPECT_FALSE(view->pointerDown(Point{23, 5}));
    EXPECT_FALSE(view->pointerUp(Point{23, 5}));
    EXPECT_TRUE(session.heard.empty());
}

TEST_F(BookPage, ADragWithinTheDistanceStaysATap) {
    ASSERT_TRUE(open(kOneLink));
    ASSERT_TRUE(view->pointerDown(Point{5, 5}));
    EXPECT_TRUE(view->pointerMove(1, Point{15, 15})); // 10 each way: the distance itself
    EXPECT_EQ(view->selectionMode(), BookPageView::kNoSelection);
    EXPECT_TRUE(view->pointerUp(Point{15, 15}));
    EXPECT_EQ(session.heard, (std::vector<std::string>{"link https://shop.example/a"}));
}

TEST_F(BookPage, ADragPastTheDistanceSelects) {
    ASSERT_TRUE(open(kOneLink));
    // From the link: the tap is forgotten and the drag selects.
    ASSERT_TRUE(view->pointerDown(Point{5, 5}));
    EXPECT_TRUE(view->pointerMove(1, Point{125, 5}));
    EXPECT_EQ(view->selectionMode(), BookPageView::kPointerSelection);
    EXPECT_EQ(context->selectedHotspot(), -1);
    EXPECT_TRUE(view->pointerUp(Point{125, 5}));
    EXPECT_EQ(session.heard, (std::vector<std::string>{"menu"}));
    const LayoutContext::SelectionRange range = context->selectionRange();
    EXPECT_LT(range.start, range.end);
    // A tap elsewhere clears it.
    EXPECT_TRUE(view->pointerDown(Point{200, 5}));
    EXPECT_TRUE(view->pointerUp(Point{200, 5}));
    EXPECT_EQ(context->selectionRange().start, context->selectionRange().end);
    // Without selecting allowed, a drag ends the press.
    settings.setSelectionEnabled(0);
    EXPECT_FALSE(view->pointerDown(Point{200, 5}));
}

TEST_F(BookPage, ABoxDraggedTwiceScrollsOnFromWhereItStopped) {
    ASSERT_TRUE(open("<table inline><tr><td>" + std::string(20, 'w') + "</td></tr></table>"));
    ScreenLayout* screen = nullptr;
    ASSERT_TRUE(context->screenForPosition(0, context->currentPosition(), &screen));
    TableStart* table = nullptr;
    for (DisplayListMark m(&screen->list()); !m.atEnd() && !table; m.next())
        if (m.currentKind() == kDisplayTableStart)
            table = m.entryOf<TableStart>();
    ASSERT_NE(table, nullptr);
    // The box shows the first 50 pixels of its 200.
    table->visibleX = table->box.x;
    table->visibleY = table->box.y;
    table->visibleWidth = 50;
    table->visibleHeight = table->box.height;
    screen->drawing().drawn = 0;
    screen->drawing().cachedRendering.release();
    ASSERT_TRUE(context->paintCurrentScreen(nullptr));
    ASSERT_EQ(screen->pageRecord()->boxes.count(), 1u);
    ASSERT_TRUE(context->toggleBoxSelection(-1));
    const Point inside{table->visibleX + 10, table->visibleY + 2};
    uint32_t id = 0;
    ASSERT_EQ(context->boxAtPoint(inside, id), 1);
    const ScrollBoxEntry& box = screen->pageRecord()->boxes.at(0);
    // Each drag moves the box by twice the pointer's distance from its press.
    for (int32_t drag = 1; drag <= 2; ++drag) {
        ASSERT_TRUE(view->pointerDown(inside));
        EXPECT_TRUE(view->pointerMove(1, Point{inside.x + 10, inside.y}));
        EXPECT_EQ(box.currentX, (drag - 1) * 30 + 20) << drag;
        EXPECT_TRUE(view->pointerUp(Point{inside.x + 15, inside.y}));
        EXPECT_EQ(box.currentX, drag * 30) << drag;
        EXPECT_EQ(view->selectionMode(), BookPageView::kNoSelection);
        ASSERT_TRUE(context->paintCurrentScreen(nullptr));
    }
}

TEST_F(BookPage, KeyboardSelectionFixesItsAnchorThenShowsTheMenu) {
    ASSERT_TRUE(open(kOneLink));
    view->executeCommand(40);
    EXPECT_EQ(view->selectionMode(), BookPageView::kKeyboardSelection);
    EXPECT_TRUE(view->isCommandChecked(40));
    EXPECT_TRUE(key(4)); // both anchors move to the next unit
    EXPECT_TRUE(key(23));
    EXPECT_EQ(view->selectionMode(), BookPageView::kAnchoredSelection);
    EXPECT_TRUE(session.heard.empty());
    EXPECT_TRUE(key(4)); // the end moves, the first anchor stays
    EXPECT_LT(context->selectionRange().start, context->selectionRange().end);
    EXPECT_TRUE(key(23));
    EXPECT_EQ(session.heard, (std::vector<std::string>{"menu"}));
    EXPECT_TRUE(key(24));
    EXPECT_EQ(view->selectionMode(), BookPageView::kNoSelection);
    EXPECT_FALSE(view->isCommandChecked(40));
    EXPECT_EQ(context->selectionRange().start, context->selectionRange().end);
}

TEST_F(BookPage, HotspotStepsDoNotWrap) {
    ASSERT_TRUE(
        open("<a href=\"https://a.example/\">one</a> and <a href=\"https://b.example/\">two</a>"));
    ASSERT_EQ(context->currentHotspots()->count(), 2u);
    // Without a selected hotspot the keys are not taken.
    EXPECT_FALSE(key(1035));
    context->selectHotspot(0);
    EXPECT_FALSE(key(1036));
    EXPECT_FALSE(key(1038));
    EXPECT_EQ(context->selectedHotspot(), 0);
    EXPECT_TRUE(key(1035));
    EXPECT_EQ(context->selectedHotspot(), 1);
    EXPECT_FALSE(key(1037));
    EXPECT_EQ(context->selectedHotspot(), 1);
    EXPECT_TRUE(key(1038));
    EXPECT_EQ(context->selectedHotspot(), 0);
    // 23 carries out the selected one.
    EXPECT_TRUE(key(23));
    EXPECT_EQ(session.heard, (std::vector<std::string>{"link https://a.example/"}));
}

TEST_F(BookPage, PageKeysStepTheSession) {
    ASSERT_TRUE(open(kOneLink));
    struct Case {
        uint32_t key;
        int32_t columns;
        const char* step;
    } cases[] = {{11, 1, "step 2"},  {12, 1, "step -2"}, {14, 1, "step -1"},
                 {15, 1, "step 3"},  {16, 1, "step -3"}, {13, 2, "step 2"},
                 {14, 2, "step -2"}, {15, 2, "step 2"},  {16, 2, "step -2"}};
    for (const Case& c : cases) {
        settings.setColumnCount(c.columns);
        session.heard.clear();
        EXPECT_TRUE(key(c.key));
        EXPECT_EQ(session.heard, (std::vector<std::string>{c.step})) << c.key << " " << c.columns;
    }
    session.heard.clear();
    view->executeCommand(66);
    view->executeCommand(67);
    EXPECT_EQ(session.heard, (std::vector<std::string>{"step 2", "step -2"}));
}

TEST_F(BookPage, ZeroColumnsLayOutOne) {
    ASSERT_TRUE(open(kOneLink));
    settings.setColumnCount(0);
    view->applySettings();
    EXPECT_EQ(context->columnCount(), 1);
    settings.setColumnCount(3);
    view->applySettings();
    EXPECT_EQ(context->columnCount(), 3);
    settings.setColumnCount(1000);
    view->applySettings();
    EXPECT_EQ(context->columnCount(), 255);
    // A preview lays out one column whatever the settings say.
    view->setPreview(true);
    view->applySettings();
    EXPECT_EQ(context->columnCount(), 1);
}

// The host's selection text: the layout's selection while the book page
// shows one, with a language the first character can be shown in.
TEST_F(BookPage, TheHostsSelectionTextDropsALanguageItsTextCannotBe) {
    struct Case {
        uint16_t bookLanguage;
        const char* markup;
        uint16_t expected;
    } cases[] = {
        {0x411, "Latin words on a Japanese page", 0}, // the Japanese candidate dropped
        {0x409, "Latin words on an English page", 0x409},
        {0x409, "x &#26085;&#26412;", 0}, // CJK text, English language
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        view->setLayout(nullptr);
        context.reset();
        target.releaseDC();
        ASSERT_TRUE(open(c.markup, c.bookLanguage));
        host.setSession(&session);
        session.show(view.get());
        view->executeCommand(87);
        ASSERT_TRUE(key(4));
        WideString text;
        uint16_t language = 1;
        ASSERT_TRUE(host.selectionText(text, language));
        EXPECT_FALSE(text.isEmpty());
        EXPECT_EQ(language, c.expected);
        // The picked word when nothing is selected.
        context->clearSelection();
        host.onSelection(&session, 3, 3, WideString(u"picked"), 0x407, Point{});
        ASSERT_TRUE(host.selectionText(text, language));
        EXPECT_EQ(text, WideString(u"picked"));
        EXPECT_EQ(language, 0x407);
        session.show(nullptr);
        host.setSession(nullptr);
    }
}

TEST_F(BookPage, CommandsAndTheirStates) {
    std::string words;
    for (int i = 0; i < 400; ++i)
        words += "word" + std::to_string(i) + " ";
    ASSERT_TRUE(open("<p>" + words + "</p>"));
    view->executeCommand(13);
    view->executeCommand(14);
    view->executeCommand(23);
    EXPECT_EQ(session.heard, (std::vector<std::string>{"font 1", "font -1", "back"}));
    for (int32_t command = 26; command <= 39; ++command)
        EXPECT_FALSE(view->isCommandEnabled(command)) << command;
    EXPECT_TRUE(view->isCommandEnabled(66)); // more text after the first page
    EXPECT_TRUE(view->isCommandEnabled(79)); // one column
    EXPECT_TRUE(view->isCommandEnabled(45));
    // A position on the page shown changes nothing; one past it is shown.
    const uint32_t first = context->currentPosition();
    view->showPosition(first + 3);
    EXPECT_EQ(context->currentPosition(), first);
    const uint32_t far = static_cast<uint32_t>(source->textLength() * 3 / 4);
    view->showPosition(far);
    EXPECT_GT(context->currentPosition(), first);
    EXPECT_NEAR(context->currentPosition(), far, 10u); // laid out from the word there
}

TEST_F(BookPage, HitTestAndViewState) {
    ASSERT_TRUE(open(kOneLink));
    EXPECT_TRUE(view->hitTest(Point{0, 0}));
    EXPECT_TRUE(view->hitTest(Point{319, 239}));
    EXPECT_FALSE(view->hitTest(Point{320, 5}));
    EXPECT_FALSE(view->hitTest(Point{5, 240}));
    EXPECT_EQ(view->stateKind(), ViewStateProvider::kBookPage);
    EXPECT_EQ(view->anchorPosition(), static_cast<int32_t>(context->firstPageStart()));
    ByteStream stream;
    EXPECT_TRUE(view->saveState(stream));
    EXPECT_GT(stream.length(), 0u);
    // Without a layout there is nothing to take or save.
    view->setLayout(nullptr);
    EXPECT_EQ(view->anchorPosition(), -1);
    EXPECT_FALSE(view->pointerDown(Point{5, 5}));
    EXPECT_FALSE(key(11));
}

} // namespace
