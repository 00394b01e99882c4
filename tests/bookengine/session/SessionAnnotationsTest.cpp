// A session's marks built on their own, over stand-ins of what the session
// gives them: a real book and its real annotation file, a model of the
// laid-out book, places opened as a navigation would, and a host and
// clients that record what they are told.

#include "tests/bookengine/session/SessionPartsTestSupport.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/SessionAnnotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace partstest;

namespace {

// The session around the marks: a place is the screen shown (its start as
// its state), opening one shows its screen, and the operations of the
// session's table come back to the marks.
class StandInSession : public AnnotationSite {
public:
    StandInSession() {
        m_setup.host = &host;
        m_setup.sources = &sources;
    }

    // The marks' session with its host or without one.
    void useHost(bool on) { m_setup.host = on ? &host : nullptr; }

    const SessionSetup& setup() const override { return m_setup; }
    SessionEvents& events() override { return log; }
    SessionDocument& document() override { return m_document; }
    BookPageLayout* pageLayout() override { return m_document.hasText() ? &screens : nullptr; }
    void dropLaidOut() override { ++drops; }
    ReaderClientCallbacks* registeredClientCallbacks() const override { return m_client; }
    AnnotationList* newAnnotationList() override { return nullptr; }
    bool storeLocation(ReadingLocation& location, bool) override {
        location.clear();
        location.url = m_document.url();
        location.textPosition = static_cast<int32_t>(screens.position);
        location.viewPosition = screens.currentPageNumber();
        return location.state.writeUInt32(screens.position);
    }
    bool openLocation(ReadingLocation& location, bool) override {
        opened.push_back(location.textPosition);
        return screens.goToPosition(static_cast<uint32_t>(location.textPosition));
    }
    bool pushHistory(bool*) override {
        ++pushes;
        return true;
    }
    bool gotoTextPosition(int32_t position) override {
        wentTo.push_back(position);
        return screens.goToPosition(static_cast<uint32_t>(position));
    }
    bool gotoAnnotation(const WideString* address, int32_t mark, bool flag) override {
        return marks.show(address, mark, flag);
    }
    bool activateAnnotation(int32_t mark, int32_t value) override {
        activated.push_back(mark);
        return marks.activate(mark, value);
    }

    // The book becomes the document, its annotation file the marks' file.
    bool openBook(const std::string& path) {
        OebUrl url;
        url.kind = OebUrl::kFile;
        if (!fileAddressOf(WideString(std::u16string(path.begin(), path.end()).c_str()),
                           url.address))
            return false;
        bool silent = true;
        OpenStatus status;
        RefPtr<ContentSource> source;
        source.adopt(sources.open(url, 0, &silent, &status));
        if (!source || !source->book())
            return false;
        screens.layOut(static_cast<uint32_t>(source->book()->textLength()));
        m_document.take(source, nullptr);
        m_document.showPageControl();
        EncodedString location;
        uint32_t nameLength = 0;
        const uint8_t* name = source->book()->databaseNameBytes(&nameLength);
        RefPtr<AnnotationFile> file;
        file.adopt(new AnnotationFile());
        if (!source->location(location) || file->open(location, name, nameLength) != 0)
            return false;
        marks.setFile(file.get());
        return true;
    }

    RecordingHost host;
    ContentSourceManager sources;
    RecordingClient client;
    EventLog log;
    ScreensModel screens;
    int32_t drops = 0;
    int32_t pushes = 0;
    std::vector<int32_t> opened; // the text positions of the places opened
    std::vector<int32_t> wentTo; // the text positions gone to
    std::vector<int32_t> activated;
    SessionAnnotations marks{*this};

private:
    SessionSetup m_setup;
    PlainHolder m_holder;
    SessionDocument m_document{m_holder};
    RecordingClient* m_client = &client;
};

class SessionAnnotationsTest : public FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // Twenty screens.
        writeProseBook("book.prc", 20000);
        ASSERT_TRUE(session->openBook((dir / "book.prc").string()));
    }
    void TearDown() override {
        session.reset();
        FolderTest::TearDown();
    }

    AnnotationFile& file() { return *session->marks.file(); }
    // A mark of the kind over the range, its place the screen at place.
    uint32_t markAt(uint32_t kind, uint32_t start, uint32_t end, uint32_t place) {
        session->screens.goToPosition(place);
        return session->marks.createAnnotation(kind, 0, start, end, MarkTexts());
    }

    std::unique_ptr<StandInSession> session = std::make_unique<StandInSession>();
};

