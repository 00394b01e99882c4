// The list control and the popup list window on the raster window with the
// box font (advance 10, 13 high, so one character's area is 130 square
// pixels): the text budget, the line builder and the shape of a popup,
// elision behind " [...]", the regions with the pointer and the keys, and
// the search link row.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ListControl.h"
#include "bookengine/session/PopupListWindow.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using scripttest::utf8;
using scripttest::wide;

// A session that records the links it is asked to follow.
class RecordingSession : public PrimaryReadingSession {
public:
    explicit RecordingSession(ScriptValueStore* values) : PrimaryReadingSession(values) {}
    std::vector<std::string> heard;
    bool openLinkFromControl(const WideString& text) override {
        heard.push_back("link " + utf8(text));
        return true;
    }
    bool showPosition(int32_t position) override {
        heard.push_back("position " + std::to_string(position));
        return true;
    }
    using PrimaryReadingSession::runWidgetEvent;
    bool runWidgetEvent(WidgetElement*, const WideString& script, const Point&,
                        WideString*) override {
        heard.push_back("script " + utf8(script));
        return true;
    }
};

class Texts : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        if (id != 5101)
            return false;
        out = wide("Search");
        return true;
    }
};

LinkTarget* urlLink(const std::string& text) {
    auto* link = new LinkTarget();
    link->kind = LinkTarget::kUrl;
    link->text = wide(text);
    return link;
}

// Words of prose, n characters in all.
std::string prose(size_t n) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    std::string out;
    for (size_t i = 0; out.size() < n; ++i) {
        if (!out.empty())
            out += ' ';
        out += words[i % 6];
    }
    out.resize(n);
    return out;
}

class ListControlTest : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        PwgSetScreenSize(400, 300);
        useBoxFont();
        startWindow();
    }
    void startWindow() {
        window = std::make_unique<GdiWindow>(&host);
        ASSERT_NE(window->makeBitmapSurface(&target, Size{400, 300}), nullptr);
        window->attachTargetContext(&target);
        settings.setFontSize(13);
        settings.setFaceNumber(1);
        host.setPlatform(&platform);
        host.setSettings(&settings);
        host.setWindow(window.get());
        host.setSession(&session);
        session.setSettings(&settings);
        session.setWindow(window.get());
        session.setHost(&host);
        session.setBounds(Rect{0, 0, 400, 300});
    }
    void TearDown() override {
        window.reset();
        target.releaseDC();
        FontFolderTest::TearDown();
    }
    std::unique_ptr<ListControl> boxed(const Rect& area) {
        auto list = std::make_unique<ListControl>(&session, true);
        list->setPlacement(area);
        return list;
    }
    bool key(ListControl& list, uint32_t code) {
        KeyEvent event;
        event.key = code;
        return list.handleKey(event);
    }
    uint32_t pixel(int32_t x, int32_t y) { return GetPixel(target.dc(), x, y) & 0xFFFFFF; }

    DesktopReaderHost host;
    Texts platform;
    ReaderSettings settings;
    ScriptValueStore values;
    RecordingSession session{&values};
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
};

TEST(ListCursor, StepsAndEnds) {
    struct Case {
        uint32_t count;
        bool forward;
        int32_t current;
        int32_t index;
        bool hadCurrent;
        bool passedEnd;
    } cases[] = {
        {5, false, -1, 4, false, false}, {5, true, -1, 0, false, false},
        {5, true, 4, 5, true, true},     {5, false, 0, -1, true, true},
        {5, false, 3, 2, true, false},   {0, false, -1, -1, false, true},
    };
    for (const Case& c : cases) {
        const ListCursorStep step = stepListCursor(c.count, c.forward, c.current);
        EXPECT_EQ(step.index, c.index) << c.count << c.forward << c.current;
        EXPECT_EQ(step.hadCurrent, c.hadCurrent);
        EXPECT_TRUE(step.moved);
        EXPECT_EQ(step.passedEnd, c.passedEnd);
    }
}

