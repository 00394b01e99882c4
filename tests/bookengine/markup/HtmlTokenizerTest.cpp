// The HTML vocabulary (names, flags, references, keywords), attribute value
// conversion, the link rule of an A tag and the direct HTML tokenizer, read
// over a chunk source whose pieces cut the markup anywhere.

#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/LinkOfTag.h"
#include "bookengine/reader/ScriptEventSink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string u16(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text)
        out += static_cast<char16_t>(c);
    return out;
}

std::string narrow(const WideString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += text.data()[i] < 128 ? static_cast<char>(text.data()[i]) : '?';
    return out;
}

// Hands its pieces over all at once.
class Pieces : public ScriptEventSink {
public:
    explicit Pieces(const std::vector<std::u16string>& pieces) {
        for (const auto& p : pieces) {
            WideString piece;
            piece.append(p.data(), static_cast<uint32_t>(p.size()));
            m_pieces.append(piece);
        }
    }
    void produceMore(int32_t*, bool* finished) override { *finished = true; }
    bool startTargetName(WideString&) override { return false; }
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }

private:
    TypedSegmentedArray<WideString> m_pieces;
};

// A source of the text cut into pieces of `step` units.
std::unique_ptr<ChunkBookSource> sourceOf(const std::u16string& text, size_t step = 7) {
    std::vector<std::u16string> pieces;
    for (size_t at = 0; at < text.size(); at += step)
        pieces.push_back(text.substr(at, step));
    auto source = std::make_unique<ChunkBookSource>();
    source->setUp(new Pieces(pieces), nullptr, true);
    return source;
}

struct Token {
    int32_t kind;
    std::string text; // the text, or the tag as "<id" / "</id"
    int32_t position;
};

std::vector<Token> tokensOf(const std::u16string& text, size_t step = 7) {
    auto source = sourceOf(text, step);
    HtmlTokenizer tokenizer;
    tokenizer.open(source.get(), 0);
    std::vector<Token> tokens;
    for (int guard = 0; guard < 10000; ++guard) {
        int32_t position = -1;
        tokenizer.sourcePosition(&position);
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        Token t{kind, narrow(tokenizer.tokenText()), position};
        if (kind == kHtmlTokenTag) {
            bool end = false;
            const uint32_t id = tokenizer.tagKind(&end, nullptr);
            t.text = (end ? "</" : "<") + std::to_string(id);
        }
        tokens.push_back(t);
    }
    return tokens;
}

TEST(HtmlNames, NamesReferencesAndKeywords) {
    for (const char* br : {"BR", "br", "Br", "bR"})
        EXPECT_EQ(lookupHtmlName(u16(br).data(), 2), 32u) << br;
    EXPECT_EQ(lookupHtmlName(u"DC:TITLE", 8), 118u);
    EXPECT_EQ(lookupHtmlName(u"content:encoded", 15), 200u);
    EXPECT_EQ(lookupHtmlName(u"CONTROLS", 8), 209u);
    EXPECT_EQ(lookupHtmlName(u"BRX", 3), 0u);
    EXPECT_EQ(lookupHtmlName(u"", 0), 0u);
    EXPECT_EQ(lookupCharacterReferenceName(u"Agrave", 6), 38u);
    EXPECT_EQ(lookupCharacterReferenceName(u"agrave", 6), 70u);
    EXPECT_EQ(lookupCharacterReferenceName(u"AGRAVE", 6), 0u);
    EXPECT_EQ(characterReferenceCodePoint(1), 0x22u);
    EXPECT_EQ(characterReferenceCodePoint(253), 0x2666u);
    EXPECT_EQ(findCharacterEntity(0xAD), kReferenceShy);
    EXPECT_EQ(findCharacterEntity(0x200C), kReferenceZwnj);
    EXPECT_EQ(findCharacterEntity(0x41), 0u);
    for (uint32_t id = 1; id <= kCharacterReferenceCount; ++id)
        ASSERT_EQ(findCharacterEntity(characterReferenceCodePoint(id)), id);
    for (const char* k : {"X-WWW-FORM-URLENCODED", "application/x-www-form-urlencoded"})
        EXPECT_EQ(lookupValueKeyword(u16(k).data(), static_cast<uint32_t>(std::string(k).size())),
                  42u);
    EXPECT_EQ(lookupValueKeyword(u"hang", 4), 55u);
    EXPECT_EQ(lookupValueKeyword(u"red", 3), 6u);
    // Every name finds its own id again.
    for (uint32_t id = 1; id <= kHtmlNameCount; ++id) {
        const std::string name = htmlNameText(id);
        ASSERT_EQ(lookupHtmlName(u16(name).data(), static_cast<uint32_t>(name.size())), id) << name;
    }
}

