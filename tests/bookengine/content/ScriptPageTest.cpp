// Script pages opened by address through the content-source manager: a
// generated book holds pages of script as named entries of its text, the
// manager walks into the book, runs the page and gives its output as a
// content source whose text is pulled from the running script.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/ScriptOutputSource.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptHostObject.h"
#include "bookengine/script/ScriptValue.h"
#include "tests/bookengine/content/TablesTestSupport.h"
#include "tests/support/Sanitizers.h"

namespace {

using fixtures::bytesOf;
using tablestest::utf8;
using tablestest::wide;

// The long chain's links. The instrumented build runs the page several times
// slower than the default time budget allows for 200,000 links; a tenth of
// them still shows the chain released without deep recursion there.
#if PWG_TEST_SANITIZED
#define CHAIN_LINKS "20000"
#else
#define CHAIN_LINKS "200000"
#endif

class Texts : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        if (id != 5030)
            return false;
        out = wide("%1 (%2, line %3)");
        return true;
    }
};

// The pages, in key order: each a named entry of type 2 (type 3 for the
// plain script) whose range is its text in the book.
const struct {
    const char* key;
    const char* text;
    uint32_t type = 2;
} kPages[] = {
    {"bad.asp", "<%@Language=Javascript%><p>a</p><% x = ; %>"},
    {"chain.asp", "<%@Language=Javascript%><% h = new Object(); p = h; i = 0; "
                  "while (i < " CHAIN_LINKS ") { p.n = new Object(); p = p.n; i++; } "
                  "p = h; n = 0; while (n < " CHAIN_LINKS ") { p = p.n; n++; } h = 0; p = 0; "
                  "Response.Write(\"<p>\" + n + \"</p>\"); %>"},
    {"count.asp", "<%@Language=Javascript%><% if (Session.Contents(\"seen\") == 1) "
                  "Response.Write(\"<p>again</p>\"); else Response.Write(\"<p>first</p>\"); "
                  "Session.Contents(\"seen\") = 1; %>"},
    {"fails.asp", "<%@Language=Javascript%><p>a</p><% nothing(); %>"},
    {"flush.asp", "<%@Language=Javascript%><html><body><p>first</p><% Response.Flush(); i = 0; "
                  "while (i < 29) { Response.Write(\"<b>x</b>\"); i++; } %></body></html>"},
    {"go.asp", "<%@Language=Javascript%><% Response.Redirect(\"count.asp\"); %>"},
    {"loop.asp",
     "<%@Language=Javascript%><% Response.Redirect(\"loop.asp?r=\" + Math.random()); %>"},
    {"plain.js", "x = 6; Response.Write(\"<html><body>\" + x * 7 + \"</body></html>\");", 3},
    {"self.asp", "<%@Language=Javascript%><% q = Request.QueryString(\"n\"); "
                 "if (q == \"3\") Response.Write(\"<p>done</p>\"); "
                 "else if (q == \"2\") Response.Redirect(\"self.asp?n=3\"); "
                 "else Response.Redirect(\"self.asp?n=2\"); %>"},
};

class ScriptPages : public ::testing::Test {
protected:
    void SetUp() override {
        fixtures::IndxSpec entries;
        entries.tags = {
            {69, 1, 0x01, 0}, {5, 1, 0x02, 0}, {70, 1, 0x04, 0}, {101, 2, 0x08, 0}, {0, 0, 0, 1}};
        entries.collationTable = fixtures::identityCollation();
        std::string text = "<html><body><p>The book</p></body></html>";
        for (const auto& page : kPages) {
            const uint32_t start = static_cast<uint32_t>(text.size());
            text += page.text;
            const uint32_t length = static_cast<uint32_t>(text.size()) - start;
            entries.entries.push_back(
                {bytesOf(page.key), fixtures::tagData({0x0F}, {page.type, 0, 0, start, length})});
        }
        fixtures::BookIndexes spec;
        spec.indexes = {fixtures::writeIndxRecords(entries)};
        spec.headerFields = {{216, 0}};
        spec.text = text;
        book = folder.path("book.vela");
        ASSERT_TRUE(fixtures::writeBookWithIndexes(book, spec).written);
        manager.valueStore = &store;
        manager.platform = &texts;
    }

    ContentSource* open(const std::string& page, OebUrl* opened = nullptr) {
        OebUrl url;
        EXPECT_TRUE(OebUrl::setFromText(url, wide(book + "/" + page)));
        ContentSource* source = manager.open(url, 0, nullptr, nullptr);
        if (opened)
            *opened = url;
        return source;
    }

    // The page's tokens: texts as they are, tags as <P> </B> for the two
    // the pages use, others as <?>. (Outside a body the tokenizer drops the
    // tags of these pages' texts.)
    static std::vector<std::string> tokensOf(ContentSource* source) {
        std::vector<std::string> tokens;
        MarkupTokenizer* tokenizer = source->createTokenizer(0);
        EXPECT_NE(tokenizer, nullptr);
        if (!tokenizer)
            return tokens;
        for (int i = 0; i < 1000; ++i) {
            if (tokenizer->nextToken() == kHtmlTokenEnd)
                break;
            const int32_t kind = tokenizer->tokenKind();
            if (kind == kHtmlTokenText) {
                tokens.push_back(utf8(tokenizer->tokenText()));
            } else if (kind == kHtmlTokenTag) {
                bool end = false;
                bool empty = false;
                const int32_t name = tokenizer->tagKind(&end, &empty);
                const char* shown = name == kHtmlP ? "P" : name == kHtmlB ? "B" : "?";
                tokens.push_back(std::string(end ? "</" : "<") + shown + ">");
            }
        }
        source->releaseTokenizer(tokenizer);
        return tokens;
    }

