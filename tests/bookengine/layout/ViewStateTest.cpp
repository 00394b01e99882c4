// The layout's view-state records: saving the current page and restoring it
// in a new context from the record, from a cached page, or by laying it out
// at the stored position when the record cannot be used; and the stored
// layout parameter of the annotation file.

#include "bookengine/layout/AnnotationStore.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "tests/bookengine/layout/NavigationSupport.h"

#include <gtest/gtest.h>

using navtest::Book;
using navtest::words;

namespace {

constexpr uint32_t kBookId = 0x11223344u;

// A context whose layout parameter is a book's id.
struct BookContext : SessionLayoutContext {
    explicit BookContext(uint32_t id) { setHeaderValues(6, 0, id); }
};

// The texts of a screen's runs, with "|" for each line.
std::string screenText(const ScreenLayout& screen) {
    std::string out;
    DisplayList& list = const_cast<DisplayList&>(screen.list());
    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        if (mark.currentKind() == kDisplayLineRecord)
            out += "|";
        else if (mark.currentKind() == kDisplayTableStart)
            out += "T";
        else if (mark.currentKind() == kDisplayTextRun)
            if (const TextRun* run = mark.entryOf<TextRun>())
                out += std::string(run->text.data(), run->text.data() + run->text.length()) + " ";
    }
    return out;
}

std::string longText() {
    return "<html><body><p>" + words(0, 40) + "</p><p>" + words(40, 200) + "</p></body></html>";
}

// Text, then a table whose cells each hold several lines.
std::string tableText() {
    std::string text = "<html><body><p>" + words(0, 30) + "</p><table inline>";
    for (int i = 0; i < 8; ++i)
        text += "<tr><td>" + words(i * 20, 20) + "</td></tr>";
    return text + "</table><p>" + words(300, 30) + "</p></body></html>";
}

// The record of the page that starts at the n-th screen start, saved.
struct Saved {
    ByteStream stream;
    PagePair pair;
    std::string shown;
};

Saved saveAt(Book& book, size_t screen, int32_t hotspot) {
    Saved saved;
    const std::vector<uint32_t> starts = book.screenStarts();
    EXPECT_GT(starts.size(), screen);
    book.context->setCurrentPosition(starts[screen]);
    book.context->currentPageRecord()->selectedHotspot = hotspot;
    ScreenLayout* shown = book.currentScreen();
    EXPECT_NE(shown, nullptr);
    if (shown)
        saved.shown = screenText(*shown);
    EXPECT_TRUE(book.context->saveViewState(saved.stream, saved.pair));
    saved.stream.rewind();
    return saved;
}

} // namespace

namespace {

// A book saved at one of its screens by one context and restored by another
// on the same text, whose layout parameter may differ.
struct RoundTrip {
    RoundTrip(const std::string& text, bool replayed, uint32_t readerId)
        : writer(kBookId), reader(readerId) {
        opened = book.open(text, 200, 130, replayed, &writer) &&
                 again.open(text, 200, 130, replayed, &reader);
    }
    bool restore() { return reader.restoreViewState(saved.pair, saved.stream); }
    std::string restoredText() {
        ScreenLayout* screen = again.currentScreen();
        return screen ? screenText(*screen) : "no screen";
    }

    BookContext writer;
    Book book;
    BookContext reader;
    Book again;
    Saved saved;
    bool opened = false;
};

} // namespace

TEST(ViewStateTest, ARecordRestoresThePageStartAndHotspotInANewContext) {
    RoundTrip trip(longText(), false, kBookId);
    ASSERT_TRUE(trip.opened);
    trip.saved = saveAt(trip.book, 3, 2);
    EXPECT_GT(trip.saved.pair.start, trip.writer.firstPageStart());
    ASSERT_TRUE(trip.restore());
    EXPECT_EQ(trip.saved.stream.remaining(), 0u) << "the whole record is read";
    EXPECT_EQ(trip.again.current(), trip.saved.pair.start);
    EXPECT_EQ(trip.again.listener.moves, 1);
    PageRecord* page = trip.reader.currentPageRecord();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->selectedHotspot, 2);
    EXPECT_EQ(page->pageNumber, trip.saved.pair.pageNumber);
    // The page is the one that was saved, from its tokenizer state.
    EXPECT_EQ(trip.restoredText(), trip.saved.shown);
}

TEST(ViewStateTest, ARecordOfAnotherParameterIsLaidOutAtItsPosition) {
    RoundTrip trip(longText(), false, kBookId + 1);
    ASSERT_TRUE(trip.opened);
    trip.saved = saveAt(trip.book, 2, 1);
    ASSERT_TRUE(trip.restore());
    // The tokenizer resynchronises at the token boundary before the start.
    EXPECT_LE(trip.again.current(), trip.saved.pair.start);
    EXPECT_EQ(trip.reader.currentPageRecord()->selectedHotspot, -1);
    EXPECT_EQ(trip.restoredText(), trip.saved.shown);
}

