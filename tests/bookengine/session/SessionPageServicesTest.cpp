// The page services of a window's session over generated books, drawn on
// the raster window with the box font: the cover as a page and as a cached
// image, the pages beside the one on screen, hotspots, the address scripts
// read, the reading position on the clipboard, and the media objects of a
// book's records.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/RectRegion.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/ScriptMediaObject.h"
#include "bookengine/session/SessionDrawing.h"
#include "bookengine/session/SessionSelection.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/images/ImageWriter.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"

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
        BookWindow* window = app->mainWindow();
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
        // The window's host, replaced by one that keeps what it is handed;
        // the old one stays until the drawing window made on it is gone.
        host = new ClipboardHost();
        host->setPlatform(app->platform());
        host->setWindow(window->drawing());
        host->setSession(window->session());
        host->setSettings(window->settings());
        oldHost = window->setHost(std::unique_ptr<ReaderHost>(host));
        session->setHost(host);
        ASSERT_TRUE(session->start(true));
        session->settings()->setAnnotationsOn(0);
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
    ScreenPicture* before = session->drawing().adjacentPage(-2);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(pixelOf(before, kWidth / 2, kHeight / 2), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(before->size().width, kWidth);
    before->release();

    ASSERT_TRUE(session->navigation().showCover());
    EXPECT_TRUE(session->isShowingCover());
    EXPECT_EQ(session->currentPosition(), 0);
    EXPECT_EQ(session->pageServices().currentPageEnd(), 0);
    ASSERT_TRUE(session->drawing().layoutPage(0));
    ScreenPicture* shown = session->drawing().screenPicture();
    ASSERT_NE(shown, nullptr);
    // The picture in the middle, the page's background in the corner.
    EXPECT_EQ(pixelOf(shown, kWidth / 2, kHeight / 2), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(pixelOf(shown, 2, 2), (std::vector<uint8_t>{255, 255, 255}));
    shown->release();
    // The image is kept, and made again when the bounds change.
    ScreenPicture* first = session->drawing().adjacentPage(0);
    ScreenPicture* again = session->drawing().adjacentPage(0);
    EXPECT_EQ(first, again);
    again->release();
    first->release();
    session->setBounds(Rect{0, 0, 200, 100});
    ScreenPicture* resized = session->drawing().adjacentPage(0);
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->size().width, 200);
    EXPECT_EQ(resized->size().height, 100);
    resized->release();
    // After the cover comes the book's first page.
    ASSERT_TRUE(session->drawing().layoutPage(0));
    EXPECT_EQ(session->drawing().adjacentPage(-2), nullptr);

    ASSERT_TRUE(open("plain.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    EXPECT_FALSE(session->hasCover());
    EXPECT_FALSE(session->navigation().showCover());
    EXPECT_FALSE(session->isShowingCover());
    // Without a cover the page before the first is the layout's: none.
    EXPECT_EQ(session->drawing().adjacentPage(-2), nullptr);
    ASSERT_TRUE(session->drawing().layoutPage(0));
    ScreenPicture* page = session->drawing().screenPicture();
    ASSERT_NE(page, nullptr);
    page->release();
    ScreenPicture* onScreen = session->drawing().adjacentPage(0);
    ASSERT_NE(onScreen, nullptr);
    onScreen->release();
    int32_t start = -1;
    int32_t end = -1;
    session->pageServices().currentPositions(start, end);
    EXPECT_EQ(start, session->currentPosition());
    EXPECT_GT(end, start);
    EXPECT_EQ(session->pageServices().currentPageEnd(), end);
}

TEST_F(PageServices, TheLinkOfTheFirstPageIsTheNearestHotspotAndIsFollowed) {
    writeBook("book.prc", false);
    startApp();
    ASSERT_TRUE(open("book.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->drawing().layoutPage(0));
    ScreenPicture* page = session->drawing().screenPicture();
    ASSERT_NE(page, nullptr);
    page->release();
    TypedSegmentedArray<RectRegion>* spots = session->selection().hotspots();
    ASSERT_NE(spots, nullptr);
    ASSERT_GE(spots->count(), 1u);
    const Rect* first = nullptr;
    ASSERT_EQ(spots->at(0).rects(&first, 1), 1u);
    const Point centre{first->x + first->width / 2, first->y + first->height / 2};
    EXPECT_EQ(session->selection().nearestHotspot(centre, 0), 0);
    EXPECT_EQ(session->selection().nextHotspot(-1), 0);
    EXPECT_EQ(session->selection().previousHotspot(static_cast<int32_t>(spots->count())),
              static_cast<int32_t>(spots->count()) - 1);
    EXPECT_EQ(session->selection().nearestHotspot(Point{-50, -50}, 0), -1);
    const RectRegion link(spots->at(0));
    ASSERT_TRUE(session->selection().activateHotspot(link, centre));
    EXPECT_LE(session->currentPosition(), text.linkTarget);
    EXPECT_GT(session->currentPosition(), 0);
}

// The screen drawing's own interface: the picture of the laid-out screen is
// handed out counted, stays the same while the screen does, and outlives
// the screen and the book it was drawn from.
TEST_F(PageServices, ThePictureHandedOutOutlivesItsScreenAndItsBook) {
    writeBook("book.prc", false);
    startApp();
    ASSERT_TRUE(open("book.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    SessionDrawing& drawing = session->drawing();
    EXPECT_EQ(drawing.screenPicture(), nullptr); // nothing laid out yet
    ASSERT_TRUE(drawing.layoutPage(0));
    EXPECT_EQ(drawing.laidOutOffset(), 0);
    RefPtr<ScreenPicture> picture = adoptRef(drawing.screenPicture());
    ASSERT_TRUE(picture);
    RefPtr<ScreenPicture> again = adoptRef(drawing.screenPicture());
    EXPECT_EQ(again.get(), picture.get());
    const std::vector<uint8_t> corner = pixelOf(picture.get(), 2, 2);
    ASSERT_FALSE(corner.empty());

    drawing.dropLaidOut();
    EXPECT_EQ(drawing.screenPicture(), nullptr);
    EXPECT_EQ(drawing.displayList(), nullptr);
    session->close();
    EXPECT_EQ(drawing.screenStartPosition(), -1);
    EXPECT_EQ(pixelOf(picture.get(), 2, 2), corner);
}

// The selection's own interface answers "none" everywhere off the book
// page: on the cover no hotspot, selection or link is offered.
TEST_F(PageServices, TheSelectionAndHotspotsAreNoneOffTheBookPage) {
    writeBook("cover.prc", true);
    startApp();
    ASSERT_TRUE(open("cover.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    SessionSelection& selection = session->selection();
    ASSERT_TRUE(session->navigation().showCover());
    WideString text;
    EXPECT_FALSE(selection.selectionInfo(&text, nullptr, nullptr, nullptr));
    EXPECT_FALSE(selection.linkAddressAt(text));
    EXPECT_EQ(selection.hotspots(), nullptr);
    EXPECT_EQ(selection.nextHotspot(-1), -1);
    EXPECT_EQ(selection.previousHotspot(5), -1);
    EXPECT_EQ(selection.nearestHotspot(Point{10, 10}, 4), -1);
    EXPECT_EQ(selection.selectedHotspot(), -1);
    EXPECT_FALSE(selection.selectHotspot(0));
    EXPECT_FALSE(selection.activateSelectedHotspot());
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
    EXPECT_TRUE(session->pageServices().bookFlag());
    WideString address;
    EXPECT_FALSE(session->selection().linkAddressAt(address));
    WideString selection;
    uint16_t primary = 9;
    // No screen laid out yet: the layout has no answer.
    EXPECT_FALSE(session->selection().selectionInfo(&selection, &primary, nullptr, nullptr));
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

// ---- tables, the global record set, locations, adjacent pages, selection ----

// Counts the pictures the session announces as made.
class PageEvents : public ReaderClientCallbacks {
public:
    explicit PageEvents(ReaderClientHost* session) : ReaderClientCallbacks(session, nullptr, 0) {}
    void pageImageMade() override { ++imagesMade; }
    int imagesMade = 0;
};

constexpr uint32_t kRecordBytes = 4096;

// A book of four text records whose table "places" (named in the book's
// names index) has one entry a record, "k0" to "k3", covering that
// record's text (tags 1 and 2). The trailing entries of the first three
// records name their entry; the fourth names none.
fixtures::WrittenBook writeTableBook(const std::filesystem::path& path, const std::string& html) {
    fixtures::IndxSpec places;
    places.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    places.collationTable = fixtures::identityCollation();
    places.name = "places";
    for (uint32_t n = 0; n < 4; ++n)
        places.entries.push_back({fixtures::bytesOf("k" + std::to_string(n)),
                                  fixtures::tagData({0x03}, {n * kRecordBytes, kRecordBytes})});
    fixtures::IndxSpec names;
    names.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    names.collationTable = fixtures::identityCollation();
    names.entries = {{fixtures::bytesOf("places"), fixtures::tagData({0x01}, {0})}};
    fixtures::BookIndexes spec;
    spec.text = html;
    spec.indexes = {fixtures::writeIndxRecords(places), fixtures::writeIndxRecords(names)};
    spec.headerFields = {{fixtures::kIndexNamesField, 1}};
    spec.trailingFlags = 2;
    spec.navigationPayload = [](uint32_t record) {
        fixtures::ByteWriter w;
        if (record <= 3)
            w.forwardVarint(((record - 1) << 3) | 2 | 4).forwardVarint(0).u8(1);
        return w.take();
    };
    return fixtures::writeBookWithIndexes(path.string(), spec);
}

TEST_F(PageServices, ATableOpensAtTheEntryOfThePageAndBindsAsTheGlobalRecordSet) {
    const BookText book = makeBookText(false, 36);
    ASSERT_GT(book.html.size(), 3 * kRecordBytes + 1000);
    ASSERT_LT(book.html.size(), 4 * kRecordBytes);
    const fixtures::WrittenBook written = writeTableBook(dir / "tables.prc", book.html);
    ASSERT_TRUE(written.written);
    startApp();
    QueryResult* result = reinterpret_cast<QueryResult*>(1);
    // Without a source there is nothing to open.
    EXPECT_FALSE(session->openTable(WideString(u"places"), &result));
    EXPECT_EQ(result, nullptr);
    ASSERT_TRUE(open("tables.prc"));

    // A page inside the second record: the table of its entry.
    ASSERT_TRUE(session->gotoTextPosition(static_cast<int32_t>(kRecordBytes) + 600));
    ASSERT_GE(session->currentPosition(), static_cast<int32_t>(kRecordBytes));
    ASSERT_TRUE(session->openTable(WideString(u"places"), &result));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->reader()->headerRecordNumber(), written.records[0]);
    static_cast<EntryCollection*>(result)->release();
    // No table of that name; a page whose record names no entry.
    EXPECT_FALSE(session->openTable(WideString(u"missing"), &result));
    EXPECT_EQ(result, nullptr);
    ASSERT_TRUE(session->gotoTextPosition(static_cast<int32_t>(3 * kRecordBytes) + 300));
    ASSERT_GE(session->currentPosition(), static_cast<int32_t>(3 * kRecordBytes));
    EXPECT_FALSE(session->openTable(WideString(u"places"), &result));
    EXPECT_EQ(result, nullptr);

    // The global record set: scripts read the entry it was bound at.
    IndexTable* table =
        toIndexTable(session->contentSource()->openResource(WideString(u"table=places")));
    ASSERT_NE(table, nullptr);
    const auto run = [&](const char16_t* script) {
        WideString out;
        EXPECT_TRUE(session->runWidgetEvent(nullptr, WideString(script), Point{}, &out));
        return utf8(out);
    };
    ASSERT_TRUE(session->bindGlobalRecordSet(table, 2));
    EXPECT_EQ(run(u"__global_recordset.orth"), "'k2'");
    ASSERT_TRUE(session->bindGlobalRecordSet(table, 0));
    EXPECT_EQ(run(u"__global_recordset.orth"), "'k0'");
    // Past the last entry, or without a table, nothing is bound and the
    // record set stays.
    EXPECT_FALSE(session->bindGlobalRecordSet(table, 4));
    EXPECT_FALSE(session->bindGlobalRecordSet(nullptr, 0));
    EXPECT_EQ(run(u"__global_recordset.orth"), "'k0'");
    session->clearGlobalRecordSet();
    EXPECT_EQ(run(u"typeof __global_recordset"), "'undefined'");
    table->release();
}

TEST_F(PageServices, ALayoutLocationShowsItsPageAndLeavesTheCover) {
    writeBook("cover.prc", true);
    startApp();
    ASSERT_TRUE(open("cover.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->navigation().nextScreen());
    ASSERT_TRUE(session->navigation().nextScreen());
    const int32_t third = session->currentPosition();
    ASSERT_GT(third, 0);
    ASSERT_TRUE(session->gotoTextPosition(0));
    const int32_t first = session->currentPosition();
    PagePair location;
    location.start = static_cast<uint32_t>(third);
    EXPECT_TRUE(session->pageServices().showLayoutLocation(location));
    EXPECT_EQ(session->currentPosition(), third);
    // Shown again: nothing moves.
    EXPECT_TRUE(session->pageServices().showLayoutLocation(location));
    EXPECT_EQ(session->currentPosition(), third);

    // From the cover the book page comes back, at the location even when
    // the layout was already there.
    ASSERT_TRUE(session->navigation().showCover());
    ASSERT_TRUE(session->isShowingCover());
    EXPECT_TRUE(session->pageServices().showLayoutLocation(location));
    EXPECT_FALSE(session->isShowingCover());
    EXPECT_EQ(session->currentPosition(), third);
    location.start = static_cast<uint32_t>(first);
    EXPECT_TRUE(session->pageServices().showLayoutLocation(location));
    EXPECT_EQ(session->currentPosition(), first);
}

// The cover is a page control of its own while it shows: keys reach it
// through the session, and its commands leave it for the book's first page
// (recorded as the reading place) or go back in the history.
TEST_F(PageServices, TheCoverPageTakesItsKeysAndCommands) {
    writeBook("cover.prc", true);
    startApp();
    session->settings()->setAnnotationsOn(1);
    ASSERT_TRUE(open("cover.prc"));
    ASSERT_NE(session->annotations(), nullptr);
    NavigateStatus status;
    const auto showCover = [&] {
        ASSERT_TRUE(session->navigate(WideString(u"$cover"), false, status));
        ASSERT_TRUE(session->isShowingCover());
        EXPECT_EQ(session->currentPageKind(), kCoverPageKind);
        auto* cover = dynamic_cast<CoverControl*>(session->currentControl());
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->parent(), session);
    };
    const auto expectFirstPage = [&] {
        EXPECT_FALSE(session->isShowingCover());
        EXPECT_EQ(session->currentControl(), &session->bookPage());
        EXPECT_EQ(session->currentPageKind(), kBookPageKind);
        EXPECT_EQ(session->url().fragment.length(), 0u);
        EXPECT_EQ(session->currentPosition(), session->layout()->firstPageStart());
    };

    // A key the cover takes, and one it leaves to the controls above.
    showCover();
    KeyEvent other;
    other.key = 12;
    EXPECT_FALSE(session->handleKey(other));
    EXPECT_TRUE(session->isShowingCover());
    KeyEvent enter;
    enter.key = 13;
    EXPECT_TRUE(session->handleKey(enter));
    expectFirstPage();
    uint32_t place = ~0u;
    uint32_t view = 0;
    uint32_t length = 0;
    session->annotations()->getLastPlace(&place, &view, &length);
    EXPECT_EQ(place, static_cast<uint32_t>(session->currentPosition()));

    // Command 66 from the host and command 3 through key 26.
    showCover();
    app->mainWindow()->host()->executeCommand(66, false);
    expectFirstPage();
    showCover();
    KeyEvent command;
    command.key = 26;
    command.command = 3;
    EXPECT_TRUE(session->handleKey(command));
    expectFirstPage();

    // Command 23 goes back: the cover was reached from the first page.
    showCover();
    command.command = 23;
    EXPECT_TRUE(session->handleKey(command));
    expectFirstPage();
}

// A cover record that holds no picture shows no cover control: the book
// page shows in its place.
TEST_F(PageServices, ACoverWithoutAPictureShowsTheBookPage) {
    fixtures::VelaBookSpec spec;
    spec.text = text.html;
    spec.extraExth = {{201, fixtures::exthNumber(0)}};
    spec.images = {fixtures::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}};
    const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
    std::ofstream(dir / "broken.prc", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    startApp();
    ASSERT_TRUE(open("broken.prc"));
    NavigateStatus status;
    EXPECT_TRUE(session->navigate(WideString(u"$cover"), false, status));
    EXPECT_FALSE(session->isShowingCover());
    EXPECT_EQ(session->currentControl(), &session->bookPage());
    EXPECT_EQ(session->url().fragment.length(), 0u);
}

TEST_F(PageServices, PreparedAdjacentPagesAreMadeOnceAndTheOneOnScreenIsAnnounced) {
    writeBook("plain.prc", false);
    writeBook("cover.prc", true);
    startApp();
    ASSERT_TRUE(open("plain.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->navigation().nextScreen());
    PageEvents events(session);
    session->drawing().prepareAdjacentPage(0);
    EXPECT_EQ(events.imagesMade, 1);
    // Made already: not again, and not announced again.
    session->drawing().prepareAdjacentPage(0);
    EXPECT_EQ(events.imagesMade, 1);
    ScreenPicture* shown = session->drawing().adjacentPage(0);
    ASSERT_NE(shown, nullptr);
    shown->release();
    // The pages on either side are made without an announcement.
    for (int32_t which : {2, -2}) {
        SCOPED_TRACE(which);
        session->drawing().prepareAdjacentPage(which);
        ScreenPicture* beside = session->drawing().adjacentPage(which);
        ASSERT_NE(beside, nullptr);
        EXPECT_EQ(beside->size().width, kWidth);
        beside->release();
    }
    EXPECT_EQ(events.imagesMade, 1);

    // At the start of a book with a cover, the page before is the cover's
    // image.
    ASSERT_TRUE(open("cover.prc"));
    ASSERT_TRUE(session->gotoTextPosition(0));
    session->drawing().prepareAdjacentPage(-2);
    ScreenPicture* cover = session->drawing().adjacentPage(-2);
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(pixelOf(cover, kWidth / 2, kHeight / 2), (std::vector<uint8_t>{255, 0, 0}));
    cover->release();
}

TEST_F(PageServices, TheSelectionGivesItsTextBoundsAndTheLanguagesItsScriptAllows) {
    // {book locale, input language, output language}, the languages given.
    const struct {
        uint32_t locale, input, output;
        uint16_t primary, secondary;
    } cases[] = {
        {0x409, 0, 0, 0x409, 0},             // no pair: the selection's language
        {0x409, 0x40C, 0x409, 0x40C, 0x409}, // the book's pair
        {0x409, 0x411, 0x409, 0x409, 0},     // a CJK language dropped for Latin text
        {0x409, 0x40C, 0x40C, 0x409, 0},     // an equal pair: the selection's language
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "book" + std::to_string(n++) + ".prc";
        fixtures::VelaBookSpec spec;
        spec.text = text.html;
        spec.locale = c.locale;
        spec.headerPatches = {{fixtures::kInputLanguageField, c.input},
                              {fixtures::kOutputLanguageField, c.output}};
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        if (!app)
            startApp();
        ASSERT_TRUE(open(name));
        ASSERT_TRUE(session->gotoTextPosition(0));
        ASSERT_TRUE(session->drawing().layoutPage(0));
        // Nothing selected: an empty text, the layout's answer.
        WideString selected(u"left");
        Rect bounds;
        EXPECT_TRUE(session->selection().selectionInfo(&selected, nullptr, nullptr, nullptr));
        EXPECT_TRUE(selected.isEmpty());
        EXPECT_TRUE(session->selection().selectionInfo(nullptr, nullptr, nullptr, &bounds));

        selectLines(session, 0, 1, 60);
        LayoutContext* layout = session->layout();
        WideString expected;
        uint16_t language = 0;
        ASSERT_TRUE(layout->selectionText(expected, language));
        ASSERT_FALSE(expected.isEmpty());
        uint16_t primary = 1;
        uint16_t secondary = 1;
        EXPECT_TRUE(session->selection().selectionInfo(&selected, &primary, &secondary, &bounds));
        EXPECT_EQ(utf8(selected), utf8(expected));
        EXPECT_EQ(primary, c.primary);
        EXPECT_EQ(secondary, c.secondary);
        // The bounds in the window: two lines' worth inside the page.
        const Rect area = layout->selectionBounds();
        EXPECT_EQ(bounds.width, area.width);
        EXPECT_EQ(bounds.height, area.height);
        EXPECT_GE(bounds.x, 0);
        EXPECT_GE(bounds.y, 0);
        EXPECT_LE(bounds.x + bounds.width, kWidth);
        EXPECT_LE(bounds.y + bounds.height, kHeight);
        EXPECT_GT(bounds.height, 0);
        session->selection().clearBookSelection();
    }
}

TEST_F(PageServices, TheTextStyleOfTheSettingsCarriesTheFixedFields) {
    startApp();
    ReaderSettings* s = session->settings();
    s->setFontSize(12);
    s->setFaceNumber(3);
    s->setTextColour(0x112233);
    s->setBackgroundColour(0xFFEEDD);
    s->setAlignment(4);
    ElementState style;
    style.breakBefore = 3;
    style.style.styleBits = kStyleBold;
    style.format.listKind = 2;
    session->pageServices().textStyleFromSettings(style);
    EXPECT_EQ(style.displayKind, kDisplayBlock);
    EXPECT_EQ(style.breakBefore, kBreakNone);
    EXPECT_EQ(style.breakAfter, kBreakNone);
    EXPECT_EQ(style.style.sizeStep, 12);
    EXPECT_EQ(style.style.styleBits, 0);
    EXPECT_EQ(style.style.face, 3);
    EXPECT_EQ(style.style.textColour, 0x112233u);
    EXPECT_EQ(style.style.backgroundColour, 0xFFEEDDu);
    EXPECT_EQ(style.style.language, 0);
    EXPECT_EQ(style.style.link, nullptr);
    EXPECT_EQ(style.format.leftMargin, 0u);
    // Two font sizes, not declared: the indent paragraphs take from the base.
    EXPECT_EQ(style.format.firstLineIndent, 0x50000002u);
    EXPECT_EQ(style.format.rightMargin, 0u);
    EXPECT_EQ(style.format.spaceBefore, 0u);
    EXPECT_EQ(style.format.spaceAfter, 24u);
    EXPECT_EQ(style.format.alignment, 4);
    EXPECT_EQ(style.format.listKind, 0);
    EXPECT_EQ(style.format.listNumber, 0);
    EXPECT_EQ(style.format.flags, 0);
    EXPECT_EQ(style.format.backgroundColour, kColourUnset);
    EXPECT_EQ(style.format.borderColour, 0u);
    EXPECT_EQ(style.pageColour, kColourUnset);
}

} // namespace
