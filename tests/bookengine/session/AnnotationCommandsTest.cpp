// The annotation commands in a reading session over generated books with
// the annotation file forced on: bookmarks, markers, highlights and notes
// over a selection (through a host whose prompt answers a given text), the
// walk from mark to mark, and links between places in one book and across
// two books.

#include "tests/bookengine/session/SessionTestSupport.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/session/AnnotationList.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/Drawing.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionAnnotations.h"
#include "bookengine/session/WindowScriptHost.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string narrow(const WideString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += static_cast<char>(text.data()[i]);
    return out;
}

constexpr uint32_t kNone = ~0u;

// A host whose prompt answers with a given text (or refuses).
class PromptHost : public DesktopReaderHost {
public:
    bool promptForText(uint32_t kind, EncodedString& text, int32_t mark) override {
        prompts.push_back({kind, mark});
        if (!accept)
            return false;
        text = EncodedString(answer.c_str());
        return true;
    }
    std::u16string answer = u"typed";
    bool accept = true;
    std::vector<std::pair<uint32_t, int32_t>> prompts;
};

// Books found by the name a redirect carries.
class BookNames : public DocumentNameResolver {
public:
    bool resolveName(const WideString& name, WideString& address) override {
        asked.push_back(narrow(name));
        for (const auto& [known, path] : books)
            if (narrow(name) == known)
                return address.assign(path.c_str());
        return false;
    }
    std::vector<std::pair<std::string, std::u16string>> books;
    std::vector<std::string> asked;
};

struct Mark {
    uint32_t id;
    uint32_t kind;
    uint32_t start;
    uint32_t end;
    std::string note;
};

class AnnotationSession : public sessiontest::ReaderWindowTest {
protected:
    void SetUp() override {
        ReaderWindowTest::SetUp();
        writeBook("a.prc", "Alpha", 14);
        writeBook("b.prc", "a&b#c+d", 8);
    }
    void writeBook(const std::string& name, const std::string& databaseName, int paragraphs) {
        std::string html = "<html><head><title>" + name + "</title></head><body>";
        for (int i = 0; i < paragraphs; ++i)
            html += "<p>" + fixtures::generateProse(400, static_cast<uint32_t>(i + 7)) + "</p>";
        html += "</body></html>";
        fixtures::VelaBookSpec spec;
        spec.text = html;
        spec.databaseName = databaseName;
        writeBookFile(name, spec);
    }
    // An application whose window host is the prompting one, its session
    // started without a book.
    void startApp() {
        host = new PromptHost();
        makeApp(host);
        ASSERT_TRUE(session->start(true));
        session->setBounds(Rect{0, 0, kWidth, kHeight});
        app->sources()->nameResolver = &names;
    }
    bool open(const std::string& name) {
        NavigateStatus status;
        return session->navigate(WideString(pathOf(name).c_str()), true, status) &&
               session->annotations() && session->layout();
    }
    // Selects from the first word of the line to the word at the offset
    // into the other line, on the page shown.
    void select(int fromLine, int toLine, int32_t toOffset) {
        sessiontest::selectLines(session, fromLine, toLine, toOffset);
    }
    // Every group-0 mark of the session's file, in file order.
    std::vector<Mark> marks(AnnotationFile* file = nullptr) {
        if (!file)
            file = session->annotations();
        std::vector<Mark> out;
        MarkQuery query;
        for (uint32_t id = file->findMarkAt(query, kNone); id != kNone;
             id = file->findNextMark(query)) {
            Mark m{id, file->getMarkKind(id), 0, 0, {}};
            file->readMarkFields(id, &m.start, &m.end, nullptr, nullptr, nullptr);
            uint32_t count = 0;
            const char16_t* note = file->getNote(id, &count);
            for (uint32_t i = 0; note && i < count; ++i)
                m.note += static_cast<char>(note[i]);
            file->releaseSelection();
            out.push_back(m);
        }
        return out;
    }
    std::vector<uint32_t> kinds() {
        std::vector<uint32_t> out;
        for (const Mark& m : marks())
            out.push_back(m.kind);
        return out;
    }

