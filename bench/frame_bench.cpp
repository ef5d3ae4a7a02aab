// Frame time of the main view in each of its five modes under the machine's GL (Mesa's llvmpipe under
// Xvfb here), how long a zoom takes to settle frame by frame on this machine, and the processor time the
// viewer's main loop uses at rest. Needs a display: run it as
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bench/frame_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/windows.h"
#include "bench_run.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/relight.h"
#include "transport/relight_worker.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/main_view.h"

namespace {
// A random matrix of small values, loaded as start-up loads the files.
void loadRandomData() {
  allocateBuffers();
  resetViewerState();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(0.0f, 0.002f);
  maxTvalue = 0;
  for (long n = 0; n < matrixFloats(); ++n) {
    T[n] = dist(rng);
    if (maxTvalue < T[n]) maxTvalue = T[n];
  }
  for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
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
  const std::string name = "main view frame (in-process, callback called directly), mode " + std::to_string(mode);
  bench::check(state, name + " drawn without a GL error", glReportsNoError());
  bench::reportComparison(
      state, name + (mode == 1 ? " (matrix through the shader)" : " (64x64 cell grid)") + " vs 60 Hz refresh",
      frames.meanMs(), 1000.0 / 60.0, bench::Ratio::kTimePerReference);
  bench::reportSpread(state, frames);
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
  bench::reportSpread(state, rebuilds);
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
  bench::reportSpread(state, rebuilds);
}

// Whole frames (all six windows) while a stroke is drawn across the input view: each frame one motion
// event paints, and the frame relights the changed pattern before it draws, as long as a relight is fast
// enough here. Set against 16 ms, under one refresh of a 60 Hz screen; the output after the last frame
// must agree with the plain loop's relighting of the pattern the last live relight saw, and the release's
// be that relighting bit for bit.
void BM_DragFrame(benchmark::State& state) {
  mode = 1;
  main_value = 0;
  processMouse2(0, 0, 20, 77);  // press in the input view, paint mode
  bench::Timings frames;
  long frame = 0, relit = 0;
  std::vector<float> relit_pattern;
  for (auto _ : state) {
    // Back and forth across the image square, a new cell every frame.
    const int x = 20 + int(frame++ % 115);
    processMouseActiveMotion2(x, 77 + int(frame % 3));
    state.SetIterationTime(frames.time([] {
      renderSceneAll();
      glFinish();
    }));
    if (relight_pending == 0) {
      ++relit;
      relit_pattern.assign(input, input + imageFloatsIn());
    }
  }
  const std::vector<float> live(output, output + imageFloatsOut()), painted(input, input + imageFloatsIn());
  std::copy(relit_pattern.begin(), relit_pattern.end(), input);
  getLoutReference();
  // The live steps add only what each changed: to float rounding of the plain loop's picture.
  double worst = 0, largest = 0;
  for (long k = 0; k < imageFloatsOut(); ++k) {
    worst = std::max(worst, std::fabs(double(live[std::size_t(k)]) - double(output[k])));
    largest = std::max(largest, std::fabs(double(output[k])));
  }
  const bool close = !relit_pattern.empty() && worst <= 1e-5 * largest;
  std::copy(painted.begin(), painted.end(), input);
  processMouse2(0, 1, 20, 77);
  settleRelights();  // a matrix too large for a frame is relit off the GL thread: its image, once in
  // The release relights the whole picture: the plain loop's bits.
  const std::vector<float> released(output, output + imageFloatsOut());
  getLoutReference();
  const bool same = std::equal(released.begin(), released.end(), output);
  bench::check(state, "the live relighting agrees with the plain loop to float rounding", close);
  bench::check(state, "the release relights bit for bit as the plain loop", same);
  bench::check(state, "frames drawn without a GL error", glReportsNoError());
  state.counters["relit_frames"] = double(relit) / double(frame > 0 ? frame : 1);
  state.counters["fastest_ms"] = frames.fastestMs();  // the machine without the other programs' load
  bench::reportComparison(state, "whole frame while painting (in-process, motion callback called directly), relit live vs 16 ms",
                          frames.meanMs(), 16.0, bench::Ratio::kTimePerReference, bench::atMost(1.0));
  bench::reportSpread(state, frames);
}

// Whole frames drawn while a whole relight runs off the GL thread (asked for as the frame starts) against
// the same frame with the worker idle after it. The output, once the worker is done, has the bits of the
// relight at once.
void BM_FrameWhileRelighting(benchmark::State& state) {
  mode = 1;
  main_value = 0;
  bench::Timings busy, idle;
  const auto frame = [] {
    renderSceneAll();
    glFinish();
  };
  for (auto _ : state) {
    startWholeRelight(WholePicture::kOutput, input);
    state.SetIterationTime(busy.time(frame));
    settleRelights();
    idle.time(frame);
  }
  startWholeRelight(WholePicture::kOutput, input);
  settleRelights();
  const std::vector<float> relit(output, output + imageFloatsOut());
  getLout();
  bench::check(state, "the relight off the GL thread gives the relight at once bit for bit",
               std::equal(relit.begin(), relit.end(), output));
  bench::check(state, "frames drawn without a GL error", glReportsNoError());
  bench::reportComparison(state, "whole frame (in-process) while a whole relight runs off the GL thread vs with it idle",
                          busy.meanMs(), idle.meanMs(), bench::Ratio::kTimePerReference, bench::atMost(2.0));
  bench::reportSpread(state, busy, &idle);
}

// Seconds of processor time the whole process (every thread) has used.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Camera {
  float x_min, x_max, y_min, y_max, fade;
  int animation;
  bool operator==(const Camera& o) const {
    return x_min == o.x_min && x_max == o.x_max && y_min == o.y_min && y_max == o.y_max && fade == o.fade &&
           animation == o.animation;
  }
};
Camera currentCamera() { return {main_x_min, main_x_max, main_y_min, main_y_max, fade, animation}; }

