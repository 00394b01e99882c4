// Book pictures over in-memory records, rules, audio posters, the cover
// view's fitting, keys and view state; and a frame container holding a list
// view and a cover laid out, drawn and saved as a PNG.

#include "tests/bookengine/graphics/DrawingSupport.h"
#include "tests/bookengine/layout/MemoryCollection.h"
#include "tests/bookengine/layout/PictureRecords.h"
#include "tests/bookengine/layout/RecordingWindow.h"
#include "tests/fixtures/images/ImageWriter.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/FrameContainer.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/reader/ReaderClientCallbacks.h"

#include <png.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A picture of any size, for the cover's fitting.
class SizedImage : public BookImage {
public:
    // Takes a side of 0 as well, which BookImage::fromRecord would refuse, so that the cover's own
    // check can be tested.
    SizedImage(int32_t w, int32_t h) : m_size{w, h} {}
    bool naturalSize(Size& size, bool& scalable) override {
        size = m_size;
        scalable = true;
        return true;
    }
    bool draw(Window* window, const Rect& rect, int32_t) override {
        // Nothing is drawn; the rectangle is kept so that a test can see where the cover placed
        // the picture.
        drawnAt = rect;
        (void)window;
        return true;
    }
    Rect drawnAt;

private:
    Size m_size;
};

// The client behind the session's callbacks: video comes as its first
// notice, audio as its second, each with the record less one.
struct Client : IReaderClient {
    // Negated so that one list can hold both kinds of notice: -3 is a video from record 4, 11 an
    // audio from record 12.
    void clientNotify(int32_t, int32_t number) override { played.push_back(-number); }
    void clientNotifySecond(int32_t, int32_t number) override { played.push_back(number); }
    std::vector<int32_t> played;
};

// Stands in for the session around the controls: the calls the tests care about are counted or
// kept, the others get a fixed answer.
class Host : public LayoutHost {
public:
    void setViewRect(const Rect&, bool) override {}
    void executeCommand(int32_t code, bool) override { commands.push_back(code); }
    void queryDisplay(bool& a, bool& b, bool& c) override { a = b = c = true; }
    bool showMessageById(int32_t, int32_t, int32_t) override { return true; }
    void saveOrientation(int32_t) override {}
    bool sessionPageRect(Rect&) override { return false; }
    bool scrollSession(int32_t, int32_t) override { return false; }
    void leaveCoverView() override { ++left; }
    bool goBack() override {
        ++back;
        return true;
    }
    // Null until a test sets callbacks, which is what the media objects need to reach the client.
    ReaderClientCallbacks* clientCallbacks() override { return callbacks; }
    ReaderClientCallbacks* callbacks = nullptr;
    std::vector<int32_t> commands;
    int left = 0, back = 0;
};

TEST(BookImage, PicturesAreProbedFittedAndAddressedByRecord) {
    RecordSource source;
    // Record 7 is the good one. 8 holds plain text, 9 a bitmap 0 wide and 10 a GIF 0 wide, for the
    // refusals at the end; record 6 is left out on purpose.
    source.records[7] = solidGif(400, 200, 255, 0, 0);
    source.records[8] = "not a picture";
    testimages::BmpSpec zero;
    zero.width = 0;
    zero.height = 4;
    zero.palette = {{0, 0, 0}, {255, 255, 255}};
    source.records[9] = testimages::bmp(zero);
    source.records[10] = solidGif(0, 5, 0, 0, 0);
    // The caller owns the picture that fromRecord returns and has to release it, as is done below.
    BookImage* image = BookImage::fromRecord(&source, 7);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format(), BookImage::kGif);
    Size size;
    bool scalable = false;
    ASSERT_TRUE(image->naturalSize(size, scalable));
    EXPECT_EQ(size.width, 400);
    EXPECT_EQ(size.height, 200);
    struct Fit {
        Size in, out;
    };
    // 400 x 200 has to fit within each box. In 100 x 100 the width decides: 100 * 200 / 400 = 50.
    // In 300 x 50 the height does: 50 * 400 / 200 = 100. The last box shows that fitTo also
    // enlarges, and that 32767.5 is cut to 32767.
    const Fit fits[] = {
        {{100, 100}, {100, 50}}, {{300, 50}, {100, 50}}, {{65535, 65535}, {65535, 32767}}};
    for (const Fit& f : fits) {
        Size s = f.in;
        // The same variable goes in as the box and comes out as the fitted size, so each round
        // works on a copy.
        image->fitTo(s, 0);
        EXPECT_EQ(s.width, f.out.width) << f.in.width;
        EXPECT_EQ(s.height, f.out.height) << f.in.width;
    }
    WideString url;
    ASSERT_TRUE(image->targetUrl(&url));
    std::string text;
    url.toUtf8(text);
    // A picture from a record is addressed by its book's address, a dollar sign and the record
    // number.
    EXPECT_EQ(text, "/books/sample.prc$7");
    // With null the call only tells whether there is an address.
    EXPECT_TRUE(image->targetUrl(nullptr));
    RecordingWindow window;
    EXPECT_TRUE(image->draw(&window, Rect{1, 2, 40, 20}, 0));
    EXPECT_EQ(window.pictures.size(), 1u);
    image->release();
    // Sides up to 65,535: the products need more than 32 bits.
    source.records[11] = solidGif(65535, 1, 0, 0, 0);
    // Fitting it into the square box multiplies 65535 by 65535, which is 4294836225 and above the
    // largest signed 32-bit value, 2147483647. The height then comes out as 65535 * 1 / 65535 = 1.
    BookImage* wide = BookImage::fromRecord(&source, 11);
    ASSERT_NE(wide, nullptr);
    Size box{65535, 65535};
    wide->fitTo(box, 0);
    EXPECT_EQ(box.width, 65535);
    EXPECT_EQ(box.height, 1);
    wide->release();
    // Refused: no record, bytes that are no picture, a side of 0.
    for (int32_t record : {6, 8, 9, 10})
        EXPECT_EQ(BookImage::fromRecord(&source, record), nullptr) << record;
}