    PromptHost* host = nullptr;
    BookNames names;
};

TEST_F(AnnotationSession, ToggleBookmarkNamesItAfterTheSelectionOrThePageAndTwiceLeavesNone) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->navigation().nextScreen());
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(session->marks().pageRange(start, end));
    ASSERT_LT(start, end);

    // With nothing selected the name is the page's text.
    ASSERT_TRUE(host->toggleBookmark());
    std::vector<Mark> found = marks();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, kMarkPageBookmark);
    EXPECT_EQ(found[0].start, start);
    EXPECT_EQ(found[0].end, start);
    WideString sample;
    session->layout()->screenTextSample(sample);
    EXPECT_EQ(found[0].note, narrow(sample));
    EXPECT_FALSE(found[0].note.empty());
    ASSERT_TRUE(host->toggleBookmark());
    EXPECT_TRUE(marks().empty());

    // With a selection, the selected words.
    select(0, 0, 80);
    WideString selected;
    uint16_t language = 0;
    session->layout()->selectionText(selected, language);
    ASSERT_TRUE(host->toggleBookmark());
    found = marks();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].note, narrow(selected));
    ASSERT_TRUE(host->toggleBookmark());
    EXPECT_TRUE(marks().empty());
}

TEST_F(AnnotationSession, MarkersHighlightsAndNotesOverTheSelection) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(session->marks().pageRange(start, end));

    // A marker without a selection: the 50 positions from the page start,
    // with the text the prompt gave.
    host->answer = u"first marker";
    ASSERT_TRUE(host->annotateSelection(kMarkMarker));
    std::vector<Mark> found = marks();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, kMarkMarker);
    EXPECT_EQ(found[0].start, start);
    EXPECT_EQ(found[0].end, start + 50);
    EXPECT_EQ(found[0].note, "first marker");
    // A highlight or note without a selection is not made.
    EXPECT_FALSE(host->annotateSelection(kMarkHighlight));
    EXPECT_FALSE(host->annotateSelection(kMarkNote));

    // A note over a selection inside the marker's range: the prompt is
    // offered the selection's text.
    select(0, 0, 80);
    const LayoutContext::SelectionRange range = session->layout()->selectionRange();
    host->answer = u"a note";
    host->prompts.clear();
    ASSERT_TRUE(host->annotateSelection(kMarkNote));
    ASSERT_EQ(host->prompts.size(), 1u);
    EXPECT_EQ(host->prompts[0], (std::pair<uint32_t, int32_t>{kMarkNote, -1}));
    // The note replaced the marker it overlaps (markers, highlights, notes
    // and links replace each other).
    EXPECT_EQ(kinds(), std::vector<uint32_t>{kMarkNote});
    // The selection is gone after a save.
    EXPECT_EQ(session->layout()->selectionRange().start, session->layout()->selectionRange().end);

    // A marker beside it, then a highlight over both: only the highlight
    // stays, and it needs no prompt.
    ASSERT_TRUE(session->marks().createAnnotation(kMarkMarker, 32, range.end, range.end + 5,
                                                  MarkTexts{}) != kNone);
    EXPECT_EQ(kinds(), (std::vector<uint32_t>{kMarkNote, kMarkMarker}));
    select(0, 1, 150);
    host->prompts.clear();
    ASSERT_TRUE(host->annotateSelection(kMarkHighlight));
    EXPECT_TRUE(host->prompts.empty());
    found = marks();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].kind, kMarkHighlight);
    uint32_t style = 0;
    session->annotations()->readMarkFields(found[0].id, nullptr, nullptr, nullptr, nullptr, &style);
    EXPECT_EQ(style, (session->settings()->highlightColour() << 8) + 15);

    // Saving a note with an empty text over the range removes the notes and
    // makes none; the same for a highlight makes the highlight.
    ASSERT_TRUE(session->marks().createAnnotation(kMarkNote, 0, range.start, range.end,
                                                  MarkTexts{}) != kNone);
    AnnotationSave save;
    save.kind = kMarkNote;
    save.rangeStart = range.start;
    save.rangeEnd = range.end;
    EXPECT_FALSE(host->saveAnnotation(save));
    EXPECT_EQ(kinds(), std::vector<uint32_t>{kMarkHighlight});

    // A refusing prompt (the desktop host's) makes no marker or note.
    host->accept = false;
    select(2, 2, 80);
    EXPECT_FALSE(host->annotateSelection(kMarkNote));
    EXPECT_EQ(kinds(), std::vector<uint32_t>{kMarkHighlight});

    // Command 41 removes the highlights the selection touches.
    select(0, 0, 80);
    host->executeCommand(41, false);
    EXPECT_TRUE(marks().empty());
}