    fixtures::TempFolder folder;
    std::string book;
    ScriptValueStore store;
    Texts texts;
    ContentSourceManager manager;
};

TEST_F(ScriptPages, APageIsRunAndItsOutputPulledInTheBatchesOfItsPauses) {
    ContentSource* source = open("flush.asp");
    ASSERT_NE(source, nullptr);
    auto* output = dynamic_cast<ScriptOutputSource*>(source);
    ASSERT_NE(output, nullptr);
    // The page's own book answers for the rest.
    EXPECT_EQ(output->sourceClass(), 2);
    ChunkBookSource* text = output->output();
    ASSERT_EQ(output->book(), text);
    EXPECT_TRUE(text->isPulling());
    // Each piece of this page is one text position apart at most: reading
    // the positions one by one shows how many pieces every pull added.
    std::vector<uint32_t> batches{text->pieceCount()};
    uint32_t seen = text->pieceCount();
    for (int32_t position = 0; text->isPulling() && position < 10000; ++position) {
        TextChunk chunk;
        if (text->textChunkAt(position, &chunk, 0, 0))
            text->releaseTextChunk(chunk.number);
        if (text->pieceCount() > seen)
            batches.push_back(text->pieceCount() - seen);
        seen = text->pieceCount();
    }
    // The empty literal before the directive is a piece of its own, and so
    // is the literal after the last block.
    EXPECT_EQ(batches, (std::vector<uint32_t>{2, 11, 11, 8}));

    const std::vector<std::string> tokens = tokensOf(source);
    ASSERT_GE(tokens.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.begin() + 8),
              (std::vector<std::string>{"<?>", "<?>", "<P>", "first", "</P>", "<B>", "x", "</B>"}));
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "x"), 29);
    source->release();
}

TEST_F(ScriptPages, APageBuildsAndDropsALongChainOfObjectsWithinTheDefaultBudget) {
    // Every link is made, reached again from the head, and the whole chain
    // released when the head and the last link go.
    ContentSource* source = open("chain.asp");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(tokensOf(source), (std::vector<std::string>{CHAIN_LINKS}));
    source->release();
}

TEST_F(ScriptPages, TheSamePageOpenedAgainSeesItsSession) {
    ContentSource* first = open("count.asp");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tokensOf(first), (std::vector<std::string>{"first"}));
    first->release();
    ContentSource* again = open("count.asp");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tokensOf(again), (std::vector<std::string>{"again"}));
    again->release();
}

TEST_F(ScriptPages, RedirectsOpenTheTargetOrRunThePageAgain) {
    // To another page: the walk starts again at the target.
    OebUrl url;
    ContentSource* other = open("go.asp", &url);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(utf8(url.address).find("count.asp"), std::string::npos);
    EXPECT_EQ(tokensOf(other), (std::vector<std::string>{"first"}));
    other->release();

    // To the same page with another query, twice.
    ContentSource* self = open("self.asp", &url);
    ASSERT_NE(self, nullptr);
    EXPECT_NE(utf8(url.address).find("self.asp?n=3"), std::string::npos);
    EXPECT_EQ(tokensOf(self), (std::vector<std::string>{"done"}));
    self->release();

    // A page that always sends the reader to itself gives no page.
    EXPECT_EQ(open("loop.asp"), nullptr);
}

TEST_F(ScriptPages, PlainScriptRunsAsAPage) {
    ContentSource* source = open("plain.js");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(tokensOf(source), (std::vector<std::string>{"<?>", "<?>", "42", "</?>", "</?>"}));
    source->release();
}

TEST_F(ScriptPages, FailuresEndThePageWithTheReport) {
    for (const char* page : {"bad.asp", "fails.asp"}) {
        ContentSource* source = open(page);
        ASSERT_NE(source, nullptr) << page;
        const std::vector<std::string> tokens = tokensOf(source);
        std::string all;
        for (const std::string& t : tokens)
            all += t;
        EXPECT_NE(all.find("Script"), std::string::npos) << page << ": " << all;
        EXPECT_NE(all.find(page), std::string::npos) << page << ": " << all;
        source->release();
    }
}

TEST_F(ScriptPages, TheOpenerAnswersTheStatusOfThePagesRun) {
    OebUrl bookUrl;
    ASSERT_TRUE(OebUrl::setFromText(bookUrl, wide(book)));
    ContentSource* container = manager.open(bookUrl, 0, nullptr, nullptr);
    ASSERT_NE(container, nullptr);
    ScriptFrameState frames;
    frames.init(&store, &texts);
    const struct {
        const char* key;
        int32_t status;
    } cases[] = {{"fails.asp", kScriptInvalidType},
                 {"bad.asp", kScriptCannotParse},
                 {"count.asp", kScriptOk},
                 {"plain.js", kScriptOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The page's range in the book's text, as the fixture lays it out.
        BookLocation target;
        uint32_t start = static_cast<uint32_t>(strlen("<html><body><p>The book</p></body></html>"));
        for (const auto& page : kPages) {
            if (std::string(page.key) == c.key) {
                target.position = static_cast<int32_t>(start);
                target.values[0] = static_cast<int32_t>(page.type);
                target.values[3] = static_cast<int32_t>(strlen(page.text));
            }
            start += static_cast<uint32_t>(strlen(page.text));
        }
        OebUrl address;
        ASSERT_TRUE(OebUrl::setFromText(address, wide(book + "/" + c.key)));
        ScriptPageResult result;
        ContentSource* page = openScriptPage(address, container, target, frames, &result);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.redirected);
        page->release();
    }
    container->release();
}

TEST_F(ScriptPages, NoPageWithoutAValueStore) {
    manager.valueStore = nullptr;
    EXPECT_EQ(open("count.asp"), nullptr);
}

} // namespace