TEST(FlowObjects, RulesAudioAndMarkers) {
    RecordingWindow window;
    RuleObject rule;
    // The line is 190 long and centred in the 200 pixels, which leaves 5 at either end: from 10 +
    // 5 = 15 to 205, at half the height, 20 + 5 = 25. A darker second line follows one pixel
    // further right and down.
    ASSERT_TRUE(rule.draw(&window, Rect{10, 20, 200, 10}, 0));
    ASSERT_EQ(window.lines.size(), 2u);
    EXPECT_EQ(window.lines[0].from.x, 15);
    EXPECT_EQ(window.lines[0].to.x, 205);
    EXPECT_EQ(window.lines[0].from.y, 25);
    EXPECT_EQ(window.lines[0].colour, 0x808080u);
    EXPECT_EQ(window.lines[1].from.x, 16);
    EXPECT_EQ(window.lines[1].to.x, 206);
    EXPECT_EQ(window.lines[1].from.y, 26);
    EXPECT_EQ(window.lines[1].colour, 0x404040u);
    // 300 pixels in 200: cut, offset 0.
    rule.setSizeWord(300);
    // Emptied so that lines[0] is the line of the next draw.
    window.lines.clear();
    rule.draw(&window, Rect{0, 0, 200, 10}, 0);
    EXPECT_EQ(window.lines[0].from.x, 0);
    EXPECT_EQ(window.lines[0].to.x, 200);
    rule.setColour(0xFF8000);
    EXPECT_EQ(rule.firstColour(), 0xFF8000u);
    // The second colour is the first with each part halved: 0xFF gives 0x7F and 0x80 gives 0x40,
    // just as 0x808080 gave 0x404040 above.
    EXPECT_EQ(rule.secondColour(), 0x7F4000u);

    RecordSource source;
    source.records[3] = solidGif(50, 20, 0, 255, 0);
    Host host;
    Client client;
    ReaderClientCallbacks callbacks(nullptr, &client, 0);
    host.callbacks = &callbacks;
    // 3 is the poster's record and 12 the record of the sound itself.
    AudioObject* audio = AudioObject::create(3, &source, 12, Size{200, 40}, &host);
    ASSERT_NE(audio, nullptr);
    Size size;
    bool scalable = false;
    // The default size wins over the poster's own 50 x 20.
    audio->naturalSize(size, scalable);
    EXPECT_EQ(size.width, 200);
    EXPECT_EQ(size.height, 40);
    window.pictures.clear();
    EXPECT_TRUE(audio->draw(&window, Rect{10, 10, 200, 40}, 0));
    ASSERT_EQ(window.pictures.size(), 1u);
    // The poster keeps its size, is centred across and stands on the lower edge: x = 10 + (200 -
    // 50) / 2 = 85, y = 10 + 40 - 20 = 30.
    EXPECT_EQ(window.pictures[0], (Rect{85, 30, 50, 20}));
    EXPECT_TRUE(audio->isInteractive());
    audio->activate(nullptr, 0);
    // The record number goes through the host's callbacks to the client and arrives less one: 12
    // gives 11.
    EXPECT_EQ(client.played, (std::vector<int32_t>{11}));
    audio->release();
    // Without poster and default size: no natural size; without a media
    // record either: no object.
    AudioObject* bare = AudioObject::create(-1, &source, 5, Size{0, 0}, &host);
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->naturalSize(size, scalable));
    bare->release();
    // A default size does not make up for a missing media record.
    EXPECT_EQ(AudioObject::create(-1, &source, -1, Size{10, 10}, &host), nullptr);
    EXPECT_EQ(VideoObject::create(-1, &source, Size{10, 10}, 3, true, &host), nullptr);
    // The source has no record 99, so the poster cannot be read and no video is made, although the
    // media record is given. With poster 3 the same call succeeds.
    EXPECT_EQ(VideoObject::create(4, &source, Size{10, 10}, 99, true, &host), nullptr);
    VideoObject* video = VideoObject::create(4, &source, Size{10, 10}, 3, true, &host);
    ASSERT_NE(video, nullptr);
    video->activate(nullptr, 0);
    EXPECT_EQ(client.played.back(), -3);
    video->release();

    struct Log : UsageLog {
        void countLogAs(const WideString& text) override {
            std::string s;
            text.toUtf8(s);
            counted.push_back(s);
        }
        std::vector<std::string> counted;
    } log;
    LogMarker marker(WideString(u"chapter"), &log);
    // The marker does have a size, of width 0, unlike the bare audio object above, which reports
    // that it has none.
    EXPECT_TRUE(marker.naturalSize(size, scalable));
    EXPECT_EQ(size.width, 0);
    marker.draw(&window, Rect{}, 0);
    // A second draw counts a second time; the marker does not remember that it has been counted.
    marker.draw(&window, Rect{}, 0);
    EXPECT_EQ(log.counted, (std::vector<std::string>{"chapter", "chapter"}));
}

