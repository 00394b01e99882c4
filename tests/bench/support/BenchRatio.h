#pragma once
// Compares benchmarks with their peers pair by pair. After one run of every
// benchmark (the table, which also warms caches and fixtures), the members
// of each comparison run in turn, round after round (subject, peer,
// subject, peer, ...), and every round gives one ratio. A change of the
// machine's load between rounds falls on both sides of a pair alike, so the
// median of the pair ratios holds where a ratio of separate medians moves.
//
// Costs are the benchmark thread's CPU time, which time spent waiting for a
// core on a busy machine does not inflate.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// What a figure must reach. Printed after it, with whether its median
// meets it.
struct Goal {
    enum Kind { kReported, kAtLeast, kAtMost };
    Kind kind = kReported;
    double bound = 0;
    std::string label;  // "stretch", printed before the bound; empty for none
    double stretch = 0; // a further bound of the same kind; 0 for none

    static Goal reported() { return {}; }
    static Goal atLeast(double bound, std::string label = {}) {
        return {kAtLeast, bound, std::move(label)};
    }
    static Goal atMost(double bound, std::string label = {}) {
        return {kAtMost, bound, std::move(label)};
    }
    // The goal with a further bound that is hoped for.
    Goal withStretch(double further) const {
        Goal goal = *this;
        goal.stretch = further;
        return goal;
    }
    // "goal: at least 3.5, met"; "goal: at most 3, met, stretch 2, missed";
    // "goal: reported".
    std::string describe(double value) const;
};

// Two benchmarks (by name: the function name and its arguments, "fib/1")
// compared pair by pair.
struct Comparison {
    enum Figure {
        kSpeed, // the peer's cost over the subject's: above 1 is faster
        kTime,  // the subject's cost over the peer's: above 1 is slower
    };
    // rate: a rate counter ("items_per_second") whose inverse is the cost,
    // for sides that do different amounts of work an iteration; empty for
    // the CPU time per iteration.
    Comparison(std::string what, std::string subject, std::string peer, Figure figure, Goal goal,
               std::string rate = {})
        : what(std::move(what)), subject(std::move(subject)), peer(std::move(peer)), figure(figure),
          goal(std::move(goal)), rate(std::move(rate)) {}

    std::string what;
    std::string subject;
    std::string peer;
    Figure figure;
    Goal goal;
    std::string rate;
};

// The median of the values (the mean of the middle two for an even count)
// with the lowest and highest; count 0 for none.
struct Spread {
    double median = 0;
    double lowest = 0;
    double highest = 0;
    size_t count = 0;
};
Spread spreadOf(std::vector<double> values);

// The ratios top[i] / bottom[i] of the pairs where both sides ran (a side
// that failed or did not run is NaN), spread.
Spread pairRatios(const std::vector<double>& top, const std::vector<double>& bottom);

// Keeps every run of every benchmark by name: its CPU seconds per
// iteration and its counters. A round's value is NaN where the benchmark
// failed; runs outside the rounds (the table) are kept apart.
class PairReporter : public benchmark::ConsoleReporter {
public:
    // Counters follow each line (a table would repeat its header at every
    // change of benchmark); colours on a terminal only.
    PairReporter();
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;

    // Starts round `round` (0 based); before the first, runs go to the table.
    void startRound(size_t round);

    // The benchmark's costs (CPU seconds an iteration, or with a rate
    // counter seconds an item) round by round; empty when it ran in no
    // round.
    std::vector<double> roundCosts(const std::string& name, const std::string& rate = {}) const;
    // Seconds per iteration over the rounds, or the table's run when it ran
    // in none; a negative value when it never ran.
    double medianTime(const std::string& name) const;
    // The same for a counter's value.
    double medianCounter(const std::string& name, const std::string& counter) const;

private:
    struct Sample {
        double seconds = 0;
        std::map<std::string, double> counters;
        bool failed = false;
    };
    std::vector<Sample> samples(const std::string& name) const;

    bool m_contextShown = false;
    bool m_inRounds = false;
    size_t m_round = 0;
    std::map<std::string, Sample> m_table;
    // By name, one entry a round (the median of the round's repetitions).
    std::map<std::string, std::vector<std::vector<Sample>>> m_rounds;
};

// The figure of a comparison with its spread: "what: 3.52 (median of 11
// pairs, 3.41 to 3.60; goal: at least 3.5, met)". Nothing when no pair ran.
void printComparison(const PairReporter& reporter, const Comparison& comparison);
// The same for pair ratios measured otherwise (pairs of processes, say).
void printRatio(const std::string& what, const Spread& ratio, const Goal& goal);

// Initializes the library, runs every benchmark its filter selects once,
// then the comparisons with a member it selects in rounds (21, or as many
// as "--pairs=N" asks), prints each comparison and hands the results to
// summary for the program's other figures; the process's exit code. Each
// run lasts at least 0.1 s unless the command line sets
// --benchmark_min_time.
int runPairs(int argc, char** argv, const std::vector<Comparison>& comparisons,
             const std::function<void(const PairReporter&)>& summary = {});

} // namespace benchsupport
