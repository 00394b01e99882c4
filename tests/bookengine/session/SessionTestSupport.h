#pragma once
// VELA books written to a temporary folder, a view opened on one through
// the reader interface, and listeners that write what they hear to a log.

#include "TestPaths.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/reader/ViewShell.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/session/VelaView.h"
#include "platform/gdi/Gdi.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/fonts/TestFontWriter.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bookengine/base/ByteStream.h"

#include <cstdint>

namespace sessiontest {

// A stream of big-endian words, read from its start.
inline ByteStream streamOf(const std::vector<uint32_t>& words) {
    ByteStream stream;
    for (uint32_t w : words)
        stream.writeUInt32(w);
    return stream;
}

// A book's HTML with the places the tests look for.
struct BookText {
    std::string html;
    int32_t tocTarget = -1;  // the guide's "toc" reference (-1 without one)
    int32_t linkTarget = -1; // where the first paragraph's link points
    std::string linkText;    // the words inside that link
};

// Replaces the first placeholder of ten '#' by the number, zero-padded, so
// no position moves.
inline void fillNumber(std::string& html, int32_t value) {
    const size_t at = html.find("##########");
    char digits[11];
    std::snprintf(digits, sizeof digits, "%010d", value);
    html.replace(at, 10, digits);
}

// A head (with a guide holding "toc" when asked), a first paragraph with a
// link to the sixth (or the last), then paragraphs of prose.
inline BookText makeBookText(bool withToc, int paragraphs, size_t paragraphBytes = 400) {
    BookText book;
    std::string& h = book.html;
    h = "<html><head><title>Fixture</title>";
    if (withToc)
        h += "<guide><reference type=\"toc\" title=\"Contents\" filepos=########## /></guide>";
    h += "</head><body>";
    book.linkText = "the distant harbour";
    h += "<p>Contents first: see <a filepos=##########>" + book.linkText + "</a> for more.</p>";
    std::vector<size_t> starts;
    for (int i = 0; i < paragraphs; ++i) {
        starts.push_back(h.size());
        h += "<p>" + fixtures::generateProse(paragraphBytes, static_cast<uint32_t>(i + 1)) + "</p>";
    }
    h += "</body></html>";
    if (withToc) {
        book.tocTarget = static_cast<int32_t>(h.find("<p>"));
        fillNumber(h, book.tocTarget);
    }
    book.linkTarget = static_cast<int32_t>(starts.at(std::min<size_t>(5, starts.size() - 1)));
    fillNumber(h, book.linkTarget);
    return book;
}

// A book whose guide names its contents ("toc") and its start-reading
// place, and which holds a page of script as its entry "page.asp" (so
// "<path>/page.asp" opens the page inside the book).
struct BookHoldingAPage {
    bool written = false;
    int32_t toc = -1;
    int32_t startReading = -1;
};

inline BookHoldingAPage writeBookHoldingAPage(const std::string& path) {
    BookHoldingAPage book;
    std::string html = "<html><head><guide>"
                       "<reference type=\"toc\" filepos=########## />"
                       "<reference type=\"start_reading\" filepos=########## />"
                       "</guide></head><body>";
    std::vector<size_t> starts;
    for (int i = 0; i < 24; ++i) {
        starts.push_back(html.size());
        html += "<p>" + fixtures::generateProse(400, static_cast<uint32_t>(i + 1)) + "</p>";
    }
    html += "</body></html>";
    book.toc = static_cast<int32_t>(starts[8]);
    book.startReading = static_cast<int32_t>(starts[16]);
    fillNumber(html, book.toc);
    fillNumber(html, book.startReading);
    const uint32_t pageStart = static_cast<uint32_t>(html.size());
    html += "<%@Language=Javascript%><html><body><p>A page of script</p>"
            "<% Response.Write(\"<p>written</p>\"); %></body></html>";
    fixtures::IndxSpec entries;
    entries.tags = {
        {69, 1, 0x01, 0}, {5, 1, 0x02, 0}, {70, 1, 0x04, 0}, {101, 2, 0x08, 0}, {0, 0, 0, 1}};
    entries.collationTable = fixtures::identityCollation();
    entries.entries.push_back(
        {fixtures::bytesOf("page.asp"),
         fixtures::tagData({0x0F},
                           {2, 0, 0, pageStart, static_cast<uint32_t>(html.size()) - pageStart})});
    fixtures::BookIndexes spec;
    spec.indexes = {fixtures::writeIndxRecords(entries)};
    spec.headerFields = {{216, 0}};
    spec.text = html;
    book.written = fixtures::writeBookWithIndexes(path, spec).written;
    return book;
}

// The words a plain-word layout shows: the head dropped, every tag a break.
inline std::vector<std::string> wordsOf(const std::string& html) {
    std::string text = html;
    const size_t head = text.find("<head>");
    const size_t headEnd = text.find("</head>");
    if (head != std::string::npos && headEnd != std::string::npos)
        text.erase(head, headEnd + 7 - head);
    std::string plain;
    bool inTag = false;
    for (char c : text) {
        if (c == '<')
            inTag = true;
        plain += inTag ? ' ' : c;
        if (c == '>')
            inTag = false;
    }
    std::vector<std::string> words;
    std::string word;
    for (char c : plain) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

inline std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// A temporary folder of its own for each test.
class BookFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("pwg-session-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        view.reset();
        document.reset();
        std::filesystem::remove_all(dir);
    }

    // Writes the book and opens it as a document.
    IDocument* openBook(const std::string& html, const std::string& name = "book.prc",
                        const std::vector<fixtures::ExthRecord>& exth = {},
                        const std::vector<fixtures::Bytes>& images = {}) {
        fixtures::VelaBookSpec spec;
        spec.text = html;
        spec.extraExth = exth;
        spec.images = images;
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        const std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
        const std::string text = path.string();
        pathText.assign(text.begin(), text.end());
        int32_t status = -1;
        document.reset(VelaBookType().openDocument(pathText.c_str(), &status));
        EXPECT_EQ(status, 0);
        return document.get();
    }
    static ViewSettings smallSettings() {
        ViewSettings s;
        s.setWidth(320);
        s.setHeight(240);
        s.setHorizontalMargin(10);
        s.setVerticalMargin(10);
        s.setFontSize(14.0f);
        return s;
    }
    // Opens a view of the open document.
    VelaView* openView(ViewSettings settings = smallSettings(), int32_t argument = 7) {
        if (!document)
            return nullptr;
        view.reset(document->openView(&settings, argument));
        return dynamic_cast<VelaView*>(ViewShell::viewBehind(view.get()));
    }

    std::filesystem::path dir;
    std::u16string pathText;
    std::unique_ptr<IDocument> document;
    std::unique_ptr<IView> view;
};

// A reader application made by its setup over a settings file in the test's
// folder, drawing 320 x 240 on the raster window with the fixed-metric box
// font. The annotation file is forced on: the product's view clears it.
class ReaderWindowTest : public BookFolderTest {
protected:
    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 240;

