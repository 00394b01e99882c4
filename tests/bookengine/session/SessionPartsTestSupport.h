#pragma once
// Small stand-ins of what a session's parts are given, for building a part
// on its own: a model of a laid-out book (screens of a fixed length), a log
// of the events and redraws asked for, a host and a client that record
// what they are told, the container that holds the document's pages, and a
// test's own folder to write books of prose in.

#include "bookengine/base/WideString.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookPageLayout.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/RefreshBatching.h"
#include "bookengine/session/SessionDocument.h"
#include "bookengine/session/SessionEvents.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class AnnotationFile;

namespace partstest {

// A test's own empty folder, gone with the test.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("pwg-parts-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // A VELA book of one paragraph of prose of that many bytes.
    void writeProseBook(const std::string& name, size_t bytes) const {
        fixtures::VelaBookSpec spec;
        spec.text = "<html><body><p>" + fixtures::generateProse(bytes) + "</p></body></html>";
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()),
                  static_cast<std::streamsize>(file.size()));
    }

    std::filesystem::path dir;
};

// A laid-out text of screens of a fixed length from the first page's
// start; a line is a tenth of a screen. Every turn asked for is recorded;
// the screen's words and the selection are what a test sets.
class ScreensModel : public BookPageLayout {
public:
    static constexpr uint32_t kScreen = 1000;
    static constexpr uint32_t kLine = 100;

    uint32_t first = 0;
    uint32_t length = 0; // the text's length
    uint32_t position = 0;
    std::vector<int32_t> turns; // the steps of turnPage, in order
    bool scrollable = false;
    int32_t scrolled = 0;
    AnnotationFile* marksFile = nullptr; // the file the marks are drawn from
    int32_t invalidated = 0;             // redraws of the screen asked for
    std::string words;                   // the screen's first words
    uint32_t selectionStart = 0;
    uint32_t selectionEnd = 0;
    std::string selectedText;

    // Laid out afresh over a text: the first page shown.
    void layOut(uint32_t textLength) {
        length = textLength;
        position = first;
    }
    uint32_t screenStart(uint32_t p) const {
        return p < first ? first : first + (p - first) / kScreen * kScreen;
    }

    uint32_t currentPosition() override { return position; }
    int32_t currentPageNumber() override {
        return static_cast<int32_t>((position - first) / kScreen) + 1;
    }
    uint32_t firstPageStart() override { return first; }
    bool goToPosition(uint32_t p) override {
        if (p > length)
            return false;
        position = screenStart(p);
        return true;
    }
    bool goToPageNumber(int32_t n) override {
        const uint32_t last = screenStart(length > first ? length - 1 : first);
        const uint32_t start = n == -1 ? last : first + static_cast<uint32_t>(n - 1) * kScreen;
        if (n == 0 || n < -1 || start > last)
            return false;
        position = start;
        return true;
    }
    bool turnPage(uint32_t from, int32_t step) override {
        turns.push_back(step);
        const int32_t size = std::abs(step);
        const uint32_t by = size == PageStep::kScreenForward       ? kScreen
                            : size == PageStep::kThreeLinesForward ? 3 * kLine
                                                                   : kLine * size;
        if (step > 0) {
            if (from + kScreen >= length)
                return false;
            position = from + by;
        } else if (step < 0) {
            if (from <= first)
                return false;
            position = from - std::min(by, from - first);
        }
        return true;
    }
    bool canMove(int32_t step) override {
        return step > 0 ? position + kScreen < length : position > first;
    }
    bool scrollBoxes(int32_t amount) override {
        if (!scrollable)
            return false;
        scrolled += amount;
        return true;
    }

    void setAnnotations(AnnotationFile* file) override { marksFile = file; }
    void layOutScreen() override {}
    uint32_t screenEnd(uint32_t start) override { return std::min(start + kScreen, length); }
    uint32_t charsPerPage() override { return kScreen; }
    void invalidateCurrentScreen() override { ++invalidated; }
    bool screenTextSample(WideString& text) override { return assign(text, words); }
    bool showRange(uint32_t start, uint32_t) override { return goToPosition(start); }
    void selectionRange(uint32_t& start, uint32_t& end) override {
        start = selectionStart;
        end = selectionEnd;
    }
    bool selectionText(WideString& text, uint16_t& language) override {
        language = 0;
        return assign(text, selectedText);
    }
    bool selectRange(uint32_t start, uint32_t end) override {
        selectionStart = start;
        selectionEnd = end;
        return true;
    }
    void clearSelection() override {
        selectionStart = selectionEnd = 0;
        selectedText.clear();
    }

private:
    static bool assign(WideString& out, const std::string& text) {
        const std::u16string wide(text.begin(), text.end());
        out.assign(WideString(wide.c_str()));
        return !text.empty();
    }
};

