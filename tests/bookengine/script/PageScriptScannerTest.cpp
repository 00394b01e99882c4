/*
 * Runs small script pages through the scanner and compares the output pieces and literals it
 * collects. The scan helper cuts a page into chunks, scans it and copies both lists before the
 * scanner is destroyed, so the tests work on plain strings. Text outside blocks goes to the
 * literals and is written by two pieces that name its index, while block text goes straight to the
 * pieces.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookengine/script/PageScriptScanner.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

using markuptest::chunkSourceOf;
using markuptest::u16;

namespace {

std::vector<std::u16string> listOf(TypedSegmentedArray<WideString>& list) {
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back(u16(list.at(i)));
    return out;
}

struct Scan {
    bool ok = false;
    std::vector<std::u16string> pieces;
    std::vector<std::u16string> literals;
};

// The page is cut into chunks of step units, so tokens cross chunks.
Scan scan(const std::u16string& page, size_t step = 5, ScriptTextRange range = {}) {
    auto source = chunkSourceOf(page, step);
    PageScriptScanner* scanner = PageScriptScanner::create();
    Scan result;
    result.ok = scanner->scanPage(range, source.get());
    result.pieces = listOf(scanner->outputPieces());
    result.literals = listOf(scanner->literals());
    // Destroy takes the pointer by reference and sets it to null, which the next line checks.
    PageScriptScanner::destroy(scanner);
    EXPECT_EQ(scanner, nullptr);
    return result;
}

// The index and the closing ");" come in the next piece, so literal 0 gives this text and then
// "0);".
const std::u16string kWriteLiteral = u"Response.Write (__litteralstr ";

// The directive adds no piece of its own. It does end a literal, so A, B and C get the indexes 0,
// 1 and 2.
TEST(PageScriptScanner, LiteralsDirectiveAndBlocksGiveTheirPieces) {
    const Scan s = scan(u"A<%@Language=Javascript%>B<%x=1%>C");
    ASSERT_TRUE(s.ok);
    const std::vector<std::u16string> expected = {
        kWriteLiteral, u"0);", kWriteLiteral, u"1);", u"x=1", kWriteLiteral, u"2);"};
    EXPECT_EQ(s.pieces, expected);
    EXPECT_EQ(s.literals, (std::vector<std::u16string>{u"A", u"B", u"C"}));
}

TEST(PageScriptScanner, AnExpressionBlockWritesItsValue) {
    const Scan s = scan(u"<% @Language=Javascript %><% =x %>");
    ASSERT_TRUE(s.ok);
    // The empty literal before the directive, then the expression; the page
    // ends after the last block, so no literal follows.
    const std::vector<std::u16string> expected = {
        kWriteLiteral, u"0);", kWriteLiteral, u"1);", u"Response.Write (", u"  x );"};
    // The last piece is the block text with its equals sign turned into a blank, plus ");": " =x "
    // becomes "  x );".
    EXPECT_EQ(s.pieces, expected);
    EXPECT_EQ(s.literals, (std::vector<std::u16string>{u"", u""}));
}

TEST(PageScriptScanner, TheDirectiveMustComeFirstAndMatchExactly) {
    const struct {
        const char16_t* page;
        bool ok;
    } cases[] = {
        {u"<%@Language=Javascript%>", true},
        {u"<%  \r\n@Language=Javascript\t%>text", true},
        {u"<%x=1%><%@Language=Javascript%>", false},
        {u"<%@language=javascript%>", false},
        {u"<%@Language=JavascriptX%>", false},
        {u"no script at all", false},
        {u"", false},
        {u"<%@Language=Javascript%><% x=1", false}, // a block left open
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.page).ok, c.ok) << markuptest::printable(std::u16string(c.page));
}

TEST(PageScriptScanner, LineFeedsOfALiteralBecomeLineBreakPieces) {
    const Scan s = scan(u"<%@Language=Javascript%>" + std::u16string(30, u'\n') + u"<%y%>", 7);
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.pieces.size(), 8u);
    // A line feed is written as the two units \r\n, so 30 of them make 60 units, split into pieces
    // of 28, 28 and 4. No pair is cut: the first two pieces hold 14 each.
    EXPECT_EQ(s.pieces[4].size(), 28u);
    EXPECT_EQ(s.pieces[5].size(), 28u);
    EXPECT_EQ(s.pieces[6], u"\r\n\r\n");
    EXPECT_EQ(s.pieces[7], u"y");
    EXPECT_EQ(s.literals[1], std::u16string(30, u'\n'));
}

TEST(PageScriptScanner, LiteralsKeepQuotesAndPercentSigns) {
    // Outside a block %> is plain text, and so is a < at the very end, where no % can follow.
    const Scan s = scan(u"<%@Language=Javascript%>a \"b\" \\ 100% <p>%> <");
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.literals.back(), u"a \"b\" \\ 100% <p>%> <");
}

TEST(PageScriptScanner, ScanningStopsAtTheRangeEnd) {
    const std::u16string page = u"<%@Language=Javascript%>A<%x%>B";
    ScriptTextRange range;
    // B stands at 30, just past the block, so no literal follows it. The chunk of 40 units holds
    // the whole page, so the stop comes from the range and not from the end of a chunk.
    range.end = static_cast<int32_t>(page.find(u'B'));
    const Scan s = scan(page, 40, range);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.literals, (std::vector<std::u16string>{u"", u"A"}));
}

TEST(PageScriptScanner, ResetEmptiesTheScannerForTheNextText) {
    PageScriptScanner* scanner = PageScriptScanner::create();
    scanner->reset();
    EXPECT_FALSE(scanner->languageDeclared());
    EXPECT_EQ(scanner->outputPieces().count(), 0u);
    EXPECT_EQ(scanner->chunksInUse(), 0u);
    auto source = chunkSourceOf(u"<%@Language=Javascript%>one", 4);
    ASSERT_TRUE(scanner->scanPage({}, source.get()));
    scanner->reset();
    EXPECT_FALSE(scanner->languageDeclared());
    EXPECT_EQ(scanner->outputPieces().count(), 0u);
    EXPECT_EQ(scanner->literals().count(), 0u);
    EXPECT_EQ(scanner->chunksInUse(), 0u);
    auto second = chunkSourceOf(u"x<%@Language=Javascript%>", 4);
    ASSERT_TRUE(scanner->scanPage({}, second.get()));
    // The list starts afresh: neither the empty literal nor "one" of the first page is left.
    EXPECT_EQ(listOf(scanner->literals()), (std::vector<std::u16string>{u"x"}));
    PageScriptScanner::destroy(scanner);
    PageScriptScanner::destroy(scanner); // an empty holder: nothing
}

} // namespace