    void SetUp() override {
        BookFolderTest::SetUp();
        ASSERT_TRUE(testfonts::writeFont((dir / "box.ttf").string(),
                                         testfonts::boxFont(u"Times New Roman")));
        PwgSetFontDirectory(dir.string().c_str());
        settingsPath = (dir / "settings.pws").string();
    }
    void TearDown() override {
        delete app;
        app = nullptr;
        session = nullptr;
        PwgSetFontDirectory(nullptr);
        BookFolderTest::TearDown();
    }
    // Writes the book into the folder.
    void writeBookFile(const std::string& name, const fixtures::VelaBookSpec& spec) {
        const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()),
                   static_cast<std::streamsize>(file.size()));
    }
    // A new application on the settings file with its main session, not yet
    // started; a given window host takes the place of the default one.
    void makeApp(ReaderHost* host = nullptr) {
        delete app;
        session = nullptr;
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        RefPtr<AnnotationFile> file;
        file.adopt(new AnnotationFile());
        ASSERT_FALSE(file->openSettings(EncodedString(settingsPath.c_str()), false));
        app->setSettingsFile(file);
        if (host) {
            host->setPlatform(app->platform());
            host->setSettingsFile(file.get());
            app->mainWindow()->setHost(std::unique_ptr<ReaderHost>(host));
        }
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        session = app->mainSession();
        ASSERT_NE(session, nullptr);
        session->settings()->setAnnotationsOn(1);
        ASSERT_TRUE(setLayoutViewSize(kWidth, kHeight, session->layout(), 0, session));
    }
    std::u16string pathOf(const std::string& name) const {
        const std::string path = (dir / name).string();
        return std::u16string(path.begin(), path.end());
    }
    // The screen's picture as RGBA pixels, kept as review/<name>.png in the
    // build folder; false when the page or its picture could not be made.
    bool screenPixels(const std::string& name, std::vector<uint8_t>& pixels) {
        pixels.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0);
        if (!session->drawing().layoutPage(0))
            return false;
        ScreenPicture* picture = session->drawing().screenPicture();
        if (!picture)
            return false;
        const bool rendered = picture->renderInto(pixels.data(), kWidth, kHeight);
        picture->release();
        if (!rendered)
            return false;
        return writeReviewPng(name, pixels);
    }
    // RGBA pixels of the window's size kept as review/<name>.png in the
    // build folder.
    static bool writeReviewPng(const std::string& name, const std::vector<uint8_t>& pixels) {
        return writeReviewPng(name, pixels, kWidth, kHeight);
    }
    // RGBA pixels of the given size (a panel, a part of the window).
    static bool writeReviewPng(const std::string& name, const std::vector<uint8_t>& pixels,
                               int32_t width, int32_t height) {
        const std::filesystem::path review = std::filesystem::path(PWG_BINARY_DIR) / "review";
        std::filesystem::create_directories(review);
        png_image png{};
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<uint32_t>(width);
        png.height = static_cast<uint32_t>(height);
        png.format = PNG_FORMAT_RGBA;
        return png_image_write_to_file(&png, (review / (name + ".png")).c_str(), 0, pixels.data(),
                                       width * 4, nullptr) != 0;
    }

    std::string settingsPath;
    ReaderApp* app = nullptr;
    PrimaryReadingSession* session = nullptr;
};

