// The window's session navigating real book files: addresses and anchors,
// the back and forward history with its steps to an index, stored states
// with and without their session block, and the last reading place kept
// in the book's annotation file across sessions.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace sessiontest;

namespace {

class NavigationTest : public BookFolderTest {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        text = makeBookText(false, 24);
        writeBook("a.prc");
        writeBook("b.prc");
        startApp();
    }
    void TearDown() override {
        delete app;
        app = nullptr;
        BookFolderTest::TearDown();
    }
    void writeBook(const std::string& name) {
        fixtures::VelaBookSpec spec;
        spec.text = text.html;
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    void startApp(bool annotations = false) {
        delete app;
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->start(true));
        ASSERT_NE(session->settings(), nullptr);
        // The annotation file is forced on: the product's view clears it.
        session->settings()->setAnnotationsOn(annotations ? 1 : 0);
        // The view's size comes before any book: the session keeps it for the
        // layout of each book it opens.
        ASSERT_TRUE(setLayoutViewSize(320, 240, session->layout(), 0, session));
    }
    WideString pathOf(const std::string& name) {
        const std::string path = (dir / name).string();
        return WideString(std::u16string(path.begin(), path.end()).c_str());
    }
    bool open(const std::string& name) {
        NavigateStatus status;
        return session->navigate(pathOf(name), true, status);
    }
    bool go(const std::u16string& address) {
        NavigateStatus status;
        return session->navigate(WideString(address.c_str()), false, status);
    }
    static std::u16string posAnchor(int32_t position) {
        const std::string digits = std::to_string(position);
        return u"##-pos" + std::u16string(digits.begin(), digits.end());
    }
    // The screen shown holds the position.
    void expectShowing(int32_t position) {
        EXPECT_LE(session->currentPosition(), position);
        ASSERT_TRUE(session->drawing().layoutPage(0));
        EXPECT_GT(session->drawing().screenEndPosition(), position);
    }
    std::u16string shownAddress() {
        const OebUrl& url = session->url();
        return std::u16string(url.address.data(), url.address.length());
    }

    BookText text;
    ReaderApp* app = nullptr;
    PrimaryReadingSession* session = nullptr;
};

TEST_F(NavigationTest, GoingBackTwiceThenSomewhereNewDropsTheForwardEntries) {
    ASSERT_TRUE(open("a.prc"));
    EXPECT_EQ(session->history().count(), 0);
    for (int32_t position : {2000, 4000, 6000})
        ASSERT_TRUE(go(posAnchor(position)));
    ASSERT_EQ(session->history().count(), 3);
    ASSERT_TRUE(session->back());
    expectShowing(4000);
    ASSERT_TRUE(session->back());
    expectShowing(2000);
    ASSERT_EQ(session->history().count(), 4); // the place gone back from was kept
    EXPECT_EQ(session->history().index(), 1);

    ASSERT_TRUE(open("b.prc"));
    EXPECT_NE(shownAddress().find(u"b.prc"), std::u16string::npos);
    EXPECT_EQ(session->history().count(), 2);
    EXPECT_EQ(session->history().index(), 2);
    EXPECT_FALSE(session->forward());
    ASSERT_TRUE(session->back());
    EXPECT_NE(shownAddress().find(u"a.prc"), std::u16string::npos);
    expectShowing(2000);
}

TEST_F(NavigationTest, TheSamePlaceTwiceIsOneEntryAndTheLibraryIsNeverPushed) {
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(go(posAnchor(3000)));
    EXPECT_EQ(session->history().count(), 1);
    ASSERT_TRUE(go(posAnchor(3000)));
    ASSERT_TRUE(go(posAnchor(3000)));
    EXPECT_EQ(session->history().count(), 2); // the first place, then 3000 once
    NavigateStatus status;
    EXPECT_TRUE(session->navigate(WideString(u"oeb:library"), true, status));
    EXPECT_EQ(session->history().count(), 2);
}

