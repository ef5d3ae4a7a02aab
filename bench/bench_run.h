// What every benchmark shares: the check mode, timing an operation against its reference in the same
// run, and the counters scripts/bench builds its table from.
//
// Each benchmark run reports, in Google Benchmark's console and JSON output:
//   label                        "operation vs what it is measured against" (no " vs " when measured alone)
//   time_ms or memory_mib        the measured figure: the fastest iteration, or a mean or median where said
//   reference_ms                 the reference's figure, when it has a time
//   median_ms, min_ms, max_ms, runs   the median and the spread of the measured calls, where kept
//   ref_median_ms, ref_min_ms, ref_max_ms   likewise of the reference's
//   target_max_ms                a bound on time_ms itself, beside the ratio's
//   time_per_ref or ref_per_time the ratio: lower is better, or a speed-up where higher is better
//   target_max or target_min     the bound the ratio (the figure itself, without a ratio) should meet
//   check_passed                 1 when the result equals its reference, 0 when not: the program exits 1
// and the JSON context says how many OpenMP threads ran ("openmp_threads").
//
// With --check on the command line every benchmark runs one iteration: the result checks all run, the
// figures mean nothing. The test suite runs that; scripts/bench runs the full timings.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "formats/teams.h"

namespace bench {

// --- Mode and running ----------------------------------------------------------------------------------

inline bool& checkMode() {
  static bool check = false;
  return check;
}
inline int& failedChecks() {
  static int failed = 0;
  return failed;
}

// Takes --check off the command line, then hands the rest to Google Benchmark. The OpenMP threads wait
// for work as the program's do (sleepWhileIdle), so the figures are the program's.
inline void initialize(int* argc, char** argv) {
  sleepWhileIdle();
  int kept = 1;
  for (int a = 1; a < *argc; ++a) {
    if (std::strcmp(argv[a], "--check") == 0)
      checkMode() = true;
    else
      argv[kept++] = argv[a];
  }
  *argc = kept;
  benchmark::Initialize(argc, argv);
  benchmark::AddCustomContext("openmp_threads", std::to_string(omp_get_max_threads()));
}

// Iterations of a benchmark: `full` for the timings, one in check mode.
inline int iterations(int full) { return checkMode() ? 1 : full; }

// The line `key` of /proc/meminfo ("MemAvailable:", "MemTotal:") in MiB, 0 where it is missing: what a
// benchmark of a big data set checks before making it.
inline long meminfoMib(const char* key) {
  std::ifstream in("/proc/meminfo");
  std::string name;
  long kib = 0;
  while (in >> name >> kib) {
    if (name == key) return kib / 1024;
    in.ignore(256, '\n');
  }
  return 0;
}

// Registers a benchmark that times itself: fixed iterations, so its checks run exactly once.
template <class Fn>
benchmark::internal::Benchmark* add(const std::string& name, Fn fn, int full_iterations) {
  return benchmark::RegisterBenchmark(name.c_str(), fn)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(iterations(full_iterations));
}

// Runs every registered benchmark; the exit status of main: 1 when a check failed.
// One streaming pass over `count` floats on every thread (their sum): the floor a pass over a matrix is
// measured against.
inline float streamFloats(const float* from, long count) {
  float total = 0;
#pragma omp parallel reduction(+ : total)
  {
    float lanes[16] = {};
#pragma omp for schedule(static)
    for (long k = 0; k < count / 16 * 16; k += 16)
      for (int j = 0; j < 16; ++j) lanes[j] += from[k + j];
    for (int j = 0; j < 16; ++j) total += lanes[j];
  }
  return total;
}

inline int runAll() {
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (failedChecks() > 0) std::printf("%d check(s) failed\n", failedChecks());
  return failedChecks() > 0 ? 1 : 0;
}

// --- Timing ---------------------------------------------------------------------------------------------

inline double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Other work on the machine only ever slows a call down, so the fastest call is the one compared; every
// call is kept, so the table also shows the median and the spread.
class Timings {
 public:
  template <class F>
  double time(F&& f) {
    const double start = nowSeconds();
    f();
    const double seconds = nowSeconds() - start;
    add(seconds);
    return seconds;
  }
  // A call timed elsewhere (another process, a frame log).
  void add(double seconds) { seconds_.push_back(seconds); }
  double fastestMs() const { return seconds_.empty() ? 0 : *std::min_element(seconds_.begin(), seconds_.end()) * 1e3; }
  double slowestMs() const { return seconds_.empty() ? 0 : *std::max_element(seconds_.begin(), seconds_.end()) * 1e3; }
  double meanMs() const {
    double total = 0;
    for (double s : seconds_) total += s;
    return seconds_.empty() ? 0 : total / double(seconds_.size()) * 1e3;
  }
  double medianMs() const {
    if (seconds_.empty()) return 0;
    std::vector<double> sorted = seconds_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return (n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2) * 1e3;
  }
  std::size_t count() const { return seconds_.size(); }