TEST_F(ListControlTest, TheBudgetRefusesCutsAndLetsForcedRunsThrough) {
    // A 0 x 0 placement has no budget: only a forced run goes in, whole.
    auto empty = boxed(Rect{0, 0, 0, 0});
    EXPECT_TRUE(empty->addRow(wide("refused"), 0, nullptr));
    EXPECT_EQ(empty->rowCount(), 0u);
    EXPECT_FALSE(empty->addRow(wide("forced and whole"), ListControl::kForced, nullptr));
    ASSERT_EQ(empty->rowCount(), 1u);
    EXPECT_EQ(utf8(empty->rowText(0)), "forced and whole");
    EXPECT_FALSE(empty->addRow(WideString(), 0, nullptr)); // nothing, but not full

    // 100 x 10: budget 1250, 130 a character; 9 fit (1170), the tenth is cut
    // to what is left plus one, so a run still holds one character.
    auto small = boxed(Rect{0, 0, 100, 10});
    EXPECT_EQ(small->budget(), 1250u);
    EXPECT_FALSE(small->addRow(wide("abcdefghi"), 0, nullptr));
    EXPECT_EQ(small->averageCharArea(), 130u);
    EXPECT_EQ(small->budgetUsed(), 1170u);
    EXPECT_FALSE(small->addRow(wide("XYZ"), 0, nullptr));
    EXPECT_EQ(utf8(small->rowText(1)), "X");
    EXPECT_TRUE(small->addRow(wide("more"), 0, nullptr));
    EXPECT_EQ(small->rowCount(), 2u);

    // A text that starts with a CJK character is never italic.
    auto cjk = boxed(Rect{0, 0, 300, 100});
    cjk->addRow(WideString(u"\u4E00x"), ListControl::kItalic | ListControl::kBold, nullptr);
    cjk->addRow(wide("x"), ListControl::kItalic, nullptr);
    EXPECT_EQ(cjk->rowFlags(0), ListControl::kBold);
    EXPECT_EQ(cjk->rowFlags(1), ListControl::kItalic);
}

TEST_F(ListControlTest, ALargePlacementKeepsItsWholeBudgetAndCounter) {
    // 65536 x 65536 and a quarter is 5,368,709,120: past 32 bits, where it
    // would wrap to a quarter of the area and cut the text.
    auto list = boxed(Rect{0, 0, 65536, 65536});
    EXPECT_EQ(list->budget(), 5368709120ull);
    // Runs of five million characters (sharing one text): the counter
    // passes 32 bits after the seventh, and the ninth is cut to what is left.
    WideString text;
    ASSERT_TRUE(text.appendFill(u'x', 5000000));
    for (int i = 0; i < 8; ++i)
        ASSERT_FALSE(list->addRow(text, 0, nullptr));
    EXPECT_EQ(list->budgetUsed(), 8ull * 5000000 * 130);
    ASSERT_FALSE(list->addRow(text, 0, nullptr));
    EXPECT_EQ(list->rowText(8).length(), (5368709120ull - 8ull * 5000000 * 130) / 130 + 1);
    EXPECT_TRUE(list->addRow(text, 0, nullptr));
    EXPECT_EQ(list->rowCount(), 9u);

    // Laid out at its whole width.
    auto prose5000 = boxed(Rect{0, 0, 65536, 65536});
    ASSERT_FALSE(prose5000->addRow(wide(prose(5000)), 0, nullptr));
    const Size size = prose5000->preferredSize();
    EXPECT_EQ(size.width, 65536);
    EXPECT_EQ(size.height, 13 + 6);
}

TEST_F(ListControlTest, AFontThatMeasuresNothingLaysOutWithoutFault) {
    // Every character 0 wide and 0 high: the character area, the available
    // width and the line height stay at least 1, so nothing divides by 0.
    auto zero = testfonts::boxFont(u"Times New Roman");
    zero.advance = 0;
    zero.averageWidth = 0;
    zero.boxLeft = 0;
    zero.boxRight = 0;
    zero.ascent = 0; // and nothing high
    zero.descent = 0;
    zero.boxTop = 0;
    std::filesystem::remove(dir / "box.ttf");
    window.reset();
    target.releaseDC();
    add("box.ttf", zero);
    use();
    startWindow();
    for (const Rect& area : {Rect{0, 0, 300, 200}, Rect{0, 0, 6, 6}, Rect{0, 0, 0, 0}}) {
        auto list = boxed(area);
        list->addRow(wide(prose(300)), 0, nullptr);
        list->addRow(wide("forced"), 148, nullptr);
        EXPECT_EQ(list->averageCharArea(), 1u);
        list->preferredSize();
        EXPECT_EQ(list->lineHeight(), 1);
        EXPECT_GE(list->wrapWidth(), 1);
        window->beginPaint(0);
        list->paint(nullptr);
        window->endPaint();
    }
    // A popup with no width to grow into still ends its shape search.
    auto popup = std::make_unique<ListControl>(&session, false);
    popup->setPlacement(Rect{0, 0, 4, 4});
    popup->addRow(wide(prose(200)), 0, nullptr);
    popup->preferredSize();
    EXPECT_GE(popup->wrapWidth(), 1);
}