TEST_F(NavigationTest, PositionAnchorsAndTheCoverSuffix) {
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->gotoAnchor(WideString(u"##-pos5000")));
    expectShowing(5000);
    const int32_t shown = session->currentPosition();
    for (const char16_t* refused : {u"##pos120", u"a##-pos120", u"##-pos", u"#no-such-anchor"}) {
        EXPECT_FALSE(session->gotoAnchor(WideString(refused)));
        EXPECT_EQ(session->currentPosition(), shown);
    }
    // Beyond the text: refused, nothing moves.
    EXPECT_FALSE(session->gotoAnchor(WideString(u"##-pos99999999")));
    EXPECT_EQ(session->currentPosition(), shown);

    // "$Cover" is no cover page: the navigation fails and the session is
    // back where it was.
    NavigateStatus status;
    const int32_t entries = session->history().count();
    EXPECT_FALSE(session->navigate(WideString(u"$Cover"), false, status));
    EXPECT_EQ(status.code, 2);
    ASSERT_TRUE(session->hasBook());
    EXPECT_EQ(session->currentPosition(), shown);
    EXPECT_EQ(session->history().count(), entries + 1);
    // And a book without a cover has no "$cover" either.
    EXPECT_FALSE(session->gotoCover());
}

TEST_F(NavigationTest, StoredStatesWithAndWithoutTheirSessionBlock) {
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(go(posAnchor(7000)));
    const int32_t far = session->currentPosition();
    ASSERT_GT(far, 0);

    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        bool restored;
    };
    const uint32_t position = 3000;
    const Case cases[] = {
        {"the page block from byte 0", {position}, true},
        {"after a session block", {kSessionBlockTag, 1, 1, 0xFFFFFFFFu, position}, true},
        {"version 2", {kSessionBlockTag, 2, 1, 0, position}, false},
        {"a count past the bytes left", {kSessionBlockTag, 1, 5, 0, position}, false},
        {"a count 4 times which wraps", {kSessionBlockTag, 1, 0x40000001u, 0, position}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(session->gotoTextPosition(far));
        ReadingLocation location;
        location.url = session->url();
        location.textPosition = 0;
        location.state = streamOf(c.words);
        EXPECT_EQ(session->navigation().restoreLocation(location), c.restored);
        if (c.restored)
            expectShowing(static_cast<int32_t>(position));
        else
            EXPECT_EQ(session->currentPosition(), far);
    }

    // What the session stores it reads back.
    ReadingLocation stored;
    ASSERT_TRUE(session->gotoTextPosition(far));
    ASSERT_TRUE(session->navigation().storeLocation(stored, false));
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->navigation().restoreLocation(stored));
    EXPECT_EQ(session->currentPosition(), far);
}

