#pragma once
// What every benchmark program prints at its end: one line per measure, the ratio of two times
// measured in the same run, its target and whether it is met.
//
//     bench::Ratios ratios;                          // the console reporter that keeps the times
//     benchmark::RunSpecifiedBenchmarks(&ratios);
//     ratios.line("scan / floor speed", ratios.ns("BM_Floor") / ratios.ns("BM_Scan"), bench::AtLeast, 0.8);
//
// A benchmark's time is its CPU time per iteration (the machine is shared: wall time drifts with
// the others' load), or the manual time of a benchmark that measures its own (each one here
// measures CPU time that way); the median of the repetitions when run with
// --benchmark_repetitions. A line whose times are missing (the benchmark was filtered out or
// failed) says so instead of a ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace korvan::bench {

enum Direction { AtMost, AtLeast };

class Ratios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.repetitions > 1 && (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_unit != benchmark::kTime) continue;
            const bool manual = r.run_name.time_type == "manual_time";
            const double t = manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            times_[r.run_name.function_name] = t * unitNs(r.time_unit);
        }
    }

    // The time per iteration in nanoseconds of the benchmark named `function` (its registered
    // name, without arguments or options); NaN when it did not run.
    double ns(const std::string& function) const
    {
        const auto it = times_.find(function);
        return it == times_.end() ? std::nan("") : it->second;
    }
    bool has(const std::string& function) const { return times_.count(function) > 0; }

    // Prints the heading of the ratio lines once.
    void heading(const char* title)
    {
        std::printf("\n%s\n", title);
        std::printf("  %-58s %9s   %-10s %s\n", "measure", "ratio", "target", "");
    }

    // One measure: "  <what>   <ratio>   <= 1.50   met". Returns whether it is met.
    bool line(const std::string& what, double ratio, Direction dir, double target)
    {
        char t[24];
        std::snprintf(t, sizeof t, "%s %.2f", dir == AtMost ? "<=" : ">=", target);
        if (std::isnan(ratio) || std::isinf(ratio)) {
            std::printf("  %-58s %9s   %-10s %s\n", what.c_str(), "-", t, "not measured");
            return false;
        }
        const bool met = dir == AtMost ? ratio <= target : ratio >= target;
        std::printf("  %-58s %9.2f   %-10s %s\n", what.c_str(), ratio, t, met ? "met" : "MISSED");
        return met;
    }
    // A line without a target (a figure shown for comparison).
    void info(const std::string& what, double ratio)
    {
        if (std::isnan(ratio) || std::isinf(ratio)) std::printf("  %-58s %9s\n", what.c_str(), "-");
        else std::printf("  %-58s %9.2f\n", what.c_str(), ratio);
    }

private:
    static double unitNs(benchmark::TimeUnit u)
    {
        switch (u) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }
    std::map<std::string, double> times_;
};

// The process's CPU time, for benchmarks that time a part of their iteration themselves
// (SetIterationTime with UseManualTime).
inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace korvan::bench
