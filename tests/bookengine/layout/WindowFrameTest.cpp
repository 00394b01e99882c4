// The window's own drawings through a recording window, region filling on
// the platform window's pixels, and the frame's commands, keys and fallback.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/layout/RecordingWindow.h"

#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/layout/WindowFrame.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each table row goes through drawTextLines on a recording window, which notes what text is drawn
// and at which top. Two neighbouring break characters count as one break whether they are CR LF,
// LF CR or CR CR, and each break moves the top down by 13. So "a\r\n\r\nb" is two breaks, and "b"
// lands at 26 with nothing drawn for the empty line.
TEST(WindowDrawings, TextLinesFontStepsAndErasing) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> lines;
        std::vector<int32_t> tops;
    };
    const Case cases[] = {
        {u"a\r\nb", {u"a", u"b"}, {0, 13}},
        {u"a\r\n\r\nb", {u"a", u"b"}, {0, 26}}, // one empty line between
        {u"a\n\rb\r\rc", {u"a", u"b", u"c"}, {0, 13, 26}},
    };
    // A new window for each row, so the recorded lines and tops belong to that row alone.
    for (const Case& c : cases) {
        RecordingWindow w;
        w.drawTextLines(c.text, static_cast<uint32_t>(std::char_traits<char16_t>::length(c.text)),
                        Point{0, 0});
        EXPECT_EQ(w.texts, c.lines);
        EXPECT_EQ(w.tops, c.tops);
    }
    RecordingWindow w;
    // The steps are not even: from 10 they add 0, 2, 4, 8, 12 and 14.
    const int32_t expected[] = {10, 12, 14, 18, 22, 24};
    for (int8_t step = 0; step < 6; ++step)
        EXPECT_EQ(w.fontSizeStep(10, step), expected[step]) << int(step);
    // Erasing keeps the fill colour; region filling inverts each rectangle.
    w.setFillColor(0x123456);
    w.eraseRect(Rect{1, 2, 3, 4});
    EXPECT_EQ(w.fillColor(), 0x123456u);
    const Rect region[] = {{0, 0, 4, 4}, {5, 5, 2, 2}};
    // The bounds hold both rectangles whole, so each must come out uncut. The clip depth is
    // checked afterwards because a clip left in place would cut later drawing.
    w.fillRegion(region, 2, Rect{0, 0, 100, 100});
    ASSERT_EQ(w.inverted.size(), 2u);
    EXPECT_EQ(w.inverted[1], region[1]);
    EXPECT_EQ(w.clipDepth(), 0u);
}

// The surface gets a background, a coloured box and text first, so that inversion is tried on
// varied pixels. Inverting is its own opposite, which is why a second identical fill must restore
// the picture.
TEST_F(FontFolderTest, FillingARegionTwiceLeavesThePixelsAsTheyWere) {
    useBoxFont();
    FontList fonts;
    GdiWindow window(&fonts);
    OffscreenBitmap bitmap;
    ASSERT_NE(window.makeBitmapSurface(&bitmap, Size{40, 30}), nullptr);
    window.attachTargetContext(&bitmap);
    window.beginPaint(0);
    window.setFillColor(0xFFFFFF);
    window.setLineColor(kTransparentColour);
    // One pixel more than the 40 by 30 surface each way, because GDI's Rectangle without a pen
    // stops one pixel short at the right and bottom.
    window.drawRect(Rect{0, 0, 41, 31}, true);
    window.setFillColor(0x3366CC);
    window.drawRect(Rect{5, 5, 20, 10}, true);
    const char16_t text[] = u"ab";
    window.drawText(text, 2, Point{2, 14}, 0);
    BITMAP b{};
    GetObjectW(bitmap.dib(), sizeof b, &b);
    const auto* pixels = static_cast<const uint32_t*>(b.bmBits);
    // A copy, since the pointer looks straight into the bitmap's own memory and the next drawing
    // changes what it shows. Rows are 40 pixels of 32 bits, so pixel (x, y) is at y * 40 + x.
    const std::vector<uint32_t> before(pixels, pixels + 40 * 30);
    const Rect region[] = {{3, 3, 10, 10}, {8, 8, 20, 15}};
    window.fillRegion(region, 2, Rect{0, 0, 30, 20});
    const std::vector<uint32_t> once(pixels, pixels + 40 * 30);
    EXPECT_NE(once, before);
    // Inside the bounds and the region: inverted; outside the bounds: kept.
    EXPECT_EQ(once[4 * 40 + 4] & 0xFFFFFF, ~before[4 * 40 + 4] & 0xFFFFFF);
    // Row 22 lies in the second rectangle, which covers rows 8 to 22, but below the bounds, which
    // end before row 20. It is therefore the bounds and not the region that must protect this
    // pixel.
    EXPECT_EQ(once[22 * 40 + 10], before[22 * 40 + 10]);
    window.fillRegion(region, 2, Rect{0, 0, 30, 20});
    const std::vector<uint32_t> twice(pixels, pixels + 40 * 30);
    // The full 32-bit values are compared here, while the single inverted pixel above was compared
    // without its top byte.
    EXPECT_EQ(twice, before);
    window.endPaint();
    window.detachTargetContext();
    bitmap.releaseDC();
}