TEST_F(NavigationTest, StepsToAHistoryIndex) {
    ASSERT_TRUE(open("a.prc"));
    const int32_t positions[] = {1000, 3000, 5000, 7000};
    for (int32_t position : positions)
        ASSERT_TRUE(go(posAnchor(position)));
    ASSERT_TRUE(session->back());
    ASSERT_TRUE(session->back());
    ASSERT_EQ(session->history().count(), 5);
    ASSERT_EQ(session->history().index(), 2);

    struct Case {
        int32_t index;
        bool answer;
        int32_t at;
    };
    // In turn from index 2; 5 is the count: the steps end at the last
    // entry, and the step past it fails.
    const Case cases[] = {{2, true, 2},  {4, true, 4},   {0, true, 0},
                          {6, false, 0}, {-1, false, 0}, {5, false, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(session->gotoHistoryIndex(c.index), c.answer);
        EXPECT_EQ(session->history().index(), c.at);
        EXPECT_EQ(session->historyIndex(), c.at);
        EXPECT_EQ(session->currentPosition(), session->history().at(c.at)->textPosition);
    }
}

TEST_F(NavigationTest, MarkedEntriesAndClearing) {
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(go(posAnchor(2000)));
    const int32_t marked = session->currentPosition();
    session->markNextLocation();
    ASSERT_TRUE(go(posAnchor(6000)));
    ASSERT_TRUE(go(posAnchor(8000)));
    ASSERT_EQ(session->history().lastMarked(), 1);
    ASSERT_TRUE(session->backToMarked());
    EXPECT_EQ(session->currentPosition(), marked);
    session->clearHistory();
    EXPECT_EQ(session->history().count(), 0);
    EXPECT_FALSE(session->backToMarked());
    EXPECT_FALSE(session->navigation().stepBack(false));
}

TEST_F(NavigationTest, ClosingKeepsTheLastPlaceForTheNextSession) {
    startApp(true);
    ASSERT_TRUE(open("a.prc"));
    ASSERT_NE(session->annotations(), nullptr);
    EXPECT_EQ(session->annotations()->getOpenCount(), 1u);
    ASSERT_TRUE(go(posAnchor(6500)));
    EXPECT_EQ(session->annotations()->getOpenCount(), 1u); // a jump is no new open
    const int32_t place = session->currentPosition();
    ASSERT_GT(place, 0);
    const std::filesystem::path annotations = dir / "a.pws";

    startApp(true); // the first application is destroyed: its session closes
    ASSERT_TRUE(std::filesystem::exists(annotations));
    ASSERT_TRUE(open("a.prc"));
    ASSERT_NE(session->annotations(), nullptr);
    EXPECT_EQ(session->annotations()->getOpenCount(), 2u);
    EXPECT_EQ(session->currentPosition(), place);
}

// A book whose documents are named by its entry index: each name climbs out
// of the book's folder. Relative links resolve against the joined name,
// and the resolution refuses it: nothing outside the book's folder opens.
TEST_F(NavigationTest, ADocumentNameFromTheBookOpensNothingOutsideItsFolder) {
    fixtures::VelaBookSpec spec;
    spec.codePage = 1252;
    // The layout starts a book's first page at its body.
    spec.text = "<html><body>" + fixtures::generateProse(11980, 6) + "</body></html>";
    spec.trailingFlags = 2;
    fixtures::IndxSpec names;
    names.tags = {{1, 1, 0x01, 0}, {2, 1, 0x02, 0}, {0, 0, 0, 1}};
    for (uint32_t n = 0; n <= 3; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "..\\..\\b%u", n);
        const uint32_t start = n == 0 ? 0 : (n - 1) * 4096;
        const uint32_t length = n == 0 ? 12000 : 4096;
        names.entries.push_back({fixtures::Bytes(key, key + std::strlen(key)),
                                 fixtures::tagData({0x03}, {start, length})});
    }
    spec.extraRecords = fixtures::writeIndxRecords(names);
    const uint32_t first = fixtures::buildVelaBook(spec).firstExtraRecord;
    spec.headerPatches = {{64, first}, {216, first}};
    spec.navigationPayload = [](uint32_t record) {
        fixtures::ByteWriter w;
        w.forwardVarint((record << 3) | 2 | 4).forwardVarint(0).u8(1);
        return w.take();
    };
    std::filesystem::create_directories(dir / "inner");
    {
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream out(dir / "inner" / "book.prc", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }
    std::filesystem::copy_file(dir / "a.prc", dir / "b2.prc");

    ASSERT_TRUE(open("inner/book.prc"));
    ASSERT_TRUE(session->gotoTextPosition(5000));
    OebUrl base;
    ASSERT_TRUE(session->currentAddress(base));
    const std::u16string joined(base.address.data(), base.address.length());
    EXPECT_NE(joined.find(u"b2"), std::u16string::npos); // the name is joined in
    // The joined base stays inside the book's folder: a plain name lands
    // beside the book, a climbing one is refused.
    OebUrl resolved;
    ASSERT_TRUE(OebUrl::resolve(base, resolved, WideString(u"b2.prc"), true));
    const std::u16string beside(resolved.address.data(), resolved.address.length());
    EXPECT_NE(beside.find(u"inner%5Cb2.prc"), std::u16string::npos);
    EXPECT_FALSE(OebUrl::resolve(base, resolved, WideString(u"../b2.prc"), true));

    // So the book outside its folder, named "b2.prc" there, never opens.
    const OebUrl before = session->url();
    NavigateStatus status;
    for (const char16_t* link : {u"b2.prc", u"../b2.prc", u"..%5Cb2.prc"}) {
        EXPECT_FALSE(session->navigate(WideString(link), false, status));
        EXPECT_EQ(status.code, 2);
        EXPECT_EQ(OebUrl::compare(session->url(), before, nullptr), 0);
    }
    EXPECT_NE(shownAddress().find(u"book.prc"), std::u16string::npos);
}

TEST_F(NavigationTest, ARandomEntryOfATableShowsTheTextPositionTheEntryNames) {
    // The main index names the text by tag 1; "places" has one entry and
    // "empty" none, so every draw of the first lands on its one position.
    const auto index = [](const std::string& name, const std::vector<uint32_t>& positions) {
        fixtures::IndxSpec spec;
        spec.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
        spec.collationTable = fixtures::identityCollation();
        spec.name = name;
        for (size_t n = 0; n < positions.size(); ++n)
            spec.entries.push_back({fixtures::bytesOf("k" + std::to_string(n)),
                                    fixtures::tagData({0x01}, {positions[n]})});
        return fixtures::writeIndxRecords(spec);
    };
    fixtures::BookIndexes spec;
    spec.text = text.html;
    spec.indexes = {index("places", {1500}), index("empty", {})};
    spec.headerFields = {{fixtures::kMainIndexField, 0}};
    ASSERT_TRUE(fixtures::writeBookWithIndexes((dir / "tables.prc").string(), spec).written);
    ASSERT_TRUE(open("tables.prc"));
    ASSERT_TRUE(session->gotoRandomEntry(WideString()));
    expectShowing(1500);
    ASSERT_TRUE(session->gotoTextPosition(0));
    const int32_t first = session->currentPosition();
    EXPECT_FALSE(session->gotoRandomEntry(WideString(u"missing")));
    EXPECT_FALSE(session->gotoRandomEntry(WideString(u"empty")));
    EXPECT_EQ(session->currentPosition(), first);
}

// A script page that a book holds as a named entry opens inside the book,
// its container. The page has no contents or start-reading place of its
// own: asking for them opens the book and looks there.
TEST_F(NavigationTest, TheContentsAndStartOfAPageInsideABookAreTheBooks) {
    const BookHoldingAPage book = writeBookHoldingAPage((dir / "c.prc").string());
    ASSERT_TRUE(book.written);
    const int32_t toc = book.toc;
    const int32_t startReading = book.startReading;

    const auto openPage = [&] {
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(pathOf("c.prc/page.asp"), true, status));
        ASSERT_NE(session->contentSource(), nullptr);
        ASSERT_EQ(session->contentSource()->address().kind, OebUrl::kNumberedPage);
    };
    openPage();
    ASSERT_TRUE(session->gotoToc());
    EXPECT_EQ(session->contentSource()->address().kind, OebUrl::kFile);
    EXPECT_NE(shownAddress().find(u"c.prc"), std::u16string::npos);
    EXPECT_EQ(shownAddress().find(u"page.asp"), std::u16string::npos);
    expectShowing(toc);

    openPage();
    ASSERT_TRUE(session->gotoStartReading());
    EXPECT_EQ(session->contentSource()->address().kind, OebUrl::kFile);
    expectShowing(startReading);
    // Back from the book's place comes to the page again.
    ASSERT_TRUE(session->back());
    EXPECT_EQ(session->contentSource()->address().kind, OebUrl::kNumberedPage);
}

