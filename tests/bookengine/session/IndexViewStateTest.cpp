// The index view's "INDX" view-state record over the tables of a fixture
// dictionary: written and read back, and refused whole when it does not
// hold together.

#include "bookengine/base/ByteStream.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/session/IndexView.h"
#include "tests/bookengine/content/TablesTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tablestest;

namespace {

class IndexViewState : public DictionarySourceTest {
protected:
    void SetUp() override {
        DictionarySourceTest::SetUp();
        if (HasFatalFailure())
            return;
        main = toIndexTable(source->openResource(wide("special_table=default")));
        ASSERT_NE(main, nullptr);
    }
    void TearDown() override {
        if (main)
            main->release();
        DictionarySourceTest::TearDown();
    }
    static std::vector<uint8_t> bytesOf(const ByteStream& stream) {
        ByteStream copy(stream);
        copy.rewind();
        std::vector<uint8_t> out(copy.remaining());
        if (!out.empty())
            copy.read(out.data(), static_cast<uint32_t>(out.size()));
        return out;
    }
    static ByteStream streamOf(const std::vector<uint8_t>& bytes) {
        ByteStream stream;
        stream.writeBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
        stream.rewind();
        return stream;
    }

    IndexTable* main = nullptr;
};

TEST_F(IndexViewState, TableRecordRoundTrips) {
    IndexView view(nullptr, nullptr, nullptr);
    view.setIndex(main);
    view.setOptions(IndexView::kExactKey | 0x10000);
    view.setHeaderTemplate(WideString(u"Words"));
    view.setPairHeaderTemplate(WideString(u"Of %key"));
    view.setAnchorPosition(1234);
    view.setSourceText(WideString(u"gar"));
    ByteStream stream;
    ASSERT_TRUE(view.saveState(stream));
    const std::vector<uint8_t> bytes = bytesOf(stream);
    ASSERT_GE(bytes.size(), 72u);
    EXPECT_EQ(std::memcmp(bytes.data(), "INDX", 4), 0);
    EXPECT_EQ(bytes.size() % 4, 0u);
    // Little-endian: the main text's byte length follows its code page.
    EXPECT_EQ(bytes[8], 6);
    EXPECT_EQ(bytes[9], 0);

    IndexView back(nullptr, nullptr, nullptr);
    back.setIndex(main);
    ByteStream in = streamOf(bytes);
    ASSERT_TRUE(back.restoreState(in));
    EXPECT_EQ(back.options(), IndexView::kExactKey | 0x10000u);
    EXPECT_EQ(utf8(back.headerTemplate()), "Words");
    EXPECT_EQ(utf8(back.pairHeaderTemplate()), "Of %key");
    EXPECT_EQ(back.anchorPosition(), 1234);
    EXPECT_EQ(back.sources().currentSource(), 0);
    WideString typed;
    typed.assign(back.sources().mainState().typedText);
    EXPECT_EQ(utf8(typed), "gar");
    EXPECT_TRUE(back.restoredPending());
    EXPECT_EQ(in.remaining(), 0u);
}

TEST_F(IndexViewState, FaultyTableRecordsAreRefused) {
    IndexView view(nullptr, nullptr, nullptr);
    view.setIndex(main);
    view.setHeaderTemplate(WideString(u"Header"));
    view.setSourceText(WideString(u"abc"));
    ByteStream stream;
    ASSERT_TRUE(view.saveState(stream));
    const std::vector<uint8_t> good = bytesOf(stream);
    auto putWord = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::vector<std::vector<uint8_t>> faulty;
    faulty.emplace_back(good.begin(), good.begin() + 71); // short of the fixed part
    std::vector<uint8_t> b = good;
    b[0] = 'X'; // another tag
    faulty.push_back(b);
    b = good;
    putWord(b, 8, 0xFFFFFFF0u); // a typed text past the end
    faulty.push_back(b);
    b = good;
    putWord(b, 20, 0x7FFFFFFFu); // a header whose units overflow 32 bits when doubled
    faulty.push_back(b);
    b = good;
    putWord(b, 28, 3); // no source 3 in a table view
    faulty.push_back(b);
    b = good;
    putWord(b, 32, 0x80000000u); // an option the view does not know
    faulty.push_back(b);
    b = good;
    b.resize(b.size() - 4); // no final word
    faulty.push_back(b);
    for (size_t i = 0; i < faulty.size(); ++i) {
        SCOPED_TRACE(i);
        IndexView fresh(nullptr, nullptr, nullptr);
        fresh.setIndex(main);
        ByteStream in = streamOf(faulty[i]);
        EXPECT_FALSE(fresh.restoreState(in));
        // Nothing was taken in: the view is as it was made.
        EXPECT_TRUE(fresh.headerTemplate().isEmpty());
        EXPECT_TRUE(fresh.sources().mainState().typedText.isEmpty());
        EXPECT_EQ(fresh.options(), 0u);
        EXPECT_EQ(fresh.sources().currentSource(), 0);
        EXPECT_FALSE(fresh.restoredPending());
        EXPECT_EQ(in.readPosition(), 0u);
    }
}

} // namespace

namespace {

TEST_F(IndexViewState, RowHeightIsNeverZero) {
    // Without a window nothing measures the font: the row height stays 1,
    // so the page step and the preview's scroll never divide by zero.
    IndexView view(nullptr, nullptr, nullptr);
    view.setIndex(main);
    view.layOut(Rect{0, 0, 100, 100});
    view.setShown(true);
    EXPECT_EQ(view.rowHeight(), 1);
    view.executeCommand(67);
    view.executeCommand(66);
    view.paint(nullptr);
    EXPECT_EQ(view.rowHeight(), 1);
}

TEST_F(IndexViewState, ClearingTheTypedTextStartsTheCountersAgain) {
    IndexView view(nullptr, nullptr, nullptr);
    view.setIndex(main);
    view.setOptions(IndexView::kNoTypedLineAtLast);
    view.handleKeyEvent('g', 'g', KeyEvent::kNoCommand);
    view.handleKeyEvent('a', 'a', KeyEvent::kNoCommand);
    EXPECT_EQ(view.keyCount(), 2u);
    EXPECT_EQ(view.searchCount(), 2u);
    WideString typed;
    typed.assign(view.sources().mainState().typedText);
    EXPECT_EQ(utf8(typed), "ga");
    // The same text again searches only when asked to.
    view.handleKeyEvent(KeyCode::kSearchAgain, 0, KeyEvent::kNoCommand);
    EXPECT_EQ(view.searchCount(), 3u);
    // After the session's reset the next key starts a text of its own.
    view.typedTextReset();
    view.handleKeyEvent('b', 'b', KeyEvent::kNoCommand);
    typed.assign(view.sources().mainState().typedText);
    EXPECT_EQ(utf8(typed), "b");
    // Deleting past the empty text is not handled.
    EXPECT_TRUE(view.handleKeyEvent(KeyCode::kBackspace, 0, KeyEvent::kNoCommand));
    EXPECT_FALSE(view.handleKeyEvent(KeyCode::kBackspace, 0, KeyEvent::kNoCommand));
    view.clearTypedText();
    EXPECT_TRUE(view.sources().mainState().typedText.isEmpty());
    EXPECT_EQ(view.keyCount(), 0u);
    EXPECT_EQ(view.searchCount(), 0u);
    // Without settings the view offers no entries above or below.
    EXPECT_FALSE(view.hasEntriesAbove());
    EXPECT_FALSE(view.hasEntriesBelow());
}

} // namespace