// A zoom from the whole view to its middle quarter, as a release leaves it: the frames follow one another
// (renderSceneAll, as the idle callback runs it) until every bound is within one pixel of the target view,
// and then until the camera is at rest. The end must be the visible window that the plain easing step,
// repeated one step at a time until no bound changes, comes to.
void BM_ZoomSettles(benchmark::State& state) {
  mode = 1;
  main_value = 0;
  double best_pixel = 1e9, best_rest = 1e9;  // the fastest run is the one compared, as with every timing
  bool same_end = true;
  for (auto _ : state) {
    main_x_min = main_y_min = target_main_x_min = target_main_y_min = -1.0f;
    main_x_max = main_y_max = target_main_x_max = target_main_y_max = 1.0f;
    fade = 1.0f;
    animation = 100;
    stopMainViewAnimations();
    target_main_x_min = target_main_y_min = -0.25f;
    target_main_x_max = target_main_y_max = 0.25f;
    const float pixel = 0.5f / 466.0f;
    const double start = bench::nowSeconds();
    double reached = 0;
    do {
      renderSceneAll();
      glFinish();
      const bool near = std::fabs(main_x_min + 0.25f) < pixel && std::fabs(main_x_max - 0.25f) < pixel &&
                        std::fabs(main_y_min + 0.25f) < pixel && std::fabs(main_y_max - 0.25f) < pixel;
      if (near && reached == 0) reached = bench::nowSeconds();
    } while (mainViewAnimating() && bench::nowSeconds() - start < 30);
    const double end = bench::nowSeconds();
    state.SetIterationTime(end - start);
    const Camera drawn = currentCamera();
    // The reference: the same start, eased one plain step at a time until a step changes no bound.
    main_x_min = main_y_min = -1.0f;
    main_x_max = main_y_max = 1.0f;
    fade = 1.0f;
    Camera before;
    do {
      before = currentCamera();
      updatecamera();
    } while (!(currentCamera() == before));
    fade = drawn.fade;  // the fade is not part of this zoom: it starts and stays at 1
    same_end = same_end && drawn == currentCamera();
    best_pixel = std::min(best_pixel, (reached > 0 ? reached : end) - start);
    best_rest = std::min(best_rest, end - start);
  }
  state.counters["rest_ms"] = best_rest * 1e3;  // until no frame follows
  bench::reportComparison(state, "zoom to a quarter settles within one pixel vs the half second aimed at",
                          best_pixel * 1e3, 500.0, bench::Ratio::kTimePerReference, bench::atMost(1.5));
  bench::check(state, "the zoom drawn frame by frame ends where the plain easing steps end", same_end);
  bench::check(state, "the frames stop when the camera is at rest", !mainViewAnimating());
}

void leaveMainLoop(int) { glutLeaveMainLoop(); }

// The main loop left alone with nothing moving: the processor time it uses against the wall-clock time it
// ran. GLUT's loop does not come back a second time, so this runs last.
void BM_CpuAtRest(benchmark::State& state) {
  const int ms = bench::checkMode() ? 500 : 5000;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutTimerFunc(unsigned(ms), leaveMainLoop, 0);
    const double cpu_start = processCpuSeconds(), start = bench::nowSeconds();
    glutMainLoop();
    cpu = processCpuSeconds() - cpu_start;
    wall = bench::nowSeconds() - start;
    state.SetIterationTime(wall);
  }
  bench::check(state, "no animation left running at rest", !mainViewAnimating());
  bench::reportComparison(state, "processor time of the main loop at rest vs the time it ran", cpu * 1e3,
                          wall * 1e3, bench::Ratio::kTimePerReference, bench::atMost(0.02));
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
  bench::add("BM_DragFrame", BM_DragFrame, 200);
  bench::add("BM_FrameWhileRelighting", BM_FrameWhileRelighting, 200);
  bench::add("BM_ZoomSettles", BM_ZoomSettles, 3);
  bench::add("BM_CpuAtRest", BM_CpuAtRest, 1);  // last: GLUT's loop ends the windows when it returns
  return bench::runAll();
}
