// The platform object's metric, colour, version and language tables.

#include <gtest/gtest.h>

#include <string>

#include "bookengine/reader/GenericPlatform.h"

namespace {

TEST(GenericPlatform, TheParameterTableAnswersByNumber) {
    // The whole table of 28 numbered parameters; the named views ask for
    // the same entries.
    const int table[][2] = {{1, 8},   {2, 110}, {3, 24},  {4, 16},  {5, 1},   {6, 1},   {7, 70},
                            {8, 40},  {9, 15},  {10, 20}, {11, 0},  {12, 24}, {13, 16}, {15, 6},
                            {14, 6},  {45, 70}, {16, 25}, {17, 50}, {19, 6},  {20, 10}, {23, 24},
                            {24, 10}, {44, 6},  {46, 7},  {47, 15}, {48, 4},  {49, 10}, {51, 0}};
    GenericPlatform platform;
    for (const auto& entry : table)
        EXPECT_EQ(platform.metric(entry[0]), entry[1]) << entry[0];
    // The enumerators go through the same metric() call as the plain numbers. An enumerator given
    // a wrong number would pass the loop above and fail only here.
    EXPECT_EQ(platform.metric(PlatformMetric::MarkBarWidth), 15);
    EXPECT_EQ(platform.metric(PlatformMetric::MarkSquareSide), 20);
    EXPECT_EQ(platform.metric(PlatformMetric::CornerMarkInset), 0);
    EXPECT_EQ(platform.metric(PlatformMetric::RowPadding), 6);
}

TEST(GenericPlatform, Tables) {
    GenericPlatform platform;
    // Numbers with no entry in the table answer 0. Entries 11 and 51 also hold 0, so a caller
    // cannot tell an unknown number from a parameter that is zero.
    for (int id : {18, 21, 22, 50})
        EXPECT_EQ(platform.metric(id), 0) << id;
    EXPECT_EQ(platform.metric(45), 70);
    EXPECT_EQ(platform.metric(2), 110);
    // The label holds text before the call, so a false return that still cleared or replaced it
    // would show.
    WideString label(u"kept");
    EXPECT_FALSE(platform.textById(label, 5030)); // no texts: the caller's text stays
    EXPECT_EQ(std::u16string(label.data(), label.length()), u"kept");
    EXPECT_EQ(defaultColor(39), 0xC56A31u);
    EXPECT_EQ(defaultColor(41), 0x7F0000u);
    EXPECT_EQ(defaultColor(1), 0xFFFFFFu);
    WideString version;
    ASSERT_TRUE(GenericPlatform::versionText(version));
    // The length counts the 30 characters alone, with no terminator.
    EXPECT_EQ(version.length(), 30u);
    EXPECT_EQ(std::u16string(version.data(), version.length()), u"6.2 build 619(GenericPlatform)");
    WideString code;
    // One WideString serves all three calls, so each call has to replace the earlier text and not
    // append to it.
    languageCodeText(code, 0x0409);
    EXPECT_EQ(std::u16string(code.data(), code.length()), u"en-us");
    languageCodeText(code, 0x0016); // neutral Portuguese, not in the table: tried as 0x0416
    EXPECT_EQ(std::u16string(code.data(), code.length()), u"pt-br");
    // An id that has no entry even after the second try gives the word "neutral", not an empty
    // text or the "pt-br" left from the call before.
    languageCodeText(code, 0x7F7F);
    EXPECT_EQ(std::u16string(code.data(), code.length()), u"neutral");
}

} // namespace