// The events raised and the redraws that ran, a redraw asked for inside a
// batch running once at the batch's end, as the session's do.
class EventLog : public SessionEvents {
public:
    std::vector<SessionEvent> events;
    std::vector<bool> redraws; // full or not, in order
    bool closing = false;      // the window closed while a call was out

    int32_t count(SessionEvent event) const {
        return static_cast<int32_t>(std::count(events.begin(), events.end(), event));
    }
    void clear() {
        events.clear();
        redraws.clear();
    }

    void raiseEvent(SessionEvent event, bool) override { events.push_back(event); }
    void requestRefresh(bool full) override {
        if (!m_batching.hold(full))
            redraws.push_back(full);
    }
    void beginBatch() override { m_batching.begin(); }
    void endBatch() override {
        bool full = false;
        if (m_batching.end(full))
            redraws.push_back(full);
    }
    bool goingAway() const override { return closing; }

private:
    RefreshBatching m_batching;
};

// Message texts "#<id> %1": a message shows its id and its first argument.
class MessagePlatform : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        const std::string text = "#" + std::to_string(id) + " %1";
        const std::u16string wide(text.begin(), text.end());
        return out.assign(WideString(wide.c_str()));
    }
};

// The desktop host, recording the messages, pages and commands it is
// asked for.
class RecordingHost : public DesktopReaderHost {
public:
    RecordingHost() { setPlatform(&m_platform); }

    std::vector<std::string> messages; // the texts shown
    std::vector<int32_t> libraryPages; // the flags of showLibraryPage
    int32_t bookmarksPages = 0;
    std::vector<int32_t> commands;
    std::vector<int32_t> openedMarks; // the marks handed to openAnnotation
    bool backAtStart = false;         // the shell steps back from the start itself

    bool showMessage(int32_t, const WideString& text, int32_t) override {
        std::string narrow;
        for (uint32_t i = 0; i < text.length(); ++i)
            narrow += static_cast<char>(text.data()[i]);
        messages.push_back(narrow);
        return true;
    }
    void showLibraryPage(int32_t flag) override { libraryPages.push_back(flag); }
    void showBookmarksPage() override { ++bookmarksPages; }
    void executeCommand(int32_t code, bool) override { commands.push_back(code); }
    bool handlesBackAtStart() override { return backAtStart; }
    bool openAnnotation(int32_t mark, int32_t) override {
        openedMarks.push_back(mark);
        return true;
    }

private:
    MessagePlatform m_platform;
};

// A client that counts the mark changes and history entries it hears of.
class RecordingClient : public ReaderClientCallbacks {
public:
    // Registered with no session.
    RecordingClient() : ReaderClientCallbacks(nullptr, nullptr, 0) {}

    int32_t willChange = 0;
    int32_t changed = 0;
    std::vector<int32_t> historyEntries;

    bool markWillChange() override {
        ++willChange;
        return true;
    }
    void markChanged() override { ++changed; }
    void historyEntryAdded(int32_t index) override { historyEntries.push_back(index); }
    void reset() {
        willChange = changed = 0;
        historyEntries.clear();
    }
};

// A control (or container) that holds a place on screen and nothing else.
template <typename Base> class Plain : public Base {
public:
    bool hitTest(const Point&) override { return false; }
    Rect layOut(const Rect& available) override {
        return Rect{available.x, available.y + available.height, available.width, 0};
    }
    int32_t layer() override { return 0; }
};

// The container of a document's pages, without an area, a cover or a
// window.
class PlainHolder : public PageHolder {
public:
    ContainerControl& pageContainer() override { return container; }
    Control& bookPageControl() override { return bookPage; }
    bool hasBounds() const override { return false; }
    const Rect& bounds() const override { return m_bounds; }
    CoverControl* makeCoverPage(int32_t) override { return nullptr; }
    GdiWindow* window() const override { return nullptr; }

    Plain<ContainerControl> container;
    Plain<Control> bookPage;

private:
    Rect m_bounds{0, 0, 0, 0};
};

} // namespace partstest
