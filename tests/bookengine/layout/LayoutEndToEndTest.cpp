// End to end on a generated VELA book: its first page (text with links, a
// picture, a table and three annotation marks) laid out and drawn on the
// raster window with the box font and compared with a picture the test
// draws from rectangles; then the page turned forward and back, a word
// selected by keys, a hotspot selected, and the view state saved into the
// book's annotation file and restored by a new layout context.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/layout/PageImage.h"
#include "tests/bookengine/layout/PictureRecords.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
constexpr int8_t kBoxFontSize = 13;
constexpr uint32_t kBookId = 0x5150;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

std::string bookText() {
    std::string text = "<html><head><title>E</title></head><body>"
                       "<p>see <a filepos=0000000400>one</a> and <a filepos=0000000500>two</a> "
                       "here</p><img recindex=00001>"
                       "<table inline border=1><tr><td>cell</td></tr></table>";
    // Later pages have links of their own: every fourth paragraph.
    for (int i = 0; i < 40; ++i)
        text += "<p>para" + std::to_string(100 + i) +
                (i % 4 == 3 ? " <a filepos=0000000300>more</a>" : " more") + " words here</p>";
    return text + "</body></html>";
}

class EndToEnd : public FontFolderTest {
protected:
    void SetUp() override {
        FontFolderTest::SetUp();
        useBoxFont();
        fonts = std::make_unique<FontList>();
        window = std::make_unique<GdiWindow>(fonts.get());
        ASSERT_TRUE(window->makeBitmapSurface(&target, Size{kWidth, kHeight}));
        window->attachTargetContext(&target);
        fixtures::VelaBookSpec spec;
        spec.text = bookText();
        spec.codePage = 65001;
        spec.uniqueId = kBookId;
        path = folder.write("book.vela", fixtures::buildVelaBook(spec).file());
        records.records[1] = solidGif(16, 16, 200, 10, 10);
        annotations = new AnnotationFile();
        ASSERT_EQ(annotations->open(EncodedString((path + ".ann").c_str()),
                                    reinterpret_cast<const uint8_t*>("Book"), 4),
                  0);
    }
    void TearDown() override {
        readers.clear();
        if (annotations)
            annotations->release();
        window.reset();
        target.releaseDC();
        fonts.reset();
        FontFolderTest::TearDown();
    }

    // One reader of the book: its own book object, tokenizer and context.
    struct Reader {
        std::unique_ptr<VelaBook> book;
        HtmlTokenizer tokenizer;
        SessionLayoutContext context;
        ~Reader() {
            context.releaseSources();
            tokenizer.close();
        }
    };
    Reader* openReader() {
        VelaBook* opened = nullptr;
        RecordDatabase* database = nullptr;
        const std::u16string wide(path.begin(), path.end());
        if (openVelaBook(&opened, wide.c_str(), &database) != 0)
            return nullptr;
        auto reader = std::make_unique<Reader>();
        reader->book.reset(opened);
        reader->tokenizer.open(opened, 0);
        SessionLayoutContext& context = reader->context;
        context.setHeaderValues(6, 0, kBookId);
        context.setBookSource(opened);
        context.setWindow(window.get());
        context.attachTokenizer(&reader->tokenizer);
        context.setContentSource(&records, opened);
        context.setAnnotations(annotations);
        context.setViewRect(Rect(0, 0, kWidth, kHeight));
        ElementState settings;
        settings.style.sizeStep = kBoxFontSize;
        settings.style.textColour = kBlack;
        settings.format = ParagraphFormat{};
        context.applySettings(settings);
        if (!context.open())
            return nullptr;
        context.viewState().checkAnnotationHeader();
        readers.push_back(std::move(reader));
        return readers.back().get();
    }

    Image shown() { return Image::of(target); }
    void expectShown(const Image& expected, const std::string& name) {
        const Image actual = shown();
        const std::string difference = actual.differenceFrom(expected);
        EXPECT_EQ(difference, "") << name;
        if (!difference.empty()) {
            actual.save("end-to-end-" + name + "-actual");
            expected.save("end-to-end-" + name + "-expected");
        }
    }

