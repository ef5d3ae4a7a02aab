// Frame time of the main view in each of its five modes under the machine's GL (Mesa's llvmpipe under
// Xvfb here). Needs a display: run it as  xvfb-run -a -s "-screen 0 1024x768x24" build/bench/frame_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/windows.h"
#include "bench_run.h"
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

// True when the GL has no error flag set; reading clears the flag it reports.
bool glReportsNoError() { return glGetError() == GL_NO_ERROR; }

// Frames of the given mode, each finished by the GL before the clock stops; the mean is set against one
// refresh of a 60 Hz screen.
void BM_MainViewFrame(benchmark::State& state) {
  mode = int(state.range(0));
  main_value = 1;  // the read-out box and its texts are part of a frame while the probe is on
  bench::Timings frames;
  for (auto _ : state)
    state.SetIterationTime(frames.time([] {
      renderScenemain();
      glFinish();
    }));
  col_count = row_count = 1000;
  const std::string name = "main view frame, mode " + std::to_string(mode);
  bench::check(state, name + " drawn without a GL error", glReportsNoError());
  bench::reportComparison(
      state, name + (mode == 1 ? " (matrix through the shader)" : " (64x64 cell grid)") + " vs 60 Hz refresh",
      frames.meanMs(), 1000.0 / 60.0, bench::Ratio::kTimePerReference);
}

// The ramp rebuild and upload that every frame does, alone.
void BM_RampRebuild(benchmark::State& state) {
  bench::Timings rebuilds;
  for (auto _ : state)
    state.SetIterationTime(rebuilds.time([] {
      updatescale();
      genRAMP();
      glFinish();
    }));
  bench::check(state, "ramps rebuilt without a GL error", glReportsNoError());
  bench::reportTime(state, "ramp rebuild and upload", rebuilds.meanMs());
}

// The whole texture rebuild (conversion and upload of both textures), as after "Update" or the gain.
void BM_GenTex(benchmark::State& state) {
  bench::Timings rebuilds;
  for (auto _ : state)
    state.SetIterationTime(rebuilds.time([] {
      genTex();
      glFinish();
    }));
  bench::check(state, "textures rebuilt without a GL error", glReportsNoError());
  bench::reportTime(state, "genTex, conversion and upload", rebuilds.meanMs());
}
}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::printf("frame_bench needs a display; run it under xvfb-run. Nothing measured.\n");
    return bench::checkMode() ? 1 : 0;  // a check that could not run has not passed
  }
  loadRandomData();
  enterShaderFolder();
  openWindows(&argc, argv);
  genTex();
  genRAMP();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();  // let the windows map
  if (!glReportsNoError()) {
    std::printf("start-up left a GL error\n");
    ++bench::failedChecks();
  }
  bench::add("BM_MainViewFrame", BM_MainViewFrame, 400)->DenseRange(1, 5);
  bench::add("BM_RampRebuild", BM_RampRebuild, 20000)->Unit(benchmark::kMicrosecond);
  bench::add("BM_GenTex", BM_GenTex, 24);
  return bench::runAll();
}
