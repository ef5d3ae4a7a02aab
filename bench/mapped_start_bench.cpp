// Opening a native one-file T.npy against today's three .npy files of the same matrix, 64² -> 128²
// (805 MB): from reading the files to the first drawn frame, windows open, in one run; and the resident
// anonymous memory of the real viewer started on each, window open: a mapped start's pages of the
// matrix are the page cache's, so its anonymous memory does not include the matrix (target: at most the
// three-file start's less 80 % of the matrix). Needs a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bench/mapped_start_bench
// Check mode: 32² -> 64², one round.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/options.h"
#include "app/startup.h"
#include "bench_run.h"
#include "ltscene/presets.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

ltscene::DataSetSizes sizes;
std::string three_files, one_file, empty_dir;
bool second_team;

double matrixMib() { return 12.0 * double(sizes.entries()) / 1048576.0; }

// Everything a start does from the files on, at the sizes the data set gives, to a finished frame.
bool openToFirstFrame(const std::string& dir, std::string* error) {
  releaseBuffers();
  if (!sizeDataSet(dir, {}, {}, error)) return false;
  allocateBuffers();
  maxTvalue = 0;
  if (!readDataSetFiles(dir, error, nullptr)) return false;
  prepareLoadedDataSet();
  genTex();
  genRAMP();
  renderSceneAll();
  glFinish();
  return true;
}

void BM_OneFileToFirstFrame(benchmark::State& state) {
  std::string error;
  bool ok = true;
  bench::timeAgainst(
      state, "in-process, windows open before timing: native one-file T.npy (mapped) to the first frame vs three .npy files",
      [&] { ok = ok && openToFirstFrame(one_file, &error); },
      [&] { ok = ok && openToFirstFrame(three_files, &error); }, bench::Ratio::kTimePerReference);
  if (!ok) bench::fail(state, error);
  bench::check(state, "the one-file start maps the matrix", ok && matrixInPlace());
}

// One line of /proc/PID/status in kB ("RssAnon:"), or -1.
long statusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Starts the real viewer on `dir`, waits for its window and its pages of the matrix, and gives its
// resident anonymous memory in MiB (-1 when it did not come up).
double viewerAnonymousMib(const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(empty_dir.c_str()) != 0) ::_exit(3);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(3);
    ::execl(LTVIEW_BINARY, "ltview", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(3);
  }
  double anon = -1;
  for (int tries = 0; tries < 1200; ++tries) {  // up to two minutes on a loaded machine
    ::usleep(100000);
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    const bool window =
        std::system("xdotool search --name 'Light Transport Visualization' >/dev/null 2>&1") == 0;
    if (!window) continue;
    // The window is up; the first frames come once the textures are in: the memory then stays put.
    double last = -1;
    for (int settle = 0; settle < 600; ++settle) {
      ::usleep(250000);
      const double now = double(statusKb(pid, "RssAnon:")) / 1024.0;
      if (last >= 0 && now - last < 0.002 * now + 1.0 && settle >= 8) {
        anon = now;
        break;
      }
      last = now;
    }
    break;
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return anon;
}

// Measured before this process opens windows of its own, which the search for the viewer's would find.
double mapped = -1, copied = -1;

void BM_MappedStartMemory(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1);
  if (mapped < 0 || copied < 0) {
    bench::fail(state, "the viewer did not come up");
    return;
  }
  bench::reportMemory(state,
                      "resident anonymous memory of the viewer on a mapped T.npy (matrix " +
                          std::to_string(long(matrixMib())) + " MiB), window open",
                      mapped, bench::atMost(copied - 0.8 * matrixMib()));
  state.counters["reference_mib"] = copied;
  std::printf("three .npy files: %.0f MiB anonymous; one mapped T.npy: %.0f MiB\n", copied, mapped);
  bench::check(state, "the mapped start's anonymous memory is short of the matrix",
               mapped < copied - 0.8 * matrixMib());
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::printf("mapped_start_bench needs a display; run it under xvfb-run. Nothing measured.\n");
    return bench::checkMode() ? 1 : 0;
  }
  sizes.input = bench::checkMode() ? ltscene::GridSize{32, 32} : ltscene::GridSize{64, 64};
  sizes.output = bench::checkMode() ? ltscene::GridSize{64, 64} : ltscene::GridSize{128, 128};
  // The matrix, its texture and the copy of the three-file start at once: skip where memory is short.
  const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
  if (memory < 4.0 * 12.0 * double(sizes.entries())) {
    std::printf("mapped_start_bench: this machine has too little memory for %s; nothing measured\n",
                ltscene::sizesText(sizes).c_str());
    return 0;
  }
  char pattern[] = "/tmp/ltview_mapped_start_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  three_files = root + "/three";
  one_file = root + "/one";
  empty_dir = root + "/empty";
  std::string error;
  const ltscene::MaskFn mask = [](int k) { return k % 7 == 0 ? 0.5f : 1.0f; };
  const ltscene::ValueFn values = [](int channel, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = ltscene::randomPresetValue(1, channel, first + n);
  };
  const bool written =
      ltscene::writeDataSet(three_files, mask, values, &error, sizes.entries(), ltscene::DataFormat::npy,
                            sizes) &&
      ltscene::writeMatrixFile(one_file, mask, values, ltscene::DataForm::one_file, sizes, &error);
  if (!written || ::mkdir(empty_dir.c_str(), 0700) != 0 || ::chdir(empty_dir.c_str()) != 0) {
    std::fprintf(stderr, "mapped_start_bench: %s\n",
                 written ? "cannot make the working directory" : error.c_str());
    return 2;
  }
  copied = viewerAnonymousMib(three_files);
  mapped = viewerAnonymousMib(one_file);
  // The windows open once, on the three files, untimed; every timed start reuses them.
  if (!sizeDataSet(three_files, {}, {}, &error)) return 2;
  allocateBuffers();
  second_team = checkThreadsFit();
  if (!readDataSetFiles(three_files, &error, nullptr) ||
      !openViewerWindows(WindowSystemOptions(), three_files, {}, second_team, &error)) {
    std::fprintf(stderr, "mapped_start_bench: %s\n", error.c_str());
    return 2;
  }
  bench::add("BM_OneFileToFirstFrame", BM_OneFileToFirstFrame, 3);
  bench::add("BM_MappedStartMemory", BM_MappedStartMemory, 1);
  const int status = bench::runAll();
  releaseBuffers();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
