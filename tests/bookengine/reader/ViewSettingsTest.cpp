/*
 * Checks the reader's view settings: their defaults, copying, validation and destruction through
 * interfaces, plus the capability flags of a format. Most tests start from a default object,
 * change it through setters and read it back or pass it to the two validators. The validators must
 * agree on the verdict, and the one that takes a message adds to it only on success.
 */
#include "bookengine/reader/ViewSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Null reads as empty here, so tests that care about the difference check the pointer first.
std::u16string textOf(const WideCString& s) {
    return s.text() ? std::u16string(s.text()) : std::u16string();
}

// The defaults have to pass validation as they stand. That includes the empty font names, which
// are accepted although a name with no matching typeface is not.
TEST(ViewSettingsTest, DefaultsAreTheEnginesAndAreValid) {
    ViewSettings s;
    EXPECT_EQ(s.mode(), 3);
    EXPECT_EQ(s.horizontalMargin(), 0);
    EXPECT_EQ(s.verticalMargin(), 0);
    EXPECT_FLOAT_EQ(s.fontSize(), 20.0f);
    ASSERT_NE(s.fontName(), nullptr);
    EXPECT_EQ(std::u16string(s.fontName()), u"");
    EXPECT_EQ(std::u16string(s.secondFontName()), u"");
    Color black(0, 0, 0), white(255, 255, 255), third(51, 17, 17);
    EXPECT_TRUE(Color::equals(s.firstColor(), black));
    EXPECT_TRUE(Color::equals(s.secondColor(), white));
    EXPECT_TRUE(Color::equals(s.thirdColor(), third));
    EXPECT_EQ(s.width(), 400);
    EXPECT_EQ(s.height(), 600);
    EXPECT_EQ(s.columnCount(), 1);

    // The verdict is appended, so text already in the message stays in front of it.
    WideCString message(u"prefix;");
    EXPECT_TRUE(checkViewSettings(s, message));
    EXPECT_EQ(textOf(message), u"prefix;Settings:OK;");
    EXPECT_TRUE(isValidViewSettings(s));
}

// The plain numbers all differ, so two fields swapped or left out in assign would show up in the
// comparison.
TEST(ViewSettingsTest, AssignCopiesEverySettingAndSurvivesSelfAssignment) {
    ViewSettings source;
    source.setMode(1);
    source.setHorizontalMargin(5);
    source.setVerticalMargin(6);
    source.setLayoutValue0(7);
    source.setFontSize(12.5f);
    source.setFontName(u"Serif Face");
    source.setSecondFontName(u"Sans Face");
    // These accessors give the stored colour itself, so set changes the settings in place.
    source.firstColorValue().set(1, 2, 3);
    source.secondColorValue().set(4, 5, 6);
    source.thirdColorValue().set(7, 8, 9);
    source.setWidth(800);
    source.setHeight(900);
    source.setColumnCount(2);
    source.setColumnGap(10);
    source.setLayoutValueA1(11);
    source.setLayoutValueA2(12);
    source.setLayoutValueB1(13);
    source.setLayoutValueB2(14);

    ViewSettings copy;
    copy.assign(source);
    source.setFontName(u"changed"); // the copy holds its own names
    EXPECT_EQ(copy.mode(), 1);
    EXPECT_EQ(copy.horizontalMargin(), 5);
    EXPECT_EQ(copy.verticalMargin(), 6);
    EXPECT_EQ(copy.layoutValue0(), 7);
    EXPECT_FLOAT_EQ(copy.fontSize(), 12.5f);
    EXPECT_EQ(std::u16string(copy.fontName()), u"Serif Face");
    EXPECT_EQ(std::u16string(copy.secondFontName()), u"Sans Face");
    Color c1(1, 2, 3), c2(4, 5, 6), c3(7, 8, 9);
    EXPECT_TRUE(Color::equals(copy.firstColor(), c1));
    EXPECT_TRUE(Color::equals(copy.secondColor(), c2));
    EXPECT_TRUE(Color::equals(copy.thirdColor(), c3));
    EXPECT_EQ(copy.width(), 800);
    EXPECT_EQ(copy.height(), 900);
    EXPECT_EQ(copy.columnCount(), 2);
    EXPECT_EQ(copy.columnGap(), 10);
    EXPECT_EQ(copy.layoutValueA1(), 11);
    EXPECT_EQ(copy.layoutValueA2(), 12);
    EXPECT_EQ(copy.layoutValueB1(), 13);
    EXPECT_EQ(copy.layoutValueB2(), 14);

    // The names must survive even though source and target are the same buffers.
    copy.assign(copy);
    EXPECT_EQ(std::u16string(copy.fontName()), u"Serif Face");
    // Through the alias, operator= also meets the same object on both sides.
    ViewSettings& same = copy;
    copy = same;
    EXPECT_EQ(copy.width(), 800);
}