    velatest::TempFolder folder;
    std::string path;
    RecordSource records;
    AnnotationFile* annotations = nullptr;
    std::unique_ptr<FontList> fonts;
    std::unique_ptr<GdiWindow> window;
    OffscreenBitmap target;
    std::vector<std::unique_ptr<Reader>> readers;
};

// What the first page must show, drawn from the screen's geometry: every
// run's characters as the box font's 8 x 8 boxes (blue and underlined in a
// link), the underline-type marks under their runs, the note-style square
// of a highlight-type mark at its run, the picture, the table's border and
// the bookmark corner in the top right.
Image expectedPage(ScreenLayout& screen, const std::vector<uint32_t>& squares,
                   const std::vector<uint32_t>& underlines) {
    constexpr uint32_t kLinkBlue = 0x0000FF;
    constexpr uint32_t kMarkRed = 0xFF0000;
    constexpr uint32_t kPicture = 0xC80A0A; // the GIF's colour
    constexpr uint32_t kCorner = 0x45454E;
    constexpr int32_t kSquare = 20;
    Image image(kWidth, kHeight, kWhite);
    const auto contains = [](const std::vector<uint32_t>& list, uint32_t position) {
        return std::find(list.begin(), list.end(), position) != list.end();
    };
    bool inLink = false;
    std::vector<Rect> squareRects;
    for (DisplayListMark m(&screen.list()); !m.atEnd(); m.next()) {
        switch (m.currentKind()) {
        case kDisplayTextStyle:
            inLink = m.entryOf<TextStyle>()->link != nullptr;
            break;
        case kDisplayTextRun: {
            const TextRun& run = *m.entryOf<TextRun>();
            const uint32_t colour = inLink ? kLinkBlue : kBlack;
            image.boxes(run.x, run.y, int(run.text.length()), colour);
            const uint32_t position = m.currentPosition();
            if (inLink || contains(underlines, position))
                image.fill(Rect{run.x, run.y + 12, run.width, 1}, colour);
            if (contains(squares, position))
                squareRects.push_back(Rect{run.x, run.y, kSquare, kSquare});
            break;
        }
        case kDisplayEmbeddedItem: {
            const EmbeddedItem& item = *m.entryOf<EmbeddedItem>();
            image.fill(Rect{item.x, item.y, item.width, item.height}, kPicture);
            break;
        }
        case kDisplayTableCell: {
            const BoxRecord& box = m.entryOf<TableCell>()->box;
            image.outline(Rect{box.x - 1, box.y - 1, box.width + 2, box.height + 2}, kBlack);
            break;
        }
        default:
            break;
        }
    }
    for (const Rect& r : squareRects)
        image.outline(r, kMarkRed);
    // The corner: a triangle above the diagonal, edged on its left and below.
    const int32_t left = kWidth - kSquare;
    for (int32_t y = 0; y < kSquare; ++y)
        image.fill(Rect{left + y, y, kWidth - left - y, 1}, kCorner);
    image.fill(Rect{left, 0, 1, kSquare + 1}, kCorner);
    image.fill(Rect{left, kSquare, kSquare, 1}, kCorner);
    return image;
}

} // namespace

TEST_F(EndToEnd, TheFirstPageIsDrawnAsExpected) {
    const std::string text = bookText();
    const auto at = [&text](const char* word) { return uint32_t(text.find(word)); };
    Reader* reader = openReader();
    ASSERT_NE(reader, nullptr);
    LayoutContext& context = reader->context;
    // A highlight over "and", an underline over "here", a bookmark on the
    // first paragraph.
    ASSERT_NE(annotations->addMark(at("and"), at("and") + 3, 0, 0, 0x10, 2), ~0u);
    ASSERT_NE(annotations->addMark(at("here"), at("here") + 4, 0, 0, 0x80, 4), ~0u);
    ASSERT_NE(annotations->addMark(at("para100"), at("para100") + 7, 0, 0, 0, 1), ~0u);
    ASSERT_TRUE(context.goToPosition(context.firstPageStart()));
    ASSERT_TRUE(context.paintCurrentScreen(nullptr));
    ScreenLayout* screen = context.currentScreen();
    ASSERT_NE(screen, nullptr);
    expectShown(expectedPage(*screen, {at("and")}, {at("here")}), "first-page");
}

