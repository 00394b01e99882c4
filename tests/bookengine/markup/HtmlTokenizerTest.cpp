// The HTML vocabulary (names, flags, nesting tables, references, keywords)
// checked against its published tables, and the HTML tokenizer read over a
// chunk source cut at every position: tokens, references and joins, raw
// script text, nesting repair, positions, saved state and the chunks it
// holds.

#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/LinkOfTag.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using markuptest::printable;
using markuptest::u16;

// Turns token streams into one line of text and compares that line with the wanted one. The
// vocabulary tests call the lookup functions directly, while the tokenizer tests open an
// HtmlTokenizer over a chunk source and dump what it gives. A dump starts wherever the tokenizer
// stands and uses up the tokens that remain, so a test can first step, seek, save or restore by
// hand and then compare the rest. The source has to outlive the tokenizer reading from it, which
// is why it is declared first.
std::string dump(HtmlTokenizer& t, std::vector<int32_t>* positions = nullptr) {
    return markuptest::dumpTokens(t, positions);
}

// Each call makes its own source and tokenizer, so nothing carries over from one piece size to the
// next. The table option is set before the text is opened and any tag is read.
std::string dumpOf(const std::u16string& text, size_t step, bool tablesNeedInline = true) {
    auto source = markuptest::chunkSourceOf(text, step);
    HtmlTokenizer t;
    t.setTablesNeedInline(tablesNeedInline);
    t.open(source.get(), 0);
    return dump(t);
}

// The dump, the same wherever the chunks end.
void expectTokens(const std::u16string& text, const std::string& expected,
                  bool tablesNeedInline = true) {
    // Piece sizes run from one unit, where each name, reference and tag is cut at every place, up
    // to one more than the text for short texts.
    for (size_t step = 1; step <= text.size() + 1; ++step) {
        EXPECT_EQ(dumpOf(text, step, tablesNeedInline), expected)
            << printable(text) << " in pieces of " << step;
        // The stride adds to the loop's own step: a text of 80 units is read in pieces of 1 to 41,
        // then 52, 63 and 74, and 85 is past the limit of 81. This keeps the long cases from being
        // read hundreds of times.
        if (step > 40)
            step += text.size() / 8; // longer texts: a few larger pieces
    }
}