 private:
  std::vector<double> seconds_;
};

// --- Reporting ------------------------------------------------------------------------------------------

enum class Ratio { kTimePerReference, kReferencePerTime };

struct Target {
  enum Kind { kNone, kAtMost, kAtLeast } kind = kNone;
  double bound = 0;
};
inline Target atMost(double bound) { return {Target::kAtMost, bound}; }
inline Target atLeast(double bound) { return {Target::kAtLeast, bound}; }

inline void reportTarget(benchmark::State& state, Target target) {
  if (target.kind == Target::kAtMost) state.counters["target_max"] = target.bound;
  if (target.kind == Target::kAtLeast) state.counters["target_min"] = target.bound;
}

// The operation measured alone, or against a fixed figure such as one refresh of the screen.
inline void reportTime(benchmark::State& state, const std::string& label, double ms, Target target = {}) {
  state.SetLabel(label);
  state.counters["time_ms"] = ms;
  reportTarget(state, target);
}

inline void reportComparison(benchmark::State& state, const std::string& label, double ms,
                             double reference_ms, Ratio ratio, Target target = {}) {
  reportTime(state, label, ms, target);
  state.counters["reference_ms"] = reference_ms;
  if (ratio == Ratio::kTimePerReference)
    state.counters["time_per_ref"] = ms / reference_ms;
  else
    state.counters["ref_per_time"] = reference_ms / ms;
}

inline void reportMemory(benchmark::State& state, const std::string& label, double mib, Target target) {
  state.SetLabel(label);
  state.counters["memory_mib"] = mib;
  reportTarget(state, target);
}

// The median and the spread (fastest, slowest) of the calls of a figure, and of its reference's.
inline void reportSpread(benchmark::State& state, const Timings& measured, const Timings* reference = nullptr) {
  state.counters["median_ms"] = measured.medianMs();
  state.counters["min_ms"] = measured.fastestMs();
  state.counters["max_ms"] = measured.slowestMs();
  state.counters["runs"] = double(measured.count());
  if (!reference) return;
  state.counters["ref_median_ms"] = reference->medianMs();
  state.counters["ref_min_ms"] = reference->fastestMs();
  state.counters["ref_max_ms"] = reference->slowestMs();
}

// Each iteration runs the reference and then the measured operation, so the measured result is the one
// in place afterwards and a busy spell on the machine falls on both alike. Reports the fastest of each.
template <class Measured, class Reference>
void timeAgainst(benchmark::State& state, const std::string& label, Measured measured, Reference reference,
                 Ratio ratio, Target target = {}) {
  Timings mine, theirs;
  for (auto _ : state) {
    theirs.time(reference);
    state.SetIterationTime(mine.time(measured));
  }
  reportComparison(state, label, mine.fastestMs(), theirs.fastestMs(), ratio, target);
  reportSpread(state, mine, &theirs);
}

// A result compared with its reference: printed, reported as check_passed, counted in the exit status.
inline bool check(benchmark::State& state, const std::string& what, bool ok) {
  std::printf("%s: %s\n", what.c_str(), ok ? "yes" : "NO");
  std::fflush(stdout);
  // Several checks of one run: it passes when all of them do.
  const bool before = state.counters.count("check_passed") == 0 || state.counters["check_passed"] > 0;
  state.counters["check_passed"] = before && ok ? 1 : 0;
  if (!ok) ++failedChecks();
  return ok;
}

// A benchmark that could not run: its run reports the error, and main exits 1.
inline void fail(benchmark::State& state, const std::string& message) {
  std::printf("%s\n", message.c_str());
  state.SkipWithError(message.c_str());
  ++failedChecks();
}

}  // namespace bench
