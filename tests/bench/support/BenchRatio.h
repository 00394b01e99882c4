#pragma once
// Runs a benchmark program's benchmarks in repetitions interleaved at random
// (so that a change in the machine's load falls on every benchmark alike) and
// prints ratios of median times against a peer measured in the same run.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchsupport {

// Keeps the real time per iteration of every repetition, and the counters of
// each, by benchmark name (the function name and its arguments, "name/8").
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Median seconds per iteration; a negative value when the benchmark did
    // not run or failed.
    double medianTime(const std::string& name) const;
    // Median of a counter over the repetitions; a negative value when absent.
    double medianCounter(const std::string& name, const std::string& counter) const;
    size_t repetitions(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, size_t> m_runs;
    std::map<std::string, std::map<std::string, std::vector<double>>> m_counters;
};

// The median of the values (the mean of the middle two for an even count);
// a negative value for none.
double median(std::vector<double> values);

// Prints "what: <ratio> (goal: ...)": the peer's median time divided by the
// subject's, that is the subject's speed in units of the peer's (above 1 is
// faster). Nothing when either did not run.
void printSpeedRatio(const MedianReporter& reporter, const std::string& what,
                     const std::string& subject, const std::string& peer, const std::string& goal);
// Prints "what: <ratio> (goal: ...)": the subject's median time divided by the
// peer's (above 1 is slower).
void printTimeRatio(const MedianReporter& reporter, const std::string& what,
                    const std::string& subject, const std::string& peer, const std::string& goal);

// Initializes the library with repetitions interleaved at random (each flag
// only unless the command line gives it), runs the benchmarks and hands the
// results to summary; the process's exit code.
int runInterleaved(int argc, char** argv, int repetitions,
                   const std::function<void(const MedianReporter&)>& summary);

} // namespace benchsupport