TEST(HtmlNames, TablesAsPublished) {
    // The wanted flags and class for a list of names split at spaces. In each row the class equals
    // the low five bits of the flags: 0x00AC gives 12 and 0x0231 gives 17. A changed row has to
    // keep the two in step.
    struct Group {
        uint16_t flags;
        uint32_t elementClass;
        const char* names;
    };
    const Group groups[] = {
        {0x0000, 0, "INPUT_RESTRICT"},
        {0x0020, 0,
         "BIG SMALL U I BOLD B STRONG S STRIKE CODE SAMP KBD Q CITE VAR EM DFN TT SPAN A SUB SUP "
         "FONT PWS:NU"},
        {0x0021, 1, "H1 H2 H3 H4 H5 H6 BLOCKQUOTE"},
        {0x0022, 2, "METADATA GUIDE MAP VIDEO AUDIO"},
        {0x0023, 3, "BODY HEAD CLEAN"},
        {0x0027, 7, "TABLE"},
        {0x0028, 8, "HTML"},
        {0x0029, 9, "DL"},
        {0x002B, 11, "UL OL"},
        {0x002D, 13, "FORM"},
        {0x002E, 14, "SELECT TEXTAREA"},
        {0x002F, 15, "OPTGROUP"},
        {0x0030, 16, "DIV"},
        {0x0031, 17, "SCRIPT DC:TITLE DC:LANGUAGE"},
        {0x0040, 0,
         "ALIGN COLOR BGCOLOR CLASS RECINDEX FILEPOS INLINE BORDER CELLSPACING CELLPADDING "
         "ENCODING COLSPAN ROWSPAN VALIGN LANG SHAPE METHOD ENCTYPE ACCESSKEY CHECKED DISABLED "
         "READONLY SIZE MAXLENGTH TABINDEX MULTIPLE PWS:IGNORE PWS:PAGE_ROLE TOPMARGIN LEFTMARGIN "
         "RIGHTMARGIN BOTTOMMARGIN HSPACE VSPACE LORECINDEX HIRECINDEX DESCENT BORDERCOLOR "
         "SELECTED ENDFILEPOS PWS:AUTO-SUBMIT PWS:PERSISTENT MEDIARECINDEX"},
        {0x0060, 0, "WIDTH HEIGHT"},
        {0x00A1, 1, "P CENTER"},
        {0x00A3, 3, "PWS:SECTION PWS:FRAMESET"},
        {0x00A4, 4, "TD TH"},
        {0x00A5, 5, "TR"},
        {0x00A6, 6, "THEAD TFOOT TBODY"},
        {0x00AA, 10, "DT DD"},
        {0x00AC, 12, "LI"},
        {0x00AF, 15, "OPTION"},
        {0x0120, 0, "BR"},
        {0x0122, 2, "META LINK HR IMG REFERENCE LOGHOST AREA PWS:PAGEBREAK PWS:DEMOEND"},
        {0x012E, 14, "INPUT BUTTON"},
        {0x0220, 0, "PWS:TTS PHON"},
        {0x0223, 3,
         "TITLE RSS CHANNEL DESCRIPTION LANGUAGE COPYRIGHT MANAGINGEDITOR WEBMASTER PUBDATE "
         "LASTBUILDDATE CATEGORY GENERATOR DOCS CLOUD TTL IMAGE TEXTINPUT SKIPHOURS SKIPDAYS ITEM "
         "AUTHOR COMMENTS ENCLOSURE GUID SOURCE FEED ENTRY ITEMS UPDATED SUBTITLE RIGHTS PUBLISHED "
         "CONTRIBUTOR LOGO ICON RDF:RDF RDF:SEQ RDF:LI DC:PUBLISHER DC:CREATOR DC:RIGHTS DC:DATE "
         "DC:DESCRIPTION DC:SUBJECT SY:UPDATEPERIOD SY:UPDATEFREQUENCY SY:UPDATEBASE "
         "CONTENT:ENCODED XML DCTERMS:ABSTRACT"},
        {0x0231, 17, "STYLE"},
        {0x0240, 0,
         "SRC TYPE PREFIX LOGAS ID BACKGROUND COORDS HREF NAME SUMMARY ACTION FOR VALUE ALT USEMAP "
         "MEDIA ONCLICK FACE ONCHANGE ONSUBMIT ONRESET ONLOAD VERSION RDF:RESOURCE RDF:ABOUT "
         "HTTP-EQUIV XML:LANG REL CONTROLS"},
        {0x0260, 0, "URL"},
        {0x0263, 3, "CONTENT"},
        {0x032E, 14, "LABEL"},
    };
    uint32_t seen = 0;
    for (const Group& g : groups) {
        std::istringstream names(g.names);
        // The stream splits at whitespace, and the compiler joins the neighbouring literals of a
        // row into one string. A literal that is continued therefore needs its space at the end:
        // without it SUP and FONT would become SUPFONT, which is not a name, and the lookup below
        // would give 0.
        for (std::string name; names >> name;) {
            const uint16_t id =
                lookupHtmlName(u16(name).data(), static_cast<uint32_t>(name.size()));
            // An id of 0 means the name was not found. The test stops here, since the flags of id
            // 0 would say nothing about the name.
            ASSERT_NE(id, 0u) << name;
            EXPECT_EQ(htmlNameFlags(id), g.flags) << name;
            EXPECT_EQ(elementClass(id), g.elementClass) << name;
            ++seen;
        }
    }
    // The total ties the rows to the vocabulary: a name added to the vocabulary without a place in
    // a row leaves the count one short.
    EXPECT_EQ(seen, kHtmlNameCount); // every name once

    // The nesting tables by class, as lists of classes.
    auto mask = [](std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
        // Both ends of a range belong to it: {9, 12} sets bits 9 to 12, which is 0x1E00. The
        // shifted 1 is unsigned because the ranges go up to bit 31.
        uint32_t m = 0;
        for (const auto& r : ranges)
            for (uint32_t c = r.first; c <= r.second; ++c)
                m |= 1u << c;
        return m;
    };
    // Bits 0 to 2, 9 to 12, 14 and 15, together 0xDE07. The tables use it for class 16 (DIV) in
    // both directions and for class 1, the paragraphs and headings, in the second.
    const uint32_t blockAbove = mask({{0, 2}, {9, 12}, {14, 15}});
    // All classes from 0 to 17 but 3, which has BODY and HEAD, and 8, which is HTML: 0x3FEF7.
    const uint32_t all = mask({{0, 2}, {4, 7}, {9, 17}});
    // The index is the element class. The table classes widen step by step: class 4 (TD, TH) has
    // bit 4, class 5 (TR) has bits 4 and 5, and class 6 (THEAD, TFOOT, TBODY) has bits 4 to 6, and
    // none of them has bit 7, the TABLE around them.
    const uint32_t first[18] = {0,
                                0,
                                0,
                                all,
                                mask({{0, 2}, {4, 4}, {9, 17}}),
                                mask({{0, 2}, {4, 5}, {9, 17}}),
                                mask({{0, 2}, {4, 6}, {9, 17}}),
                                0,
                                0,
                                0,
                                mask({{0, 2}, {9, 17}}),
                                0,
                                0,
                                0,
                                0,
                                0,
                                blockAbove,
                                0};
    // The same index with the flag set to true. Class 12 (LI) has bits 0 to 2 and 12 but not 11,
    // so the list around an item is left out. Its value, 0x1007, is checked again as a plain
    // number in the test of flags below.
    const uint32_t second[18] = {mask({{0, 0}}),
                                 blockAbove,
                                 mask({{2, 2}}),
                                 all,
                                 mask({{0, 2}, {4, 4}, {9, 17}}),
                                 mask({{0, 2}, {4, 5}, {9, 17}}),
                                 mask({{0, 2}, {4, 6}, {9, 17}}),
                                 mask({{0, 2}, {4, 6}, {9, 17}}),
                                 0,
                                 mask({{0, 2}, {9, 17}}),
                                 mask({{0, 2}, {9, 17}}),
                                 mask({{0, 2}, {9, 17}}),
                                 mask({{0, 2}, {12, 12}}),
                                 all,
                                 mask({{15, 15}}),
                                 mask({{15, 15}}),
                                 blockAbove,
                                 mask({{17, 17}})};
    // Missing here are classes 4 to 6, 8, 10, 12 and 15: cells, rows, table sections, HTML, DT and
    // DD, LI, and the options. A class that takes one of them has to name it, as class 11 (UL, OL)
    // adds bit 12 for LI. The bits from 18 up belong to no class in these tables but are set all
    // the same, so the comparison needs them.
    const uint32_t flow = mask({{0, 3}, {7, 7}, {9, 9}, {11, 11}, {13, 14}, {16, 17}, {18, 31}});
    // Tables are strict from the outside in: class 7 (TABLE) takes classes 5 and 6, class 6 takes
    // only rows, and class 5 takes only cells. A cell then takes general content again, a TABLE
    // included. Class 17, with SCRIPT and STYLE, takes no child at all.
    const uint32_t allowed[18] = {flow,
                                  flow,
                                  mask({{2, 2}, {17, 17}}),
                                  flow,
                                  mask({{0, 2}, {7, 7}, {9, 17}}),
                                  mask({{4, 4}}),
                                  mask({{5, 5}}),
                                  mask({{5, 6}}),
                                  flow,
                                  mask({{10, 10}}),
                                  flow,
                                  flow | 1u << 12,
                                  flow,
                                  flow,
                                  mask({{15, 15}}),
                                  mask({{15, 15}}),
                                  flow,
                                  0};
    // One pass checks the three tables for each of the 18 classes, and the class is printed when a
    // row differs.
    for (uint32_t c = 0; c < 18; ++c) {
        EXPECT_EQ(impliedEndMask(c, false), first[c]) << c;
        EXPECT_EQ(impliedEndMask(c, true), second[c]) << c;
        EXPECT_EQ(allowedChildMask(c), allowed[c]) << c;
    }
    // Bits 1, 4, 6 and 10, together 0x452.
    EXPECT_EQ(kMatchByClassMask, mask({{1, 1}, {4, 4}, {6, 6}, {10, 10}}));

    // The keywords: their own numbering, 43 unused.
    const char* keywords[] = {"BLACK",
                              "SILVER",
                              "GRAY",
                              "WHITE",
                              "MAROON",
                              "RED",
                              "PURPLE",
                              "FUCHSIA",
                              "GREEN",
                              "LIME",
                              "OLIVE",
                              "YELLOW",
                              "NAVY",
                              "BLUE",
                              "TEAL",
                              "AQUA",
                              "LEFT",
                              "CENTER",
                              "RIGHT",
                              "JUSTIFY",
                              "CHAR",
                              "POETRY",
                              "TOP",
                              "MIDDLE",
                              "BOTTOM",
                              "BASELINE",
                              "ABSMIDDLE",
                              "ABSBOTTOM",
                              "TEXTTOP",
                              "TEXT",
                              "PASSWORD",
                              "CHECKBOX",
                              "RADIO",
                              "SUBMIT",
                              "IMAGE",
                              "RESET",
                              "BUTTON",
                              "HIDDEN",
                              "FILE",
                              "XML",
                              "MULTIPART/FORM-DATA",
                              "X-WWW-FORM-URLENCODED"};
    // The place in the array is the wanted number less one, because 0 means not found: RED at
    // index 5 has to give 6. Inserting a word in the middle would shift all that follow.
    for (uint32_t i = 0; i < sizeof keywords / sizeof keywords[0]; ++i) {
        const std::string k = keywords[i];
        EXPECT_EQ(lookupValueKeyword(u16(k).data(), static_cast<uint32_t>(k.size())), i + 1) << k;
    }
    const char* later[] = {"GET", "POST", "CIRCLE", "RECT", "POLY", "DEFAULT",
                           "YES", "NO",   "HIRA",   "KATA", "LATN", "HANG"};
    // This list goes on after the unused number, so GET at index 0 is 44 and HANG at index 11 is
    // 55.
    for (uint32_t i = 0; i < sizeof later / sizeof later[0]; ++i) {
        const std::string k = later[i];
        EXPECT_EQ(lookupValueKeyword(u16(k).data(), static_cast<uint32_t>(k.size())), i + 44) << k;
    }
    // References: HTML 4.01's 252 and apos, by ascending code point; no
    // keyword or reference number is a name id.
    EXPECT_EQ(characterReferenceCodePoint(3), 0x27u);
    EXPECT_EQ(characterReferenceCodePoint(kReferenceShy), 0xADu);
    EXPECT_EQ(characterReferenceCodePoint(kReferenceZwnj), 0x200Cu);
    // Strictly ascending also means that no two references share a code point. The round trip
    // through findCharacterEntity in the next test depends on that, since it expects each code
    // point to lead back to one number.
    for (uint32_t id = 2; id <= kCharacterReferenceCount; ++id)
        ASSERT_LT(characterReferenceCodePoint(id - 1), characterReferenceCodePoint(id)) << id;
    // These words exist as a reference and as a keyword, yet the name lookup has to give 0,
    // because each vocabulary has its own numbers and a mixed-up id would pass for another name.
    EXPECT_EQ(lookupHtmlName(u"amp", 3), 0u);
    EXPECT_EQ(lookupHtmlName(u"red", 3), 0u);
}

