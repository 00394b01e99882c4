/*
 * Runs the benchmarks once as a table, then repeats the compared ones in rounds and reduces both
 * sides' costs to a spread of per-round ratios. runPairs drives it: it groups comparisons that
 * share a member and tells one PairReporter which round is about to run. The reporter files its
 * samples by name and round number, and that number is the index by which pairRatios later lines
 * up the two cost vectors. A failed or missing round becomes NaN and is dropped there, so it
 * lowers the count without shifting the pairing.
 */
#include "tests/bench/support/BenchRatio.h"

#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

namespace benchsupport {

namespace {

constexpr size_t kDefaultPairs = 21;
// Short runs keep the two sides of a pair close in time; many pairs make the
// median hold.
const char* const kDefaultMinTime = "--benchmark_min_time=0.1";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The key has to equal the plain name a Comparison gives, so suffixes such as "/iterations:1" stay
// out: function "fib" with args "1" gives "fib/1".
std::string nameOf(const benchmark::BenchmarkReporter::Run& run) {
    const std::string& args = run.run_name.args;
    return args.empty() ? run.run_name.function_name : run.run_name.function_name + "/" + args;
}

// A filter that selects exactly one benchmark by name, whatever settings
// of its registration ("/iterations:1", "/min_time:0.100") follow it.
std::string exactly(const std::string& name) {
    // The leading '^' anchors the match and also keeps a name that starts with '-' from being read
    // as a negated filter.
    std::string out = "^";
    for (char c : name) {
        if (std::strchr(".[]()*+?{}|^$\\", c))
            out += '\\';
        out += c;
    }
    // Only known settings may follow the name before the '$', so "fib/1" selects
    // "fib/1/iterations:1" but not "fib/10".
    return out + "(/(iterations|min_time|min_warmup_time|repeats|threads):[^/]*|/real_time|"
                 "/manual_time|/process_time)*$";
}

// Whether the library's filter (a POSIX extended expression, negated by a
// leading '-') selects the name.
class Filter {
public:
    explicit Filter(std::string spec) {
        if (spec.empty() || spec == "all")
            spec = ".";
        if (spec[0] == '-') {
            m_negative = true;
            spec.erase(0, 1);
        }
        // regfree may only follow a successful regcomp, so the outcome is kept for the destructor.
        m_valid = regcomp(&m_expression, spec.c_str(), REG_EXTENDED | REG_NOSUB) == 0;
    }
    ~Filter() {
        if (m_valid)
            regfree(&m_expression);
    }
    // A copy would share the compiled expression and free it twice.
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    bool selects(const std::string& name) const {
        // An expression that did not compile selects nothing, even when negated; otherwise
        // m_negative flips the result of the match.
        return m_valid && (regexec(&m_expression, name.c_str(), 0, nullptr, 0) == 0) != m_negative;
    }

private:
    regex_t m_expression{};
    bool m_valid = false;
    bool m_negative = false;
};

// Takes "--pairs=N" out of the arguments; the default when absent.
size_t takePairs(std::vector<char*>& args) {
    size_t pairs = kDefaultPairs;
    // erase already returns the next element, so the iterator advances only when nothing was
    // removed. When the flag is repeated, the last one wins.
    for (auto it = args.begin(); it != args.end();) {
        if (std::strncmp(*it, "--pairs=", 8) == 0) {
            // strtol gives 0 for text without a number, so "--pairs=abc", "--pairs=0" and negative
            // values all end up as one pair.
            pairs = std::max<long>(1, std::strtol(*it + 8, nullptr, 10));
            it = args.erase(it);
        } else {
            ++it;
        }
    }
    return pairs;
}

// The members of the comparisons with a selected member, gathered into
// groups that share a member, each in the order of first mention: the
// members of a group run one after the other in every round.
std::vector<std::vector<std::string>> groupsOf(const std::vector<Comparison>& comparisons,
                                               const Filter& filter) {
    std::vector<std::vector<std::string>> groups;
    // Index of the group that holds the name, or -1; the cases below rely on -1 being lower than
    // every real index.
    auto groupOf = [&groups](const std::string& name) -> long {
        for (size_t g = 0; g < groups.size(); ++g)
            if (std::find(groups[g].begin(), groups[g].end(), name) != groups[g].end())
                return static_cast<long>(g);
        return -1;
    };
    for (const Comparison& c : comparisons) {
        if (!filter.selects(c.subject) && !filter.selects(c.peer))
            continue;
        long subject = groupOf(c.subject);
        long peer = groupOf(c.peer);
        if (subject < 0 && peer < 0) {
            groups.push_back({c.subject, c.peer});
        } else if (subject < 0 || peer < 0) {
            // One side is -1 here, so the larger of the two indexes is the existing group.
            const std::string& missing = subject < 0 ? c.subject : c.peer;
            groups[static_cast<size_t>(std::max(subject, peer))].push_back(missing);
        } else if (subject != peer) {
            // The comparison links two groups, which become one: after A-B and C-D, a comparison
            // B-C leaves {A, B, C, D}. Merging into the lower index keeps the order of first
            // mention, and erasing the higher one leaves the lower in place.
            const long low = std::min(subject, peer);
            const long high = std::max(subject, peer);
            auto& into = groups[static_cast<size_t>(low)];
            auto& from = groups[static_cast<size_t>(high)];
            into.insert(into.end(), from.begin(), from.end());
            groups.erase(groups.begin() + high);
        }
    }
    return groups;
}

} // namespace

std::string Goal::describe(double value) const {
    if (kind == kReported)
        return "goal: reported";
    // Bounds are inclusive: a value equal to the bound meets it in either direction.
    const auto meets = [&](double b) { return kind == kAtLeast ? value >= b : value <= b; };
    char text[128];
    int n =
        std::snprintf(text, sizeof text, "goal%s%s%s: at %s %g, %s", label.empty() ? "" : " (",
                      label.c_str(), label.empty() ? "" : ")", kind == kAtLeast ? "least" : "most",
                      bound, meets(bound) ? "met" : "missed");
    // snprintf returns the length the whole text needed, so the stretch part is appended only when
    // the first part fitted.
    if (stretch != 0 && n > 0 && static_cast<size_t>(n) < sizeof text)
        std::snprintf(text + n, sizeof text - n, ", stretch %g, %s", stretch,
                      meets(stretch) ? "met" : "missed");
    return text;
}

Spread spreadOf(std::vector<double> values) {
    // NaN has to go before the sort, because it compares false with everything and would break the
    // ordering std::sort requires.
    values.erase(
        std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
        values.end());
    Spread out;
    if (values.empty())
        return out;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // For {1, 2, 3, 4} middle is 2, and the median is (2 + 3) / 2 = 2.5.
    out.median = values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    out.lowest = values.front();
    out.highest = values.back();
    out.count = values.size();
    return out;
}

Spread pairRatios(const std::vector<double>& top, const std::vector<double>& bottom) {
    std::vector<double> ratios;
    // The index is the round on both sides. Rounds beyond the shorter vector have no partner, and
    // a bottom of zero is left out because it gives no usable ratio.
    for (size_t i = 0; i < std::min(top.size(), bottom.size()); ++i)
        if (!std::isnan(top[i]) && !std::isnan(bottom[i]) && bottom[i] > 0)
            ratios.push_back(top[i] / bottom[i]);
    return spreadOf(std::move(ratios));
}

PairReporter::PairReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

bool PairReporter::ReportContext(const Context& context) {
    // Each round's runs come with a context of their own: the machine is
    // described once, and the name column keeps the table's width.
    if (m_contextShown) {
        name_field_width_ = std::max(name_field_width_, context.name_field_width);
        return true;
    }
    m_contextShown = true;
    return ConsoleReporter::ReportContext(context);
}

void PairReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // With repetitions the library also reports aggregates such as the mean; storing them
        // would count the same runs again.
        if (run.run_type != Run::RT_Iteration)
            continue;
        Sample sample;
        sample.failed = run.error_occurred || run.iterations == 0;
        // The adjusted time is per iteration in the run's own unit, so 250 in milliseconds is
        // divided by 1000 to give 0.25 s.
        sample.seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        for (const auto& [counter, value] : run.counters)
            sample.counters[counter] = value.value;
        const std::string name = nameOf(run);
        if (!m_inRounds) {
            m_table[name] = sample;
            continue;
        }
        auto& rounds = m_rounds[name];
        // Rounds in which this name had no run are filled with empty entries, so that the position
        // stays equal to the round number.
        if (rounds.size() <= m_round)
            rounds.resize(m_round + 1);
        rounds[m_round].push_back(sample);
    }
    ConsoleReporter::ReportRuns(runs);
}

