// The pair runner: which benchmarks run in which order, and how the rounds
// become pair ratios. The benchmarks' figure is a counter the test sets, so
// that every pair's ratio is known exactly.
#include "tests/bench/support/BenchRatio.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using benchsupport::Comparison;
using benchsupport::Goal;
using benchsupport::PairReporter;

// The subjects' work swings by powers of ten from round to round and a
// peer's is a subject's times the round's number, so each round's ratio is
// its number: a ratio of separate medians, or of runs from different
// rounds, gives something else.
class PairRunTest : public ::testing::Test {
protected:
    void SetUp() override { benchmark::ClearRegisteredBenchmarks(); }
    void TearDown() override { benchmark::ClearRegisteredBenchmarks(); }

    // A benchmark of one iteration with the counter "work"; a peer fails in
    // the round `failing`. Round 0 is the table's run.
    void add(const std::string& name, bool subject, int failing = -1) {
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            m_calls.push_back(name);
            if (subject)
                ++m_round;
            for (auto _ : state) {
            }
            const double swing = m_round % 3 == 0 ? 1 : m_round % 3 == 1 ? 1000 : 1e6;
            if (!subject && m_round == failing)
                state.SkipWithError("refused");
            else
                state.counters["work"] = subject ? swing : swing * (m_round ? m_round : 7);
        })->Iterations(1);
    }

    // Runs the comparisons with the library's filter over `pairs` rounds;
    // the pairs' ratios of each comparison, in its order.
    std::vector<benchsupport::Spread> run(const std::vector<Comparison>& comparisons,
                                          const std::string& filter, int pairs) {
        std::string filterFlag = "--benchmark_filter=" + filter;
        std::string pairsFlag = "--pairs=" + std::to_string(pairs);
        char program[] = "bench";
        char* argv[] = {program, filterFlag.data(), pairsFlag.data(), nullptr};
        std::vector<benchsupport::Spread> out;
        ::testing::internal::CaptureStdout();
        const int status =
            benchsupport::runPairs(3, argv, comparisons, [&](const PairReporter& reporter) {
                for (const Comparison& c : comparisons)
                    out.push_back(benchsupport::pairRatios(reporter.roundCosts(c.subject, c.rate),
                                                           reporter.roundCosts(c.peer, c.rate)));
            });
        m_output = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        return out;
    }

    int m_round = -1;
    std::vector<std::string> m_calls;
    std::string m_output;
};

// The work counter's inverse is the cost: the subject's cost over the
// peer's is the peer's work over the subject's.
Comparison byWork(const std::string& subject, const std::string& peer) {
    return {
        subject + " against " + peer, subject, peer, Comparison::kTime, Goal::atMost(4), "work"};
}

TEST_F(PairRunTest, EachRoundIsOnePairAndTheMedianIsOfThePairs) {
    add("subject", true);
    add("peer", false);
    const auto ratios = run({byWork("subject", "peer")}, ".", 10);
    ASSERT_EQ(ratios.size(), 1u);
    EXPECT_EQ(ratios[0].count, 10u);
    EXPECT_DOUBLE_EQ(ratios[0].median, 5.5);
    EXPECT_DOUBLE_EQ(ratios[0].lowest, 1);
    EXPECT_DOUBLE_EQ(ratios[0].highest, 10);
    EXPECT_NE(m_output.find("subject against peer: 5.50 (median of 10 pairs, 1.00 to 10.00; "
                            "goal: at most 4, missed)"),
              std::string::npos)
        << m_output;

    // The table runs each once; then subject and peer alternate.
    std::vector<std::string> expected = {"subject", "peer"};
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {"subject", "peer"});
    EXPECT_EQ(m_calls, expected);
}

TEST_F(PairRunTest, AFailedRunLeavesItsPairOut) {
    add("subject", true);
    add("peer", false, 4);
    const auto ratios = run({byWork("subject", "peer")}, ".", 11);
    ASSERT_EQ(ratios.size(), 1u);
    // Rounds 1 to 11 without the fourth.
    EXPECT_EQ(ratios[0].count, 10u);
    EXPECT_DOUBLE_EQ(ratios[0].median, 6.5);
    EXPECT_DOUBLE_EQ(ratios[0].highest, 11);
}

TEST_F(PairRunTest, ComparisonsSharingABenchmarkRunTogetherAndTheFilterPicksComparisons) {
    add("engine", true);
    add("first", false);
    add("second", false, 2);
    add("other", true);
    add("otherPeer", false);
    const std::vector<Comparison> comparisons = {
        byWork("engine", "first"),
        byWork("engine", "second"),
        byWork("other", "otherPeer"),
    };
    // The filter selects one side of the first two comparisons only.
    const auto ratios = run(comparisons, "^engine", 10);
    ASSERT_EQ(ratios.size(), 3u);
    EXPECT_DOUBLE_EQ(ratios[0].median, 5.5);
    EXPECT_EQ(ratios[1].count, 9u);
    EXPECT_DOUBLE_EQ(ratios[1].lowest, 1);
    EXPECT_EQ(ratios[2].count, 0u);

    std::vector<std::string> expected = {"engine"};
    for (int i = 0; i < 10; ++i)
        expected.insert(expected.end(), {"engine", "first", "second"});
    EXPECT_EQ(m_calls, expected);
    EXPECT_EQ(m_output.find("other against"), std::string::npos);
}

TEST(GoalText, SaysWhetherTheFigureMeetsIt) {
    EXPECT_EQ(Goal::atLeast(3.5).describe(3.5), "goal: at least 3.5, met");
    EXPECT_EQ(Goal::atMost(0.8).describe(0.81), "goal: at most 0.8, missed");
    EXPECT_EQ(Goal::atMost(1, "stretch").describe(0.5), "goal (stretch): at most 1, met");
    EXPECT_EQ(Goal::atMost(3).withStretch(2).describe(2.5),
              "goal: at most 3, met, stretch 2, missed");
    EXPECT_EQ(Goal::reported().describe(7), "goal: reported");
}

} // namespace