// A host that records the messages and orientations it is given.
class RecordingHost : public LayoutHost {
public:
    void setViewRect(const Rect& rect, bool) override { viewRects.push_back(rect); }
    void executeCommand(int32_t, bool) override {}
    // The parameter enableFrame hides the member of the same name, hence this->. Tests change the
    // two members and then call refreshFrame, which makes the frame ask again.
    void queryDisplay(bool& rotation, bool& second, bool& enableFrame) override {
        rotation = allowRotation;
        second = true;
        enableFrame = this->enableFrame;
    }
    // The three arguments are kept as one row, so a test can compare both the number of messages
    // and their contents in a single check.
    bool showMessageById(int32_t kind, int32_t id, int32_t style) override {
        messages.push_back({kind, id, style});
        return true;
    }
    void saveOrientation(int32_t orientation) override { saved.push_back(orientation); }
    bool sessionPageRect(Rect&) override { return false; }
    bool scrollSession(int32_t amount, int32_t mode) override {
        scrolls.push_back({amount, mode});
        return true;
    }
    void leaveCoverView() override { ++leftCover; }
    bool goBack() override {
        ++wentBack;
        return true;
    }
    ReaderClientCallbacks* clientCallbacks() override { return nullptr; }

    bool allowRotation = true;
    bool enableFrame = true;
    std::vector<Rect> viewRects;
    std::vector<std::vector<int32_t>> messages;
    std::vector<int32_t> saved;
    std::vector<std::vector<int32_t>> scrolls;
    int leftCover = 0;
    int wentBack = 0;
};

// Fixture with a real window on the box font, a frame and a recording host. The frame is not
// attached here: each test that needs it attaches it with its own size, and may set it up before
// that.
class Frame : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        window = std::make_unique<GdiWindow>(&fonts);
    }
    // The frame lets go of the window before the window is destroyed, and the window goes before
    // the font list it was given. The popup test does not attach the frame, so detach also has to
    // work on an unattached one.
    void TearDown() override {
        frame.detach();
        window.reset();
        FontFolderTest::TearDown();
    }
    FontList fonts;
    std::unique_ptr<GdiWindow> window;
    WindowFrame frame;
    RecordingHost host;
};