// The marks' own interface: a mark of the kinds that replace each other
// takes the others' place over its range, the ones outside stay, and a
// removal keeps the mark it is told to keep.
TEST_F(AnnotationSession, TheMarksReplaceFindAndRemoveOverARange) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    SessionAnnotations& marks = session->marks();
    const MarkTexts none;
    const uint32_t first = marks.createAnnotation(kMarkMarker, 32, 10, 20, none);
    const uint32_t beside = marks.createAnnotation(kMarkMarker, 32, 200, 210, none);
    ASSERT_NE(first, kNone);
    ASSERT_NE(beside, kNone);
    EXPECT_EQ(marks.annotationKindsInRange(0, 300), kMarkMarker);
    EXPECT_EQ(marks.findAnnotationOfKind(0, 300, kMarkNote), kNone);

    const uint32_t note = marks.createAnnotationWithText(kMarkNote, 0, 5, 25, none);
    ASSERT_NE(note, kNone);
    EXPECT_EQ(marks.findAnnotationOfKind(0, 30, kMarkNote), note);
    EXPECT_EQ(marks.findAnnotationOfKind(0, 30, kMarkMarker), kNone);
    EXPECT_EQ(marks.findAnnotationOfKind(190, 220, kMarkMarker), beside);

    marks.removeAnnotationsOfKind(0, 300, kMarkNote | kMarkMarker, beside);
    EXPECT_EQ(kinds(), std::vector<uint32_t>{kMarkMarker});
    EXPECT_EQ(marks.findAnnotationOfKind(190, 220, kMarkMarker), beside);
}

TEST_F(AnnotationSession, EditingAMarkChangesItsNoteAndAnEmptyTextDeletesIt) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    select(0, 0, 80);
    host->answer = u"before";
    ASSERT_TRUE(host->annotateSelection(kMarkNote));
    const uint32_t mark = marks().at(0).id;
    host->answer = u"after";
    host->prompts.clear();
    ASSERT_TRUE(host->openAnnotation(static_cast<int32_t>(mark), 0));
    ASSERT_EQ(host->prompts.size(), 1u);
    EXPECT_EQ(host->prompts[0].second, static_cast<int32_t>(mark));
    EXPECT_EQ(marks().at(0).note, "after");
    // activateAnnotation on a note without a link opens it the same way.
    host->answer = u"";
    ASSERT_TRUE(session->activateAnnotation(static_cast<int32_t>(mark), 0));
    EXPECT_TRUE(marks().empty());
}

TEST_F(AnnotationSession, NextAndPreviousAnnotationWrapAround) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    EXPECT_FALSE(session->nextAnnotation());
    EXPECT_FALSE(session->previousAnnotation());
    // A bookmark on the second and on the fourth screen.
    std::vector<uint32_t> starts;
    for (int screen = 0; screen < 4; ++screen) {
        if (screen == 1 || screen == 3) {
            ASSERT_TRUE(session->addBookmark(WideString(u"mark")));
            uint32_t start = 0, end = 0;
            session->marks().pageRange(start, end);
            starts.push_back(start);
        }
        ASSERT_TRUE(session->navigation().nextScreen());
    }
    ASSERT_EQ(marks().size(), 2u);
    auto shownStart = [&] {
        uint32_t start = 0, end = 0;
        session->marks().pageRange(start, end);
        return start;
    };
    // From the fifth screen, past the last mark: next wraps to the first.
    ASSERT_TRUE(session->nextAnnotation());
    EXPECT_EQ(shownStart(), starts[0]);
    ASSERT_TRUE(session->nextAnnotation());
    EXPECT_EQ(shownStart(), starts[1]);
    ASSERT_TRUE(session->previousAnnotation());
    EXPECT_EQ(shownStart(), starts[0]);
    // Before the first mark: previous wraps to the last.
    ASSERT_TRUE(session->previousAnnotation());
    EXPECT_EQ(shownStart(), starts[1]);
    // Each step went into the history.
    EXPECT_GE(session->history().count(), 4);
}