// Records what the manager's open-mode flags are while a redirect is
// mapped to a document.
class FlagWatcher : public DocumentNameResolver {
public:
    FlagWatcher(ContentSourceManager& manager, WideString target)
        : m_manager(manager), m_target(std::move(target)) {}
    bool resolveName(const WideString&, WideString& address) override {
        reporting = m_manager.reportErrors();
        ownAddress = m_manager.ownAddress();
        address = m_target;
        return true;
    }
    bool reporting = true;
    bool ownAddress = false;

private:
    ContentSourceManager& m_manager;
    WideString m_target;
};

// The last book is the reader's own address: it opens with failures not
// reported and the address taken as the reader's, whatever is shown, and
// the manager's flags are as they were afterwards.
TEST_F(NavigationTest, TheLastBookReopensAsTheReadersOwnAddress) {
    ContentSourceManager& manager = *app->sources();
    FlagWatcher watcher(manager, pathOf("a.prc"));
    manager.nameResolver = &watcher;
    manager.setReportErrors(true);
    session->settings()->setLastBook(WideString(u"oeb:redirect?title=last"));
    ASSERT_TRUE(session->navigation().reopenLastBook());
    EXPECT_FALSE(watcher.reporting);
    EXPECT_TRUE(watcher.ownAddress);
    EXPECT_TRUE(manager.reportErrors());
    EXPECT_FALSE(manager.ownAddress());
    EXPECT_NE(shownAddress().find(u"a.prc"), std::u16string::npos);

    // A whole path stored from another folder opens while a book is shown
    // (a link of the book could not reach it).
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::copy_file(dir / "b.prc", dir / "elsewhere" / "c.prc");
    ASSERT_TRUE(open("a.prc"));
    session->settings()->setLastBook(pathOf("elsewhere/c.prc"));
    ASSERT_TRUE(session->navigation().reopenLastBook());
    EXPECT_NE(shownAddress().find(u"c.prc"), std::u16string::npos);
    manager.nameResolver = nullptr;
}

} // namespace
