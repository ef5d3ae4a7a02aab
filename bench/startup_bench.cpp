// Start-up to the first drawn frame on a .npy data set, in an empty working directory (the built-in
// shaders): the viewer's own steps from reading the files to the first finished frame of all windows,
// timed once (the window system starts once per process). Needs a display: run it as
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bench/startup_bench
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/startup.h"
#include "bench_run.h"
#include "ltscene/presets.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

std::string data_dir;
bool second_team;

void BM_StartupToFirstFrame(benchmark::State& state) {
  bench::Timings startup;
  std::string error;
  bool loaded = true;
  for (auto _ : state)
    state.SetIterationTime(startup.time([&] {
      maxTvalue = 0;
      std::vector<std::string> notes;
      loaded = readDataSetFiles(data_dir, &error, &notes) &&
               openViewerWindows(WindowSystemOptions(), data_dir, {}, second_team, &error);
      if (!loaded) return;
      renderSceneAll();
      glFinish();
    }));
  if (!loaded) bench::fail(state, error);
  bench::check(state, "first frame drawn without a GL error", loaded && glGetError() == GL_NO_ERROR);
  bench::reportTime(state, "in-process start-up (no exec) to the first drawn frame, .npy data set",
                    startup.fastestMs(), bench::atMost(150));
  bench::reportSpread(state, startup);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::printf("startup_bench needs a display; run it under xvfb-run. Nothing measured.\n");
    return bench::checkMode() ? 1 : 0;
  }
  char pattern[] = "/tmp/ltview_startup_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  data_dir = root + "/data";
  std::string error;
  const bool written = writeDataSet(
      data_dir, [](int k) { return k % 7 == 0 ? 0.5f : 1.0f; },
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = randomPresetValue(1, channel, first + n);
      },
      &error, matrixElements(), ltscene::DataFormat::npy);
  if (!written || ::mkdir((root + "/empty").c_str(), 0700) != 0 || ::chdir((root + "/empty").c_str()) != 0) {
    std::fprintf(stderr, "startup_bench: %s\n",
                 written ? "cannot make the working directory" : error.c_str());
    return 2;
  }
  allocateBuffers();
  second_team = checkThreadsFit();
  // Once: the shader reports of start-up go to standard output first.
  bench::add("BM_StartupToFirstFrame", BM_StartupToFirstFrame, 1)->Iterations(1);
  const int status = bench::runAll();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
