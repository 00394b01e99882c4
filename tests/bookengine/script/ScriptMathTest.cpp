#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bookengine/script/ScriptMath.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ScriptMathSupport, RoundHalfUpSendsHalvesUpward) {
    const struct {
        double x;
        double expected;
    } cases[] = {{0.5, 1},   {-0.5, -0.0}, {1.4999, 1},  {-1.5, -1},  {-1.51, -2},
                 {2.5, 3},   {-2.5, -2},   {-2.6, -3},   {kInf, kInf}, {-kInf, -kInf},
                 {1e300, 1e300}, {0.49999999999999994, 0}};
    for (const auto& c : cases) {
        const double r = roundHalfUp(c.x);
        EXPECT_EQ(r, c.expected) << c.x;
        EXPECT_EQ(std::signbit(r), std::signbit(c.expected)) << c.x;
    }
    EXPECT_TRUE(std::isnan(roundHalfUp(kNaN)));
}

TEST(ScriptMathSupport, MaxOfTakesTheSecondUnlessTheFirstIsGreater) {
    EXPECT_TRUE(std::isnan(maxOf(1, kNaN)));
    EXPECT_EQ(maxOf(kNaN, 1), 1);
    const double zero = maxOf(-0.0, 0.0);
    EXPECT_EQ(zero, 0);
    EXPECT_FALSE(std::signbit(zero));
    EXPECT_TRUE(std::signbit(maxOf(0.0, -0.0)));
    EXPECT_EQ(maxOf(2, 1), 2);
    EXPECT_EQ(maxOf(-kInf, -1e308), -1e308);
}

} // namespace