TEST_F(AnnotationSession, GoingToAMarkShowsItsRangeSelected) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->navigation().nextScreen());
    ASSERT_TRUE(session->navigation().nextScreen());
    select(1, 2, 80);
    const LayoutContext::SelectionRange made = session->layout()->selectionRange();
    ASSERT_TRUE(host->annotateSelection(kMarkHighlight));
    session->selection().clearBookSelection();
    ASSERT_TRUE(session->navigation().nextScreen());
    ASSERT_TRUE(session->addBookmark(WideString(u"later")));
    const std::vector<Mark> found = marks();
    ASSERT_EQ(found.size(), 2u);
    const Mark& highlight = found[0].kind == kMarkHighlight ? found[0] : found[1];
    const Mark& bookmark = found[0].kind == kMarkHighlight ? found[1] : found[0];
    ASSERT_EQ(highlight.start, made.start);
    ASSERT_EQ(highlight.end, made.end);

    // From the book's start the highlight's page comes back with its
    // words selected.
    ASSERT_TRUE(session->gotoTextPosition(0));
    ASSERT_TRUE(session->gotoAnnotation(nullptr, static_cast<int32_t>(highlight.id), true));
    const LayoutContext::SelectionRange shown = session->layout()->selectionRange();
    EXPECT_EQ(shown.start, made.start);
    EXPECT_EQ(shown.end, made.end);
    // A bookmark covers no text: nothing is selected at its place.
    ASSERT_TRUE(session->gotoAnnotation(nullptr, static_cast<int32_t>(bookmark.id), true));
    const LayoutContext::SelectionRange none = session->layout()->selectionRange();
    EXPECT_EQ(none.start, none.end);
}

TEST_F(AnnotationSession, ALinkBetweenTwoPlacesIsFollowedAndDeletedWithItsTarget) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    select(0, 0, 80);
    const LayoutContext::SelectionRange range = session->layout()->selectionRange();
    ASSERT_TRUE(host->showNotePopup());
    EXPECT_TRUE(host->noteBeingEntered());
    // The target, three screens on.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(session->navigation().nextScreen());
    uint32_t targetStart = 0, targetEnd = 0;
    session->marks().pageRange(targetStart, targetEnd);
    host->executeCommand(54, false);
    EXPECT_FALSE(host->noteBeingEntered());
    // Back at the start, with the link over the selection.
    uint32_t start = 0, end = 0;
    session->marks().pageRange(start, end);
    EXPECT_LE(start, range.start);
    std::vector<Mark> found = marks();
    ASSERT_EQ(found.size(), 2u);
    const Mark target = found[0].kind == kMarkLinkTarget ? found[0] : found[1];
    const Mark link = found[0].kind == kMarkLink ? found[0] : found[1];
    EXPECT_EQ(target.kind, kMarkLinkTarget);
    EXPECT_EQ(target.start, 0u);
    EXPECT_EQ(target.end, 0u);
    EXPECT_EQ(link.kind, kMarkLink);
    EXPECT_EQ(link.start, range.start);
    EXPECT_EQ(link.end, range.end);
    EXPECT_EQ(session->annotations()->getLinkedMark(link.id), target.id);

    // Following it shows the target's page.
    ASSERT_TRUE(session->activateAnnotation(static_cast<int32_t>(link.id), 0));
    session->marks().pageRange(start, end);
    EXPECT_EQ(start, targetStart);
    // Deleting the link deletes its target.
    ASSERT_TRUE(session->deleteAnnotation(static_cast<int32_t>(link.id)));
    EXPECT_TRUE(marks().empty());
}

