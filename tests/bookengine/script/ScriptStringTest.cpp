#include <gtest/gtest.h>

#include "tests/bookengine/script/ScriptTextRuns.h"

namespace {

// charAt and charCodeAt read their position from the last argument,
// however many come before it.
TEST(ScriptString, ThePositionIsTheLastArgumentHoweverManyThereAre) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"\"abc\".charAt(5, 0, 1, 2, 2)", "c"},
        {"\"abc\".charCodeAt(9, 9, 9, 9, 1)", "98"},
        {"\"abcdef\".charAt(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 5)", "f"},
        {"\"abc\".charAt(0, 0, 0, 7)", ""},
        {"\"abc\".charCodeAt(1, 1, 1, -1)", "NaN"},
    };
    for (const auto& c : cases) {
        scripttest::Scripts s;
        EXPECT_EQ(s.run(c.script), c.expected) << c.script;
    }
}

} // namespace