// Settings of another implementation whose names may be null.
class NullNameSettings : public ViewSettings {
public:
    // assign meets these nulls only by reading the names through the virtual getters.
    const char16_t* fontName() override { return nullptr; }
    const char16_t* secondFontName() override { return nullptr; }
};

TEST(ViewSettingsTest, AssignTurnsNullNamesIntoEmptyTexts) {
    NullNameSettings source;
    ViewSettings copy;
    // The earlier name shows that a null replaces the old text instead of leaving it in place.
    copy.setFontName(u"old");
    copy.assign(source);
    ASSERT_NE(copy.fontName(), nullptr);
    EXPECT_EQ(std::u16string(copy.fontName()), u"");
    EXPECT_EQ(std::u16string(copy.secondFontName()), u"");
}

// One row of the table: a single deviation from the default settings (400 by 600, one column) and
// whether the result is still valid.
struct SettingsCase {
    const char* name;
    std::function<void(ViewSettings&)> change;
    bool valid;
};

// Most rows sit on either side of a limit. A margin counts twice: 199 leaves 400 - 398 = 2 pixels
// and 200 leaves none. A margin of 2^30 doubles to 2^31, which no longer fits a signed 32-bit
// number and must not turn into a small one. The typeface rows need a machine without a face of
// that name.
TEST(ViewSettingsTest, CheckRulesTable) {
    // Infinity is greater than zero and passes. NaN fails each ordered comparison, so a plain test
    // for "zero or less" would let it through; the check has to refuse it.
    const float inf = std::numeric_limits<float>::infinity();
    const SettingsCase cases[] = {
        {"width 0", [](ViewSettings& s) { s.setWidth(0); }, false},
        {"height -1", [](ViewSettings& s) { s.setHeight(-1); }, false},
        {"layout value 0 negative", [](ViewSettings& s) { s.setLayoutValue0(-1); }, false},
        {"font size 0", [](ViewSettings& s) { s.setFontSize(0.0f); }, false},
        {"font size -1", [](ViewSettings& s) { s.setFontSize(-1.0f); }, false},
        {"font size NaN", [](ViewSettings& s) { s.setFontSize(std::nanf("")); }, false},
        {"font size infinite passes the check", [inf](ViewSettings& s) { s.setFontSize(inf); },
         true},
        {"unknown typeface", [](ViewSettings& s) { s.setFontName(u"No Such Face 7f3a9c"); }, false},
        {"unknown second typeface",
         [](ViewSettings& s) { s.setSecondFontName(u"No Such Face 7f3a9c"); }, false},
        {"horizontal margin negative", [](ViewSettings& s) { s.setHorizontalMargin(-1); }, false},
        {"vertical margin negative", [](ViewSettings& s) { s.setVerticalMargin(-1); }, false},
        {"255 columns", [](ViewSettings& s) { s.setColumnCount(255); }, true},
        {"256 columns", [](ViewSettings& s) { s.setColumnCount(256); }, false},
        {"0 columns", [](ViewSettings& s) { s.setColumnCount(0); }, false},
        {"gap negative", [](ViewSettings& s) { s.setColumnGap(-1); }, false},
        {"mode 0", [](ViewSettings& s) { s.setMode(0); }, true},
        {"mode 4", [](ViewSettings& s) { s.setMode(4); }, false},
        {"mode -1", [](ViewSettings& s) { s.setMode(-1); }, false},
        {"margin 199 of 400", [](ViewSettings& s) { s.setHorizontalMargin(199); }, true},
        {"margin 200 of 400", [](ViewSettings& s) { s.setHorizontalMargin(200); }, false},
        {"3 columns gap 199 leave no pixel",
         [](ViewSettings& s) {
             // Three columns have two gaps: 400 - 2 * 199 leaves 2 pixels, fewer than one per
             // column.
             s.setColumnCount(3);
             s.setColumnGap(199);
         },
         false},
        {"3 columns gap 198",
         [](ViewSettings& s) {
             // One pixel less per gap leaves 400 - 396 = 4, enough for one pixel in each column.
             s.setColumnCount(3);
             s.setColumnGap(198);
         },
         true},
        {"255 columns huge gap",
         [](ViewSettings& s) {
             s.setColumnCount(255);
             s.setColumnGap(0x7FFFFFFF);
         },
         false},
        {"gap wrapping to a small product",
         [](ViewSettings& s) {
             // Four gaps of 2^30 make 2^32, which is 0 in 32 bits. The gap total therefore needs
             // wider arithmetic, or the row would pass as if there were no gaps.
             s.setColumnCount(5);
             s.setColumnGap(0x40000000);
         },
         false},
        {"horizontal margin 2^30", [](ViewSettings& s) { s.setHorizontalMargin(1 << 30); }, false},
        {"vertical margin 2^30", [](ViewSettings& s) { s.setVerticalMargin(1 << 30); }, false},
        {"vertical margin 299 of 600", [](ViewSettings& s) { s.setVerticalMargin(299); }, true},
        {"vertical margin 300 of 600", [](ViewSettings& s) { s.setVerticalMargin(300); }, false},
        {"A1 negative", [](ViewSettings& s) { s.setLayoutValueA1(-1); }, false},
        {"A2 negative", [](ViewSettings& s) { s.setLayoutValueA2(-1); }, false},
        {"B1 negative", [](ViewSettings& s) { s.setLayoutValueB1(-1); }, false},
        {"B2 negative", [](ViewSettings& s) { s.setLayoutValueB2(-1); }, false},
        {"B2 positive", [](ViewSettings& s) { s.setLayoutValueB2(5); }, true},
    };
    // Each row gets fresh settings, so no change carries over to the next.
    for (const SettingsCase& c : cases) {
        ViewSettings s;
        c.change(s);
        WideCString message(u"before");
        EXPECT_EQ(checkViewSettings(s, message), c.valid) << c.name;
        EXPECT_EQ(isValidViewSettings(s), c.valid) << c.name;
        // A valid row must give "beforeSettings:OK;", since the two adjacent literals join into
        // one. A failed row leaves the message as it was.
        EXPECT_EQ(textOf(message), c.valid ? u"before"
                                             u"Settings:OK;"
                                           : u"before")
            << c.name;
    }
}