TEST_F(AnnotationSession, ALinkToAnotherBookCarriesItsNameEncodedAndIsFollowedThere) {
    startApp();
    names.books.push_back({"a&b#c+d", pathOf("b.prc")});
    ASSERT_TRUE(open("a.prc"));
    select(0, 0, 80);
    ASSERT_TRUE(host->showNotePopup());
    ASSERT_TRUE(open("b.prc"));
    ASSERT_TRUE(session->navigation().nextScreen());
    uint32_t targetStart = 0, targetEnd = 0;
    session->marks().pageRange(targetStart, targetEnd);
    ASSERT_TRUE(host->commitNote());
    // Back in the first book, whose file holds both marks; the second
    // book's file holds none.
    ASSERT_NE(session->url().address.indexOf('a', 0), session->url().address.length());
    std::vector<Mark> found = marks();
    ASSERT_EQ(found.size(), 2u);
    const Mark link = found[0].kind == kMarkLink ? found[0] : found[1];
    ASSERT_EQ(link.kind, kMarkLink);
    EncodedString address;
    ASSERT_FALSE(session->annotations()->getAddress(link.id, address));
    WideString text;
    ASSERT_TRUE(text.assign(address));
    EXPECT_EQ(narrow(text), "oeb:redirect?title=a%26b%23c%2Bd");

    // Followed: the resolver is asked for the decoded name, and the second
    // book shows at the target.
    ASSERT_TRUE(session->activateAnnotation(static_cast<int32_t>(link.id), 0));
    ASSERT_FALSE(names.asked.empty());
    EXPECT_EQ(names.asked.back(), "a&b#c+d");
    uint32_t start = 0, end = 0;
    session->marks().pageRange(start, end);
    EXPECT_EQ(start, targetStart);
    EXPECT_TRUE(marks().empty());
}

TEST_F(AnnotationSession, AMarkAddressOpensOnlyAnExistingFileInsideTheBooksFolder) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    ASSERT_TRUE(session->addBookmark(WideString(u"here")));
    const uint32_t mark = marks().at(0).id;
    // b.prc has never been opened: it has no annotation file, and none is
    // made for it.
    const WideString other(pathOf("b.prc").c_str());
    EXPECT_FALSE(session->gotoAnnotation(&other, static_cast<int32_t>(mark), false));
    EXPECT_FALSE(std::filesystem::exists(dir / "b.pws"));
    // A relative address that leaves the folder is refused before anything
    // opens.
    const WideString outside(u"../a.prc");
    EXPECT_FALSE(session->gotoAnnotation(&outside, static_cast<int32_t>(mark), false));
    // The book's own file by a relative address is read.
    ASSERT_TRUE(session->annotations()->save());
    ASSERT_TRUE(session->navigation().nextScreen());
    const WideString self(u"a.prc");
    EXPECT_TRUE(session->gotoAnnotation(&self, static_cast<int32_t>(mark), false));
}

