// End to end: a VELA book written with an anchor index, holding a page of
// HTML with a table, references and CJK text, read through the book's own
// source by the HTML tokenizer.

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using fixtures::Bytes;

TEST(VelaMarkup, APageOfTheBookAsTokens) {
    // UTF-8: the CJK characters take three bytes, the positions count bytes.
    const std::string page =
        "<html><head><title>Fixture</title></head><body>"
        "<h1>Caf&eacute; &amp; th&eacute;</h1>"
        "<table inline border=1><tr><td>a&nbsp;b<td>&#x4E2D;&#25991;</tr></table>"
        "<p>\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text<p>end&#150;"
        "<a filepos=0000000140>ch</a></body></html>";
    fixtures::VelaBookSpec spec;
    spec.codePage = 65001;
    spec.compression = fixtures::Compression::PalmDoc;
    spec.textRecordSize = 256; // the page spans two text records
    spec.text = page;
    fixtures::IndxSpec anchors;
    anchors.tags = {{1, 1, 0x01, 0}, {0, 0, 0, 1}};
    const uint32_t table = static_cast<uint32_t>(page.find("<table"));
    anchors.entries.push_back({Bytes{'t', 'b', 'l'}, fixtures::tagData({0x01}, {table})});
    spec.extraRecords = fixtures::writeIndxRecords(anchors);
    const uint32_t first = fixtures::buildVelaBook(spec).firstExtraRecord;
    spec.headerPatches = {{52, first}};

    velatest::TempFolder folder;
    const std::string path = folder.write("page.vela", fixtures::buildVelaBook(spec).file());
    VelaBook* opened = nullptr;
    RecordDatabase* database = nullptr;
    const std::u16string wide(path.begin(), path.end());
    ASSERT_EQ(openVelaBook(&opened, wide.c_str(), &database), 0);
    std::unique_ptr<VelaBook> book(opened);

    HtmlTokenizer tokenizer;
    tokenizer.open(book.get(), 0);
    std::vector<int32_t> positions;
    const std::string all = markuptest::dumpTokens(tokenizer, &positions);
    EXPECT_EQ(all,
              "<HTML <HEAD <TITLE [Fixture] </TITLE </HEAD <BODY "
              "<H1 [Caf\\u{E9}] _ [&] _ [th\\u{E9}] </H1 "
              "<TABLE(INLINE=,BORDER=1) <TR <TD [a\\u{A0}] [b] </TD <TD {\\u{4E2D}} {\\u{6587}} "
              "</TD </TR </TABLE "
              "<P {\\u{65E5}} {\\u{672C}} {\\u{8A9E}} _ [text] "
              "</P <P [end\\u{2013}] <A(FILEPOS=0000000140) [ch] </A </P </BODY </HTML");
    // Where tokens start, by their text in the dump.
    std::vector<std::string> tokens;
    std::istringstream words(all);
    for (std::string token; words >> token;)
        tokens.push_back(token);
    ASSERT_EQ(tokens.size(), positions.size());
    auto at = [&](const std::string& token) {
        for (size_t i = 0; i < tokens.size(); ++i)
            if (tokens[i] == token)
                return positions[i];
        return -1;
    };
    EXPECT_EQ(at("<TABLE(INLINE=,BORDER=1)"), static_cast<int32_t>(table));
    EXPECT_EQ(at("{\\u{65E5}}"), static_cast<int32_t>(page.find("\xE6\x97\xA5")));
    EXPECT_EQ(at("{\\u{672C}}"), static_cast<int32_t>(page.find("\xE6\x9C\xAC")));
    EXPECT_EQ(at("[text]"), static_cast<int32_t>(page.find(" text")) + 1);
    // A joined text is read by several calls: the last one starts at the
    // reference.
    EXPECT_EQ(at("[end\\u{2013}]"), static_cast<int32_t>(page.find("&#150;")));

    // The anchor index names the table; reading from there inside BODY.
    BookLocation location;
    ASSERT_TRUE(book->findTarget(u"#tbl", 4, 0, &location, -1));
    ASSERT_EQ(location.position, static_cast<int32_t>(table));
    ASSERT_TRUE(tokenizer.seek(location.position, false));
    const std::string rest = markuptest::dumpTokens(tokenizer);
    const std::string expected = "<TABLE(INLINE=,BORDER=1) <TR <TD [a\\u{A0}] [b] </TD";
    EXPECT_EQ(rest.substr(0, expected.size()), expected);
    tokenizer.close();
}

} // namespace
