/*
 * Checks the rounding and maximum helpers directly, then the Math object without an interpreter
 * around it. MathCall does what a running script would do: it pushes the arguments on a value
 * stack, finds the member by number, calls it, and clears the stack again. Because the stack is
 * left empty, one MathCall can serve many calls in a test. The random test depends on generator
 * state outside the Math object, which it resets with seedRandom.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/script/ScriptMath.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ScriptMathSupport, RoundHalfUpSendsHalvesUpward) {
    // Halves go towards positive infinity, so 2.5 gives 3 but -2.5 gives -2. The last case is the
    // largest double below 0.5: adding 0.5 to it rounds to 1.0, so a plain floor(x + 0.5) would
    // wrongly give 1.
    const struct {
        double x;
        double expected;
    } cases[] = {{0.5, 1},     {-0.5, -0.0},   {1.4999, 1},    {-1.5, -1},
                 {-1.51, -2},  {2.5, 3},       {-2.5, -2},     {-2.6, -3},
                 {kInf, kInf}, {-kInf, -kInf}, {1e300, 1e300}, {0.49999999999999994, 0}};
    for (const auto& c : cases) {
        const double r = roundHalfUp(c.x);
        EXPECT_EQ(r, c.expected) << c.x;
        // Needed besides the comparison above, since -0.0 equals 0.0. For -0.5 the result must be
        // negative zero.
        EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << c.x;
    }
    // Kept out of the table because NaN does not compare equal to itself.
    EXPECT_TRUE(std::isnan(roundHalfUp(kNaN)));
}

TEST(ScriptMathSupport, MaxOfTakesTheSecondUnlessTheFirstIsGreater) {
    // Comparisons with NaN are false, so the first argument is not greater and the second is
    // returned: NaN here, and 1 when the order is reversed.
    EXPECT_TRUE(std::isnan(maxOf(1, kNaN)));
    EXPECT_EQ(maxOf(kNaN, 1), 1);
    // The two zeros compare equal, so the second one is returned with its sign.
    const double zero = maxOf(-0.0, 0.0);
    EXPECT_EQ(zero, 0);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_TRUE(std::signbit(maxOf(0.0, -0.0)));
    EXPECT_EQ(maxOf(2, 1), 2);
    EXPECT_EQ(maxOf(-kInf, -1e308), -1e308);
}

// Calls member n of a Math object with the arguments (numbers, or texts
// for the strings) and gives the result's text or "<status N>".
struct MathCall {
    // Comes before the stack, which is built from its address.
    ScriptValueStore store;
    ScriptValueStack stack{&store};
    ScriptMath math;

    std::string call(uint32_t n, std::initializer_list<const char*> texts,
                     std::initializer_list<double> numbers = {}) {
        // Texts are pushed before numbers, so a call can mix them only in that order: {"ff"} with
        // {16} passes "ff" first and 16 second.
        for (const char* t : texts) {
            ScriptValue v;
            store.newStringValue(v, scripttest::wide(t));
            ScriptStatus s = 0;
            stack.pushValue(v, s);
        }
        for (double x : numbers) {
            ScriptValue v;
            store.newNumberValue(v, x);
            ScriptStatus s = 0;
            stack.pushValue(v, s);
        }
        const uint32_t count = static_cast<uint32_t>(texts.size() + numbers.size());
        ScriptMemberRef reference;
        ScriptStatus status = kScriptOk;
        if (n >= 247 && n <= 250) {
            // The global number functions, as hosts call them.
            reference.object = &math;
            reference.memberIndex = static_cast<int32_t>(n);
        } else {
            // The lookup status decides whether the call is made; an unknown member falls through
            // to the status text below.
            math.findMember(status, memberNameOf(n), reference, false);
        }
        if (status == kScriptOk) {
            ScriptValue result;
            math.callMember(status, reference, count, stack, result);
            if (status == kScriptOk) {
                // The text is taken and the result released before the arguments are popped. Both
                // ways out pop exactly count values, so a failed call leaves nothing behind for
                // the next one.
                std::string text = scripttest::textOf(store, result);
                store.release(result);
                stack.popValues(nullptr, count);
                return text;
            }
        }
        stack.popValues(nullptr, count);
        return "<status " + std::to_string(status) + ">";
    }
};

TEST(ScriptMath, FunctionsTakeTheirArgumentsAsNumbers) {
    MathCall m;
    EXPECT_EQ(m.call(177, {}, {-2.5}), "-2"); // round
    EXPECT_EQ(m.call(177, {"2.5"}), "3");
    EXPECT_EQ(m.call(181, {}, {1, 2}), "2"); // max
    // max takes exactly two arguments, neither one nor three.
    EXPECT_EQ(m.call(181, {}, {1}), "<status 13>");
    EXPECT_EQ(m.call(181, {}, {1, 2, 3}), "<status 13>");
    EXPECT_EQ(m.call(183, {}, {1, 2}), "1");     // min
    EXPECT_EQ(m.call(184, {}, {2, 10}), "1024"); // pow
    EXPECT_EQ(m.call(168, {}, {-3}), "3");       // abs
    EXPECT_EQ(m.call(168, {}, {}), "<status 13>");
    EXPECT_EQ(m.call(175, {}, {-1.5}), "-2"); // floor
    EXPECT_EQ(m.call(168, {"x"}), "NaN");
}

TEST(ScriptMath, ConstantsAreReadAndOtherNamesAreUnknown) {
    MathCall m;
    ScriptMemberRef pi;
    ScriptStatus status = kScriptOk;
    m.math.findMember(status, memberNameOf(275), pi, false);
    ASSERT_EQ(status, kScriptOk);
    ScriptValue value;
    m.math.getValue(status, pi, m.store, value, kScriptHintAny);
    ASSERT_EQ(status, kScriptOk);
    double x = 0;
    m.store.toNumber(value, x);
    // Compared exactly, since the constant must be the double nearest to pi.
    EXPECT_EQ(x, 3.141592653589793);
    m.store.release(value);
    ScriptMemberRef round;
    m.math.findMember(status, memberNameOf(177), round, false);
    // The function is found like a constant, but it can be called and not read, so the failure
    // comes from getValue and not from the lookup.
    m.math.getValue(status, round, m.store, value, kScriptHintAny);
    EXPECT_EQ(status, kScriptCannotGet);
    ScriptMemberRef other;
    m.math.findMember(status, memberNameOf(186), other, false);
    EXPECT_EQ(status, kScriptMemberUnknown);
}

TEST(ScriptMath, RandomLiesInTheUnitIntervalAndRepeatsAfterASeed) {
    MathCall m;
    // Both loops start from the same seed and draw 50 numbers, with nothing else drawing in
    // between; an extra draw would shift the second sequence against the first.
    seedRandom(7);
    std::vector<std::string> first;
    for (int i = 0; i < 50; ++i) {
        first.push_back(m.call(185, {}));
        const double x = std::stod(first.back());
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 1);
    }
    seedRandom(7);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(m.call(185, {}), first[i]);
    EXPECT_EQ(m.call(185, {}, {1, 2, 3}), "<status 13>");
}

TEST(ScriptMath, NumberFunctionsOfTheGlobalScope) {
    MathCall m;
    // Bases 1 and 37 give NaN while 36 is accepted, so "z" is 35. Without a base, leading space
    // and sign are skipped, 0x means hexadecimal (-26) and a leading 0 means octal: 017 is 8 + 7 =
    // 15. Reading stops at the first character that does not fit, so "12px" is 12, but with no
    // digit at the start, as in "px", the result is NaN.
    const struct {
        uint32_t n;
        const char* text;
        std::initializer_list<double> more;
        const char* expected;
    } cases[] = {
        {247, "12", {}, "12"},      {247, "12", {1}, "NaN"},   {247, "12", {37}, "NaN"},
        {247, " -0x1A", {}, "-26"}, {247, "017", {}, "15"},    {247, "ff", {16}, "255"},
        {247, "12px", {}, "12"},    {247, "px", {}, "NaN"},    {247, "z", {36}, "35"},
        {248, "3.5e2x", {}, "350"}, {248, " -.5", {}, "-0.5"}, {248, "e5", {}, "NaN"},
        {249, "abc", {}, "true"},   {249, "1", {}, "false"},   {250, "1", {}, "true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m.call(c.n, {c.text}, c.more), c.expected) << c.n << " " << c.text;
    // The division gives infinity, passed as a number because it does not go through the texts
    // list.
    EXPECT_EQ(m.call(250, {}, {1.0 / 0.0}), "false");
    EXPECT_EQ(m.call(250, {}, {kNaN}), "false");
}

} // namespace