// Selects, on the page the session shows, from the first word of one line
// to the word at the offset into another line.
inline void selectLines(PrimaryReadingSession* session, int fromLine, int toLine,
                        int32_t toOffset) {
    LayoutContext* layout = session->layout();
    ASSERT_NE(layout, nullptr);
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(session->marks().pageRange(start, end));
    ASSERT_TRUE(session->drawing().layoutPage(0));
    ASSERT_NE(session->drawing().displayList(), nullptr);
    DisplayList& list = const_cast<DisplayList&>(*session->drawing().displayList());
    std::vector<Point> lines;
    for (DisplayListMark m(&list); !m.atEnd(); m.next())
        if (m.currentKind() == kDisplayLineRecord)
            if (const LineRecord* line = m.entryOf<LineRecord>(); line && line->height > 0)
                lines.push_back(Point{line->x + 1, line->y + line->height / 2});
    ASSERT_GT(lines.size(), static_cast<size_t>(std::max(fromLine, toLine)));
    ASSERT_TRUE(layout->selectAt(lines[fromLine], true));
    ASSERT_TRUE(layout->selectAt(Point{lines[toLine].x + toOffset, lines[toLine].y}, false));
    const LayoutContext::SelectionRange range = layout->selectionRange();
    ASSERT_LT(range.start, range.end);
}

// Listeners that write what they hear to a shared log.
class PageLog : public IPageListener {
public:
    PageLog(std::vector<std::string>* log, std::string name)
        : m_log(log), m_name(std::move(name)) {}
    void pageChanged() override {
        m_log->push_back(m_name);
        if (m_onChange)
            m_onChange();
    }
    std::function<void()> m_onChange;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

class MoveLog : public IMoveListener {
public:
    explicit MoveLog(std::vector<std::string>* log) : m_log(log) {}
    void beforeForward() override { m_log->push_back("move0"); }
    void afterForward() override { m_log->push_back("move1"); }
    void beforeBack() override { m_log->push_back("move2"); }
    void afterBack() override { m_log->push_back("move3"); }
    void beforeMove() override { m_log->push_back("move4"); }
    void afterMove() override { m_log->push_back("move5"); }

private:
    std::vector<std::string>* m_log;
};

// The desktop host with the embedding's redraw hook: the action runs once,
// after the next redraw the host is told of.
class RedrawHookHost : public DesktopReaderHost {
public:
    void afterRedraw() override {
        if (std::function<void()> action = std::exchange(onRedraw, nullptr))
            action();
    }
    std::function<void()> onRedraw;
};

} // namespace sessiontest