void PairReporter::startRound(size_t round) {
    m_inRounds = true;
    m_round = round;
}

std::vector<double> PairReporter::roundCosts(const std::string& name,
                                             const std::string& rate) const {
    std::vector<double> out;
    const auto found = m_rounds.find(name);
    if (found == m_rounds.end())
        return out;
    for (const std::vector<Sample>& round : found->second) {
        std::vector<double> costs;
        for (const Sample& sample : round) {
            if (sample.failed)
                continue;
            // Without a rate the cost is the CPU time; with one it is the counter's inverse, so 4
            // items per second cost 0.25 s each. A missing or non-positive counter adds no cost.
            if (rate.empty()) {
                costs.push_back(sample.seconds);
                continue;
            }
            const auto value = sample.counters.find(rate);
            if (value != sample.counters.end() && value->second > 0)
                costs.push_back(1 / value->second);
        }
        const Spread spread = spreadOf(costs);
        // A round without a usable cost still takes its place as NaN; skipping it would pair later
        // rounds with the wrong partner.
        out.push_back(spread.count ? spread.median : kNaN);
    }
    return out;
}

std::vector<PairReporter::Sample> PairReporter::samples(const std::string& name) const {
    std::vector<Sample> out;
    const auto rounds = m_rounds.find(name);
    // The table's run is used only when the name has no rounds at all; if every round failed, the
    // result is empty.
    if (rounds != m_rounds.end()) {
        for (const std::vector<Sample>& round : rounds->second)
            out.insert(out.end(), round.begin(), round.end());
    } else {
        const auto table = m_table.find(name);
        if (table != m_table.end())
            out.push_back(table->second);
    }
    out.erase(std::remove_if(out.begin(), out.end(), [](const Sample& s) { return s.failed; }),
              out.end());
    return out;
}