TEST_F(AnnotationSession, TheListShowsABandForEachDrawingMarkOfThePageOnly) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(session->marks().pageRange(start, end));
    AnnotationFile* file = session->annotations();
    const MarkTexts none;
    ASSERT_NE(session->marks().createAnnotation(kMarkHighlight, 0, start, start + 5, none), kNone);
    const uint32_t drawing = session->marks().createDrawingMark(start, end);
    ASSERT_NE(drawing, kNone);
    ASSERT_NE(session->marks().createAnnotation(kMarkDrawing | kMarkNote, 0, start, end, none),
              kNone);
    ASSERT_NE(session->marks().createAnnotation(kMarkDrawing | kMarkGroup1, 0, start, end, none),
              kNone);
    AnnotationList* list = session->marks().list();
    ASSERT_NE(list, nullptr);
    list->setPage(start, end, file);
    ASSERT_EQ(list->bandCount(), 1u);
    EXPECT_EQ(list->band(0).mark, drawing);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->columnRect(), Rect(0, 0, 25, 50));
    // The mark has no drawing yet: it does not open.
    EXPECT_FALSE(list->openDrawing(drawing));
    EXPECT_FALSE(list->isExpanded());
    // A page without drawing marks hides the list.
    list->setPage(end + 1000, end + 2000, file);
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(list->hitTest(Point{1, 1}));

    // A drawing open when the book changes is written back and closed; the
    // list keeps nothing of the file the session let go.
    list->setPage(start, end, file);
    const int32_t fresh = list->newDrawingMark();
    ASSERT_GE(fresh, 0);
    ASSERT_TRUE(list->openDrawing(static_cast<uint32_t>(fresh)));
    ASSERT_TRUE(list->isExpanded());
    ASSERT_TRUE(open("b.prc"));
    EXPECT_FALSE(list->isExpanded());
    EXPECT_EQ(list->bandCount(), 0u);
    EXPECT_EQ(list->drawing(), nullptr);
}

// ---- end to end ----

using Pixels = std::vector<uint8_t>; // kWidth x kHeight, red, green, blue, 255

class AnnotationEndToEnd : public AnnotationSession {
protected:
    // The page as the layout drew it, marks included, kept as the review
    // picture of the name.
    Pixels pagePixels(const std::string& name) {
        Pixels pixels;
        EXPECT_TRUE(screenPixels("annotations-" + name, pixels));
        return pixels;
    }
    // The page with the annotation list painted over it, as the window
    // shows them, drawn into a bitmap of the session's window.
    Pixels windowPixels() {
        ScreenPicture* picture =
            (session->drawing().layoutPage(0), session->drawing().screenPicture());
        EXPECT_NE(picture, nullptr);
        OffscreenBitmap canvas;
        GdiWindow* window = session->window();
        window->makeBitmapSurface(&canvas, Size{kWidth, kHeight});
        window->attachTargetContext(&canvas);
        window->beginPaint(0);
        // White where the page's picture does not reach.
        window->setFillColor(0xFFFFFF);
        window->setLineColor(0xFFFFFF);
        window->drawRect(Rect(0, 0, kWidth, kHeight), true);
        if (picture) {
            const Size own = picture->size();
            picture->draw(window->currentContext(), 0, 0, own.width, own.height);
        }
        session->marks().list()->paint(nullptr);
        window->endPaint();
        window->detachTargetContext();
        if (picture)
            picture->release();
        std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_FALSE(OffscreenBitmap::copyPixels(kWidth, kHeight, bgr.data(), &canvas) == false);
        Pixels pixels(bgr.size());
        for (size_t i = 0; i < bgr.size(); i += 4) {
            pixels[i] = bgr[i + 2];
            pixels[i + 1] = bgr[i + 1];
            pixels[i + 2] = bgr[i];
            pixels[i + 3] = 255;
        }
        return pixels;
    }
    static void writePng(const std::string& name, const Pixels& pixels) {
        EXPECT_TRUE(writeReviewPng("annotations-" + name, pixels));
    }
    static uint32_t rgbAt(const Pixels& pixels, int32_t x, int32_t y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16);
    }
    // The drawing marks' blocks and every mark, as the file keeps them.
    struct Saved {
        std::vector<std::tuple<uint32_t, uint32_t, uint32_t, std::string>> marks;
        std::vector<std::vector<uint8_t>> drawings;
        bool operator==(const Saved& o) const { return marks == o.marks && drawings == o.drawings; }
    };
    Saved saved() {
        Saved out;
        AnnotationFile* file = session->annotations();
        for (const Mark& m : marks()) {
            out.marks.emplace_back(m.kind, m.start, m.end, m.note);
            uint32_t length = 0;
            const uint8_t* bytes = file->getDrawing(m.id, &length);
            if (bytes)
                out.drawings.emplace_back(bytes, bytes + length);
            file->releaseSelection();
        }
        return out;
    }
};

