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