// Breaking three rules at once still writes nothing, so the message cannot be used to find out
// which rule failed; only the return value reports it.
TEST(ViewSettingsTest, FailuresOfSeveralRulesLeaveTheMessageAlone) {
    ViewSettings s;
    s.setWidth(-5);
    s.setMode(9);
    s.setLayoutValueB2(-1);
    WideCString message;
    EXPECT_FALSE(checkViewSettings(s, message));
    EXPECT_EQ(textOf(message), u"");
}

// One constructor flag decides the five answers. The chain of && needs each of them to be true,
// and the chain of || needs each to be false.
TEST(ViewSettingsTest, FormatCapabilitiesAnswerAlike) {
    FormatCapabilities yes(true), no(false);
    IFormatCapabilities& y = yes;
    IFormatCapabilities& n = no;
    EXPECT_TRUE(y.capability1() && y.capability2() && y.capability3() && y.capability4() &&
                y.capability5());
    EXPECT_FALSE(n.capability1() || n.capability2() || n.capability3() || n.capability4() ||
                 n.capability5());
}

// Deleting through an interface pointer is defined only if the interface has a virtual destructor.
// The font name gives the settings a text to release, so a skipped destructor would leak it.
TEST(ViewSettingsTest, DestroyedThroughTheirInterfaces) {
    ViewSettings* made = new ViewSettings();
    made->setFontName(u"name");
    IViewSettings* s = made;
    delete s;
    IColor* c = new Color(1, 2, 3);
    EXPECT_EQ(c->green(), 2);
    delete c;
}

} // namespace
