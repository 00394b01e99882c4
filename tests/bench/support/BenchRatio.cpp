#include "tests/bench/support/BenchRatio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace benchsupport {

namespace {

std::string nameOf(const benchmark::BenchmarkReporter::Run& run) {
    const std::string& args = run.run_name.args;
    return args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + args;
}

bool given(int argc, char** argv, const char* flag) {
    const size_t length = std::strlen(flag);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, length) == 0 &&
            (argv[i][length] == '=' || argv[i][length] == '\0'))
            return true;
    return false;
}

} // namespace

double median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
    // Each repetition when they are reported, else (aggregates only) the median.
    bool repetitions = false;
    for (const Run& run : runs)
        repetitions = repetitions || run.run_type == Run::RT_Iteration;
    for (const Run& run : runs) {
        const bool wanted =
            repetitions ? run.run_type == Run::RT_Iteration : run.aggregate_name == "median";
        if (!wanted || run.error_occurred || run.iterations == 0)
            continue;
        const std::string name = nameOf(run);
        m_times[name].push_back(run.GetAdjustedRealTime() /
                                benchmark::GetTimeUnitMultiplier(run.time_unit));
        m_runs[name] += repetitions ? 1 : static_cast<size_t>(run.repetitions);
        for (const auto& [counter, value] : run.counters)
            m_counters[name][counter].push_back(value.value);
    }
    ConsoleReporter::ReportRuns(runs);
}

double MedianReporter::medianTime(const std::string& name) const {
    const auto found = m_times.find(name);
    return found == m_times.end() ? -1 : median(found->second);
}

double MedianReporter::medianCounter(const std::string& name, const std::string& counter) const {
    const auto found = m_counters.find(name);
    if (found == m_counters.end())
        return -1;
    const auto values = found->second.find(counter);
    return values == found->second.end() ? -1 : median(values->second);
}

size_t MedianReporter::repetitions(const std::string& name) const {
    const auto found = m_runs.find(name);
    return found == m_runs.end() ? 0 : found->second;
}

namespace {

void printRatio(const MedianReporter& reporter, const std::string& what, const std::string& subject,
                const std::string& peer, const std::string& goal, bool speed) {
    const double mine = reporter.medianTime(subject);
    const double theirs = reporter.medianTime(peer);
    if (mine <= 0 || theirs <= 0)
        return;
    std::printf("%s: %.2f (median of %zu; goal: %s)\n", what.c_str(),
                speed ? theirs / mine : mine / theirs,
                std::min(reporter.repetitions(subject), reporter.repetitions(peer)), goal.c_str());
}

} // namespace

void printSpeedRatio(const MedianReporter& reporter, const std::string& what,
                     const std::string& subject, const std::string& peer, const std::string& goal) {
    printRatio(reporter, what, subject, peer, goal, true);
}

void printTimeRatio(const MedianReporter& reporter, const std::string& what,
                    const std::string& subject, const std::string& peer, const std::string& goal) {
    printRatio(reporter, what, subject, peer, goal, false);
}

int runInterleaved(int argc, char** argv, int repetitions,
                   const std::function<void(const MedianReporter&)>& summary) {
    std::vector<std::string> extra;
    if (!given(argc, argv, "--benchmark_repetitions"))
        extra.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
    if (!given(argc, argv, "--benchmark_enable_random_interleaving"))
        extra.push_back("--benchmark_enable_random_interleaving=true");
    std::vector<char*> args(argv, argv + argc);
    for (std::string& flag : extra)
        args.push_back(flag.data());
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary(reporter);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
