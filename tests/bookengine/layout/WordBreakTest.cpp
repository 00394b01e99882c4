// Text styles on the window and the two word breakers of the layout
// context, on the measuring window and on the raster window with the box
// font: 8 pixels a character on both, so every width below is exact.

#include "tests/bookengine/layout/ListCodes.h"
#include "tests/bookengine/layout/MeasuringWindow.h"

#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/LayoutContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t kEnglish = 9;
constexpr uint16_t kChinese = 0x804;

// A word as the line builder leaves it: its runs, measured, a "*" piece
// standing for a bold style and a "/" piece for the plain style.
struct Word {
    // The two marks refer to the list beside them and enclose the word: start at its first entry,
    // end behind its last.
    DisplayList list;
    DisplayListMark start;
    DisplayListMark end;

    // Positions count characters, and style pieces take none. For "hyph", "*", "enation" the
    // entries get the positions 0, 4 and 4. A style piece goes into the list without changing the
    // window's font, so every run is measured in the font the window has at that moment.
    Word(Window& window, const std::vector<std::u16string>& pieces) {
        uint32_t position = 0;
        for (const std::u16string& piece : pieces) {
            if (piece == u"*" || piece == u"/") {
                TextStyle style;
                style.styleBits = piece == u"*" ? kStyleBold : 0;
                list.appendStyle(position, style);
                continue;
            }
            TextRun run(0, 0, 0, 0, WideString(piece.c_str()));
            run.measure(window);
            list.appendTextRun(position, run);
            position += static_cast<uint32_t>(piece.size());
        }
        // The marks are set after the last piece is added, so that end stands behind the whole
        // word.
        start.reset(&list);
        end.set(&list);
    }
};

enum Breaker { kHyphenate, kSplit };

// One word, the room left on the line and the result wanted. In the codes, B7:8 is the added
// hyphen, whose 8 pixels also come off the remaining width. After a break endIndex is the first
// entry of the part left for the next line; without one it is still behind the word.
struct BreakCase {
    const char* what;
    Breaker breaker;
    uint16_t language;
    std::vector<std::u16string> pieces;
    int32_t remaining;
    bool broken;
    const char* codes;      // the list afterwards
    int32_t remainingAfter; // the width left on the line
    uint32_t endIndex;      // where the mark after the word stands
};

// Characters are 8 wide. In 60 pixels "hyphe" and its hyphen take 48, while "hyphena" would need
// 64, so that point waits for the case with 73. Splitting keeps room for a hyphen even when none
// is added: seven digits would take 56 of 60, yet six are kept. For the same reason 15 pixels are
// too few for one character, and an exact fit of 40 is accepted.
const std::vector<BreakCase>& breakCases() {
    static const std::vector<BreakCase> cases = {
        {"a syllable with a hyphen",
         kHyphenate,
         kEnglish,
         {u"hyphenation"},
         60,
         true,
         "[hyphe] B7:8 [nation]",
         60 - 40 - 8,
         2},
        {"the last syllable that fits with its hyphen",
         kHyphenate,
         kEnglish,
         {u"hyphenation"},
         73,
         true,
         "[hyphena] B7:8 [tion]",
         73 - 56 - 8,
         2},
        {"a dash in the word, no hyphen added",
         kHyphenate,
         kEnglish,
         {u"well-known"},
         60,
         true,
         "[well-] [known]",
         60 - 40,
         1},
        {"no usable point", kHyphenate, kEnglish, {u"table"}, 30, false, "[table]", 30, 1},
        {"no point fits",
         kHyphenate,
         kEnglish,
         {u"hyphenation"},
         40,
         false,
         "[hyphenation]",
         40,
         1},
        {"Chinese is never hyphenated",
         kHyphenate,
         kChinese,
         {u"hyphenation"},
         60,
         false,
         "[hyphenation]",
         60,
         1},
        {"a split after a letter takes a hyphen",
         kSplit,
         kEnglish,
         {u"hyphenation"},
         60,
         true,
         "[hyphen] B7:8 [ation]",
         60 - 48 - 8,
         2},
        {"a split in Chinese takes none",
         kSplit,
         kChinese,
         {u"hyphenation"},
         60,
         true,
         "[hyphen] [ation]",
         60 - 48,
         1},
        {"a split after a digit takes none",
         kSplit,
         kEnglish,
         {u"1234567890"},
         60,
         true,
         "[123456] [7890]",
         60 - 48,
         1},
        {"a split after punctuation takes none",
         kSplit,
         kEnglish,
         {u"abcd,fghij"},
         48,
         true,
         "[abcd,] [fghij]",
         48 - 40,
         1},
        {"a split inside the second run",
         kSplit,
         kEnglish,
         {u"abc", u"defghij"},
         40,
         true,
         "[abc] [d] B7:8 [efghij]",
         40 - 32 - 8,
         3},
        {"a split at a run's start: no character before it",
         kSplit,
         kEnglish,
         {u"abc", u"defghij"},
         32,
         true,
         "[abc] [defghij]",
         32 - 24,
         1},
        {"nothing fits", kSplit, kEnglish, {u"abc"}, 15, false, "[abc]", 15, 1},
    };
    return cases;
}

