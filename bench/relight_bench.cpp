// Relighting speed, forwards and dual: getLout and getDual each against its plain loop and against the
// memory floor (one read-only parallel pass over T), in one run, after checking that each gives its plain
// loop's result bit for bit.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_run.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/dual.h"
#include "transport/relight.h"
#include "transport/relight_worker.h"
#include "views/input_view.h"

namespace {

// Matrix values like a measured data set: mostly small non-negative numbers, about one in eight exactly 0.
void fillData() {
#pragma omp parallel for schedule(static)
  for (long block = 0; block < matrixFloats() / 4096; ++block) {
    uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(block + 1);
    for (long k = block * 4096; k < (block + 1) * 4096; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t bits = uint32_t(state >> 40);
      T[k] = (bits & 7) == 0 ? 0.0f : float(bits >> 3) / float(1 << 21) * 0.01f;
    }
  }
  for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
  init_input();
  // A painted-looking pattern: different values per channel so channel mix-ups would show.
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = float((k * 37) % 101) / 100.0f;
  for (int k = 0; k < imageFloatsOut(); ++k) camera_light[k] = float((k * 53) % 97) / 96.0f;
}

// The memory floor: every float of T read once, on the same threads, with no arithmetic worth counting.
float streamT() {
  float total = 0;
#pragma omp parallel reduction(+ : total)
  {
    float lanes[16] = {};
#pragma omp for schedule(static)
    for (long k = 0; k < matrixFloats(); k += 16)
      for (int j = 0; j < 16; ++j) lanes[j] += T[k + j];
    for (int j = 0; j < 16; ++j) total += lanes[j];
  }
  return total;
}

// getLout from an output of garbage gives the plain loop's output bit for bit.
bool matchesPlainLoop() {
  getLoutReference();
  std::vector<float> expected(output, output + imageFloatsOut());
  std::fill(output, output + imageFloatsOut(), -1.0f);
  getLout();
  return std::memcmp(expected.data(), output, sizeof(float) * imageFloatsOut()) == 0;
}

void BM_AgainstPlainLoop(benchmark::State& state) {
  bench::check(state, "getLout bit-identical to the plain loop", matchesPlainLoop());
  bench::timeAgainst(
      state, "getLout, relighting vs plain loop", [] { getLout(); }, [] { getLoutReference(); },
      bench::Ratio::kReferencePerTime, bench::atLeast(5));
}

void BM_AgainstMemoryFloor(benchmark::State& state) {
  bench::timeAgainst(
      state, "getLout, relighting vs memory floor (one pass over T)", [] { getLout(); },
      [] { benchmark::DoNotOptimize(streamT()); }, bench::Ratio::kTimePerReference, bench::atMost(1.5));
}

// The dual sum reads T along its rows, the relighting down its columns' sums: the same one pass over T.
void dualReference(std::vector<float>* into) { dualSumReference(T, camera_light, into->data(), N_in, N_out); }

// getDual into a dual image of garbage gives the plain loop's dual image bit for bit.
bool dualMatchesPlainLoop() {
  std::vector<float> expected(static_cast<std::size_t>(imageFloatsIn()));
  dualReference(&expected);
  std::fill(dual_image, dual_image + imageFloatsIn(), -1.0f);
  getDual();
  return std::memcmp(expected.data(), dual_image, sizeof(float) * imageFloatsIn()) == 0;
}

// The plain dual loop is already a streaming pass, slowed only by its three chains of additions, so the
// speed-up has no target of its own: the memory floor below is the bound.
void BM_DualAgainstPlainLoop(benchmark::State& state) {
  bench::check(state, "getDual bit-identical to the plain loop", dualMatchesPlainLoop());
  std::vector<float> scratch(static_cast<std::size_t>(imageFloatsIn()));
  bench::timeAgainst(
      state, "getDual, dual relighting vs plain loop", [] { getDual(); }, [&] { dualReference(&scratch); },
      bench::Ratio::kReferencePerTime);
}

void BM_DualAgainstMemoryFloor(benchmark::State& state) {
  bench::timeAgainst(
      state, "getDual, dual relighting vs memory floor (one pass over T)", [] { getDual(); },
      [] { benchmark::DoNotOptimize(streamT()); }, bench::Ratio::kTimePerReference, bench::atMost(1.5));
}

// A stroke's release when its whole relight runs off the GL thread, as it does for a matrix too large for a
// frame (chosen here at this size): the time the release holds the GL thread (the stroke's last change added
// and the relight queued) against the whole relight at once. Checked first: the worker's image, once in,
// has the bits of the relight at once.
void BM_ReleaseOffTheGlThread(benchmark::State& state) {
  setWholeRelightOffThreadForTest(1);
  light_radius = 5.0f, square_brush = 0;
  int strokes = 0;
  // A radius-5 brush in the input view, in a new colour each time so every stroke changes its 81 pixels.
  const auto press = [&strokes] {
    current_light_color[0] = current_light_color[1] = current_light_color[2] = strokes++ % 2 ? 0.2f : 0.8f;
    processMouse2(0, 0, 77, 77);
  };
  const auto release = [] { processMouse2(0, 1, 77, 77); };
  press();
  release();
  settleRelights();
  const std::vector<float> released(output, output + imageFloatsOut());
  getLout();
  bench::check(state, "the release off the GL thread gives the relight at once bit for bit",
               std::memcmp(released.data(), output, sizeof(float) * imageFloatsOut()) == 0);
  bench::Timings on_gl_thread, at_once;
  for (auto _ : state) {
    press();
    state.SetIterationTime(on_gl_thread.time(release));
    settleRelights();  // the worker's image in, outside the time
    at_once.time([] { getLout(); });
  }
  setWholeRelightOffThreadForTest(-1);
  bench::reportComparison(state, "stroke release, GL thread's time with the relight off it vs the relight at once",
                          on_gl_thread.fastestMs(), at_once.fastestMs(), bench::Ratio::kTimePerReference,
                          bench::atMost(0.25));
  bench::reportSpread(state, on_gl_thread, &at_once);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  allocateBuffers();
  fillData();
  bench::add("BM_AgainstMemoryFloor", BM_AgainstMemoryFloor, 200);
  bench::add("BM_AgainstPlainLoop", BM_AgainstPlainLoop, 24);
  bench::add("BM_DualAgainstMemoryFloor", BM_DualAgainstMemoryFloor, 200);
  bench::add("BM_DualAgainstPlainLoop", BM_DualAgainstPlainLoop, 24);
  bench::add("BM_ReleaseOffTheGlThread", BM_ReleaseOffTheGlThread, 24);
  const int status = bench::runAll();
  releaseBuffers();
  return status;
}