TEST(CoverControl, FittingKeysCommandsAndViewState) {
    RecordingWindow window;
    Host host;
    struct Case {
        Size picture;
        int32_t scale;
        Rect drawn;
    };
    // The scale is in 256ths and stops at 256, so small pictures keep their size. 600 x 800 in 300
    // x 300: 256 * 300 / 800 = 96, the width is 600 * 96 / 256 = 225 and x = (300 - 225) / 2 = 37.
    // For 65535 x 1 the scale is cut to 1, yet the width drawn is the full 300 and not 65535 / 256
    // = 255, so it does not come from the rounded scale.
    const Case cases[] = {
        {{600, 800}, 96, {37, 0, 225, 300}},
        {{100, 50}, 256, {100, 125, 100, 50}},
        {{65535, 1}, 1, {0, 150, 300, 0}},
    };
    for (const Case& c : cases) {
        CoverControl cover(&window, &host);
        auto* picture = new SizedImage(c.picture.width, c.picture.height);
        // The cover takes over the reference that new gave. This second one belongs to the test,
        // so that drawnAt can be read whatever the cover does with its own.
        picture->addRef();
        // False means that the picture was accepted; true, as for the null picture further down,
        // that the cover has none to show.
        ASSERT_FALSE(cover.setImage(picture));
        cover.layOut(Rect{0, 0, 300, 300});
        EXPECT_EQ(cover.fit().scale, c.scale);
        EXPECT_EQ(cover.fit().x, c.drawn.x);
        EXPECT_EQ(cover.fit().y, c.drawn.y);
        EXPECT_EQ(cover.fit().drawnWidth, c.drawn.width);
        EXPECT_EQ(cover.fit().drawnHeight, c.drawn.height);
        if (c.scale == 96) {
            // The outline takes the outermost pixels, so the picture is drawn at 37 + 1, 0 + 1 and
            // measures 225 - 2 by 300 - 2. The clip set for painting has to be undone afterwards.
            cover.paint(nullptr);
            // The outline, then the picture one pixel inside it.
            EXPECT_EQ(picture->drawnAt, (Rect{38, 1, 223, 298}));
            EXPECT_EQ(window.clipBounds(), kUnboundedRect);
        }
        picture->release();
    }
    CoverControl cover(&window, &host);
    EXPECT_TRUE(cover.setImage(nullptr));
    EXPECT_TRUE(cover.setImage(new SizedImage(0, 10)));
    EXPECT_TRUE(cover.setImage(new SizedImage(10, 0)));
    EXPECT_EQ(cover.image(), nullptr);

    KeyEvent key;
    // These five keys leave the cover view, one call to the host for each; 1035 and 1037 are 11
    // and 13 with 1024 added.
    for (uint32_t k : {11u, 13u, 15u, 1035u, 1037u}) {
        key.key = k;
        EXPECT_TRUE(cover.handleKey(key));
    }
    EXPECT_EQ(host.left, 5);
    key.key = 12;
    // Key 12 lies between two that are taken, so the keys are picked one by one and not as a
    // range.
    EXPECT_FALSE(cover.handleKey(key));
    // With key 26 the command decides: 23 goes to goBack, 40 is passed on to the host as it is,
    // and without a command the key is not taken.
    key.key = 26;
    key.command = 23;
    EXPECT_TRUE(cover.handleKey(key));
    EXPECT_EQ(host.back, 1);
    key.command = 40;
    EXPECT_TRUE(cover.handleKey(key));
    // Only 40 is in the list, so command 23 did not also go through executeCommand.
    EXPECT_EQ(host.commands, (std::vector<int32_t>{40}));
    key.command = KeyEvent::kNoCommand;
    EXPECT_FALSE(cover.handleKey(key));

    ByteStream saved;
    ASSERT_TRUE(cover.saveState(saved));
    // Four bytes of tag and a 32-bit number.
    EXPECT_EQ(saved.length(), 8u);
    EXPECT_TRUE(cover.restoreState(saved));
    ByteStream wrong;
    wrong.writeBytes(4, "COVR");
    // As long as a valid state, but restoreState does not accept 2 as the number.
    wrong.writeUInt32(2);
    EXPECT_FALSE(cover.restoreState(wrong));
    ByteStream shortStream;
    // Ends after the tag: the missing number has to make the restoring fail, not count as some
    // default.
    shortStream.writeBytes(4, "COVR");
    EXPECT_FALSE(cover.restoreState(shortStream));
    EXPECT_EQ(cover.stateKind(), 7);
}