TEST_F(AnnotationEndToEnd, MarksAreMadeDrawnSavedAndReadAgainAndAFailedSaveKeepsTheOldOnes) {
    startApp();
    host->accept = false; // the desktop host's prompt: only highlights need none
    ASSERT_TRUE(open("a.prc"));
    // A script link of the book moves the page through the window's
    // document.
    const int32_t first = session->currentPosition();
    LinkTarget* link = new LinkTarget();
    link->kind = LinkTarget::kScript;
    link->text.assign(u"window.document.goto_page(2)");
    EXPECT_TRUE(followLinkTarget(*session, *link));
    link->release();
    EXPECT_GT(session->currentPosition(), first);
    const Pixels plain = pagePixels("plain");

    // A highlight over the first line's first words, and a bookmark of the
    // page that asks for no note.
    select(0, 0, 80);
    const LayoutContext::SelectionRange range = session->layout()->selectionRange();
    ASSERT_TRUE(host->annotateSelection(kMarkHighlight));
    ASSERT_TRUE(host->toggleBookmark());
    EXPECT_TRUE(host->prompts.empty());
    const Pixels highlighted = pagePixels("highlight");
    // The highlight changes the page where the selected words stand and
    // nowhere else: the first line's rows (the bookmark shows as the
    // corner at the top right).
    int changed = 0;
    int32_t top = kHeight, bottom = -1;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth - 30; ++x)
            if (rgbAt(plain, x, y) != rgbAt(highlighted, x, y)) {
                ++changed;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(changed, 50);
    EXPECT_LT(bottom - top, 30);

    // A drawing for the page (command 52 opens it on the canvas); a red pen
    // stroke across it; picking its band closes it and writes it back.
    host->executeCommand(52, false);
    AnnotationList* list = session->marks().list();
    ASSERT_TRUE(list->isExpanded());
    ASSERT_NE(list->drawing(), nullptr);
    list->drawing()->setColour(0x0000FF);
    list->setPenColour(0x000000);
    const Rect canvas = list->drawingRect();
    const int32_t y = canvas.y + canvas.height / 2;
    ASSERT_TRUE(list->pointerDown(Point{canvas.x + 10, y}));
    for (int32_t x = canvas.x + 20; x <= canvas.x + 100; x += 10)
        ASSERT_TRUE(list->pointerMove(1, Point{x, y}));
    ASSERT_TRUE(list->pointerUp(Point{canvas.x + 100, y}));
    writePng("drawing-open", windowPixels());
    const Rect band(list->columnRect().x, list->columnRect().y, list->columnRect().width,
                    list->band(0).height);
    const Pixels opened = windowPixels();
    // The stroke in black on the canvas in the drawing's colour.
    EXPECT_EQ(rgbAt(opened, canvas.x + 50, y), 0u);
    EXPECT_EQ(rgbAt(opened, canvas.x + 50, y - 3), 0x0000FFu);
    list->pointerDown(Point{band.x + 2, band.y + 2});
    list->pointerUp(Point{band.x + 2, band.y + 2});
    EXPECT_FALSE(list->isExpanded());

    // Drawn: the page with its highlight, and the drawing's band at the
    // page's top left corner in the drawing's colour.
    const Pixels shown = windowPixels();
    writePng("page", shown);
    const Rect column = list->columnRect();
    ASSERT_EQ(list->bandCount(), 1u);
    int wrong = 0;
    for (int32_t py = 0; py < kHeight; ++py)
        for (int32_t px = 0; px < kWidth; ++px) {
            const bool inBand = column.containsPoint(Point{px, py});
            const bool edge = px == column.x || py == column.y ||
                              px == column.x + column.width - 1 ||
                              py == column.y + column.height - 1;
            uint32_t expected = rgbAt(highlighted, px, py);
            if (inBand)
                expected = edge ? 0x808080u : 0x0000FFu;
            wrong += rgbAt(shown, px, py) != expected;
        }
    EXPECT_EQ(wrong, 0);

    // Saved, and read again by a new session on the book.
    const Saved made = saved();
    ASSERT_EQ(made.marks.size(), 3u);
    ASSERT_EQ(made.drawings.size(), 1u);
    EXPECT_TRUE(std::count_if(made.marks.begin(), made.marks.end(), [&](const auto& m) {
                    return std::get<0>(m) == kMarkHighlight && std::get<1>(m) == range.start &&
                           std::get<2>(m) == range.end;
                }) == 1);
    ASSERT_TRUE(session->annotations()->save());
    startApp();
    ASSERT_TRUE(open("a.prc"));
    EXPECT_TRUE(saved() == made);
    {
        Drawing drawing;
        ByteStream block;
        block.writeBytes(static_cast<uint32_t>(made.drawings[0].size()), made.drawings[0].data());
        const uint32_t pair[2] = {0, 0};
        ASSERT_TRUE(readDrawingBlock(drawing, block, pair, 0));
        EXPECT_EQ(drawing.strokes().count(), 1u);
        EXPECT_EQ(drawing.points().count(), 2u); // the line's moves merged into one point
    }

    // A save that cannot write (a folder stands where its temporary file
    // goes) fails and leaves the saved marks.
    std::filesystem::create_directory(dir / "a.pws.tmp");
    select(1, 1, 80);
    ASSERT_TRUE(host->annotateSelection(kMarkHighlight));
    EXPECT_EQ(marks().size(), 4u);
    EXPECT_FALSE(session->annotations()->save());
    delete app;
    app = nullptr;
    std::filesystem::remove_all(dir / "a.pws.tmp");
    startApp();
    ASSERT_TRUE(open("a.prc"));
    EXPECT_TRUE(saved() == made);
}

