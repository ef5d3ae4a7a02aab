// Shared by the benchmarks that compare against a reference in the same run: other work on the machine
// only ever slows a run down, so the fastest repetition is the one compared, and repetitions of the
// compared functions are interleaved so a busy spell does not favour one of them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

inline double fastestRepetition(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

#define TIMED(fn)                     \
  BENCHMARK(fn)                       \
      ->Unit(benchmark::kMillisecond) \
      ->UseRealTime()                 \
      ->MinTime(0.2)                  \
      ->Repetitions(12)               \
      ->ComputeStatistics("min", fastestRepetition)

// Keeps the fastest repetition of every benchmark, in milliseconds by function name, so main can print
// the ratios.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.aggregate_name == "min") ms[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Runs every registered benchmark with interleaved repetitions and returns the fastest time of each, in
// milliseconds by function name.
inline std::map<std::string, double> runInterleaved(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {interleave, aggregates});
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter.ms;
}