TEST(HtmlNames, NamesReferencesAndKeywords) {
    for (const char* br : {"BR", "br", "Br", "bR"})
        EXPECT_EQ(lookupHtmlName(u16(br).data(), 2), 32u) << br;
    // The ids are written as plain numbers here, so that a shift in the numbering shows even where
    // a name and its constant move together.
    EXPECT_EQ(lookupHtmlName(u"DC:TITLE", 8), 118u);
    EXPECT_EQ(lookupHtmlName(u"content:encoded", 15), 200u);
    EXPECT_EQ(lookupHtmlName(u"CONTROLS", 8), 209u);
    EXPECT_EQ(lookupHtmlName(u"BRX", 3), 0u);
    EXPECT_EQ(lookupHtmlName(u"", 0), 0u);
    // Case matters for references, unlike for names: Agrave and agrave are two characters with two
    // numbers, and AGRAVE is none.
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
    // The form type is accepted with and without its "application/" prefix, and both spellings
    // give the same number.
    for (const char* k : {"X-WWW-FORM-URLENCODED", "application/x-www-form-urlencoded"})
        EXPECT_EQ(lookupValueKeyword(u16(k).data(), static_cast<uint32_t>(std::string(k).size())),
                  42u);
    EXPECT_EQ(lookupValueKeyword(u"hang", 4), 55u);
    EXPECT_EQ(lookupValueKeyword(u"red", 3), 6u);
    // Every name finds its own id again, and its constant is that id.
    for (uint32_t id = 1; id <= kHtmlNameCount; ++id) {
        // Looking up the text of an id has to give that id again, which fails if two ids share a
        // text or a text cannot be found by its own spelling.
        const std::string name = htmlNameText(id);
        ASSERT_EQ(lookupHtmlName(u16(name).data(), static_cast<uint32_t>(name.size())), id) << name;
    }
    EXPECT_EQ(std::string(htmlNameText(kHtmlPwsPageRole)), "PWS:PAGE_ROLE");
    EXPECT_EQ(std::string(htmlNameText(kHtmlInputRestrict)), "INPUT_RESTRICT");
    EXPECT_EQ(std::string(htmlNameText(kHtmlHttpEquiv)), "HTTP-EQUIV");
}

