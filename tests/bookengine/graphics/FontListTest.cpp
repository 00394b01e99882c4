// Face numbers, the default family, face choice and the coverage test over
// generated fonts in a folder of the test's own; the Unicode block set.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/base/DebugTrace.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/graphics/FontList.h"
#include "bookengine/graphics/UnicodeBlockSet.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Building a std::u16string from a null pointer is undefined, so null becomes a visible text that
// fails a comparison with a readable message.
std::u16string wide(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string(u"(null)");
}

// Converts a copy to 16 bits and reads it up to its terminator, leaving the caller's text in its
// own encoding.
std::u16string nameOf(const EncodedString& text) {
    EncodedString copy(text);
    copy.toUtf16();
    return wide(copy.wideText());
}

testfonts::FontSpec latinFont(const std::u16string& family) {
    return testfonts::boxFont(family);
}

testfonts::FontSpec hanFont(const std::u16string& family) {
    auto s = testfonts::boxFont(family);
    // Adds the 64 ideographs U+4E00 to U+4E3F to the characters of the box font, so the font
    // really has glyphs behind the subset bit declared below.
    for (uint32_t c = 0x4E00; c < 0x4E40; ++c)
        s.characters.push_back(c);
    // The subset bits are spread over 32-bit words, so bit 59 is bit 27 of the second word. It is
    // the same bit that UnicodeBlockSet reports for U+4E00.
    s.unicodeRange[1] |= 1u << (59 - 32);
    s.codePageRange[0] |= 1u << 18;
    return s;
}

// A signature: the 12 subset bytes with the given bits, the header padded to
// 32 bytes, then the samples.
std::vector<uint8_t> signature(std::initializer_list<int> bits,
                               std::initializer_list<uint64_t> samples) {
    // Starting from 32 zero bytes leaves the padding after the subset mask at zero. Bit b goes to
    // byte b / 8, so bit 59 sets 0x08 in byte 7.
    std::vector<uint8_t> s(32, 0);
    for (int b : bits)
        s[static_cast<size_t>(b / 8)] |= static_cast<uint8_t>(1u << (b % 8));
    for (uint64_t c : samples) {
        // Splits a sample into groups of 7 bits, lowest first, and writes them in reverse so the
        // highest group leads. The last byte carries 0x80 as the end mark. For 0x4E00 the groups
        // are 0x00, 0x1C and 0x01, written as 01 1C 80.
        std::vector<uint8_t> groups;
        // The body runs before the test, so a sample of 0 still gets one byte.
        do {
            groups.push_back(static_cast<uint8_t>(c & 0x7F));
            c >>= 7;
        } while (c);
        for (size_t i = groups.size(); i-- > 0;)
            s.push_back(static_cast<uint8_t>(groups[i] | (i == 0 ? 0x80 : 0)));
    }
    return s;
}

