// Frame time of the main view in each of its five modes under the machine's GL (Mesa's llvmpipe under
// Xvfb here). Needs a display: run it as  xvfb-run -a -s "-screen 0 1024x768x24" build/bench/frame_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/windows.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "views/main_render.h"

namespace {
// A random matrix of small values, loaded as start-up loads the files.
void loadRandomData() {
  allocateBuffers();
  resetViewerState();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0.0f, 0.002f);
  maxTvalue = 0;
  for (long n = 0; n < kMatrixFloats; ++n) {
    T[n] = dist(rng);
    if (maxTvalue < T[n]) maxTvalue = T[n];
  }
  for (int k = 0; k < kPixels; ++k) input_mask[k] = 1.0f;
  prepareLoadedDataSet();
}

// The shader files sit beside the build folder's viewer, one level above this benchmark.
void enterShaderFolder() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = '\0';
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  dir = dir.substr(0, dir.rfind('/'));
  if (chdir(dir.c_str()) != 0) std::perror(dir.c_str());
}

// One frame of the given mode, finished by the GL before the clock stops.
void BM_MainViewFrame(benchmark::State& state) {
  mode = int(state.range(0));
  main_value = 1;  // the read-out box and its texts are part of a frame while the probe is on
  for (auto _ : state) {
    renderScenemain();
    glFinish();
  }
  col_count = row_count = 1000;
  state.SetLabel(mode == 1 ? "matrix through the shader" : "64x64 cell grid");
}
BENCHMARK(BM_MainViewFrame)->DenseRange(1, 5)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The ramp rebuild and upload that every frame does, alone.
void BM_RampRebuild(benchmark::State& state) {
  for (auto _ : state) {
    updatescale();
    genRAMP();
    glFinish();
  }
}
BENCHMARK(BM_RampRebuild)->Unit(benchmark::kMicrosecond);

// The whole texture rebuild (conversion and upload of both textures), as after "Update" or the gain.
void BM_GenTex(benchmark::State& state) {
  for (auto _ : state) {
    genTex();
    glFinish();
  }
}
BENCHMARK(BM_GenTex)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("frame_bench needs a display; run it under xvfb-run. Nothing measured.\n");
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  loadRandomData();
  enterShaderFolder();
  openWindows(&argc, argv);
  genTex();
  genRAMP();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();  // let the windows map
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