// The whole-word lookups answer as the walk of their trees does: names in
// any case, their prefixes and longer words, references (case matters),
// and units beyond ASCII, which the trees compare by their low byte.
TEST(HtmlNames, LookupsAgreeWithTheTrees) {
    // Words picked to separate a fast lookup from the tree walk. The low byte of U+0142 is 0x42, a
    // B, and that of U+0152 is 0x52, an R, so both words with them read as BR. Forty letters are
    // longer than any name in the table.
    std::vector<std::u16string> words = {
        u"nbsp",   u"eacute", u"Eacute",  u"amp",     u"AMP",     u"zwnj",
        u"shy",    u"x",      u"\u0142r", u"\u0162d", u"b\u0152", std::u16string(40, u'a'),
        u"a-b:c_d"};
    for (uint32_t id = 1; id <= kHtmlNameCount; ++id) {
        const std::u16string name = u16(htmlNameText(id));
        std::u16string lower;
        for (char16_t c : name)
            lower += c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        words.push_back(name);
        words.push_back(lower);
        // A shortened or lengthened name is not always a wrong one: ITEMS without its last letter
        // is ITEM, and ITEM with an S is ITEMS. For a name of one letter, such as A, the shortened
        // word is empty, so a length of 0 is covered too.
        words.push_back(name.substr(0, name.size() - 1));
        words.push_back(name + u"S");
    }
    // No result is written down here. Each word goes to both lookups, names folded and references
    // exact, and the two only have to agree, on 0 as well.
    for (const std::u16string& w : words) {
        const uint32_t n = static_cast<uint32_t>(w.size());
        EXPECT_EQ(lookupHtmlName(w.data(), n), lookupKeywordFolded(htmlNameTree(), w.data(), n))
            << printable(w);
        EXPECT_EQ(lookupCharacterReferenceName(w.data(), n),
                  lookupKeyword(characterReferenceTree(), w.data(), n))
            << printable(w);
    }
    EXPECT_EQ(lookupHtmlName(u"\u0142r", 2), 32u); // the low bytes spell "BR"
}

TEST(HtmlNames, FlagsAndIncrementalLookups) {
    // Ids that name nothing have no flags, so a caller may ask about 0, the answer of a failed
    // lookup. Id 149 is a real name whose flags are 0 as well, which means that zero flags do not
    // prove an id wrong.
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
    // 0x1007 is bits 0 to 2 and 12, the wanted row of class 12 (LI) in the tables above. 0x10 is
    // bit 4: class 5, a table row, takes only cells.
    EXPECT_EQ(impliedEndMask(12, true), 0x1007u);
    EXPECT_EQ(allowedChildMask(5), 0x10u);

    // A word can be looked up in pieces, with the cursor keeping the place in the tree between
    // calls. After "blo" the result is 0 because no name ends there, and only the cursor tells
    // this from a failure. The next piece then completes BLOCKQUOTE, 34.
    int32_t cursor = nameTreeRoot();
    EXPECT_EQ(continueKeywordFolded(htmlNameTree(), &cursor, u"blo", 3), 0u);
    EXPECT_NE(cursor, kKeywordMismatch);
    EXPECT_EQ(continueKeywordFolded(htmlNameTree(), &cursor, u"ckquote", 7), 34u);
    cursor = characterReferenceTreeRoot();
    EXPECT_EQ(continueKeyword(characterReferenceTree(), &cursor, u"nb", 2), 0u);
    EXPECT_EQ(continueKeyword(characterReferenceTree(), &cursor, u"sp", 2), 6u);
    // The cursor has to go back to the root before a new word. Once it is at a mismatch it stays
    // there: "amp" is a known reference but gives 0 when it follows "zz" on the same cursor.
    cursor = characterReferenceTreeRoot();
    continueKeyword(characterReferenceTree(), &cursor, u"zz", 2);
    EXPECT_EQ(cursor, kKeywordMismatch);
    EXPECT_EQ(continueKeyword(characterReferenceTree(), &cursor, u"amp", 3), 0u);
}

