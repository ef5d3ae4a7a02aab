// Relighting speed: the plain loop, the memory floor (one read-only parallel pass over T) and getLout, in one
// run. Prints the ratios, the thread count and whether getLout matched the plain loop bit for bit.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fastest_run.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/relight.h"

namespace {

// Matrix values like a measured data set: mostly small non-negative numbers, about one in eight exactly 0.
void fillData() {
#pragma omp parallel for schedule(static)
  for (long block = 0; block < kMatrixFloats / 4096; ++block) {
    uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(block + 1);
    for (long k = block * 4096; k < (block + 1) * 4096; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t bits = uint32_t(state >> 40);
      T[k] = (bits & 7) == 0 ? 0.0f : float(bits >> 3) / float(1 << 21) * 0.01f;
    }
  }
  for (int k = 0; k < kPixels; ++k) input_mask[k] = 1.0f;
  init_input();
  // A painted-looking pattern: different values per channel so channel mix-ups would show.
  for (int k = 0; k < kImageFloats; ++k) input[k] = float((k * 37) % 101) / 100.0f;
}

// The memory floor: every float of T read once, on the same threads, with no arithmetic worth counting.
float streamT() {
  float total = 0;
#pragma omp parallel reduction(+ : total)
  {
    float lanes[16] = {};
#pragma omp for schedule(static)
    for (long k = 0; k < kMatrixFloats; k += 16)
      for (int j = 0; j < 16; ++j) lanes[j] += T[k + j];
    for (int j = 0; j < 16; ++j) total += lanes[j];
  }
  return total;
}

void BM_PlainLoop(benchmark::State& state) {
  for (auto _ : state) {
    getLoutReference();
    benchmark::DoNotOptimize(output[0]);
  }
}
void BM_MemoryFloor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(streamT());
}
void BM_GetLout(benchmark::State& state) {
  for (auto _ : state) {
    getLout();
    benchmark::DoNotOptimize(output[0]);
  }
}

TIMED(BM_PlainLoop);
TIMED(BM_MemoryFloor);
TIMED(BM_GetLout);

}  // namespace

int main(int argc, char** argv) {
  allocateBuffers();
  fillData();

  getLoutReference();
  std::vector<float> expected(output, output + kImageFloats);
  getLout();
  const bool identical = std::memcmp(expected.data(), output, sizeof(float) * kImageFloats) == 0;

  std::map<std::string, double> ms = runInterleaved(argc, argv);

  const double plain = ms["BM_PlainLoop"];
  const double floor = ms["BM_MemoryFloor"];
  const double fast = ms["BM_GetLout"];
  std::printf("threads %d, T %ld MiB\n", omp_get_max_threads(), long(kMatrixFloats * sizeof(float) >> 20));
  std::printf("fastest repetitions: getLout %.3f ms, memory floor %.3f ms, plain loop %.3f ms\n", fast, floor,
              plain);
  std::printf("getLout / floor = %.2f (target <= 1.5), plain / getLout = %.2f (target >= 5)\n", fast / floor,
              plain / fast);
  std::printf("getLout bit-identical to the plain loop: %s\n", identical ? "yes" : "NO");
  releaseBuffers();
  return identical ? 0 : 1;
}
