// The matrix texture conversion (50M values to levels) against the plain sequential loop: checks that
// both give the same bytes, then times them and prints the speed-up and the core count. A parallel pass
// that only reads the values and writes the bytes is the memory floor no conversion can beat.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "render/textures.h"
#include "state/state.h"

namespace {
constexpr long kTexels = kElements;  // 4096 × 4096
constexpr float kMax = 1.0f;
const int kShows[3] = {1, 0, 1};
// The maximum and the show flags are run-time values in the viewer; read through volatiles here so the
// compiler cannot fold the division by 1 or the flags away in the reference loop.
volatile float runtime_max = kMax;
volatile int runtime_shows[3] = {kShows[0], kShows[1], kShows[2]};

std::vector<float>& source() {
  static std::vector<float> values = [] {
    std::vector<float> v(kMatrixFloats);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(0.0f, kMax);
    for (float& x : v) x = dist(rng);
    return v;
  }();
  return values;
}

// The conversion as written: one value after the other, level by truncation, then the cap, then the flag.
void literalConversion(const float* src, unsigned char* dst, float gain) {
  const float max_value = runtime_max;
  const int shows[3] = {runtime_shows[0], runtime_shows[1], runtime_shows[2]};
  for (long j = 0; j < kTexels; ++j)
    for (int c = 0; c < 3; ++c) {
      int n = int(src[3 * j + c] / max_value * gain * 255.0f);
      if (n >= 254) n = 254;
      dst[3 * j + c] = (unsigned char)(n * shows[c]);
    }
}

// Reads every value and writes every byte on all cores, converting nothing.
void memoryFloorPass(const float* src, unsigned char* dst) {
  constexpr long kChunk = 1 << 16;
#pragma omp parallel for schedule(static)
  for (long first = 0; first < kMatrixFloats; first += kChunk) {
    const long last = first + kChunk < kMatrixFloats ? first + kChunk : kMatrixFloats;
    float sum = 0;
    for (long n = first; n < last; ++n) sum += src[n];
    std::memset(dst + first, int(sum) & 1, size_t(last - first));
  }
}

std::vector<unsigned char> literal_out(kMatrixFloats), parallel_out(kMatrixFloats);
std::vector<unsigned char> pooled_out(pooledLevelsBytes(4096));

// Gain 1 spreads the levels over 0..254; gain 1000 (the start-up gain) sends most of them to the cap.
void BM_LiteralLoop(benchmark::State& state) {
  const float gain = float(state.range(0));
  for (auto _ : state) {
    literalConversion(source().data(), literal_out.data(), gain);
    benchmark::DoNotOptimize(literal_out.data());
  }
}
void BM_ParallelConversion(benchmark::State& state) {
  const float gain = float(state.range(0));
  for (auto _ : state) {
    convertTransportTexture(source().data(), parallel_out.data(), kTexels, kMax, gain, 254, kShows);
    benchmark::DoNotOptimize(parallel_out.data());
  }
}
// The texture build as genTex runs it: the conversion, then the max-pooled levels below it.
void BM_ConversionWithLevels(benchmark::State& state) {
  const float gain = float(state.range(0));
  for (auto _ : state) {
    convertTransportTexture(source().data(), parallel_out.data(), kTexels, kMax, gain, 254, kShows);
    buildPooledLevels(parallel_out.data(), 4096, pooled_out.data());
    benchmark::DoNotOptimize(pooled_out.data());
  }
}
void BM_PooledLevelsAlone(benchmark::State& state) {
  for (auto _ : state) {
    buildPooledLevels(parallel_out.data(), 4096, pooled_out.data());
    benchmark::DoNotOptimize(pooled_out.data());
  }
}
void BM_MemoryFloor(benchmark::State& state) {
  for (auto _ : state) {
    memoryFloorPass(source().data(), parallel_out.data());
    benchmark::DoNotOptimize(parallel_out.data());
  }
}
// Several short repetitions: the best of them is what the machine can do when other work leaves it alone.
BENCHMARK(BM_LiteralLoop)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_ParallelConversion)
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(5);
BENCHMARK(BM_ConversionWithLevels)
    ->Arg(1)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.3)
    ->Repetitions(5);
BENCHMARK(BM_PooledLevelsAlone)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(5);

// Keeps the best time per iteration of each benchmark and argument, so the speed-up can be printed after
// the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      const std::string key = r.run_name.function_name + "/" + r.run_name.args;
      const double t = r.GetAdjustedRealTime();
      if (!times.count(key) || t < times[key]) times[key] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Same bytes first: a fast conversion that differs is no conversion at all.
  for (float gain : {1.0f, 1000.0f}) {
    literalConversion(source().data(), literal_out.data(), gain);
    convertTransportTexture(source().data(), parallel_out.data(), kTexels, kMax, gain, 254, kShows);
    if (std::memcmp(literal_out.data(), parallel_out.data(), literal_out.size()) != 0) {
      std::printf("MISMATCH at gain %g: the parallel conversion differs from the literal loop\n", gain);
      return 1;
    }
    std::printf("gain %g: parallel conversion bit-identical to the literal loop (%zu bytes)\n", gain,
                literal_out.size());
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("cores: %u hardware threads, %d OpenMP threads\n", std::thread::hardware_concurrency(),
              omp_get_max_threads());
  for (const char* arg : {"1", "1000"}) {
    const std::string lit = std::string("BM_LiteralLoop/") + arg;
    const std::string par = std::string("BM_ParallelConversion/") + arg;
    if (reporter.times.count(lit) && reporter.times.count(par))
      std::printf("gain %s: speed-up %.1fx (best literal %.1f ms, best parallel %.1f ms)\n", arg,
                  reporter.times[lit] / reporter.times[par], reporter.times[lit], reporter.times[par]);
  }
  for (const char* arg : {"1", "1000"}) {
    const std::string par = std::string("BM_ParallelConversion/") + arg;
    const std::string lev = std::string("BM_ConversionWithLevels/") + arg;
    if (reporter.times.count(par) && reporter.times.count(lev))
      std::printf("gain %s: with pooled levels / conversion alone = %.2f (target at most 1.5)\n", arg,
                  reporter.times[lev] / reporter.times[par]);
  }
  const std::string floor = "BM_MemoryFloor/";
  if (reporter.times.count(floor) && reporter.times.count("BM_ParallelConversion/1000"))
    std::printf("memory floor %.1f ms: conversion / floor = %.2f\n", reporter.times[floor],
                reporter.times["BM_ParallelConversion/1000"] / reporter.times[floor]);
  benchmark::Shutdown();
  return 0;
}