TEST(HtmlNames, FlagsAndIncrementalLookups) {
    EXPECT_EQ(htmlNameFlags(0), 0u);
    EXPECT_EQ(htmlNameFlags(149), 0u); // INPUT_RESTRICT: not a tag, not an attribute
    EXPECT_EQ(htmlNameFlags(210), 0u);
    EXPECT_TRUE(isTagName(kHtmlA));
    EXPECT_FALSE(isTagName(kHtmlFilepos));
    EXPECT_TRUE(isAttributeName(kHtmlFilepos));
    EXPECT_TRUE(isEmptyElement(kHtmlReference));
    EXPECT_TRUE(isTextValued(kHtmlHref));
    EXPECT_EQ(elementClass(44), 7u);        // TABLE
    EXPECT_EQ(elementClass(118), 17u);      // DC:TITLE
    EXPECT_TRUE(closesMatchingElement(31)); // P
    EXPECT_EQ(impliedEndMask(12, true), 0x1007u);
    EXPECT_EQ(allowedChildMask(5), 0x10u);

    int32_t cursor = nameTreeRoot();
    EXPECT_EQ(continueKeywordFolded(htmlNameTree(), &cursor, u"blo", 3), 0u);
    EXPECT_NE(cursor, kKeywordMismatch);
    EXPECT_EQ(continueKeywordFolded(htmlNameTree(), &cursor, u"ckquote", 7), 34u);
    cursor = characterReferenceTreeRoot();
    EXPECT_EQ(continueKeyword(characterReferenceTree(), &cursor, u"nb", 2), 0u);
    EXPECT_EQ(continueKeyword(characterReferenceTree(), &cursor, u"sp", 2), 6u);
    cursor = characterReferenceTreeRoot();
    continueKeyword(characterReferenceTree(), &cursor, u"zz", 2);
    EXPECT_EQ(cursor, kKeywordMismatch);
    EXPECT_EQ(continueKeyword(characterReferenceTree(), &cursor, u"amp", 3), 0u);
}

TEST(AttributeValue, FileposAndTheOtherRows) {
    struct Case {
        uint32_t id;
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {kHtmlFilepos, u"0001234", true, 1234},
        {kHtmlFilepos, u" \t 42\r\n", true, 42},
        {kHtmlFilepos, u"XXXXXXXX", true, -1},
        {kHtmlFilepos, u"xx", true, -1},
        {kHtmlFilepos, u"+10", true, static_cast<int32_t>(0x8000000Au)},
        {kHtmlFilepos, u"-10", true, static_cast<int32_t>((0u - 10u) | 0x80000000u)},
        {kHtmlFilepos, u"12a", false, 0},
        {kHtmlFilepos, u"", false, 0},
        {kHtmlFilepos, u"+", false, 0},
        {kHtmlFilepos, u"99999999999", false, 0},
        {kHtmlRecindex, u"00007", true, 7},
        {kHtmlRecindex, u"-7", false, 0},
        {kHtmlInline, u"anything", true, 1},
        {kHtmlHref, u"12", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        const std::u16string text(c.text);
        EXPECT_EQ(
            parseAttributeValue(c.id, text.data(), static_cast<uint32_t>(text.size()), &value),
            c.ok)
            << c.id;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.id;
        }
    }
}

TEST(HtmlTokenizer, TextRunsReferencesAndSkippedConstructs) {
    const auto tokens = tokensOf(
        u16(std::string(75, 'a') + " caf&eacute; caf&eacute;s so&shy;ft &amp &#x41;&#66; &bogus;"));
    std::vector<std::string> texts;
    for (const Token& t : tokens)
        if (t.kind == kHtmlTokenText)
            texts.push_back(t.text);
    ASSERT_GE(texts.size(), 6u);
    EXPECT_EQ(texts[0].size(), 30u);
    EXPECT_EQ(texts[1].size(), 30u);
    EXPECT_EQ(texts[2].size(), 15u);
    EXPECT_EQ(texts[3], "caf?");
    EXPECT_EQ(texts[4], "caf?s");
    EXPECT_EQ(texts[5], "soft");
    EXPECT_EQ(texts[6], "&");
    EXPECT_EQ(texts[7], "AB");
    EXPECT_EQ(texts[8], "&bogus;");

    const auto skipped = tokensOf(u"<!-- a <b> comment --->x<?pi stuff?>y<!DOCTYPE html>z"
                                  u"<![CDATA[ <i>gone</i> ]]>w<unknown a=1>v</unknown>");
    std::string joined;
    for (const Token& t : skipped)
        joined += t.kind == kHtmlTokenTag ? "[" + t.text + "]" : t.text;
    EXPECT_EQ(joined, "xyzwv");

    // A CJK character splits a word into text, a break-anywhere token, text.
    const auto cjk = tokensOf(u"ab\u4E00cd");
    ASSERT_EQ(cjk.size(), 3u);
    EXPECT_EQ(cjk[0].kind, kHtmlTokenText);
    EXPECT_EQ(cjk[1].kind, kHtmlTokenBreakText);
    EXPECT_EQ(cjk[2].kind, kHtmlTokenText);
}