// The context must already have its window and be painting. Both breakers change the list and the
// remaining width in place, so every case gets a new word and its own copy of the width. On
// failure both must come back unchanged.
void runBreakCases(LayoutContext& context, Window& window) {
    for (const BreakCase& c : breakCases()) {
        Word word(window, c.pieces);
        int32_t remaining = c.remaining;
        TextStyle style;
        const bool broken = c.breaker == kHyphenate
                                ? context.hyphenateWord(c.language, word.list, word.start, word.end,
                                                        remaining, nullptr, style)
                                : context.splitWordAtChar(c.language, word.list, word.start,
                                                          word.end, remaining, nullptr, style);
        EXPECT_EQ(broken, c.broken) << c.what;
        EXPECT_EQ(listCodes(word.list), c.codes) << c.what;
        EXPECT_EQ(remaining, c.remainingAfter) << c.what;
        EXPECT_EQ(word.end.index(), c.endIndex) << c.what;
        // Every run keeps its measured width.
        for (DisplayListMark m(&word.list); !m.atEnd(); m.next())
            if (m.currentKind() == kDisplayTextRun) {
                // After a cut this holds for both halves, so neither may keep the width of the
                // whole run.
                EXPECT_EQ(m.entryOf<TextRun>()->width,
                          8 * static_cast<int32_t>(m.entryOf<TextRun>()->text.length()))
                    << c.what;
            }
    }
}

class WordBreaking : public ::testing::Test {
protected:
    // The settings are the base the styles in the tests build on: size 13, face 3 and a text
    // colour. They and the window are in place before painting begins.
    void SetUp() override {
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        settings.style.face = 3;
        settings.style.textColour = 0x123456;
        context.applySettings(settings);
        context.setWindow(&window);
        context.beginPaint(0);
    }
    void TearDown() override { context.endPaint(); }
    // Declared before the context, so it is destroyed after the context that was given its
    // address.
    MeasuringWindow window;
    LayoutContext context;
};

TEST_F(WordBreaking, TextStylesSelectTheFontAndColour) {
    struct Case {
        int8_t step;
        uint8_t face;
        int8_t size;
        uint8_t usedFace;
    };
    // Face 0 takes the settings' face 3, and another face replaces it. The window's size follows
    // the uneven steps, 13 plus 2, 8 or 12, or less 2. fontSizeFor adds the plain step instead, so
    // step 3 gives 16 there but 21 on the window.
    const Case cases[] = {
        {0, 0, 13, 3}, {1, 2, 15, 2}, {3, 0, 21, 3}, {4, 0, 25, 3}, {-1, 0, 11, 3}};
    for (const Case& c : cases) {
        TextStyle style;
        style.sizeStep = c.step;
        style.face = c.face;
        style.styleBits = kStyleItalic;
        context.applyTextStyle(style);
        EXPECT_EQ(window.font.size, c.size) << int(c.step);
        EXPECT_EQ(window.font.face, c.usedFace) << int(c.step);
        EXPECT_EQ(window.font.style, kStyleItalic);
        EXPECT_EQ(context.fontSizeFor(style), 13 + c.step);
    }
    // An unset colour falls back to the one from the settings. For a set colour the top byte is
    // dropped, so 0x01ABCDEF arrives as 0xABCDEF.
    context.setTextColour(kColourUnset);
    EXPECT_EQ(window.textColour, 0x123456u);
    context.setTextColour(0x01ABCDEF);
    EXPECT_EQ(window.textColour, 0xABCDEFu);
}

TEST_F(WordBreaking, OnTheMeasuringWindow) {
    runBreakCases(context, window);
}

// The word begins plain and turns bold after "hyph". The break after "hyphe" falls into the bold
// part, so bold must be both handed back and left selected in the window. The style change does
// not move the break: 40 + 8 fits in 60, as in the word made of one run.
TEST_F(WordBreaking, TheStyleInForceAtTheBreakIsHandedBack) {
    Word word(window, {u"hyph", u"*", u"enation"});
    TextStyle plain;
    TextStyle after;
    after.styleBits = kStyleBold; // the style at the word's end
    int32_t remaining = 60;
    ASSERT_TRUE(
        context.hyphenateWord(kEnglish, word.list, word.start, word.end, remaining, &plain, after));
    EXPECT_EQ(listCodes(word.list), "[hyph] Sb [e] B7:8 [nation]");
    EXPECT_EQ(after.styleBits, kStyleBold);
    EXPECT_EQ(window.font.style, kStyleBold);

    // A word that cannot be broken leaves the style as it came.
    Word plainWord(window, {u"ta", u"*", u"ble"});
    after = TextStyle();
    after.styleBits = kStyleBold;
    remaining = 30;
    EXPECT_FALSE(context.hyphenateWord(kEnglish, plainWord.list, plainWord.start, plainWord.end,
                                       remaining, &plain, after));
    EXPECT_EQ(after.styleBits, kStyleBold);
    EXPECT_EQ(window.font.style, kStyleBold);
    EXPECT_EQ(remaining, 30);
}