TEST_F(EndToEnd, TurnSelectSaveInTheAnnotationFileAndRestoreInANewContext) {
    Reader* reader = openReader();
    ASSERT_NE(reader, nullptr);
    LayoutContext& context = reader->context;
    const uint32_t first = context.firstPageStart();
    ASSERT_TRUE(context.goToPosition(first));
    ASSERT_TRUE(context.paintCurrentScreen(nullptr));
    const Image firstPage = shown();

    // Forward and back to the same page, drawn the same.
    ASSERT_TRUE(context.navigation().turnPageAndNotify(first, 2, 255));
    const uint32_t second = context.currentPosition();
    EXPECT_GT(second, first);
    ASSERT_TRUE(context.paintCurrentScreen(nullptr));
    ASSERT_TRUE(context.navigation().turnPageAndNotify(second, -2, 255));
    EXPECT_EQ(context.currentPosition(), first);
    ASSERT_TRUE(context.paintCurrentScreen(nullptr));
    expectShown(firstPage, "back-on-first-page");

    // The first word selected by keys, then let go.
    ASSERT_TRUE(context.moveSelectionUnit(4));
    ASSERT_TRUE(context.anchorUnit(true, false));
    ASSERT_TRUE(context.anchorUnit(false, true));
    WideString word;
    uint16_t language = 0;
    ASSERT_TRUE(context.selectionText(word, language));
    EXPECT_EQ(std::u16string(word.data(), word.length()), u"see");
    context.clearSelection();
    expectShown(firstPage, "selection-cleared");

    // The two links of the first page are its hotspots; the second is
    // selected and highlighted.
    ASSERT_NE(context.currentHotspots(), nullptr);
    EXPECT_EQ(context.currentHotspots()->count(), 2u);
    ASSERT_TRUE(context.selectHotspot(1));
    EXPECT_EQ(context.selectedHotspot(), 1);
    EXPECT_NE(shown().differenceFrom(firstPage), "");

    // Two pages on, a page with links saves its view state into the book's
    // annotation file with a selected hotspot past the page's list.
    ASSERT_TRUE(context.turnPage(first, 2, 255));
    ASSERT_TRUE(context.turnPage(context.currentPosition(), 2, 255));
    ASSERT_TRUE(context.paintCurrentScreen(nullptr));
    const uint32_t count = context.currentHotspots() ? context.currentHotspots()->count() : 0;
    ASSERT_GT(count, 0u);
    ASSERT_TRUE(context.selectHotspot(int32_t(count) - 1));
    const Image lastSelected = shown();
    context.currentPageRecord()->selectedHotspot = 1000;
    ByteStream stream;
    PagePair pair;
    ASSERT_TRUE(context.saveViewState(stream, pair));
    EXPECT_EQ(pair.start, context.currentPosition());
    std::vector<uint8_t> bytes(stream.length());
    stream.rewind();
    ASSERT_TRUE(stream.read(bytes.data(), uint32_t(bytes.size())));
    ASSERT_EQ(annotations->setLastPlace(pair.start, uint32_t(pair.pageNumber), bytes.data(),
                                        uint32_t(bytes.size())),
              0);

    // A new context restores that page from the file, and highlights the
    // page's last hotspot.
    Reader* again = openReader();
    ASSERT_NE(again, nullptr);
    uint32_t textPosition = 0;
    uint32_t viewPosition = 0;
    uint32_t length = 0;
    const uint8_t* stored = annotations->getLastPlace(&textPosition, &viewPosition, &length);
    ASSERT_NE(stored, nullptr);
    ByteStream restored;
    ASSERT_TRUE(restored.writeBytes(length, stored));
    restored.rewind();
    LayoutContext& other = again->context;
    ASSERT_TRUE(other.restoreViewState(PagePair{int32_t(viewPosition), textPosition}, restored));
    EXPECT_EQ(restored.remaining(), 0u) << "restored from the record";
    EXPECT_EQ(other.currentPosition(), pair.start);
    EXPECT_EQ(other.currentPageNumber(), pair.pageNumber);
    ASSERT_TRUE(other.paintCurrentScreen(nullptr));
    expectShown(lastSelected, "restored-page");
}