TEST_F(ListControlTest, LinesBreakAtBlanksMarksAndBreaksAndCutLongWords) {
    auto list = boxed(Rect{0, 0, 106, 400}); // 100 pixels: ten characters a line
    list->addRow(wide("one two three,fours\r\nfive  six"), 0, nullptr);
    list->addRow(wide("ABCDEFGHIJKLMNOPQRSTUVWXY"), 0, nullptr);
    list->addRow(wide("right"), ListControl::kClassRight, nullptr);
    list->preferredSize();
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < list->lineCount(); ++i)
        lines.push_back(utf8(list->lineText(i)));
    // A line's first word drops its first blank; the run of two blanks keeps
    // its second; a word too wide for a line is cut to the width.
    const std::vector<std::string> expected = {"one two",    "three,",     "fours", "five  six",
                                               "ABCDEFGHIJ", "KLMNOPQRST", "UVWXY", "right"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(list->contentSize().width, 106);
    EXPECT_EQ(list->contentSize().height, 8 * 13 + 6);
    // Drawn: the right-aligned run ends at the right margin.
    window->beginPaint(0);
    list->paint(nullptr);
    window->endPaint();
    EXPECT_EQ(pixel(3 + 100 - 5, 3 + 7 * 13 + 6), 0u);       // inside "t"'s box
    EXPECT_EQ(pixel(3 + 50 - 5, 3 + 7 * 13 + 6), 0xFFFFFFu); // left of "right"
}

TEST_F(ListControlTest, AForcedLastRunStaysVisibleWhileTheMiddleIsElided) {
    // 300 x 70: 64 pixels inside, four lines of 13.
    auto list = boxed(Rect{0, 0, 300, 70});
    list->setPassive(false);
    ASSERT_FALSE(list->addRow(wide(prose(150)), 0, nullptr));
    RefPtr<LinkTarget> full = adoptRef(urlLink("full.prc"));
    ASSERT_FALSE(list->addRow(wide("Full text"), 148, full.get()));
    const Size size = list->preferredSize();
    const uint32_t lines = list->lineCount();
    ASSERT_GE(lines, 5u);
    EXPECT_EQ(list->elidedFirst(), 3);
    EXPECT_EQ(list->elidedEnd(), static_cast<int32_t>(lines) - 1);
    EXPECT_EQ(list->drawnLineCount(), 4);
    EXPECT_EQ(size.height, 4 * 13 + 6);
    const std::string marked = utf8(list->lineText(2));
    EXPECT_EQ(marked.substr(marked.size() - 6), " [...]");
    EXPECT_EQ(utf8(list->lineText(lines - 1)), "Full text");

    // The forced line is drawn as the fourth, centred, and is the region.
    window->beginPaint(0);
    list->paint(nullptr);
    window->endPaint();
    ASSERT_TRUE(list->regionPlaced(0));
    const Rect r = list->region(0).bounds();
    EXPECT_EQ(r.y, 3 + 3 * 13);
    EXPECT_EQ(r.width, 90);
    EXPECT_EQ(r.x, 3 + (294 - 90) / 2);
    // A tap on it follows the link.
    EXPECT_TRUE(list->pointerDown(Point{r.x + 5, r.y + 5}));
    EXPECT_TRUE(list->pointerUp(Point{r.x + 5, r.y + 5}));
    EXPECT_EQ(session.heard, std::vector<std::string>{"link full.prc"});
}

TEST_F(ListControlTest, KeysWrapAroundTheRegionsAndSkipRegionsNotShown) {
    auto list = boxed(Rect{0, 0, 300, 200});
    std::vector<RefPtr<LinkTarget>> links;
    for (int i = 0; i < 3; ++i) {
        links.emplace_back();
        links.back().adopt(urlLink("r" + std::to_string(i)));
        list->addRow(wide("row " + std::to_string(i)), 129, links.back().get());
    }
    list->addRow(wide("plain"), 0, nullptr);
    EXPECT_FALSE(key(*list, 11)); // passive: not taken
    list->setPassive(false);
    window->beginPaint(0);
    list->paint(nullptr);
    window->endPaint();
    EXPECT_EQ(list->regionCount(), 3u);
    EXPECT_TRUE(key(*list, 12)); // from none: the last
    EXPECT_EQ(list->selection(), 2);
    EXPECT_TRUE(key(*list, 11)); // past the last: the first
    EXPECT_EQ(list->selection(), 0);
    EXPECT_TRUE(key(*list, 12)); // before the first: the last
    EXPECT_EQ(list->selection(), 2);
    EXPECT_TRUE(key(*list, 1035)); // the low byte counts
    EXPECT_EQ(list->selection(), 0);
    EXPECT_TRUE(key(*list, 1038));
    EXPECT_EQ(list->selection(), 2);
    EXPECT_TRUE(key(*list, 13)); // a box ignores other keys
    EXPECT_EQ(list->selection(), 2);
    EXPECT_TRUE(key(*list, 23));
    EXPECT_EQ(session.heard, std::vector<std::string>{"link r2"});
    // Losing the focus drops the selection.
    list->focusChanged(true);
    list->focusChanged(false);
    EXPECT_EQ(list->selection(), -1);

    // A region that was elided is never selected.
    auto shortBox = boxed(Rect{0, 0, 300, 22}); // one line
    shortBox->setPassive(false);
    shortBox->addRow(wide("first\n"), 129, links[0].get());
    shortBox->addRow(wide("second"), 129, links[1].get());
    window->beginPaint(0);
    shortBox->paint(nullptr);
    window->endPaint();
    EXPECT_TRUE(shortBox->regionPlaced(0));
    EXPECT_FALSE(shortBox->regionPlaced(1));
    EXPECT_TRUE(key(*shortBox, 12));
    EXPECT_EQ(shortBox->selection(), -1);
    EXPECT_TRUE(key(*shortBox, 11));
    EXPECT_EQ(shortBox->selection(), 0);
}