TEST(HtmlTokenizer, TagsAttributesAndPositions) {
    const std::u16string html =
        u"<html><HEAD><title>T</title></head><body><a filepos=0000012 href=\"x.html\" "
        u"id='Buy'>go</a><img recindex=00003 /><b><p unknown=\"1\" inline>text</p>"
        u"<a href=\"bad<\">dropped</a><script>if (a</b>) x</script ></body>";
    for (size_t step : {3, 7, 1000}) {
        auto source = sourceOf(html, step);
        HtmlTokenizer tokenizer;
        tokenizer.open(source.get(), 0);
        std::vector<std::string> tags;
        std::string scriptText;
        bool inScript = false;
        for (int guard = 0; guard < 200; ++guard) {
            int32_t position = 0;
            ASSERT_TRUE(tokenizer.sourcePosition(&position));
            const int32_t kind = tokenizer.nextToken();
            if (kind == kHtmlTokenEnd)
                break;
            if (kind == kHtmlTokenText && inScript)
                scriptText += narrow(tokenizer.tokenText());
            if (kind != kHtmlTokenTag)
                continue;
            bool end = false;
            bool empty = false;
            const uint32_t id = tokenizer.tagKind(&end, &empty);
            tags.push_back((end ? "/" : "") + std::string(htmlNameText(id)) + (empty ? "/" : ""));
            inScript = id == kHtmlScript && !end;
            EXPECT_EQ(html[static_cast<size_t>(position)], u'<') << tags.back();
            if (id == kHtmlA && !end) {
                int32_t filepos = 0;
                EXPECT_TRUE(tokenizer.attributeValue(kHtmlFilepos, &filepos));
                EXPECT_EQ(filepos, 12);
                WideString href;
                EXPECT_TRUE(tokenizer.attributeText(kHtmlHref, href));
                EXPECT_EQ(narrow(href), "x.html");
                LinkTarget* link = parseLinkOfTag(tokenizer);
                ASSERT_TRUE(link);
                EXPECT_EQ(link->kind, LinkTarget::kBookPosition);
                EXPECT_EQ(link->position, 12);
                link->release();
            }
            if (id == 50) { // IMG
                int32_t record = 0;
                EXPECT_TRUE(tokenizer.attributeValue(kHtmlRecindex, &record));
                EXPECT_EQ(record, 3);
            }
            if (id == 31 && !end) { // P: the unknown attribute is skipped
                EXPECT_EQ(tokenizer.attributeCount(), 1u);
                EXPECT_EQ(tokenizer.attributeAt(0)->nameId, static_cast<uint32_t>(kHtmlInline));
            }
        }
        const std::vector<std::string> expected = {
            "HTML", "HEAD", "TITLE", "/TITLE", "/HEAD", "BODY",   "A",       "/A",
            "IMG/", "B",    "P",     "/P",     "/A",    "SCRIPT", "/SCRIPT", "/BODY"};
        EXPECT_EQ(tags, expected) << step;
        EXPECT_EQ(scriptText, "if (a</b>) x") << step;
    }
}

TEST(HtmlTokenizer, SeekSkipElementAndState) {
    const std::u16string html = u"<body><div><div>in</div>out</div><p>after</p></body>";
    auto source = sourceOf(html, 5);
    HtmlTokenizer tokenizer;
    tokenizer.open(source.get(), 0);
    ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag); // body
    ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag); // div
    EXPECT_EQ(tokenizer.skipElement(), 36u);
    ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag);
    EXPECT_EQ(tokenizer.tagKind(nullptr, nullptr), 31u);

    const int32_t at = static_cast<int32_t>(html.find(u"<p>"));
    ASSERT_TRUE(tokenizer.seek(at, true));
    ByteStream state;
    ASSERT_TRUE(tokenizer.saveState(state));
    EXPECT_EQ(state.length(), 12u);
    ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag);
    ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenText);
    EXPECT_EQ(narrow(tokenizer.tokenText()), "after");
    state.rewind();
    ASSERT_TRUE(tokenizer.restoreState(state));
    ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag);
    EXPECT_EQ(tokenizer.tagKind(nullptr, nullptr), 31u);
    ByteStream shortState;
    shortState.writeUInt32(0);
    EXPECT_FALSE(tokenizer.restoreState(shortState));
}

TEST(LinkOfTag, KindsOfAnATag) {
    struct Case {
        const char16_t* tag;
        int32_t kind; // -1: no link
        const char* text;
    };
    const Case cases[] = {
        {u"<a filepos=500>", LinkTarget::kBookPosition, ""},
        {u"<a filepos=XXXXXX href=\"x\">", -1, ""},
        {u"<a href=\"shop\" id=BUY>", LinkTarget::kPurchase, "shop"},
        {u"<a href=\"more\" ID=\"Details\">", LinkTarget::kDetails, "more"},
        {u"<a href=\"http://x\">", LinkTarget::kUrl, "http://x"},
        {u"<a filepos=7 onclick=\"run()\">", LinkTarget::kScript, "run()"},
        {u"<a name=here>", -1, ""},
    };
    for (const Case& c : cases) {
        auto source = sourceOf(c.tag);
        HtmlTokenizer tokenizer;
        tokenizer.open(source.get(), 0);
        ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag);
        LinkTarget* link = parseLinkOfTag(tokenizer);
        if (c.kind < 0) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_TRUE(link);
        EXPECT_EQ(link->kind, c.kind);
        EXPECT_EQ(narrow(link->text), c.text);
        link->release();
    }
}

} // namespace