TEST_F(AnnotationEndToEnd, AMarkTakenOffThePageGoesFromItsPicture) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    // The page is only drawn into its picture, never shown on the window.
    const Pixels plain = pagePixels("page");
    ASSERT_TRUE(host->toggleBookmark());
    EXPECT_FALSE(pagePixels("bookmarked") == plain);
    ASSERT_TRUE(host->toggleBookmark());
    EXPECT_TRUE(pagePixels("bookmark-removed") == plain);

    uint32_t start = 0, end = 0;
    ASSERT_TRUE(session->marks().pageRange(start, end));
    const uint32_t highlight = session->marks().createAnnotationWithText(
        kMarkHighlight, 0x00FF000F, start + 2, start + 30, MarkTexts());
    ASSERT_NE(highlight, kNone);
    EXPECT_FALSE(pagePixels("highlighted") == plain);
    ASSERT_TRUE(session->deleteAnnotation(static_cast<int32_t>(highlight)));
    EXPECT_TRUE(pagePixels("highlight-removed") == plain);
}

TEST_F(AnnotationEndToEnd, ThePageDrawsTheMarksOfTheFileTheSessionHolds) {
    startApp();
    ASSERT_TRUE(open("a.prc"));
    const Pixels plain = pagePixels("before-marks");
    select(0, 0, 80);
    ASSERT_TRUE(host->annotateSelection(kMarkHighlight));
    const Pixels highlighted = pagePixels("marked");
    ASSERT_FALSE(highlighted == plain);

    // Another file in its place (the marked one kept alive here): the page
    // shows that file's marks, none, until the marked one comes back.
    const RefPtr<AnnotationFile> marked(session->annotations());
    RefPtr<AnnotationFile> empty = adoptRef(new AnnotationFile());
    ASSERT_EQ(empty->open(EncodedString(pathOf("other.prc").c_str()),
                          reinterpret_cast<const uint8_t*>("Other"), 5),
              0);
    session->setAnnotations(empty.get());
    EXPECT_TRUE(pagePixels("other-file") == plain);
    session->setAnnotations(marked.get());
    EXPECT_TRUE(pagePixels("marked-again") == highlighted);
    // Without a file the page shows no marks.
    session->setAnnotations(nullptr);
    EXPECT_TRUE(pagePixels("no-file") == plain);
}

} // namespace