TEST(AttributeValue, FileposAndTheOtherRows) {
    // The value counts only where ok is true, so the 0 in the refused rows states nothing about
    // what the parser leaves in its output.
    struct Case {
        uint32_t id;
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    // A sign on a FILEPOS sets the top bit. "+10" becomes 0x8000000A, and "-10" becomes
    // 0xFFFFFFF6, where that bit is already set. A value made of X letters gives -1, a sign
    // without digits is refused, and 99999999999 is refused because it does not fit in 32 bits.
    // RECINDEX takes no minus sign, INLINE gives 1 whatever its text, and HREF has no number even
    // when its text is one.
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

// Some of the reference cases in numbers: &#x1F600; lies above U+FFFF and becomes a pair, where
// 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00. Numbers 150 and 128 are read as in
// Windows-1252, a dash and the euro sign. Zero, a lone surrogate and a number too large for a code
// point each become U+FFFD, and an unknown name stays as it was typed.
TEST(HtmlTokenizer, TokensWhereverTheChunksEnd) {
    // How the wanted tokens are written: "<P" is a start tag, "</P" an end tag, whether found or
    // implied, and "<BR/" an empty tag, with attributes in round brackets. Text stands in square
    // brackets, "_" is a run of whitespace, and curly braces hold a character that is a token by
    // itself, such as an ideograph.
    struct Case {
        std::u16string text;
        std::string tokens;
    };
    // The text limit in numbers: 75 letters come as 30, 30 and 15. Raw script text has a larger
    // limit, so 300 letters come as 255 and 45, while 254 stay in one token.
    const std::string a30(30, 'a');
    // Several rows stand in pairs that mark a border. A comment of 300 letters is skipped whole up
    // to its end mark, but with 260 letters before a ">" the comment ends at that ">" and the rest
    // is read as text. A short comment runs past the ">" of a tag inside it. Likewise a TABLE tag
    // is kept with INLINE and dropped without it, though its text stays in both cases.
    const Case cases[] = {
        // Text runs of at most 30 characters; whitespace runs.
        {std::u16string(75, u'a'), "[" + a30 + "] [" + a30 + "] [" + std::string(15, 'a') + "]"},
        {u"one  two\n", "[one] _ [two] _"},
        // Implied end tags and dropped tags.
        {u"<body><p>a<p>b", "<BODY <P [a] </P <P [b]"},
        {u"<body><b><p>x</p></b>", "<BODY <B <P [x] </P </B"},
        {u"<body><ul><li>a<li>b</ul>", "<BODY <UL <LI [a] </LI <LI [b] </LI </UL"},
        {u"<body><h1>t<p>x", "<BODY <H1 [t] </H1 <P [x]"},
        {u"<body></div>x<td>y<li>z", "<BODY [x] [y] [z]"},
        {u"<body><dl><dt>a<dd>b</dl>", "<BODY <DL <DT [a] </DT <DD [b] </DD </DL"},
        {u"<body><br></br><BR/>", "<BODY <BR/ <BR/"},
        {u"<BoDy><Br>x", "<BODY <BR/ [x]"},
        {u"<html><head><title>T</title></head><body>x</body></html>",
         "<HTML <HEAD <TITLE [T] </TITLE </HEAD <BODY [x] </BODY </HTML"},
        {u"<body><b pws:ignore>x</b>", "<BODY [x]"},
        {u"<a href=x>outside</a>", "[outside]"},
        // Tables need INLINE (the option is on); no table inside a table.
        {u"<body><table inline><tr><td>a</td></tr></table>b",
         "<BODY <TABLE(INLINE=) <TR <TD [a] </TD </TR </TABLE [b]"},
        {u"<body><table><tr><td>a</td></tr></table>b", "<BODY [a] [b]"},
        {u"<body><table inline><tr><td>a<td>b<tr><td>c</table>",
         "<BODY <TABLE(INLINE=) <TR <TD [a] </TD <TD [b] </TD </TR <TR <TD [c] </TD </TR </TABLE"},
        {u"<body><table inline><tr><td><table inline><tr><td>x",
         "<BODY <TABLE(INLINE=) <TR <TD </TD </TR <TR <TD [x]"},
        // Attributes: unknown ones skipped, a value of a name, quotes,
        // references, a quoted value holding "<" or an unknown name without
        // a value drops the tag.
        {u"<body><p unknown=\"1\" inline align=center>t", "<BODY <P(INLINE=,ALIGN=center) [t]"},
        {u"<body><a href='x&amp;y' id=\"b\" name=n'>t", "<BODY <A(HREF=x&y,ID=b,NAME=n) [t]"},
        {u"<body><img recindex=00003 /><img src=\"\"/>", "<BODY <IMG/(RECINDEX=00003) <IMG/(SRC=)"},
        {u"<body><p foo>x", "<BODY [x]"},
        {u"<body><a href=\"bad<\">d</a>", "<BODY [d]"},
        {u"<body><unknown a=1>v</unknown>", "<BODY [v]"},
        {u"<body><a filepos=0000000500/>x", "<BODY <A(FILEPOS=0000000500/) [x]"},
        // An unquoted value keeps a "/" that ends it; only "/>" after a
        // separator makes the tag empty.
        {u"<body><img title=x/><a href=x/>t</a>u", "<BODY <IMG/(TITLE=x/) <A(HREF=x/) [t] </A [u]"},
        {u"<body><a href=x/ id=y/ >t</a><img title=x />",
         "<BODY <A(HREF=x/,ID=y/) [t] </A <IMG/(TITLE=x)"},
        // Comments, processing instructions, declarations and CDATA.
        {u"<!-- a <b> comment --->x<?pi stuff?>y<!DOCTYPE html>z<![CDATA[ <i>gone</i> ]]>w",
         "[x] [y] [z] [w]"},
        {u"<body><!--" + std::u16string(300, u'c') + u"-->after", "<BODY [after]"},
        {u"<!--" + std::u16string(260, u'c') + u"> y -->z", "_ [y] _ [-->z]"},
        // References, and the text they join.
        {u"caf&eacute; caf&eacute;s", "[caf\\u{E9}] _ [caf\\u{E9}] [s]"},
        {u"so&shy;ft &shy; word&shy; next", "[soft] _ _ [word] _ [next]"},
        {u"&amp &#x41;&#66; &bogus; &#150;&#128;", "[&] _ [AB] _ [&bogus;] _ [\\u{2013}\\u{20AC}]"},
        {u"&#x1F600; &#99999999999; &#0; &#xD800;",
         "[\\u{D83D}\\u{DE00}] _ [\\u{FFFD}] _ [\\u{FFFD}] _ [\\u{FFFD}]"},
        {u"e\u0301&eacute;\u0301", "[e\\u{301}\\u{E9}\\u{301}]"},
        {u"ab\u4E00cd&zwnj;e", "[ab] {\\u{4E00}} [cd] {\\u{200C}} [e]"},
        // Raw script text.
        {u"<body><script>if (a</b>) x</script>y", "<BODY <SCRIPT [if (a] [>) x] </SCRIPT [y]"},
        {u"<body><script src=\"x\"/>y<script src=x/>z</script>",
         "<BODY <SCRIPT/(SRC=x) [y] <SCRIPT(SRC=x/) [z] </SCRIPT"},
        // Empty raw text is an empty text token.
        {u"<body><script></script>x", "<BODY <SCRIPT [] </SCRIPT [x]"},
        {u"<body><script>a</b</script>", "<BODY <SCRIPT [a] [] </SCRIPT"},
        {u"<body><script>" + std::u16string(300, u's') + u"</script>z",
         "<BODY <SCRIPT [" + std::string(255, 's') + "] [" + std::string(45, 's') +
             "] </SCRIPT [z]"},
        {u"<body><script>" + std::u16string(254, u's') + u"</script>z",
         "<BODY <SCRIPT [" + std::string(254, 's') + "] </SCRIPT [z]"},
    };
    // Each row is read at many piece sizes against one wanted string, so a row also checks that a
    // token cut between two chunks is put together again.
    for (const Case& c : cases)
        expectTokens(c.text, c.tokens);
    // With the option off a table needs no INLINE.
    expectTokens(u"<body><table><tr><td>a</table>", "<BODY <TABLE <TR <TD [a] </TD </TR </TABLE",
                 false);
}

// Texts built from references reuse the tokenizer's buffer from token to
// token; a text a reader keeps must not change with the tokens after it.
TEST(HtmlTokenizer, KeptTokenTextsStayAsTheyWere) {
    const std::u16string html =
        u"<body>caf&eacute; &amp; na&iuml;ve &#8212; &quot;x&quot; plain <b>&lt;</b> caf&eacute;s";
    const std::string expected = "<BODY [caf\\u{E9}] _ [&] _ [na\\u{EF}] [ve] _ [\\u{2014}] _ [\"] "
                                 "[x\"] _ [plain] _ <B [<] </B _ [caf\\u{E9}] [s]";
    // From single units, where each reference is spread over many chunks, to 4096, where the whole
    // text is one chunk.
    for (size_t step : {1u, 3u, 7u, 4096u}) {
        auto source = markuptest::chunkSourceOf(html, step);
        HtmlTokenizer t;
        t.open(source.get(), 0);
        std::vector<WideString> kept;
        std::vector<std::string> seen;
        std::string tokens;
        // A call may give no token and still not be at the end. Such a step is passed over, and
        // only the end kind stops the loop.
        for (int32_t kind = t.nextToken(); kind != kHtmlTokenEnd; kind = t.nextToken()) {
            if (kind == kHtmlTokenNone)
                continue;
            tokens += (tokens.empty() ? "" : " ") + markuptest::describeToken(t, kind);
            // The token's text is kept in two forms: the tokenizer's own string type, which could
            // share storage with it, and printed letters, which cannot change any more.
            kept.push_back(t.tokenText());
            seen.push_back(printable(t.tokenText()));
        }
        EXPECT_EQ(tokens, expected) << step;
        // The comparison waits until all tokens are read, because any later token might have
        // written over a buffer that an earlier text still uses.
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(printable(kept[i]), seen[i]) << "token " << i << " step " << step;
    }
}

TEST(HtmlTokenizer, PositionsOfTokens) {
    const std::u16string html = u"<body><p>one<p>two <b>x</b></p><script>a<b</script ><br/>&amp;";
    auto source = markuptest::chunkSourceOf(html, 3);
    HtmlTokenizer t;
    t.open(source.get(), 0);
    std::vector<int32_t> positions;
    const std::string tokens = dump(t, &positions);
    EXPECT_EQ(tokens,
              "<BODY <P [one] </P <P [two] _ <B [x] </B </P <SCRIPT [a<b] </SCRIPT <BR/ [&]");
    // The search includes "two" because "<p>" alone would find the first paragraph. The result is
    // 12: six units for the BODY tag, three for P and three for "one".
    const int32_t second = static_cast<int32_t>(html.find(u"<p>two"));
    // One position for each token in the string above. The implied end tag has no place of its own
    // and stands at the tag that caused it, so 12 appears twice. Text made from a reference stands
    // at the reference's "&".
    const std::vector<int32_t> expected = {0,
                                           6,
                                           9,
                                           second,
                                           second,
                                           second + 3,
                                           second + 6,
                                           second + 7,
                                           second + 10,
                                           second + 11,
                                           static_cast<int32_t>(html.find(u"</p>")),
                                           static_cast<int32_t>(html.find(u"<script")),
                                           static_cast<int32_t>(html.find(u"a<b")),
                                           static_cast<int32_t>(html.find(u"</script")),
                                           static_cast<int32_t>(html.find(u"<br")),
                                           static_cast<int32_t>(html.find(u"&amp"))};
    EXPECT_EQ(positions, expected);
}

TEST(HtmlTokenizer, DeepNestingStaysInsideBody) {
    std::u16string html = u"<body>";
    // More DIVs than the tokenizer keeps open. The counts below hold only while kMaxDepth is at
    // most 1101, so a larger limit needs a larger number here and in the loop of end tags.
    for (int i = 0; i < 1100; ++i)
        html += u"<div>";
    html += u"text";
    for (int i = 0; i < 1100; ++i)
        html += u"</div>";
    html += u"</body>after";
    auto source = markuptest::chunkSourceOf(html, 61);
    HtmlTokenizer t;
    t.open(source.get(), 0);
    uint32_t starts = 0;
    uint32_t ends = 0;
    bool sawText = false;
    // The bound ends the test if the end token does not come. The text has about 2,200 tags, so
    // 10,000 calls leave ample room.
    for (int guard = 0; guard < 10000; ++guard) {
        const int32_t kind = t.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        ASSERT_LE(t.openElementCount(), HtmlTokenizer::kMaxDepth);
        if (kind == kHtmlTokenText && t.tokenText() == WideString(u"text")) {
            sawText = true;
            // The stack is full at the innermost text, and its lowest element is still BODY: tags
            // past the limit are left out and do not push out the outer ones.
            EXPECT_EQ(t.openElementCount(), HtmlTokenizer::kMaxDepth);
            EXPECT_EQ(t.openElementAt(0), kHtmlBody);
        }
        bool end = false;
        // The conditional picks the counter itself, not its value, so the increment goes to the
        // one for end tags or for start tags.
        if (kind == kHtmlTokenTag && t.tagKind(&end, nullptr) == kHtmlDiv)
            ++(end ? ends : starts);
    }
    EXPECT_TRUE(sawText);
    // BODY takes one of the places, which leaves kMaxDepth - 1 for DIVs. The surplus end tags give
    // no token either, so starts and ends match and the stack is empty at the end.
    EXPECT_EQ(starts, HtmlTokenizer::kMaxDepth - 1);
    EXPECT_EQ(ends, starts);
    EXPECT_EQ(t.openElementCount(), 0u);
}

TEST(HtmlTokenizer, SeekSkipElementAndRereading) {
    const std::u16string html = u"<body><div><div>in</div>out</div><p>after</p></body>";
    auto source = markuptest::chunkSourceOf(html, 5);
    HtmlTokenizer t;
    t.open(source.get(), 0);
    ASSERT_EQ(t.nextToken(), kHtmlTokenTag); // body
    ASSERT_EQ(t.nextToken(), kHtmlTokenTag); // div
    // Called just after the outer DIV's start tag. The inner DIV has the same name, so stopping at
    // the first </div> would leave "out" as the next token instead of the paragraph.
    EXPECT_EQ(t.skipElement(), static_cast<uint32_t>(kHtmlDiv));
    ASSERT_EQ(t.nextToken(), kHtmlTokenTag);
    EXPECT_EQ(t.tagKind(nullptr, nullptr), static_cast<uint32_t>(kHtmlP));
    // A seek inside BODY; with resynchronisation from inside a word.
    ASSERT_TRUE(t.seek(static_cast<int32_t>(html.find(u"<p>")), false));
    EXPECT_EQ(dump(t), "<P [after] </P </BODY");
    // The position is inside "out". With resynchronisation the rest of that word is not given as a
    // text of its own, and reading goes on with the paragraph.
    ASSERT_TRUE(t.seek(static_cast<int32_t>(html.find(u"ut<")), true));
    EXPECT_EQ(dump(t), "<P [after] </P </BODY");
    // Read again up to where it was: tags as they stand and marked empty,
    // end tags too, the open elements kept.
    ASSERT_TRUE(t.seek(0, false));
    for (int i = 0; i < 6; ++i) // body, div, div, in, /div, out
        t.nextToken();
    // Taken before seekWithin, since the dump below reads to the end and closes everything. At
    // this point BODY and the outer DIV are open.
    const uint32_t depth = t.openElementCount();
    // Goes back to the first DIV while the tokenizer stands after "out". Tags before that place
    // come marked empty, because they are already counted among the open elements and must not be
    // opened or closed again. The </div> after it comes as an ordinary end tag and closes the DIV
    // that stayed open.
    t.seekWithin(static_cast<int32_t>(html.find(u"<div>")));
    EXPECT_EQ(dump(t), "<DIV/ <DIV/ [in] </DIV/ [out] </DIV <P [after] </P </BODY");
    EXPECT_EQ(depth, 2u);
}

TEST(HtmlTokenizer, SavedStateGivesTheSameTokens) {
    // The size follows from the layout: three words take 12 bytes, then comes one byte for each
    // open or queued element, padded to a multiple of four, and one more word when something is
    // queued. Three open elements give 15 bytes, padded to 16. With a queue the lists again fill
    // up to 16, and the position word makes 20.
    struct Case {
        std::u16string text;
        int tokensBefore; // calls of nextToken before saving (kind 4 included)
        uint32_t bytes;
    };
    const Case cases[] = {
        // Three open elements, nothing queued: 16 bytes.
        {u"<html><body><div>a <b>b</b> c</div></body>", 4, 16},
        // Saved while an implied end tag waits: the tag is read again, and
        // the queue's position follows the padding.
        {u"<body><p>a<p>b</p>", 4, 20},
        {u"<body><p>a<p>b</p>", 3, 16},
        // Saved after joined text: the whitespace is read again.
        {u"<body>word&shy; next", 4, 16},
        // Inside raw text, and before its end tag.
        {u"<body><script>x</script>y", 3, 16},
    };
    for (const Case& c : cases) {
        auto source = markuptest::chunkSourceOf(c.text, 3);
        HtmlTokenizer t;
        t.open(source.get(), 0);
        for (int i = 0; i < c.tokensBefore; ++i)
            t.nextToken();
        ByteStream state;
        ASSERT_TRUE(t.saveState(state));
        EXPECT_EQ(state.length(), c.bytes) << printable(c.text);
        // The first tokenizer reads on after saving, and its tokens are the wanted result. This
        // also shows that saving does not disturb the one that goes on reading.
        const std::string rest = dump(t);
        HtmlTokenizer other;
        other.open(source.get(), 0);
        state.rewind();
        // The state is restored into a tokenizer that has read nothing yet, so the open elements
        // and the queue can come only from the stream.
        ASSERT_TRUE(other.restoreState(state)) << printable(c.text);
        EXPECT_EQ(dump(other), rest) << printable(c.text);
    }
}

TEST(HtmlTokenizer, DamagedStateIsRefused) {
    const std::u16string html = u"<body><p>some text</p>";
    auto source = markuptest::chunkSourceOf(html, 4);
    // Builds a state by hand: the words are the position, the number of open elements and the
    // number of queued ones, followed by the name ids of both lists and the padding.
    auto state = [](std::vector<uint32_t> words, std::vector<uint8_t> bytes) {
        auto s = std::make_unique<ByteStream>();
        for (uint32_t w : words)
            s->writeUInt32(w);
        for (uint8_t b : bytes)
            s->writeByte(b);
        return s;
    };
    // Position 6 is the <p> of this text, a valid place, so the states that use it fail for
    // another reason. The one that is too deep brings all its 2,000 bytes, which leaves the depth
    // as its only error.
    std::vector<std::unique_ptr<ByteStream>> bad;
    bad.push_back(state({0, 0}, {}));                                  // short
    bad.push_back(state({6, 2000, 0}, std::vector<uint8_t>(2000, 2))); // deeper than the limit
    bad.push_back(state({6, 1, 2}, {2, 31, 31, 0}));                   // more queued than open
    bad.push_back(state({6, 8, 0}, {1, 2}));                           // lists beyond the data
    bad.push_back(state({6, 2, 0}, {1, 210, 0, 0}));                   // no such name
    bad.push_back(state({6, 2, 0}, {1, kHtmlAlign, 0, 0}));            // not a tag
    bad.push_back(state({999, 2, 0}, {1, 2, 0, 0}));                   // beyond the text
    bad.push_back(state({0x80000000u, 0, 0}, {}));                     // not a position
    for (auto& s : bad) {
        HtmlTokenizer t;
        t.open(source.get(), 0);
        // One token is read first, so that BODY coming again in the dump shows a real return to
        // the start after the refusal.
        t.nextToken();
        EXPECT_FALSE(t.restoreState(*s));
        EXPECT_EQ(t.openElementCount(), 0u);
        EXPECT_EQ(dump(t), "<BODY <P [some] _ [text] </P"); // from the start
    }
    // A queue whose position word is missing is taken as it stands.
    auto tolerated = state({9, 3, 1}, {2, 31, 31, 31});
    HtmlTokenizer t;
    t.open(source.get(), 0);
    // Three open elements and one queued fill 16 bytes, and the stream ends where the queue's
    // position would follow. The queued </P comes out first, then reading goes on at 9, the start
    // of "some".
    ASSERT_TRUE(t.restoreState(*tolerated));
    EXPECT_EQ(dump(t), "</P [some] _ [text] </P");
}

TEST(HtmlTokenizer, ChunksAreFetchedOnceAndTextOutlivesThem) {
    std::u16string html = u"<html><body>";
    for (int i = 0; i < 200; ++i)
        html += u"<p class=x>caf&eacute; word" + std::u16string(1, char16_t(u'a' + i % 26)) +
                u" \u4E00</p>";
    html += u"</body></html>";
    // The wanted tokens come from the plain chunk source in large pieces, so the counting source
    // is checked against another source and not against itself.
    const std::string expected = dumpOf(html, 4096);
    for (uint32_t step : {1u, 7u, 64u, 1000u}) {
        markuptest::CountingSource source(html, step);
        // Declared outside the inner block so that it is still there after the tokenizer is gone.
        WideString kept;
        {
            HtmlTokenizer t;
            t.open(&source, 0);
            EXPECT_EQ(dump(t), expected) << step;
            // Counted before the seek below, which goes back in the text and may fetch chunks
            // again.
            for (const auto& chunk : source.fetchesByChunk())
                EXPECT_EQ(chunk.second, 1u) << "chunk " << chunk.first << " step " << step;
            t.seek(static_cast<int32_t>(html.find(u"word")), false);
            t.nextToken();
            kept = t.tokenText();
        }
        // The tokenizer's destructor has run at the end of the block, so any chunk still counted
        // as live was not given back.
        EXPECT_EQ(source.live(), 0u);
        EXPECT_EQ(source.badReleases(), 0u);
        EXPECT_EQ(kept, WideString(u"worda"));
    }
}

TEST(LinkOfTag, KindsOfAnATag) {
    struct Case {
        const char16_t* tag;
        int32_t kind; // -1: no link
        const char* text;
    };
    // The rows show which attribute wins. ONCLICK is taken before FILEPOS, and a FILEPOS of X
    // letters gives no link even with an HREF beside it. An ID of BUY or Details, in any case of
    // letters, changes what an HREF means. A NAME alone makes no link.
    const Case cases[] = {
        {u"<a filepos=500>", LinkTarget::kBookPosition, ""},
        {u"<a filepos=XXXXXX href=\"x\">", -1, ""},
        {u"<a href=\"shop\" id=BUY>", LinkTarget::kPurchase, "shop"},
        {u"<a href=\"more\" ID=\"Details\">", LinkTarget::kDetails, "more"},
        {u"<a href=\"http://x\" title=\"t\">", LinkTarget::kUrl, "http://x"},
        {u"<a filepos=7 onclick=\"run()\">", LinkTarget::kScript, "run()"},
        {u"<a name=here>", -1, ""},
    };
    for (const Case& c : cases) {
        // The BODY tag comes first because an A outside BODY is dropped. It is also the reason for
        // reading two tokens before the link is parsed.
        auto source = markuptest::chunkSourceOf(u"<body>" + std::u16string(c.tag));
        HtmlTokenizer tokenizer;
        tokenizer.open(source.get(), 0);
        ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag);
        ASSERT_EQ(tokenizer.nextToken(), kHtmlTokenTag);
        // The result is null when the tag is no link. Otherwise the caller holds it and has to
        // release it once its fields have been read, as the end of the loop does.
        LinkTarget* link = parseLinkOfTag(tokenizer);
        if (c.kind < 0) {
            EXPECT_EQ(link, nullptr);
            continue;
        }
        ASSERT_TRUE(link);
        EXPECT_EQ(link->kind, c.kind);
        EXPECT_EQ(printable(link->text), c.text);
        if (c.kind == LinkTarget::kUrl) {
            EXPECT_EQ(link->title, WideString(u"t"));
        }
        link->release();
    }
}

} // namespace
