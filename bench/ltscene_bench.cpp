// Generation time of the random and scene data sets, against the plain one-thread line-by-line loop.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "ltscene/presets.h"
#include "ltscene/scene.h"

namespace {

std::string benchDir() {
  static std::string dir = [] {
    char name[] = "/tmp/ltscene_bench_XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return dir;
}

void removeDataSet(const std::string& dir) {
  for (const char* f : {"mask.txt", "TR.txt", "TG.txt", "TB.txt"}) std::remove((dir + "/" + f).c_str());
}

std::map<std::string, double> seconds;  // best wall time of each benchmark

template <class F>
void timed(benchmark::State& state, const char* name, F run) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    run();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    if (!seconds.count(name) || s < seconds[name]) seconds[name] = s;
  }
}

// The literal loop: one value at a time, each line formatted and written before the next.
bool writeSequential(const std::string& dir, float (*mask)(int), float (*value)(int, long)) {
  char line[32];
  FILE* f = std::fopen((dir + "/mask.txt").c_str(), "wb");
  if (!f) return false;
  for (int k = 0; k < ltscene::kGridPixels; ++k) {
    char* end = std::to_chars(line, line + 31, mask(k)).ptr;
    *end++ = '\n';
    std::fwrite(line, 1, size_t(end - line), f);
  }
  std::fclose(f);
  for (int c = 0; c < 3; ++c) {
    f = std::fopen((dir + "/" + ltscene::kChannelFiles[c]).c_str(), "wb");
    if (!f) return false;
    for (long n = 0; n < ltscene::kChannelLines; ++n) {
      char* end = std::to_chars(line, line + 31, value(c, n)).ptr;
      *end++ = '\n';
      std::fwrite(line, 1, size_t(end - line), f);
    }
    std::fclose(f);
  }
  return true;
}

float maskOne(int) { return 1.0f; }
float randomValue(int c, long n) { return ltscene::randomPresetValue(1, c, n); }

void BM_RandomReferenceLoop(benchmark::State& state) {
  timed(state, "random reference", [] {
    if (!writeSequential(benchDir(), maskOne, randomValue)) std::abort();
  });
  removeDataSet(benchDir());
}

void BM_RandomParallelWriter(benchmark::State& state) {
  timed(state, "random", [] {
    std::string error;
    bool ok = ltscene::writeDataSet(
        benchDir(), maskOne,
        [](int c, long first, long count, float* out) {
          for (long n = 0; n < count; ++n) out[n] = randomValue(c, first + n);
        },
        &error);
    if (!ok) std::abort();
  });
  removeDataSet(benchDir());
}

const ltscene::SceneData* currentScene = nullptr;
float sceneMask(int k) { return currentScene->mask[k]; }
float sceneValue(int c, long n) { return currentScene->T[c][size_t(n)]; }

// The scene on one thread, written by the literal loop.
void BM_SceneReferenceLoop(benchmark::State& state) {
  timed(state, "scene reference", [] {
    int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    ltscene::SceneData scene;
    ltscene::computeScene(&scene);
    omp_set_num_threads(threads);
    currentScene = &scene;
    if (!writeSequential(benchDir(), sceneMask, sceneValue)) std::abort();
    currentScene = nullptr;
  });
  removeDataSet(benchDir());
}

void BM_SceneParallel(benchmark::State& state) {
  timed(state, "scene", [] {
    ltscene::SceneData scene;
    ltscene::computeScene(&scene);
    std::string error;
    bool ok = ltscene::writeDataSet(
        benchDir(), [&scene](int k) { return scene.mask[k]; },
        [&scene](int c, long first, long count, float* out) {
          std::copy(scene.T[c].begin() + first, scene.T[c].begin() + first + count, out);
        },
        &error);
    if (!ok) std::abort();
  });
  removeDataSet(benchDir());
}

BENCHMARK(BM_RandomReferenceLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RandomParallelWriter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SceneReferenceLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SceneParallel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("cores: %d, threads: %d\n", omp_get_num_procs(), omp_get_max_threads());
  for (const char* name : {"random", "scene"}) {
    std::string ref = std::string(name) + " reference";
    if (!seconds.count(name)) continue;
    std::printf("%-7s %.2f s", name, seconds[name]);
    if (seconds.count(ref))
      std::printf(", reference loop %.2f s, speed-up %.1fx", seconds[ref], seconds[ref] / seconds[name]);
    std::printf("\n");
  }
  rmdir(benchDir().c_str());
  return 0;
}