TEST_F(ListControlTest, APopupTakesAPleasingShapeAndClosesOnOtherKeys) {
    // 5,000 characters offered to a popup of the 400 x 300 window: the
    // budget keeps what the area can show, and the popup fits the window.
    auto* popup = new PopupListWindow(window.get(), &session);
    const std::string text = prose(5000);
    EXPECT_FALSE(popup->list().addRow(wide(text), 0, nullptr)); // cut
    EXPECT_TRUE(popup->list().addRow(wide(text), 0, nullptr));  // full
    EXPECT_LT(popup->list().rowText(0).length(), 5000u);
    popup->setAnchor(Point{200, 150});
    popup->setCentred(true);
    const Rect rect = popup->popupRect();
    EXPECT_LE(rect.width, 400);
    EXPECT_LE(rect.height, 300);
    EXPECT_GT(popup->list().layoutRounds(), 0);
    ASSERT_TRUE(popup->setShown(true));
    EXPECT_EQ(popup->placeRect().width, rect.width);
    EXPECT_EQ(popup->extent().height, rect.height);
    WeakRef alive(&popup->weakRefs());
    KeyEvent event;
    event.key = 13;
    EXPECT_TRUE(popup->list().handleKey(event));
    EXPECT_FALSE(alive.alive()); // hidden and deleted
}

TEST_F(ListControlTest, TheSearchLinkRowRunsAnEscapedScript) {
    auto* popup = new PopupListWindow(window.get(), &session);
    ASSERT_FALSE(popup->addSearchLinkRow(wide("oeb:book?x='1'"), wide("it's"), WideString()));
    ASSERT_FALSE(popup->addSearchLinkRow(wide("b"), wide("w"), wide("Label")));
    ListControl& list = popup->list();
    ASSERT_EQ(list.rowCount(), 2u);
    EXPECT_EQ(utf8(list.rowText(0)), "Search");
    EXPECT_EQ(utf8(list.rowText(1)), "Label");
    EXPECT_EQ(list.rowFlags(0), 148u);
    const LinkTarget* link = list.region(0).link();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->kind, LinkTarget::kScript);
    EXPECT_EQ(utf8(link->text),
              "window.open('oeb:book?x=\\'1\\'','');index_search('','','it\\'s')");
    // Shown, drawn, the first row selected and activated: the popup closes
    // and the session runs the script.
    popup->setAnchor(Point{10, 10});
    ASSERT_TRUE(popup->setShown(true));
    popup->paint(nullptr);
    WeakRef alive(&popup->weakRefs());
    EXPECT_TRUE(key(list, 11));
    EXPECT_EQ(list.selection(), 0);
    EXPECT_TRUE(key(list, 23));
    EXPECT_FALSE(alive.alive());
    EXPECT_EQ(session.heard, std::vector<std::string>{"script window.open('oeb:book?x=\\'1\\'','');"
                                                      "index_search('','','it\\'s')"});
}

} // namespace

namespace {

TEST_F(ListControlTest, TheHostShowsATextPopupCentredOrAtThePointInsideTheWindow) {
    PopupListWindow* centred = host.showTextPopup(wide("A short definition"), 2, Point{5, 5});
    ASSERT_NE(centred, nullptr);
    EXPECT_TRUE(centred->isShown());
    ASSERT_EQ(centred->list().rowCount(), 1u);
    const Rect c = centred->placeRect();
    EXPECT_NEAR(c.x + c.width / 2, 200, 1);
    EXPECT_NEAR(c.y + c.height / 2, 150, 1);
    centred->setShown(false);

    PopupListWindow* atPoint = host.showTextPopup(wide("Near the corner"), 0, Point{390, 290});
    ASSERT_NE(atPoint, nullptr);
    const Rect p = atPoint->placeRect();
    EXPECT_EQ(p.x + p.width, 400);
    EXPECT_EQ(p.y + p.height, 300);
    atPoint->setShown(false);

    host.setWindow(nullptr);
    session.setWindow(nullptr);
    EXPECT_EQ(host.showTextPopup(wide("nowhere"), 0, Point{}), nullptr);
}

} // namespace