TEST_F(SessionAnnotationsTest, AMarkIsShownAtItsPlaceUnlessItLiesFarPastIt) {
    // The reach is ten screens of characters past the stored place.
    struct Case {
        uint32_t start;
        uint32_t place;
        bool storedPlace; // else the screen ten screens before the mark's start
    };
    const Case cases[] = {
        {8500, 2000, true},
        {12000, 2000, true}, // exactly the reach
        {12001, 2000, false},
        {19000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mark at " << c.start << ", place " << c.place);
        const uint32_t mark = markAt(kMarkHighlight, c.start, c.start + 40, c.place);
        ASSERT_NE(mark, ~0u);
        session->screens.goToPosition(0);
        session->screens.clearSelection();
        session->opened.clear();
        session->wentTo.clear();
        const int32_t pushes = session->pushes;
        ASSERT_TRUE(session->marks.show(nullptr, static_cast<int32_t>(mark), true));
        EXPECT_EQ(session->pushes, pushes + 1);
        if (c.storedPlace) {
            EXPECT_EQ(session->opened, std::vector<int32_t>{static_cast<int32_t>(c.place)});
            EXPECT_TRUE(session->wentTo.empty());
            // The range is brought onto the screen and selected.
            EXPECT_EQ(session->screens.position, session->screens.screenStart(c.start));
            EXPECT_EQ(session->screens.selectionStart, c.start);
            EXPECT_EQ(session->screens.selectionEnd, c.start + 40);
        } else {
            EXPECT_TRUE(session->opened.empty());
            EXPECT_EQ(session->wentTo,
                      std::vector<int32_t>{static_cast<int32_t>(c.start - 10 * 1000)});
            EXPECT_EQ(session->screens.selectionEnd, 0u);
        }
        file().deleteMark(mark);
    }
}

TEST_F(SessionAnnotationsTest, ActivatingAMarkHandsItToTheHostOrFollowsItsLink) {
    const uint32_t marker = markAt(kMarkMarker, 3000, 3010, 3000);
    const uint32_t note = markAt(kMarkNote, 4000, 4010, 4000);
    const uint32_t highlight = markAt(kMarkHighlight, 5000, 5010, 5000);
    const uint32_t target = markAt(kMarkLinkTarget, 16000, 16000, 16000);
    const uint32_t link = markAt(kMarkLink, 6000, 6010, 6000);
    ASSERT_EQ(file().setLinkedMark(link, target), 0);

    EXPECT_TRUE(session->marks.activate(static_cast<int32_t>(marker), 7));
    EXPECT_TRUE(session->marks.activate(static_cast<int32_t>(note), 7));
    EXPECT_EQ(session->host.openedMarks,
              (std::vector<int32_t>{static_cast<int32_t>(marker), static_cast<int32_t>(note)}));
    // A highlight is nothing to open.
    EXPECT_FALSE(session->marks.activate(static_cast<int32_t>(highlight), 7));
    EXPECT_EQ(session->host.openedMarks.size(), 2u);

    // A link shows its target's place, the place left pushed first.
    session->screens.goToPosition(0);
    session->opened.clear();
    const int32_t pushes = session->pushes;
    EXPECT_TRUE(session->marks.activate(static_cast<int32_t>(link), 7));
    EXPECT_EQ(session->opened, std::vector<int32_t>{16000});
    EXPECT_EQ(session->pushes, pushes + 1);
    EXPECT_EQ(session->host.openedMarks.size(), 2u);
}

TEST_F(SessionAnnotationsTest, MarkChangesAreToldToTheHostsClientElseTheSessionsAndNotOnceClosed) {
    RecordingClient hostClient;
    session->host.setClient(&hostClient);
    struct Case {
        bool host; // else the session's own client hears
        bool closing;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "host " << c.host << ", closing " << c.closing);
        session->useHost(c.host);
        session->log.closing = c.closing;
        hostClient.reset();
        session->client.reset();
        const uint32_t old = markAt(kMarkHighlight, 7000, 7100, 7000);
        ASSERT_NE(old, ~0u);
        // A marker over the highlight takes its place.
        session->screens.goToPosition(7000);
        const uint32_t marker =
            session->marks.createAnnotationWithText(kMarkMarker, 0, 7050, 7080, MarkTexts());
        ASSERT_NE(marker, ~0u);
        EXPECT_EQ(session->marks.annotationKindsInRange(7000, 7100), kMarkMarker);

        const RecordingClient& told = c.host ? hostClient : session->client;
        const RecordingClient& silent = c.host ? session->client : hostClient;
        // Two makings and one deletion before now; the replacement here.
        EXPECT_EQ(told.changed, c.closing ? 0 : 3);
        EXPECT_EQ(told.willChange, c.closing ? 0 : 1);
        EXPECT_EQ(silent.changed, 0);
        // The page is drawn again either way.
        EXPECT_GT(session->screens.invalidated, 0);
        EXPECT_FALSE(session->log.redraws.empty());
        file().deleteMark(marker);
        session->screens.invalidated = 0;
        session->log.clear();
    }
    session->useHost(true);
    session->host.setClient(nullptr);
}

TEST_F(SessionAnnotationsTest, MarksAreMadeOnlyWhileABookPageShowsAndNameABookmarkByTheSelection) {
    session->screens.goToPosition(2000);
    session->screens.words = "the screen's first words";
    session->screens.selectedText = "a chosen phrase";
    ASSERT_TRUE(session->marks.addBookmark(WideString()));
    session->screens.selectedText.clear();
    ASSERT_TRUE(session->marks.addBookmark(WideString()));
    std::vector<std::string> names;
    MarkQuery query;
    query.rangeStart = 0;
    query.rangeEnd = ~0u;
    for (uint32_t id = file().findMarkAt(query, ~0u); id != ~0u; id = file().findNextMark(query)) {
        EXPECT_EQ(file().getMarkKind(id), kMarkPageBookmark);
        uint32_t count = 0;
        const char16_t* note = file().getNote(id, &count);
        names.emplace_back(note, note + count);
        file().releaseSelection();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a chosen phrase", "the screen's first words"}));

    // With a special page in the book page's place no mark is made.
    session->document().replaceSpecialPage(std::make_unique<Plain<Control>>());
    EXPECT_FALSE(session->marks.addBookmark(WideString(u"refused")));
    EXPECT_EQ(session->marks.createAnnotation(kMarkHighlight, 0, 10, 20, MarkTexts()), ~0u);
}

} // namespace