// The pixels of a window's bitmap as 0x00RRGGBB.
std::vector<uint32_t> pixelsOf(OffscreenBitmap& bitmap) {
    BITMAP b{};
    // For a DIB section this fills in the size and, in bmBits, the address of the pixels
    // themselves, so nothing has to be copied out through a device context.
    GetObjectW(bitmap.dib(), sizeof b, &b);
    const auto* p = static_cast<const uint32_t*>(b.bmBits);
    // Takes one 32-bit word per pixel, with the rows in the order they have in memory. The fourth
    // byte is cleared afterwards because it is no part of the colour.
    std::vector<uint32_t> out(p, p + b.bmWidth * b.bmHeight);
    for (uint32_t& v : out)
        v &= 0xFFFFFF;
    return out;
}

// Returns an empty vector when the file cannot be read. Width and height are written only once the
// header has been read, so callers should set them beforehand.
std::vector<uint32_t> readPng(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // The bytes blue, green, red, alpha make 0xAARRGGBB when read as a little-endian word. With
    // the alpha masked off that is the form pixelsOf gives, so the two can be compared directly.
    image.format = PNG_FORMAT_BGRA;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    out.resize(static_cast<size_t>(width) * height);
    // A row stride of 0 tells libpng that the rows follow each other without gaps, which is how
    // the vector was sized.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        out.clear();
    for (uint32_t& v : out)
        v &= 0xFFFFFF;
    return out;
}

