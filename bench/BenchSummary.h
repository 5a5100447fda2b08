#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace quillfen::bench
{

/*  Benchmarks here are named "<group>/<what>" and the summary table is built from
    those names:
      - a benchmark with a "frames" counter (stereo frames per iteration) is a
        per-frame figure, shown in ns per frame with its real-time factor at 48 kHz;
      - the one in group "floor" is what the engine rows are compared with;
      - any other is shown per iteration in its own time unit.
    With repetitions the median is shown and, in brackets, the best repetition: on a
    shared machine the neighbours' load can slow a throughput-bound loop by half
    while a latency-bound one hardly notices, and the best is the figure least
    disturbed by them. CPU time is used throughout.
*/

constexpr double kBenchSampleRate = 48000.0;

/** Repetitions spread over a few seconds, reported as median and best. */
inline void configure (benchmark::internal::Benchmark* b, benchmark::TimeUnit unit, double minTime = 0.1, int repetitions = 15)
{
    b->Unit (unit)->MinTime (minTime)->Repetitions (repetitions)->ReportAggregatesOnly (true)
     ->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); });
}

/** What a run that has no figures says (SkipWithError), or nullptr for a run with
    them. Google Benchmark 1.8 (Debian 13) made an error one kind of skip, with its own
    member names; 1.7 (Debian 12) has error_occurred and error_message. */
template <typename RunT>
auto failureOf (const RunT& run, int) -> decltype (run.skip_message, (const std::string*) nullptr)
{
    return static_cast<int> (run.skipped) != 0 ? &run.skip_message : nullptr;
}

template <typename RunT>
auto failureOf (const RunT& run, long) -> decltype (run.error_message, (const std::string*) nullptr)
{
    return run.error_occurred ? &run.error_message : nullptr;
}

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    explicit SummaryReporter (bool showDetails) : details (showDetails), progress (isatty (STDERR_FILENO) != 0) {}

    bool ReportContext (const Context& context) override
    {
        cores = context.cpu_info.num_cpus;
        loads = context.cpu_info.load_avg;
        return details ? ConsoleReporter::ReportContext (context) : true;
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (const auto* failure = failureOf (run, 0))
            {
                std::fprintf (stderr, "%s failed: %s\n", run.benchmark_name().c_str(), failure->c_str());
                continue;
            }

            const auto name = run.run_name.str();

            if (seen.insert (name).second)
                order.push_back (name);

            if (run.run_type == Run::RT_Iteration)
            {
                // Without repetitions the single run is both figures.
                if (results.count (name) == 0) results[name] = run;
                if (bests.count (name) == 0) bests[name] = run;
            }
            else if (run.aggregate_name == "median")
            {
                results[name] = run;
            }
            else if (run.aggregate_name == "min")
            {
                bests[name] = run;
            }
        }

        if (details)
            ConsoleReporter::ReportRuns (runs);
        else if (progress)
            std::fputc ('.', stderr);
    }

    void printTable (std::ostream& out) const
    {
        if (progress && ! details)
            std::fputc ('\n', stderr);

        double floorNsPerFrame = 0.0, floorBest = 0.0;

        for (const auto& name : order)
            if (name.rfind ("floor/", 0) == 0)
            {
                floorNsPerFrame = nsPerFrame (results.at (name));
                floorBest = nsPerFrame (bests.at (name));
            }

        out << "  " << std::string (53, ' ') << "median              (best)\n";

        for (const auto& name : order)
        {
            if (results.count (name) == 0 || bests.count (name) == 0)
                continue;

            const auto& run = results.at (name);
            const auto& best = bests.at (name);
            const auto slash = name.find ('/');
            const auto group = name.substr (0, slash);
            // What follows the next '/' is Google Benchmark's (min_time, repeats, ...).
            auto what = slash == std::string::npos ? std::string() : name.substr (slash + 1);
            what = what.substr (0, what.find ('/'));

            char line[256];

            if (run.counters.count ("frames") != 0)
            {
                const double ns = nsPerFrame (run), nsBest = nsPerFrame (best);
                char ratio[48] = "";

                if (group == "engine" && floorNsPerFrame > 0.0)
                    std::snprintf (ratio, sizeof (ratio), "%5.2fx floor (%.2fx)", ns / floorNsPerFrame, nsBest / floorBest);

                std::snprintf (line, sizeof (line), "  %-7s %-44s %6.2f ns/frame (%5.2f)  %5.0fx real time (%5.0fx)  %s",
                               group.c_str(), what.c_str(), ns, nsBest, realTimeFactor (ns), realTimeFactor (nsBest), ratio);
            }
            else
            {
                const auto unit = unitName (run.time_unit);
                std::snprintf (line, sizeof (line), "  %-7s %-44s %6.2f %-8s(%5.2f)",
                               group.c_str(), what.c_str(), run.GetAdjustedCPUTime(), unit, best.GetAdjustedCPUTime());
            }

            out << line << "\n";
        }
    }

    int coreCount() const { return cores; }
    const std::vector<double>& loadAverages() const { return loads; }

private:
    static double nsPerFrame (const Run& run)
    {
        const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
        return seconds * 1.0e9 / run.counters.at ("frames").value;
    }

    static double realTimeFactor (double nsPerFrame) { return 1.0e9 / (nsPerFrame * kBenchSampleRate); }

    static const char* unitName (benchmark::TimeUnit unit)
    {
        return unit == benchmark::kMicrosecond ? "us" : benchmark::GetTimeUnitString (unit);
    }

    bool details, progress;
    int cores = 0;
    std::vector<double> loads;
    std::vector<std::string> order;
    std::set<std::string> seen;
    std::map<std::string, Run> results, bests;
};

/** Runs the registered benchmarks and prints the summary table. "--details" also
    prints Google Benchmark's own table; its other flags work as usual.
*/
inline int runAndSummarise (int argc, char** argv, const char* title)
{
    bool details = false;
    std::vector<char*> args;

    for (int i = 0; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--details") == 0)
            details = true;
        else
            args.push_back (argv[i]);
    }

    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());

    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 2;

    SummaryReporter reporter (details);
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::ostringstream header;
    header << title << "  (" << reporter.coreCount() << " cores";

    if (! reporter.loadAverages().empty())
        header << ", load " << reporter.loadAverages().front();

    header << "; CPU time, median and best of the repetitions)";
    std::cout << header.str() << "\n";
    reporter.printTable (std::cout);
    benchmark::Shutdown();
    return 0;
}

} // namespace quillfen::bench
