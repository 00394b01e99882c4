/*
 * Tests a trace sink that turns numeric reports into UTF-16 lines in a log file and keeps a table
 * of texts that reports can refer to by row. A living sink is reachable through
 * DebugTrace::current(), which is how EncodedString finds it to report errors and register rows.
 * Once the sink is destroyed, current() is null again and such reports go nowhere. The tests also
 * cover the size limit, use from several threads and the reuse of table rows.
 */
#include "bookengine/base/DebugTrace.h"
#include "bookengine/base/EncodedString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fsys = std::filesystem;

class TraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and pattern
        // holds the real directory name afterwards.
        std::string pattern = (fsys::temp_directory_path() / "engine-trace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_log = (m_dir / "trace.log").string();
    }
    void TearDown() override { fsys::remove_all(m_dir); }

    // Reads the bytes as UTF-16 in the machine's own byte order, without skipping any mark at the
    // start.
    std::u16string logText() const {
        std::ifstream in(m_log, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        return std::u16string(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    }

    fsys::path m_dir;
    std::string m_log;
};

TEST(DebugTrace, WithoutASinkReportsAreDropped) {
    ASSERT_EQ(DebugTrace::current(), nullptr);
    EncodedString text;
    text.setBytes(3, nullptr); // records an error, reports to nobody
    EXPECT_EQ(text.errorCode(), kTextErrorNullBytes);
    EXPECT_EQ(EncodedString::registerTraceRow(EncodedString("x")), -1);
}

TEST_F(TraceFile, ReportsBecomeUtf16Lines) {
    {
        DebugTrace sink(EncodedString(m_log.c_str()), DebugTrace::kDefaultSizeLimit);
        ASSERT_TRUE(sink.isLogOpen());
        EXPECT_EQ(DebugTrace::current(), &sink);

        EncodedString failing;
        failing.setBytes(3, nullptr);
        // 5000 bytes are printed as whole KiB, 5000 / 1024 = 4, and 42 is padded to seven digits.
        // kNoNumber leaves its place out of the line.
        sink.report(3, 5000, DebugTrace::kNoNumber, 42, u"where", nullptr);
        EncodedString name("caf\xC3\xA9");
        const int32_t row = EncodedString::registerTraceRow(name);
        ASSERT_GE(row, 0);
        sink.report2(3, static_cast<uint32_t>(row), DebugTrace::kNoNumber, DebugTrace::kNoNumber,
                     nullptr, nullptr);
        // Dropped: filtered codes, codes past the tables, a disabled sink.
        sink.report(91, 1, 2, 3, nullptr, nullptr);
        sink.report2(27, 1, 2, 3, nullptr, nullptr);
        // 285 and, below, 82 are one past the last codes of their tables, 284 and 81.
        sink.report(285, 1, 2, 3, nullptr, nullptr);
        sink.report3(82, 1, 2, 3, nullptr, nullptr);
        sink.setEnabled(false);
        sink.report(1, 1, 2, 3, nullptr, nullptr);
    }
    EXPECT_EQ(DebugTrace::current(), nullptr);
    EXPECT_EQ(logText(), std::u16string(u"Text bytes expected, none given\n"
                                        u"Out of memory for a text 4 KiB 0000042: where\n"
                                        u"Characters lost converting \"caf\u00E9\"\n"));
}

TEST_F(TraceFile, BooksOnSeveralThreadsWriteWholeLines) {
    {
        DebugTrace sink(EncodedString(m_log.c_str()), DebugTrace::kDefaultSizeLimit);
        std::vector<std::thread> books;
        for (int t = 0; t < 4; ++t)
            books.emplace_back([&sink] {
                for (int i = 0; i < 250; ++i)
                    sink.report(3, 5000, DebugTrace::kNoNumber, 42, u"where", nullptr);
            });
        for (std::thread& book : books)
            book.join();
    }
    // All threads write the same line, so their order does not matter, but a line split by another
    // thread would. The 1000 lines of 46 units come to 92000 bytes and must stay within the
    // default limit, or the log would be emptied on the way.
    std::u16string expected;
    for (int i = 0; i < 1000; ++i)
        expected += u"Out of memory for a text 4 KiB 0000042: where\n";
    EXPECT_EQ(logText(), expected);
}

TEST_F(TraceFile, AFullLogIsEmptiedBeforeTheNextLine) {
    DebugTrace sink(EncodedString(m_log.c_str()), 64);
    for (int i = 0; i < 3; ++i)
        sink.report(8, DebugTrace::kNoNumber, DebugTrace::kNoNumber, DebugTrace::kNoNumber, nullptr,
                    nullptr);
    // Each line is 31 units (62 bytes): the third starts a new file.
    EXPECT_EQ(logText(), u"Text position outside the text\n");
}

TEST(DebugTrace, TextTableRows) {
    DebugTrace sink;
    const std::u16string long400(400, u'q');
    EncodedString text(long400.c_str());
    const int32_t row = sink.registerText(text);
    ASSERT_EQ(row, 0);
    // Of the 400 units, 299 are kept: a longer text is cut, not refused.
    EXPECT_EQ(std::u16string(sink.rowText(row)).size(), 299u);

    // Every row taken: the next text reuses rows in use round-robin.
    for (int i = 1; i < DebugTrace::kRows; ++i)
        ASSERT_EQ(sink.registerText(EncodedString("t")), i);
    EXPECT_EQ(sink.registerText(EncodedString("new")), 0);
    EXPECT_EQ(std::u16string(sink.rowText(0)), u"new");
    EXPECT_EQ(sink.registerText(EncodedString("next")), 1);

    // Held rows come last.
    DebugTrace held;
    for (int i = 0; i < DebugTrace::kRows; ++i) {
        ASSERT_EQ(held.registerText(EncodedString("h")), i);
        held.holdRow(i);
    }
    EXPECT_EQ(held.rowState(5), DebugTrace::kRowHeld);
    // With every row held, one has to be given up. Row 0 changes to in use, and the next text
    // takes it again although rows are otherwise reused in turn, because rows 1 and up are still
    // held.
    EXPECT_EQ(held.registerText(EncodedString("x")), 0);
    EXPECT_EQ(held.rowState(0), DebugTrace::kRowInUse);
    EXPECT_EQ(held.registerText(EncodedString("y")), 0); // the one row in use
}

TEST(DebugTrace, EveryCodeHasAMessage) {
    for (int op = 1; op <= 3; ++op) {
        const int32_t count = op == 1 ? 285 : op == 2 ? 139 : 82;
        for (int32_t code = 0; code < count; ++code)
            ASSERT_NE(DebugTrace::messageText(op, code), nullptr) << op << "." << code;
        // The first code past each table has to give null, which ties these counts to the tables'
        // real lengths.
        EXPECT_EQ(DebugTrace::messageText(op, count), nullptr);
    }
}

} // namespace
