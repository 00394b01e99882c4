/*
 * Checks the path of a log call: the threshold filters it, the arguments are formatted, and the
 * installed sink receives text, level and type. Sink and threshold are global, so each test
 * installs its own capturing sink and the last one sets the threshold back by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "devicesdk/common/Log.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using namespace TarvelDevice::Common;
using TarvelDevice::Common::Testing::CapturingLogOutput;

TEST(Log, WritesNothingUntilALevelIsSet) {
    // The threshold starts one above the most severe level.
    EXPECT_EQ(static_cast<int>(Log::getLogLevel()), 4);
    // The sink is installed with the same threshold of 4, so an empty record proves filtering and
    // not the lack of a sink.
    CapturingLogOutput sink(static_cast<SdkLogLevel>(4));
    Log::debug("d");
    Log::info("i");
    Log::warn("w");
    Log::error("e");
    EXPECT_TRUE(sink.m_lines.empty());
}

TEST(Log, FiltersByThresholdAndPassesLevels) {
    CapturingLogOutput sink(LogLevelWarn);
    Log::debug("d");
    Log::info("i");
    Log::warn("w %d", 2);
    Log::error("e %s", "x");
    ASSERT_EQ(sink.m_lines.size(), 2u);
    EXPECT_EQ(sink.m_lines[0].text, "w 2");
    EXPECT_EQ(sink.m_lines[0].level, LogLevelWarn);
    EXPECT_EQ(sink.m_lines[1].text, "e x");
    EXPECT_EQ(sink.m_lines[1].level, LogLevelError);
    EXPECT_EQ(Log::getLogLevel(), LogLevelWarn);
}

TEST(Log, PassesTheTypeGivenOrGeneral) {
    CapturingLogOutput sink;
    // A leading type selects the typed overload; without one the line is recorded as general.
    Log::info(LogTypeUserData, "%s: serial %s", "f", "ABC");
    Log::info("%s", "plain");
    ASSERT_EQ(sink.m_lines.size(), 2u);
    EXPECT_EQ(sink.m_lines[0].type, LogTypeUserData);
    EXPECT_EQ(sink.m_lines[0].text, "f: serial ABC");
    EXPECT_EQ(sink.m_lines[1].type, LogTypeGeneral);
}

TEST(Log, LongMessagesArePassedWhole) {
    CapturingLogOutput sink;
    // The suffix "|42|end" adds 7 characters, so even the 255 case makes a text of 262.
    for (size_t length : {255u, 256u, 257u, 5000u}) {
        const std::string text(length, 'x');
        // The argument after the long text checks that the second formatting pass reads
        // the arguments from the start again.
        Log::error("%s|%d|%s", text.c_str(), 42, "end");
        ASSERT_FALSE(sink.m_lines.empty());
        EXPECT_EQ(sink.m_lines.back().text, text + "|42|end") << length;
    }
    // Exactly 255 characters, which fill 256 bytes with the terminator.
    Log::error("%s", std::string(255, 'y').c_str());
    EXPECT_EQ(sink.m_lines.back().text.size(), 255u);
}

TEST(Log, NullSinkPutsTheSilentSinkBack) {
    {
        CapturingLogOutput sink;
        Log::error("seen");
        EXPECT_EQ(sink.m_lines.size(), 1u);
    }
    // The threshold must let the error through, or it would be filtered before reaching the silent
    // sink.
    Log::setLogLevel(LogLevelDebug);
    Log::error("dropped without a crash");
    Log::setLogLevel(static_cast<SdkLogLevel>(4));
}