double PairReporter::medianTime(const std::string& name) const {
    std::vector<double> values;
    for (const Sample& sample : samples(name))
        values.push_back(sample.seconds);
    const Spread spread = spreadOf(std::move(values));
    return spread.count ? spread.median : -1;
}

double PairReporter::medianCounter(const std::string& name, const std::string& counter) const {
    std::vector<double> values;
    for (const Sample& sample : samples(name)) {
        const auto value = sample.counters.find(counter);
        if (value != sample.counters.end())
            values.push_back(value->second);
    }
    const Spread spread = spreadOf(std::move(values));
    return spread.count ? spread.median : -1;
}

void printComparison(const PairReporter& reporter, const Comparison& comparison) {
    const std::vector<double> subject = reporter.roundCosts(comparison.subject, comparison.rate);
    const std::vector<double> peer = reporter.roundCosts(comparison.peer, comparison.rate);
    // The ratio is turned by the figure: with a peer cost of 6 and a subject cost of 2, kSpeed
    // gives 3 and kTime about 0.33.
    const Spread ratio = comparison.figure == Comparison::kSpeed ? pairRatios(peer, subject)
                                                                 : pairRatios(subject, peer);
    printRatio(comparison.what, ratio, comparison.goal);
}

void printRatio(const std::string& what, const Spread& ratio, const Goal& goal) {
    if (!ratio.count)
        return;
    std::printf("%s: %.2f (median of %zu pairs, %.2f to %.2f; %s)\n", what.c_str(), ratio.median,
                ratio.count, ratio.lowest, ratio.highest, goal.describe(ratio.median).c_str());
}

int runPairs(int argc, char** argv, const std::vector<Comparison>& comparisons,
             const std::function<void(const PairReporter&)>& summary) {
    std::vector<char*> args(argv, argv + argc);
    // This has to come before Initialize, since the library does not know "--pairs" and would
    // report it as unrecognized, ending the program with 1.
    const size_t pairs = takePairs(args);
    std::string minTime = kDefaultMinTime;
    if (std::none_of(args.begin(), args.end(), [](const char* arg) {
            return std::strncmp(arg, "--benchmark_min_time", 20) == 0;
        }))
        args.push_back(minTime.data());
    int count = static_cast<int>(args.size());
    // The terminating null is added after the count is taken, so the library sees a usual argv
    // whose count leaves it out.
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    PairReporter reporter;
    // No round has started yet, so these runs go to the table.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const Filter filter(benchmark::GetBenchmarkFilter());
    const std::vector<std::vector<std::string>> groups = groupsOf(comparisons, filter);
    std::set<std::string> absent; // not built in (a peer left out), tried once
    for (size_t round = 0; round < pairs && !groups.empty(); ++round) {
        std::printf("-- pairs: round %zu of %zu\n", round + 1, pairs);
        std::fflush(stdout);
        reporter.startRound(round);
        // Each member runs under its own exact filter, so a peer takes part even when the command
        // line's filter leaves it out. A return of 0 means that no benchmark matched the name.
        for (const std::vector<std::string>& group : groups)
            for (const std::string& member : group)
                if (!absent.count(member) &&
                    benchmark::RunSpecifiedBenchmarks(&reporter, exactly(member)) == 0)
                    absent.insert(member);
    }
    // Comparisons the filter left out have no rounds, and so print nothing.
    for (const Comparison& comparison : comparisons)
        printComparison(reporter, comparison);
    if (summary)
        summary(reporter);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