// Installed families are preferred in the order Georgia, Times New Roman, Verdana. With none of
// them present the answer is Arial, even though the folder has no such font.
TEST_F(FontFolderTest, DefaultFaceNameFollowsTheInstalledCandidates) {
    struct Case {
        std::vector<std::u16string> families;
        std::u16string expected;
    };
    const Case cases[] = {
        {{u"Georgia", u"Times New Roman", u"Verdana"}, u"Georgia"},
        {{u"Times New Roman", u"Verdana"}, u"Times New Roman"},
        {{u"Verdana", u"Other"}, u"Verdana"},
        {{u"Other"}, u"Arial"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a subfolder of its own, so fonts written for an earlier case cannot
        // affect the result. TearDown removes them together with the parent folder.
        const auto folder = dir / std::to_string(n++);
        std::filesystem::create_directories(folder);
        for (size_t i = 0; i < c.families.size(); ++i)
            ASSERT_TRUE(testfonts::writeFont((folder / (std::to_string(i) + ".ttf")).string(),
                                             latinFont(c.families[i])));
        // Pointing the store at another folder has to change the next answer, so a default name
        // kept from an earlier case would fail here.
        PwgSetFontDirectory(folder.string().c_str());
        EXPECT_EQ(nameOf(defaultFaceName()), c.expected);
    }
}

TEST_F(FontFolderTest, AFreshListAndRegistration) {
    add("a.ttf", latinFont(u"Times New Roman"));
    add("b.ttf", latinFont(u"Other"));
    use();
    // A new list already has faces 0 to 3: two with the default name, Courier New although it is
    // not installed, and one without a name. The first face added therefore gets number 4.
    FontList list;
    EXPECT_EQ(wide(list.faceName(0)), u"Times New Roman");
    EXPECT_EQ(wide(list.faceName(1)), u"Times New Roman");
    EXPECT_EQ(wide(list.faceName(2)), u"Courier New");
    EXPECT_EQ(list.faceName(3), nullptr);
    EXPECT_EQ(list.faceName(200), nullptr); // past the list: an empty face

    const auto sig = signature({0}, {});
    EXPECT_EQ(list.addFace(EncodedString(u"Other"), sig.data(), 32), 4u);
    std::vector<uint8_t> other = sig;
    // Changes one header byte, so that a refreshed entry can be told from the first registration.
    other[20] = 7;
    // The name matches without regard to case, so the call returns the existing number 4 and
    // stores the new header there.
    EXPECT_EQ(list.addFace(EncodedString(u"OTHER"), other.data(), 32), 4u); // refreshed
    EXPECT_EQ(list.entry(4)->header[20], 7);
    // Distinct names fill numbers 5 to 255, which brings the list to 256 faces. These names are
    // not installed, so registration does not depend on a font being present. A null signature is
    // accepted as well.
    for (uint32_t i = 5; i < 256; ++i)
        ASSERT_EQ(list.addFace(EncodedString(std::to_string(i).c_str()), nullptr, 0), i);
    // With the list full, the return value 0 reports that no face was added.
    EXPECT_EQ(list.addFace(EncodedString(u"one too many"), nullptr, 0), 0u);

    // Unlike addFace, replaceFace needs the family to be installed and returns false otherwise.
    // The refused call leaves face 2 with the name from the successful one.
    EXPECT_TRUE(list.replaceFace(EncodedString(u"Other"), 2));
    EXPECT_FALSE(list.replaceFace(EncodedString(u"Not Installed"), 2));
    EXPECT_EQ(wide(list.faceName(2)), u"Other");
}

TEST_F(FontFolderTest, ChooseFaceByHeaderCoverageAndText) {
    add("a.ttf", latinFont(u"Times New Roman"));
    add("b.ttf", hanFont(u"Pwg Han"));
    use();
    FontList list;
    // No signature: the current face, whatever it is.
    EXPECT_EQ(list.chooseFace(3, nullptr, 0), 3u);
    EncodedString han("\xE4\xB8\x80\xE4\xB8\x81 ok"); // two ideographs
    const uint32_t added = list.addFace(EncodedString(u"Pwg Han"), nullptr, 0);
    ASSERT_EQ(added, 4u);
    // Face 0 is the box font without ideographs, so the text moves to the registered Han face. The
    // plain text on the next line stays with the current face.
    EXPECT_EQ(list.chooseFaceForText(han, 0), 4u);
    EXPECT_EQ(list.chooseFaceForText(EncodedString("plain"), 0), 0u);

    // A stored header equal to the signature's answers even without probing.
    list.setNoProbing(true);
    // The value in byte 31 makes this header differ from the stored ones. The first chooseFace
    // call then finds no equal header and, with probing off, keeps face 1.
    auto sig = signature({1, 59}, {0x4E00});
    sig[31] = 0x5A;
    EXPECT_EQ(list.chooseFace(1, sig.data(), static_cast<uint32_t>(sig.size())), 1u);
    // Registering the name again stores this header on the existing face 4. The same query then
    // returns 4 without looking at any glyph.
    list.addFace(EncodedString(u"Pwg Han"), sig.data(), static_cast<uint32_t>(sig.size()));
    EXPECT_EQ(list.chooseFace(1, sig.data(), static_cast<uint32_t>(sig.size())), 4u);
}

TEST_F(FontFolderTest, CoverageCases) {
    add("a.ttf", latinFont(u"Latin"));
    add("b.ttf", hanFont(u"Han"));
    // Makes a font whose glyph numbers equal its code points, holding U+0410 to U+041F and "A".
    // Its first range word is cleared, so the subset bits alone would deny coverage and the cases
    // can tell which rule decided.
    auto identity = testfonts::boxFont(u"Identity");
    identity.characters.clear();
    for (uint32_t c = 0x410; c < 0x420; ++c)
        identity.characters.push_back(c);
    identity.characters.push_back('A');
    identity.glyphIdsAreCodePoints = true;
    identity.unicodeRange[0] = 0;
    add("c.ttf", identity);
    use();
    struct Case {
        const char* what;
        const char16_t* family;
        std::vector<uint8_t> sig;
        bool covers;
    };
    // Subset bits decide when there are no samples. Otherwise the glyphs do: bit 9 is missing from
    // the Latin font, yet finding both samples gives true, while one missing sample gives false
    // despite bit 0. Glyph numbers equal to code points are suspect, and three suspects out of
    // three hand the decision back to the bits. With U+0410 and three "A" samples the glyphs
    // decide, which holds only if "A" is not counted as suspect.
    const std::vector<Case> cases = {
        {"32 bytes: subset bits alone, present", u"Latin", signature({0, 1}, {}), true},
        {"32 bytes: subset bits alone, missing", u"Latin", signature({9}, {}), false},
        {"all samples found", u"Latin", signature({9}, {'A', 0xE9}), true},
        {"a sample on the missing glyph", u"Latin", signature({0}, {'A', 0x4E00}), false},
        {"ideographs in the Han face", u"Han", signature({59}, {0x4E00, 0x4E01}), true},
        {"beyond U+10FFFF", u"Latin", signature({0}, {'A', 0x110000}), false},
        {"eight groups, more than 32 bits", u"Latin", signature({0}, {'A', 0x7FFFFFFFFFull}),
         false},
        {"suspects outnumber half the found: bits decide", u"Identity",
         signature({9}, {0x410, 0x411, 0x412}), false},
        {"few suspects: all found", u"Identity", signature({9}, {0x410, 'A', 'A', 'A'}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t score = 0;
        EXPECT_EQ(fontCoversSignature(EncodedString(c.family), c.sig.data(),
                                      static_cast<uint32_t>(c.sig.size()), &score),
                  c.covers);
    }
    HDC screen = GetDC(nullptr);
    HFONT f = CreateFontW(-13, 0, 0, 0, 0, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Identity");
    // The previous font is kept so it can be selected again before DeleteObject, since GDI objects
    // must not be deleted while selected into a device context.
    HGDIOBJ old = SelectObject(screen, f);
    // The font's glyph numbers are its code points, so the expected index is the character itself.
    EXPECT_EQ(glyphIndexOf(screen, 0x415), 0x415);
    EXPECT_EQ(glyphIndexOf(screen, 0x1F600), 0); // a surrogate pair, one missing glyph
    SelectObject(screen, old);
    DeleteObject(f);
    ReleaseDC(nullptr, screen);
}

TEST(FontFamilySet, GrowsKeepingTheSpareFront) {
    FontFamilySet set;
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(set.capacity(), 6u);
    // Writing at index count() appends an entry, so the loop adds twenty and outgrows the first
    // capacity of 6 on the way.
    for (uint32_t i = 0; i < 20; ++i)
        set.at(set.count()).fromWideText(u"x");
    EXPECT_EQ(set.count(), 20u);
    // At least 21 means there is still room for one more entry after the twenty in use.
    EXPECT_GE(set.capacity(), 21u);
    set.reset();
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(set.capacity(), 6u);
}

// Records trace reports for later comparison. It is not handed to the set under test, so
// constructing it is enough to receive reports.
class CodeSink : public DebugTrace {
public:
    void report(int32_t code, uint32_t, uint32_t, uint32_t, const char16_t* text,
                const char16_t*) override {
        codes.push_back(code);
        // Codes and texts are added in pairs, so equal indexes belong to the same report. Null
        // text becomes an empty string to keep the two lists in step.
        texts.push_back(text ? text : u"");
    }
    std::vector<int32_t> codes;
    std::vector<std::u16string> texts;
};

TEST(UnicodeBlockSet, TheTable) {
    ASSERT_EQ(kUnicodeBlockCount, 122u);
    EXPECT_EQ(kUnicodeBlockTable[0].first, 0x20u);
    EXPECT_EQ(kUnicodeBlockTable[0].last, 0x7Eu);
    EXPECT_EQ(kUnicodeBlockTable[121].first, 0x100000u);
    EXPECT_EQ(kUnicodeBlockTable[121].last, 0x10FFFDu);
    // Each range must start after the previous one ends, so the table is sorted and a character
    // belongs to one range at most. Gaps between ranges are allowed.
    for (uint32_t i = 1; i < kUnicodeBlockCount; ++i)
        ASSERT_GT(kUnicodeBlockTable[i].first, kUnicodeBlockTable[i - 1].last) << i;
    // General Punctuation alternates: 1252's characters carry bit 141.
    for (uint32_t c :
         {0x2013u, 0x2014u, 0x2018u, 0x201Au, 0x201Eu, 0x2022u, 0x2026u, 0x2030u, 0x203Au})
        EXPECT_EQ(kUnicodeBlockTable[findUnicodeBlock(c)].bit, 141) << std::hex << c;
    // These are neighbours of the characters above in the same Unicode block, but they carry bit
    // 31, so the block has to be split over several table rows.
    for (uint32_t c : {0x2012u, 0x2015u, 0x201Bu, 0x2027u, 0x2031u, 0x203Bu, 0x206Fu})
        EXPECT_EQ(kUnicodeBlockTable[findUnicodeBlock(c)].bit, 31) << std::hex << c;
    // U+001F lies just below the first range, and -1 is the answer for a character without a row.
    EXPECT_EQ(findUnicodeBlock(0x1F), -1);
}

TEST(UnicodeBlockSet, BlocksSamplesAndTrace) {
    CodeSink sink;
    UnicodeBlockSet set;
    // Bit 127 is set in a new set before any text is added.
    EXPECT_TRUE(set.hasBit(127));
    EXPECT_FALSE(set.addUtf8Text(reinterpret_cast<const uint8_t*>("A\xC3\xA9\xD0\x96 "), 6));
    EXPECT_TRUE(set.hasBit(0));
    EXPECT_TRUE(set.hasBit(1));
    EXPECT_TRUE(set.hasBit(9));
    EXPECT_FALSE(set.hasBit(2));
    // One report 36 is followed by one 37 for each block met for the first time. The closing space
    // adds none, because "A" has already brought in Basic Latin.
    EXPECT_EQ((std::vector<int32_t>{36, 37, 37, 37}), sink.codes);
    EXPECT_EQ(sink.texts[1], u"Basic Latin [20..7E]");
    // A fifth distinct character of a block replaces the first sample.
    set.clear();
    set.addUtf8Text(reinterpret_cast<const uint8_t*>("abcde"), 5);
    // Samples are looked up by table row, not by subset bit, hence the search for the row of "a".
    const uint32_t* samples = set.samplesOf(static_cast<uint32_t>(findUnicodeBlock('a')));
    EXPECT_EQ(samples[0], uint32_t('e'));
    EXPECT_EQ(samples[1], uint32_t('b'));
    // Ideographs and an em dash; a reference counts as its character.
    set.clear();
    // The 15 bytes are 3 for the ideograph, 8 for the numeric reference and 4 for "&amp".
    set.addUtf8Text(reinterpret_cast<const uint8_t*>("\xE4\xB8\x80&#x2014;&amp"), 15);
    EXPECT_TRUE(set.hasBit(59));
    EXPECT_TRUE(set.hasBit(141));
    EXPECT_TRUE(set.hasBit(0)); // "&amp" without ";" is no reference: "&" itself
    uint32_t length = 0;
    const uint8_t* bytes = set.serialize(&length);
    ASSERT_NE(bytes, nullptr);
    // The mask and its padding take 32 bytes, and the three blocks found add at least one byte
    // each.
    ASSERT_GE(length, 32u + 3u);
    EXPECT_EQ(bytes[15] & 0x80, 0x80); // bit 127
    // The samples follow the mask in block order, Basic Latin's "&" first.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 32, bytes + 33), std::vector<uint8_t>{0x80 | '&'});
}

TEST(UnicodeBlockSet, ClearCallbackEmptiesTheSet) {
    UnicodeBlockSet set;
    set.setQuiet(true);
    set.addUtf8Text(reinterpret_cast<const uint8_t*>("\xD0\x96"), 2);
    ASSERT_TRUE(set.hasBit(9));
    // The function is called through a plain pointer taking void*, the form a generic cleanup hook
    // needs. Clearing brings back the state of a new set, bit 127 included, and a null argument
    // has to be accepted.
    void (*cleanup)(void*) = &UnicodeBlockSet::clearCallback;
    cleanup(&set);
    EXPECT_FALSE(set.hasBit(9));
    EXPECT_TRUE(set.hasBit(127));
    cleanup(nullptr);
}

TEST(UnicodeBlockSet, AppendWideCString) {
    EncodedString out;
    out.setCodePage(65002);
    // The length counts bytes: four 16-bit units make 8. Empty and null strings add nothing, and
    // no terminator is stored between the pieces.
    appendWideCString(u"ab\u4E00", out);
    appendWideCString(u"", out);
    appendWideCString(nullptr, out);
    appendWideCString(u"c", out);
    ASSERT_EQ(out.length(), 8u);
    EXPECT_EQ(out.codePage(), 65002);
    std::u16string units(4, u'\0');
    // Copying the bytes avoids reading them through a char16_t pointer, which could break
    // alignment and aliasing rules.
    std::memcpy(&units[0], out.data(), 8);
    EXPECT_EQ(units, u"ab\u4E00c");
}

} // namespace
