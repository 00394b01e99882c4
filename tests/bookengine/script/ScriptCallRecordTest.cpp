// The call records a session runs on a location, and the number tests the
// script values share.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/ScriptNumbers.h"

namespace {

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// An argument carries its text and a flag of 0 or 1 that tells a raw number from quoted text. A
// slot appended directly starts with empty text and the flag 0.
TEST(ScriptCallRecord, ArgumentsKeepTheirTextAndNumberFlag) {
    auto* call = new ScriptCallRecord();
    call->functionId = 75;
    call->objectId = ScriptCallRecord::kDocumentObject;
    ASSERT_TRUE(call->addArgument(WideString(u"120"), true));
    ASSERT_TRUE(call->addArgument(WideString(u"entry"), false));
    WideStringFlag* slot = call->arguments.appendSlot();
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->text.isEmpty());
    EXPECT_EQ(slot->isNumber, 0);
    ASSERT_EQ(call->arguments.count(), 3u);
    EXPECT_EQ(call->arguments.at(0).isNumber, 1);
    EXPECT_EQ(call->arguments.at(1).text.compare(WideString(u"entry")), 0);
    EXPECT_EQ(call->arguments.at(1).isNumber, 0);
    ScriptCallRecord::destroy(call);
    ScriptCallRecord::destroy(nullptr);
}

// The read needs the number flag and text that is nothing but digits. So index 1 fails for its
// flag, 2 for its sign, 3 for its trailing letter and 5 because there are just five arguments;
// index 4 is the largest 32-bit value.
TEST(ScriptCallRecord, NumberArgumentsAreReadOnlyWhenRawAndWellFormed) {
    WindowCommand command(50, ScriptCallRecord::kWindowObject);
    for (const auto& argument : {std::pair<const char16_t*, bool>{u"17", true},
                                 {u"17", false},
                                 {u"-3", true},
                                 {u"4x", true},
                                 {u"4294967295", true}})
        ASSERT_TRUE(command.addArgument(WideString(argument.first), argument.second));
    const struct {
        uint32_t index;
        bool read;
        uint32_t value;
    } cases[] = {{0, true, 17}, {1, false, 0},          {2, false, 0},
                 {3, false, 0}, {4, true, 4294967295u}, {5, false, 0}};
    for (const auto& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(command.argumentAsUnsigned(c.index, value), c.read) << c.index;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.index;
        }
    }
    int32_t first = 0;
    EXPECT_TRUE(command.firstArgumentAsInt(first));
    EXPECT_EQ(first, 17);
    // The signed reader takes a minus sign, which the unsigned one refused above. It needs the
    // number flag too, and it fails when there is no argument at all.
    WindowCommand negative(51, ScriptCallRecord::kWindowObject);
    ASSERT_TRUE(negative.addArgument(WideString(u"-3"), true));
    EXPECT_TRUE(negative.firstArgumentAsInt(first));
    EXPECT_EQ(first, -3);
    WindowCommand quoted(51, ScriptCallRecord::kWindowObject);
    ASSERT_TRUE(quoted.addArgument(WideString(u"3"), false));
    EXPECT_FALSE(quoted.firstArgumentAsInt(first));
    EXPECT_FALSE(WindowCommand(51, 25).firstArgumentAsInt(first));
}

// The ids of function and object select the name before the bracket. Text arguments go in single
// quotes, with a backslash put before both kinds of quote and before a backslash. Number arguments
// go in as they are, and empty text still gives a pair of quotes, so that the argument keeps its
// place.
TEST(ScriptCallRecord, ACallIsWrittenWithItsTextArgumentsQuotedAndEscaped) {
    WindowCommand call(69, ScriptCallRecord::kWindowObject); // window.index_search
    ASSERT_TRUE(call.addArgument(WideString(u"it's \\ \"here\""), false));
    ASSERT_TRUE(call.addArgument(WideString(u"12"), true));
    ASSERT_TRUE(call.addArgument(WideString(u""), false));
    WideString text;
    ASSERT_TRUE(buildScriptCall(call, text));
    EXPECT_EQ(utf8(text), "window.index_search('it\\'s \\\\ \\\"here\\\"',12,'')");
    WindowCommand bare(61, 26); // history.back
    // The same string is used again, so the builder has to replace its old content.
    ASSERT_TRUE(buildScriptCall(bare, text));
    EXPECT_EQ(utf8(text), "history.back()");
}

// NaN and the largest finite doubles must both be refused, so neither a plain not-finite test nor
// a rough size limit would do.
TEST(ScriptNumbers, IsInfiniteOnlyForTheInfinities) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        bool infinite;
    } cases[] = {{inf, true},
                 {-inf, true},
                 {std::nan(""), false},
                 {0.0, false},
                 {std::numeric_limits<double>::max(), false},
                 {-std::numeric_limits<double>::max(), false}};
    for (const auto& c : cases)
        EXPECT_EQ(isInfinite(c.value), c.infinite) << c.value;
}

} // namespace