// Bold characters 10 pixels wide, the others 8.
class BoldWideWindow : public MeasuringWindow {
public:
    // The base class measures first, and only the width is replaced while the window's font is
    // bold.
    bool measureText(const char16_t* text, uint32_t length, Size& out) override {
        MeasuringWindow::measureText(text, length, out);
        if (font.style & kStyleBold)
            out.width = static_cast<int32_t>(length) * 10;
        return true;
    }
};

TEST(WordBreakingStyles, CutRunsAreMeasuredInTheirOwnStyle) {
    BoldWideWindow window;
    LayoutContext context;
    context.setWindow(&window);
    context.beginPaint(0);
    TextStyle plain;
    // Applied before the word is built, because its runs are measured in the window's current
    // font.
    context.applyTextStyle(plain);
    // "hyphenat" plain, "ion" bold: the search measures into the bold part
    // (56 + 10 past 70 stops it), the point after "hyphena" is taken.
    Word word(window, {u"hyphenat", u"*", u"ion"});
    TextStyle after = plain;
    int32_t remaining = 70;
    ASSERT_TRUE(
        context.hyphenateWord(kEnglish, word.list, word.start, word.end, remaining, &plain, after));
    EXPECT_EQ(listCodes(word.list), "[hyphena] B7:8 [t] Sb [ion]");
    DisplayListMark m(&word.list);
    EXPECT_EQ(m.entryOf<TextRun>()->width, 56);
    // Two steps pass the added hyphen and reach "t". Its width must be 8 and not 10: it is plain,
    // although the search had already gone on into the bold run.
    m.next();
    m.next();
    EXPECT_EQ(m.entryOf<TextRun>()->width, 8);
    EXPECT_EQ(after.styleBits, 0);
    // The search had switched to bold to measure "ion", and the break lies before that, so the
    // plain font must be back.
    EXPECT_EQ(window.font.style, 0);
    EXPECT_EQ(remaining, 70 - 56 - 8);

    // Without styles of its own in the word the window is left alone.
    TextStyle bold;
    bold.styleBits = kStyleBold;
    context.applyTextStyle(bold);
    // Resets the counters after the font change just made, so the check for no font changes covers
    // the splitting alone.
    window.resetCounts();
    Word single(window, {u"abcdefghij"});
    after = bold;
    remaining = 60;
    ASSERT_TRUE(context.splitWordAtChar(kEnglish, single.list, single.start, single.end, remaining,
                                        nullptr, after));
    EXPECT_EQ(window.fontChanges, 0u);
    EXPECT_EQ(after.styleBits, kStyleBold);
    context.endPaint();
}

// The word has 33333 runs of 240 pixels each, while the line has room for 80. The limits on calls
// and characters make sure the breakers stop near the line's end and do not walk the whole list.
TEST_F(WordBreaking, AHugeWordIsMeasuredOnlyAsFarAsTheLineNeeds) {
    // A megabyte without a space, in runs of 30 as the tokenizer gives them.
    std::vector<std::u16string> pieces(1000000 / 30, std::u16string(30, u'x'));
    Word word(window, pieces);
    window.resetCounts();
    int32_t remaining = 80;
    TextStyle style;
    EXPECT_FALSE(context.hyphenateWord(kEnglish, word.list, word.start, word.end, remaining,
                                       nullptr, style));
    EXPECT_LE(window.extentCalls, 12u);
    // The same word can be used again, because the failed hyphenation changed neither the list nor
    // the remaining width. Splitting then keeps nine characters, 72 pixels, and the hyphen takes
    // the last 8.
    window.resetCounts();
    ASSERT_TRUE(context.splitWordAtChar(kEnglish, word.list, word.start, word.end, remaining,
                                        nullptr, style));
    EXPECT_LE(window.extentCalls, 16u);
    EXPECT_LE(window.charactersMeasured, 64u);
    EXPECT_EQ(remaining, 80 - 72 - 8);
}

class WordBreakingOnTheBoxFont : public BoxFontWindowTest {};

// Runs the same table with real glyph measuring, so its widths hold only while the box font gives
// 8 pixels a character at this size.
TEST_F(WordBreakingOnTheBoxFont, GivesTheSameBreaks) {
    LayoutContext context;
    ElementState settings;
    settings.style.sizeStep = kTestFontSize;
    context.applySettings(settings);
    context.setWindow(window.get());
    context.beginPaint(0);
    runBreakCases(context, *window);
    context.endPaint();
}

} // namespace