TEST(ViewStateTest, AReplayedBookCarriesNoTokenizerState) {
    RoundTrip trip(longText(), true, kBookId);
    ASSERT_TRUE(trip.opened);
    trip.saved = saveAt(trip.book, 2, 1);
    ByteStream& stream = trip.saved.stream;
    // "EBVS", 4, the parameter, details flag 0, T = 8, hotspot, 0 boxes.
    EXPECT_EQ(stream.length(), 28u);
    uint32_t head[4] = {};
    ASSERT_TRUE(stream.readUInt32BE(head, 4));
    EXPECT_EQ(head[0], kViewStateTag);
    EXPECT_EQ(head[2], kBookId);
    EXPECT_EQ(head[3], 0u);
    stream.rewind();
    ASSERT_TRUE(trip.restore());
    // The replay stops at the token boundary before the stored start.
    EXPECT_LE(trip.again.current(), trip.saved.pair.start);
    // The record's hotspot stays; the page itself is rebuilt by layout.
    EXPECT_EQ(trip.reader.currentPageRecord()->selectedHotspot, 1);
    EXPECT_EQ(trip.restoredText(), trip.saved.shown);
}

TEST(ViewStateTest, ACachedPageStartRestoresWithoutReadingTheStream) {
    BookContext context(kBookId);
    Book book;
    ASSERT_TRUE(book.open(longText(), 200, 130, false, &context));
    Saved saved = saveAt(book, 2, 1);
    context.setCurrentPosition(context.firstPageStart());
    const uint32_t before = saved.stream.remaining();
    ASSERT_TRUE(context.restoreViewState(saved.pair, saved.stream));
    EXPECT_EQ(saved.stream.remaining(), before);
    EXPECT_EQ(book.current(), saved.pair.start);
    EXPECT_EQ(book.listener.moves, 1);

    // A location record without a stream shows its page too.
    BookContext other(kBookId);
    Book fresh;
    ASSERT_TRUE(fresh.open(longText(), 200, 130, false, &other));
    ASSERT_TRUE(other.showLocationRecord(saved.pair));
    EXPECT_LE(fresh.current(), saved.pair.start);
    ScreenLayout* screen = fresh.currentScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screenText(*screen), saved.shown);
}

TEST(ViewStateTest, APageStartingInsideATableContinuesTheTable) {
    RoundTrip trip(tableText(), false, kBookId);
    ASSERT_TRUE(trip.opened);
    const std::vector<uint32_t> starts = trip.book.screenStarts();
    // The second screen start inside the table: its TABLE and TR are open.
    size_t inTable = 0;
    for (size_t i = 2; i < starts.size() && !inTable; ++i) {
        const ElementTable& open = trip.writer.findPageRecord(starts[i], 0)->elements;
        uint32_t last = 0;
        if (open.lastElement(&last) && open.tagIdAt(last) == kHtmlTr)
            inTable = i;
    }
    ASSERT_NE(inTable, 0u);
    trip.saved = saveAt(trip.book, inTable, -1);
    ASSERT_EQ(trip.saved.shown.substr(0, 2), "T|") << trip.saved.shown;
    ASSERT_TRUE(trip.restore());
    EXPECT_EQ(trip.restoredText(), trip.saved.shown);
}

namespace {

class FakeAnnotations : public AnnotationStore {
public:
    uint32_t findMarkAt(MarkQuery&, uint32_t) override { return ~0u; }
    uint32_t findNextMark(MarkQuery&) override { return ~0u; }
    uint32_t firstGroup1Mark(MarkQuery&) override { return ~0u; }
    uint8_t readMarkFields(uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                           uint32_t*) override {
        return 1;
    }
    uint32_t getMarkKind(uint32_t) override { return 0; }
    int32_t getLayoutMode() override { return mode; }
    uint8_t setLayoutMode(int32_t value) override {
        mode = value;
        return 0;
    }
    void resetForLayoutMode() override { ++resets; }

    int32_t mode = -1;
    int resets = 0;
};

} // namespace

TEST(ViewStateTest, TheAnnotationHeaderKeepsRecordsOfTheSameParameterInEitherByteOrder) {
    struct Case {
        int32_t stored;
        bool reset;
    };
    const Case cases[] = {
        {static_cast<int32_t>(kBookId), false},
        {0x44332211, false}, // the other byte order
        {-1, true},          // none stored, or a header too short to hold it
        {0x11223345, true},
    };
    for (const Case& c : cases) {
        BookContext context(kBookId);
        Book book;
        ASSERT_TRUE(book.open(longText(), 200, 130, false, &context));
        book.source->setCachedValue(7);
        FakeAnnotations annotations;
        annotations.mode = c.stored;
        context.setAnnotations(&annotations);
        context.viewState().checkAnnotationHeader();
        EXPECT_EQ(annotations.resets, c.reset ? 1 : 0) << c.stored;
        EXPECT_EQ(annotations.mode, c.reset ? static_cast<int32_t>(kBookId) : c.stored);
        EXPECT_EQ(book.source->cachedValue(), c.reset ? 0 : 7);
    }
}
