// The page services of a window's session over generated books, drawn on
// the raster window with the box font: the cover as a page and as a cached
// image, the pages beside the one on screen, hotspots, the address scripts
// read, the reading position on the clipboard, and the media objects of a
// book's records.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/ScriptMediaObject.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/images/ImageWriter.h"

#include <cstring>
#include <string>
#include <vector>

using namespace sessiontest;

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// The host hooks these services reach.
class ClipboardHost : public DesktopReaderHost {
public:
    std::vector<std::string> copied;
    std::vector<std::string> transient;
    std::vector<int32_t> durations;
    void copyToClipboard(const WideString& text) override { copied.push_back(utf8(text)); }
    void showTransientMessage(const WideString& text, int32_t milliseconds) override {
        transient.push_back(utf8(text));
        durations.push_back(milliseconds);
    }
};

// A red picture of 40 x 30 pixels.
fixtures::Bytes redPicture() {
    testimages::BmpSpec spec;
    spec.width = 40;
    spec.height = 30;
    spec.palette = {{255, 0, 0}, {0, 0, 0}};
    spec.pixels.assign(40 * 30, 0);
    const std::string bytes = testimages::bmp(spec);
    return fixtures::Bytes(bytes.begin(), bytes.end());
}

class PageServices : public BookFolderTest {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        ASSERT_TRUE(testfonts::writeFont((dir / "box.ttf").string(),
                                         testfonts::boxFont(u"Times New Roman")));
        PwgSetFontDirectory(dir.string().c_str());
        text = makeBookText(false, 12);
    }
    void TearDown() override {
        delete app;
        app = nullptr;
        oldHost.reset();
        PwgSetFontDirectory(nullptr);
        BookFolderTest::TearDown();
    }
    void writeBook(const std::string& name, bool cover, uint32_t uniqueId = 0x1234) {
        fixtures::VelaBookSpec spec;
        spec.text = text.html;
        spec.uniqueId = uniqueId;
        if (cover) {
            spec.extraExth = {{201, fixtures::exthNumber(0)}};
            spec.images = {redPicture()};
        }
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
    }
    void startApp() {
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        BookWindow* window = app->mainWindow;
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
        // The window's host, replaced by one that keeps what it is handed;
        // the old one stays until the drawing window made on it is gone.
        host = new ClipboardHost();
        host->platform = app->platform;
        host->window = window->drawing;
        host->session = window->session;
        host->settings = window->settings;
        oldHost.reset(window->host);
        window->host = host;
        session->setHost(host);
        ASSERT_TRUE(session->start(true));
        session->settings()->annotationsOn = 0;
        ASSERT_TRUE(setLayoutViewSize(kWidth, kHeight, session->layout(), 0, session));
    }
    bool open(const std::string& name) {
        const std::string path = (dir / name).string();
        NavigateStatus status;
        return session->navigate(WideString(std::u16string(path.begin(), path.end()).c_str()), true,
                                 status);
    }
    // The picture's pixel (red, green, blue) drawn at the view's size.
    static std::vector<uint8_t> pixelOf(ScreenPicture* picture, int32_t x, int32_t y) {
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        if (!picture || !picture->renderInto(pixels.data(), kWidth, kHeight))
            return {};
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2]};
    }

    BookText text;
    ReaderApp* app = nullptr;
    std::unique_ptr<ReaderHost> oldHost;
    ClipboardHost* host = nullptr;
    PrimaryReadingSession* session = nullptr;
};