TEST_F(Frame, CommandsCycleTheRequestedOrientationAndRefreshTakesIt) {
    frame.attach(window.get(), &host, 40, 30);
    // The request starts at 0 and command 74 moves it one place along this row each time. After
    // four commands it is back at 0, so the rest of the test starts from an upright request.
    const int32_t cycle[] = {2, 3, 1, 0};
    for (int32_t expected : cycle) {
        EXPECT_TRUE(window->frameCommand(74));
        EXPECT_EQ(frame.requestedOrientation(), expected);
        EXPECT_EQ(frame.orientation(), 0); // shown upright until the next refresh
    }
    // A quarter turn swaps the page's sides; the tree hears the orientation.
    struct Listener : Control {
        bool hitTest(const Point&) override { return false; }
        Rect layOut(const Rect& r) override { return r; }
        int32_t layer() override { return 0; }
        void broadcast16(int32_t value) override { heard.push_back(value); }
        std::vector<int32_t> heard;
    } listener;
    // The listener is a local object hung into the window's tree, so it has to be detached again
    // before it goes out of scope.
    ASSERT_TRUE(listener.setParent(window.get()));
    window->frameCommand(78);
    window->resizeFrame(40, 30);
    window->refreshFrame();
    EXPECT_EQ(frame.orientation(), 1);
    // Taking the new orientation does not swap the sides by itself: the width is still 40 here.
    // The swap shows at the next resizeFrame, where 60 by 20 becomes a page 20 wide and 60 high.
    EXPECT_EQ(frame.width(), 40);
    EXPECT_EQ(listener.heard, (std::vector<int32_t>{1}));
    window->resizeFrame(60, 20); // the window's size, the page's turned
    EXPECT_EQ(frame.width(), 20);
    EXPECT_EQ(frame.height(), 60);
    // Window point (x, y) is page point (width - 1 - y, x) in orientation 1.
    Point page = frame.rotation().applyToPoint(Point{3, 5});
    // With a page width of 20, window point (3, 5) gives x = 20 - 1 - 5 = 14, and the window's x
    // of 3 becomes the page's y.
    EXPECT_EQ(page.x, 20 - 1 - 5);
    EXPECT_EQ(page.y, 3);
    // Rotation not allowed: the refresh shows the page upright.
    host.allowRotation = false;
    window->refreshFrame();
    EXPECT_EQ(frame.orientation(), 0);
    listener.detachFromParent();
    // Going upright because the host forbids rotation is not reported, unlike the fallback for
    // missing bitmaps.
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(Frame, KeysChangeTheScrollSpeedWhileScrollingAndOthersEndIt) {
    frame.attach(window.get(), &host, 40, 30);
    KeyEvent key;
    key.key = 22;
    EXPECT_FALSE(frame.handleKey(key));     // not scrolling: the tree's
    ASSERT_FALSE(window->frameCommand(79)); // the bitmaps are ready
    EXPECT_TRUE(frame.scrolling());
    struct Case {
        uint32_t key;
        int32_t step, interval;
        int32_t wantStep, wantInterval;
    };
    // Key 22 slows down and key 21 speeds up. The interval moves by 25 and is held between 1 and
    // 1000, so 999 goes to 1000. Once the interval is 1 the step changes instead: 8 falls to 6
    // with key 22 and rises to 10 with key 21, 1 rises to 2, and 15 is the top.
    const Case cases[] = {
        {22, 1, 50, 1, 75}, {22, 1, 999, 1, 1000}, {22, 1, 1000, 1, 1000}, {22, 8, 1, 6, 1},
        {21, 1, 50, 1, 25}, {21, 1, 1, 2, 1},      {21, 8, 1, 10, 1},      {21, 15, 1, 15, 1},
    };
    for (const Case& c : cases) {
        // Setting the speed for each row keeps the rows independent of one another.
        frame.setScrollSpeed(c.step, c.interval);
        key.key = c.key;
        EXPECT_TRUE(window->handleKey(key));
        EXPECT_EQ(frame.scrollStep(), c.wantStep) << c.key << " " << c.step << " " << c.interval;
        EXPECT_EQ(frame.scrollInterval(), c.wantInterval) << c.key << " " << c.interval;
    }
    // Any other key ends scrolling and moves the reading position.
    frame.setScrollOffset(10);
    key.key = 5;
    EXPECT_TRUE(window->handleKey(key));
    EXPECT_FALSE(frame.scrolling());
    EXPECT_EQ(frame.scrollOffset(), 0);
    // One call, for the part of the 30 high page that lies past the offset of 10, so 20. The
    // offset itself is back at 0 by then.
    EXPECT_EQ(host.scrolls, (std::vector<std::vector<int32_t>>{{30 - 10, -2}}));
}

TEST_F(Frame, WithoutBitmapsATurnFallsBackUprightAndReports5034) {
    // Set before attaching, so the frame is without bitmaps from the start. The quarter turn
    // requested below then cannot be shown, and the refresh must report that exactly once.
    frame.setBitmapMode(0);
    frame.attach(window.get(), &host, 40, 30);
    window->frameCommand(78);
    window->refreshFrame();
    EXPECT_EQ(frame.orientation(), 0);
    EXPECT_EQ(host.messages, (std::vector<std::vector<int32_t>>{{-1, 5034, 2}}));
}

TEST_F(Frame, DisabledByTheHostACommandOnlyRecordsTheRequest) {
    frame.attach(window.get(), &host, 40, 30);
    host.enableFrame = false;
    window->refreshFrame();
    ASSERT_FALSE(frame.enabled());
    // 255 lies outside the orientations 0 to 3, so a disabled frame cannot be mistaken for an
    // upright one.
    EXPECT_EQ(frame.orientation(), 255);
    EXPECT_FALSE(frame.hasPageBitmap());
    // The request is stored and passed to the host for saving although nothing is turned.
    EXPECT_TRUE(frame.handleCommand(77));
    EXPECT_EQ(frame.requestedOrientation(), 2);
    EXPECT_EQ(host.saved.back(), 2);
}

TEST_F(Frame, ATurnedPageIsCopiedTurnedToTheScreen) {
    frame.attach(window.get(), &host, 40, 30);
    window->frameCommand(76); // the half turn
    window->refreshFrame();
    ASSERT_EQ(frame.orientation(), 3);
    ASSERT_TRUE(frame.hasPageBitmap());
    // A control paints a mark at the page's top left into the page bitmap;
    // presenting copies the page turned to the screen.
    struct Mark : Control {
        bool hitTest(const Point&) override { return false; }
        Rect layOut(const Rect& r) override { return r; }
        int32_t layer() override { return 0; }
        void paint(const Rect*) override {
            Window* w = beginPaint(0);
            w->setLineColor(kTransparentColour);
            w->setFillColor(0xFFFFFF);
            w->drawRect(Rect{0, 0, 41, 31}, true);
            // Colours have red in the lowest byte, as in a COLORREF, so 0x0000FF is the RGB(255,
            // 0, 0) looked for on the screen.
            w->setFillColor(0x0000FF);
            // Without an outline this covers 4 by 3 pixels, page columns 0 to 3 and rows 0 to 2.
            // After the half turn in a 40 by 30 window they are columns 36 to 39 and rows 27 to
            // 29, whose opposite corners are read below.
            w->drawRect(Rect{0, 0, 5, 4}, true);
            endPaint();
        }
    } mark;
    ASSERT_TRUE(mark.setParent(window.get()));
    invalidateWindowRect(nullptr, window.get());
    const Rect whole{0, 0, 40, 30};
    window->paint(&whole);
    mark.detachFromParent();
    HDC screen = GetDC(nullptr);
    // The half turn shows the page's top left at the window's bottom right.
    EXPECT_EQ(GetPixel(screen, 39, 29), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(screen, 36, 27), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(screen, 0, 0), RGB(255, 255, 255));
    ReleaseDC(nullptr, screen);
}

TEST_F(Frame, APopupHidesOnAReleaseOutsideItsChildrenAndDeletesItself) {
    // Created with new because the popup deletes itself on hiding. From then on the raw pointer
    // must not be used, and the weak reference tells whether the object still exists.
    auto* popup = new PopupWindow(window.get());
    EXPECT_EQ(popup->parent(), window.get());
    WeakRef link(&popup->weakRefs());
    // Hidden: takes no pointer, and hiding again neither fails nor deletes.
    EXPECT_FALSE(popup->hitTest(Point{500, 500}));
    EXPECT_TRUE(popup->setShown(false));
    ASSERT_TRUE(link.alive());
    popup->placeNear(Rect{5, 6, 30, 10}, window.get());
    EXPECT_EQ(popup->placeRect(), (Rect{5, 6, 30, 10}));
    EXPECT_TRUE(popup->setShown(true));
    EXPECT_TRUE(popup->isShown());
    EXPECT_TRUE(popup->isActive());
    EXPECT_TRUE(popup->hitTest(Point{500, 500})); // anywhere while shown
    // Another value only passes on; 0 hides (and deletes) the popup.
    popup->broadcast17(3);
    ASSERT_TRUE(link.alive());
    EXPECT_TRUE(popup->isShown());
    // A release through the owner's routing: no child takes it.
    EXPECT_TRUE(window->pointerUpAt(Point{500, 500}));
    EXPECT_FALSE(link.alive());
    // Deleting the popup has also taken it out of the owner's children.
    EXPECT_EQ(window->childCount(), 0u);

    auto* second = new PopupWindow(window.get());
    WeakRef secondLink(&second->weakRefs());
    second->setShown(true);
    // Sent to the owner this time, to show that the value 0 reaches a shown popup through the
    // tree.
    window->broadcast17(0);
    EXPECT_FALSE(secondLink.alive());

    // Kept on hiding when told so; deleted by its creator.
    auto* kept = new PopupWindow(window.get());
    kept->setDeleteOnHide(false);
    kept->setShown(true);
    kept->broadcast17(0);
    EXPECT_FALSE(kept->isShown());
    delete kept;
    EXPECT_EQ(window->childCount(), 0u);
}

TEST_F(Frame, APopupOverAQuarterTurnedOwnerSwapsItsExtent) {
    frame.attach(window.get(), &host, 40, 60);
    window->frameCommand(78);
    window->refreshFrame();
    ASSERT_EQ(frame.orientation(), 1);
    PopupWindow popup(window.get());
    // This popup is a local object, so it must not delete itself.
    popup.setDeleteOnHide(false);
    popup.placeNear(Rect{2, 3, 20, 8}, window.get());
    EXPECT_EQ(popup.placeRect().width, 8);
    EXPECT_EQ(popup.placeRect().height, 20);
    EXPECT_EQ(popup.placementKind() == 1 || popup.placementKind() == 2, true);
    // placeRect has its sides swapped to 8 by 20 for the turned owner, while the extent stays 20
    // by 8 in the popup's own coordinates.
    EXPECT_EQ(popup.extent(), (Rect{0, 0, 20, 8}));
    // The popup's place in the owner's page coordinates is where the anchor was.
    Transform2D toParent;
    popup.transform(toParent, true);
    EXPECT_EQ(toParent.dx, 2);
    EXPECT_EQ(toParent.dy, -3);
}

} // namespace