TEST_F(FontFolderTest, AFrameContainerWithAListAndACoverIsDrawnAndSavedAsPng) {
    useBoxFont();
    FontList fonts;
    GenericPlatform platform;
    Host host;
    RecordSource source;
    source.records[1] = solidGif(60, 40, 0, 0, 255);
    const Size page{200, 100};

    GdiWindow window(&fonts);
    OffscreenBitmap bitmap;
    ASSERT_NE(window.makeBitmapSurface(&bitmap, page), nullptr);
    window.attachTargetContext(&bitmap);

    ListView list(&platform, 0);
    list.setStyle(1, 1); // no images, no secondary column
    list.setFontSpec(FontSpec{-13, 0, 0});
    auto* collection = new MemoryCollection(3);
    list.setCollection(collection);
    // The list keeps a reference of its own to the collection, so the test can give up the one it
    // got from new.
    collection->release();
    CoverControl cover(&window, &host);
    ASSERT_FALSE(cover.setImage(BookImage::fromRecord(&source, 1)));
    // Made after the controls it frames, so that it lets them go before
    // they are destroyed.
    FrameContainer frames;
    // Not vertical: the frames stand side by side, the list on the left and the cover on the
    // right.
    frames.setVertical(false);
    ASSERT_TRUE(frames.setParent(&window));
    ASSERT_TRUE(frames.addFrame(&list, nullptr, WideString(u"list")));
    ASSERT_TRUE(frames.addFrame(&cover, nullptr, WideString(u"_main")));
    // The list gets 100 pixels and the cover the rest, 200 - 100 = 100. The sizes have to be set
    // before layOut, which divides up the page.
    frames.frame(0).sizeType = FrameContainer::kPixels;
    frames.frame(0).size = 100;
    frames.layOut(Rect{0, 0, page.width, page.height});
    list.setShown(true);
    // One call paints the whole page: the window reaches both controls through the container set
    // as its child above.
    window.paint(nullptr);

    // The same page drawn straight with the primitives.
    GdiWindow expectedWindow(&fonts);
    // A second window and bitmap of the same size with the same fonts, so that any difference
    // comes from the controls and not from the surface.
    OffscreenBitmap expected;
    ASSERT_NE(expectedWindow.makeBitmapSurface(&expected, page), nullptr);
    expectedWindow.attachTargetContext(&expected);
    expectedWindow.beginPaint(0);
    expectedWindow.setLineColor(0xFFFFFF);
    expectedWindow.setFillColor(0xFFFFFF);
    expectedWindow.drawRect(Rect{0, 0, 100, 100}, true);
    expectedWindow.setFontSpec(FontSpec{-13, 0, 0});
    expectedWindow.setFillColor(0xFF000000u);
    expectedWindow.setTextColor(defaultColor(38));
    // The same metric the list takes its padding from, so the text position follows the platform;
    // the rows are 13 pixels apart, one line of the font.
    const int32_t padding = platform.metric(44);
    for (int i = 0; i < 3; ++i) {
        const std::u16string text = u"Entry " + std::u16string(1, char16_t(u'0' + i));
        expectedWindow.drawText(text.data(), static_cast<uint32_t>(text.size()),
                                Point{2 * padding, 13 * i}, 0);
    }
    expectedWindow.setFillColor(0xFFFFFF);
    expectedWindow.drawRect(Rect{100, 0, 100, 100}, true);
    // The cover: 60 x 40 centred in 100 x 100, outlined in black.
    expectedWindow.setFillColor(0xFF000000u);
    // The picture is smaller than its frame and keeps its size: x = 100 + (100 - 60) / 2 = 120, y
    // = (100 - 40) / 2 = 30. Inside the outline 58 x 38 pixels of it remain, from 121, 31.
    expectedWindow.setLineColor(0);
    expectedWindow.drawRect(Rect{120, 30, 60, 40}, false);
    // Blue: the window takes colours with blue in the high byte, while the pixels read back have
    // it in the low byte, as 0x0000FF.
    expectedWindow.setFillColor(0xFF0000);
    expectedWindow.setLineColor(0xFF0000);
    expectedWindow.drawRect(Rect{121, 31, 58, 38}, true);
    expectedWindow.endPaint();

    const std::string path = ::testing::TempDir() + "frames-page.png";
    ASSERT_TRUE(PwgSaveBitmapAsPng(static_cast<HBITMAP>(bitmap.dib()), path.c_str()));
    int width = 0, height = 0;
    const std::vector<uint32_t> saved = readPng(path, width, height);
    // Also guards the pixel loop below: if the file's header could not be read, width is still 0
    // and the test stops before saved is indexed.
    ASSERT_EQ(width, page.width);
    ASSERT_EQ(height, page.height);
    const std::vector<uint32_t> want = pixelsOf(expected);
    // PNG loses nothing, so the file must give back the window's pixels exactly, with the rows in
    // the same order.
    EXPECT_EQ(saved, pixelsOf(bitmap));
    // Counted instead of comparing the vectors, so that a failure reports one number and not 20000
    // pixels.
    int differing = 0;
    for (size_t i = 0; i < want.size(); ++i)
        differing += saved[i] != want[i];
    EXPECT_EQ(differing, 0);
    // Some ink of the text and the picture's blue are there.
    EXPECT_EQ(saved[50 * 200 + 150], 0x0000FFu);
    std::remove(path.c_str());
    // The controls are taken off the container before the container is taken off the window, and
    // both windows let go of their bitmaps before the device contexts are released.
    list.detachFromParent();
    cover.detachFromParent();
    frames.detachFromParent();
    window.detachTargetContext();
    expectedWindow.detachTargetContext();
    bitmap.releaseDC();
    expected.releaseDC();
}

} // namespace