TEST_F(PageServices, TheCoverPageOfABookWithACoverAndOfOneWithout) {
    writeBook("cover.prc", true);
    writeBook("plain.prc", false);
    startApp();
    ASSERT_TRUE(open("cover.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->hasCover());
    // Before the first text page lies the cover's image.
    ScreenPicture* before = session->adjacentPage(-2);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(pixelOf(before, kWidth / 2, kHeight / 2), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(before->size().width, kWidth);
    before->release();

    ASSERT_TRUE(session->showCover());
    EXPECT_TRUE(session->isShowingCover());
    EXPECT_EQ(session->currentPosition(), 0);
    EXPECT_EQ(session->currentPageEnd(), 0);
    ASSERT_TRUE(session->layoutPage(0));
    ScreenPicture* shown = session->screenPicture();
    ASSERT_NE(shown, nullptr);
    // The picture in the middle, the page's background in the corner.
    EXPECT_EQ(pixelOf(shown, kWidth / 2, kHeight / 2), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixelOf(shown, 2, 2), (std::vector<uint8_t>{255, 255, 255}));
    shown->release();
    // The image is kept, and made again when the bounds change.
    ScreenPicture* first = session->adjacentPage(0);
    ScreenPicture* again = session->adjacentPage(0);
    EXPECT_EQ(first, again);
    again->release();
    first->release();
    session->setBounds(Rect{0, 0, 200, 100});
    ScreenPicture* resized = session->adjacentPage(0);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->size().width, 200);
    EXPECT_EQ(resized->size().height, 100);
    resized->release();
    // After the cover comes the book's first page.
    ASSERT_TRUE(session->layoutPage(0));
    EXPECT_EQ(session->adjacentPage(-2), nullptr);

    ASSERT_TRUE(open("plain.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    EXPECT_FALSE(session->hasCover());
    EXPECT_FALSE(session->showCover());
    EXPECT_FALSE(session->isShowingCover());
    // Without a cover the page before the first is the layout's: none.
    EXPECT_EQ(session->adjacentPage(-2), nullptr);
    ASSERT_TRUE(session->layoutPage(0));
    ScreenPicture* page = session->screenPicture();
    ASSERT_NE(page, nullptr);
    page->release();
    ScreenPicture* onScreen = session->adjacentPage(0);
    ASSERT_NE(onScreen, nullptr);
    onScreen->release();
    int32_t start = -1;
    int32_t end = -1;
    session->currentPositions(start, end);
    EXPECT_EQ(start, session->currentPosition());
    EXPECT_GT(end, start);
    EXPECT_EQ(session->currentPageEnd(), end);
}

TEST_F(PageServices, TheLinkOfTheFirstPageIsTheNearestHotspotAndIsFollowed) {
    writeBook("book.prc", false);
    startApp();
    ASSERT_TRUE(open("book.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->layoutPage(0));
    ScreenPicture* page = session->screenPicture();
    ASSERT_NE(page, nullptr);
    page->release();
    TypedSegmentedArray<RectRegion>* spots = session->hotspots();
    ASSERT_NE(spots, nullptr);
    ASSERT_GE(spots->count(), 1u);
    const Rect* first = nullptr;
    ASSERT_EQ(spots->at(0).rects(&first, 1), 1u);
    const Point centre{first->x + first->width / 2, first->y + first->height / 2};
    EXPECT_EQ(session->nearestHotspot(centre, 0), 0);
    EXPECT_EQ(session->nextHotspot(-1), 0);
    EXPECT_EQ(session->previousHotspot(static_cast<int32_t>(spots->count())),
              static_cast<int32_t>(spots->count()) - 1);
    EXPECT_EQ(session->nearestHotspot(Point{-50, -50}, 0), -1);
    const RectRegion link(spots->at(0));
    ASSERT_TRUE(session->activateHotspot(link, centre));
    EXPECT_LE(session->currentPosition(), text.linkTarget);
    EXPECT_GT(session->currentPosition(), 0);
}

TEST(NearestRegion, TheNearestCentreWinsAndTheEarlierOnATie) {
    auto region = [](int32_t x, int32_t y, int32_t width, int32_t height) {
        RectRegion r;
        r.setRect(Rect{x, y, width, height});
        return r;
    };
    TypedSegmentedArray<RectRegion> regions;
    // Two regions centred on (50, 50), a small one beside that centre and a
    // wide one.
    for (const RectRegion& r : {region(30, 40, 40, 20), region(40, 30, 20, 40),
                                region(52, 52, 4, 4), region(0, 0, 200, 200)})
        *regions.appendSlot() = r;
    EXPECT_EQ(nearestRegion(regions, Point{50, 50}, 0), 0);
    EXPECT_EQ(nearestRegion(regions, Point{54, 54}, 0), 2);
    // Just outside the small one: only the margin lets it count.
    EXPECT_EQ(nearestRegion(regions, Point{57, 54}, 0), 0);
    EXPECT_EQ(nearestRegion(regions, Point{57, 54}, 2), 2);
    EXPECT_EQ(nearestRegion(regions, Point{150, 150}, 0), 3);
    EXPECT_EQ(nearestRegion(regions, Point{500, 500}, 0), -1);
}

TEST_F(PageServices, ThePositionIsCopiedWithTheBookAndTheViewIdentifier) {
    writeBook("book.prc", false, 0x1A);
    startApp();
    // Without a book there is no position.
    session->copyPositionToClipboard();
    ASSERT_EQ(host->copied.size(), 1u);
    EXPECT_EQ(host->copied[0], "");
    EXPECT_EQ(host->transient[0],
              "position/GUID/title\ncopied to clipboard:\nNo position information.");
    EXPECT_EQ(host->durations[0], 1000);

    ASSERT_TRUE(open("book.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    // Through the host's command.
    host->executeCommand(122, false);
    ASSERT_EQ(host->copied.size(), 2u);
    const std::string start = std::to_string(session->currentPosition());
    EXPECT_EQ(host->copied[1].substr(0, host->copied[1].rfind('\t')),
              start + "\tfixture book:0000001A");
    EXPECT_FALSE(host->copied[1].substr(host->copied[1].rfind('\t') + 1).empty());
    EXPECT_EQ(host->transient[1], "position/GUID/title\ncopied to clipboard:\n" + host->copied[1]);
}

TEST_F(PageServices, ScriptsReadTheAddressOfTheBookShown) {
    writeBook("book.prc", false);
    startApp();
    ASSERT_TRUE(open("book.prc"));
    WideString result;
    ASSERT_TRUE(session->runWidgetEvent(nullptr, WideString(u"location.href"), Point{}, &result));
    EXPECT_NE(utf8(result).find("book.prc"), std::string::npos) << utf8(result);
    ASSERT_TRUE(session->runWidgetEvent(nullptr, WideString(u"location.search"), Point{}, &result));
    EXPECT_EQ(utf8(result), "''");
    EXPECT_TRUE(session->bookFlag());
    WideString address;
    EXPECT_FALSE(session->linkAddressAt(address));
    WideString selection;
    uint16_t primary = 9;
    EXPECT_FALSE(session->selectionInfo(&selection, &primary, nullptr, nullptr));
    EXPECT_TRUE(selection.isEmpty());
}

// A book's media records, as a source hands them out.
class Record : public BookResource {
public:
    explicit Record(std::string bytes) : m_bytes(std::move(bytes)) {}
    int32_t compareRecord(int32_t) override { return 1; }
    int32_t compareName(const WideString&) override { return 1; }
    bool data(const uint8_t** out, uint32_t* size) override {
        *out = reinterpret_cast<const uint8_t*>(m_bytes.data());
        *size = static_cast<uint32_t>(m_bytes.size());
        return true;
    }
    void releaseData() override {}
    uint32_t size() override { return static_cast<uint32_t>(m_bytes.size()); }
    bool read(uint32_t offset, uint8_t* buffer, uint32_t count) override {
        ++reads;
        if (uint64_t{offset} + count > m_bytes.size())
            return false;
        std::memcpy(buffer, m_bytes.data() + offset, count);
        return true;
    }
    int32_t firstRecord() override { return 0; }
    int32_t kind() override { return kDataKind; }
    static int32_t reads;

private:
    std::string m_bytes;
};
int32_t Record::reads = 0;

class MediaSource : public ContentSource {
public:
    std::vector<std::string> records; // record n + 1 holds records[n]
    bool hasData() override { return true; }
    BookResource* openRecord(int32_t n) override {
        if (n < 1 || n > static_cast<int32_t>(records.size()))
            return nullptr;
        return new Record(records[static_cast<size_t>(n - 1)]);
    }
    bool anchorValue(const WideString& text, int32_t, int32_t* value) override {
        const std::string name = utf8(text);
        if (name.size() != 2 || name[0] != 'r')
            return false;
        *value = name[1] - '0';
        return true;
    }
    BookSource* book() override { return nullptr; }
    int32_t sourceClass() override { return 2; }
};

class Player : public ReaderClientCallbacks {
public:
    using ReaderClientCallbacks::ReaderClientCallbacks;
    std::vector<std::string> played;
    void playAudio(int32_t record) override { played.push_back("audio " + std::to_string(record)); }
    void playVideo(int32_t record) override { played.push_back("video " + std::to_string(record)); }
};

TEST_F(PageServices, MediaRecordsGiveAudioAndVideoObjectsByTheirTag) {
    startApp();
    auto* source = new MediaSource();
    source->records = {"VIDEdata", "AUDI", "JPEGdata", "AUD", ""};
    const struct {
        const char* name;
        bool made;
        bool video;
    } cases[] = {{"r1", true, true},    {"r2", true, false},  {"r3", false, false},
                 {"r4", false, false},  {"r5", false, false}, {"r9", false, false},
                 {"clip", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record::reads = 0;
        ScriptMediaObject* media = openMediaObject(source, host, WideString(u""), 0);
        EXPECT_EQ(media, nullptr); // the empty name is no anchor
        std::u16string name(c.name, c.name + std::strlen(c.name));
        media = openMediaObject(source, host, WideString(name.c_str()), 0);
        EXPECT_EQ(media != nullptr, c.made);
        // A record shorter than its tag is not read at all.
        if (std::string(c.name) == "r4" || std::string(c.name) == "r5") {
            EXPECT_EQ(Record::reads, 0);
        }
        if (!media)
            continue;
        EXPECT_EQ(media->mediaKind() == ScriptMediaObject::Kind::Video, c.video);
        delete media;
    }
    // play hands the record to the window's client.
    Player player(session, nullptr, 0);
    ScriptMediaObject* media = openMediaObject(source, host, WideString(u"r2"), 0);
    ASSERT_NE(media, nullptr);
    ScriptMemberRef reference;
    reference.memberIndex = -1;
    ScriptStatus status = kScriptOk;
    media->findMember(status, makeMemberName(WideString(u"play")), reference, false);
    ASSERT_EQ(status, kScriptOk);
    ScriptValueStack stack;
    ScriptValue result;
    media->callMember(status, reference, 0, stack, result);
    EXPECT_EQ(status, kScriptOk);
    EXPECT_EQ(player.played, (std::vector<std::string>{"audio 2"}));
    media->findMember(status, makeMemberName(WideString(u"stop")), reference, false);
    EXPECT_EQ(status, kScriptMemberUnknown);
    delete media;
    source->release();
}

} // namespace
