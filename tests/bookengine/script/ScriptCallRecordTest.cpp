// The call records a session runs on a location, and the number tests the
// script values share.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/ScriptNumbers.h"

namespace {

TEST(ScriptCallRecord, ArgumentsKeepTheirTextAndNumberFlag) {
    auto* call = new ScriptCallRecord();
    call->functionId = 75;
    call->objectId = ScriptCallRecord::kIndexViewObject;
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
