// The real viewer at camera sizes. For each size the ltview binary is started on a one-file T.npy (mapped)
// and on three .npy files (read into memory), its window opens and draws its first frame, and 'q' ends it:
// its peak resident memory (the kernel's high-water mark of the whole run, the mapped matrix's pages, the
// driver's texture copies and every thread included) against matrix + texture budget + 150 MiB, and at
// the largest size the time from its start to its first frame on screen against reading its matrix files
// (from the page cache for the mapped start, into memory for the loaded one). Then, in this process with the
// viewer's windows and frame loop, frames while the main view pans over tiles not made yet, against 33 ms
// (two refreshes at 60 Hz): the worst frame and the median. Needs a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bench/camera_size_bench
// Sizes 64² -> 64², 64² -> 128², 32 x 24 -> 320 x 240 and 64 x 48 -> 640 x 480 (11 GB a form), made when
// absent in $LTVIEW_BENCH_CACHE (default /tmp/ltview_bench_cache) and kept there; a size the machine has
// no memory or disk for is skipped with a line. Check mode: 16 x 12 -> 160 x 120 in a folder of its own,
// tiles 16 texels a side.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/options.h"
#include "app/startup.h"
#include "bench_run.h"
#include "ltscene/presets.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

constexpr double kMiB = 1048576.0;
constexpr double kFixedMib = 150.0;  // the program, its threads and the driver beside matrix and budget

struct Size {
  ltscene::DataSetSizes sizes;
  std::string dir;  // holds one/ (T.npy) and three/ (TR, TG, TB .npy)
};

double matrixMib(const ltscene::DataSetSizes& s) { return 12.0 * double(s.entries()) / kMiB; }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

double freeDiskMib(const std::string& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return double(st.f_bavail) * double(st.f_frsize) / kMiB;
}

// The random preset's values (ltscene random): both forms of a size hold the same matrix.
bool makeForms(const Size& size, std::string* error) {
  const ltscene::MaskFn mask = [](int) { return 1.0f; };
  const ltscene::ValueFn values = [](int channel, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = ltscene::randomPresetValue(1, channel, first + n);
  };
  const std::string one = size.dir + "/one", three = size.dir + "/three";
  if (!exists(one + "/T.npy") &&
      !ltscene::writeMatrixFile(one, mask, values, ltscene::DataForm::one_file, size.sizes, error))
    return false;
  if (!exists(three + "/TB.npy") && !ltscene::writeDataSet(three, mask, values, error, size.sizes.entries(),
                                                           ltscene::DataFormat::npy, size.sizes))
    return false;
  return true;
}

// --- The real viewer, watched from outside ---------------------------------------------------------------

// The top-level window sits at (0, 0) with no window manager; the panel's "Light Transport" button shows
// its colour once the first whole frame is drawn (the panel is drawn last in a frame): a window mapped
// and not drawn yet shows black here, or white.
constexpr int kButtonX = 676, kButtonY = 24;

class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {}
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }
  bool viewerWindowUp() {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
      for (unsigned k = 0; k < count && !found; ++k) {
        char* name = nullptr;
        if (XFetchName(display_, children[k], &name) && name) {
          found = std::string(name) == "Light Transport Visualization";
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    return found;
  }
  // True when the button's pixel is drawn.
  bool firstFrameShown() {
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), kButtonX, kButtonY, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return (pixel & 0xFFFFFF) != 0xFFFFFF && (pixel & 0xFFFFFF) != 0;
  }

 private:
  Display* display_;
};

struct ViewerRun {
  bool came_up = false;  // window open and first frame drawn
  int status = -1;       // exit status after 'q'
  double first_frame_ms = 0;
  double peak_mib = 0;  // ru_maxrss of the whole run
};

long statusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string k = key;
  while (std::getline(in, line))
    if (line.compare(0, k.size(), k) == 0) return std::atol(line.c_str() + k.size());
  return -1;
}

std::string empty_dir;

ViewerRun runViewer(const std::string& data) {
  ViewerRun run;
  Screen screen;
  if (!screen.open()) return run;
  const double start = bench::nowSeconds();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(empty_dir.c_str()) != 0) ::_exit(3);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(3);
    ::execl(LTVIEW_BINARY, "ltview", data.c_str(), static_cast<char*>(nullptr));
    ::_exit(3);
  }
  bool ended = false;
  int status = 0;
  rusage usage{};
  // Up to ten minutes to the first frame: an 11 GB start on a loaded machine takes a while.
  while (bench::nowSeconds() - start < 600) {
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
      ended = true;
      break;
    }
    if (screen.viewerWindowUp() && screen.firstFrameShown()) {
      run.first_frame_ms = (bench::nowSeconds() - start) * 1e3;
      run.came_up = true;
      break;
    }
    ::usleep(5000);
  }
  if (run.came_up) {
    // Frames go on while tiles are made; the memory is where it stays once a second adds nothing.
    long last = -1;
    for (int settle = 0; settle < 240; ++settle) {
      ::usleep(500000);
      const long now = statusKb(pid, "VmRSS:");
      if (settle >= 2 && last >= 0 && now - last < 1024 + now / 500) break;
      last = now;
    }
    if (std::system("xdotool mousemove 200 200 key q >/dev/null 2>&1") != 0) ::kill(pid, SIGTERM);
  } else if (!ended) {
    ::kill(pid, SIGKILL);
  }
  if (!ended) ::wait4(pid, &status, 0, &usage);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.peak_mib = double(usage.ru_maxrss) / 1024.0;
  return run;
}

// Reading the matrix files on every core, 64 MiB a read: what any start must at least do. From the page
// cache (a read just before warms it as far as it holds them) into a buffer per thread, as a mapped start
// reads its pages; or into fresh memory of the matrix's size, as a loaded start must.
double readFilesMs(const std::vector<std::string>& files, bool into_memory) {
  constexpr long kBlock = 64L << 20;
  std::vector<long> sizes;
  long total = 0;
  for (const std::string& path : files) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    sizes.push_back(long(st.st_size));
    total += long(st.st_size);
  }
  const double start = bench::nowSeconds();
  std::unique_ptr<char[]> fresh(into_memory ? new char[std::size_t(total)] : nullptr);
  long offset = 0;
  for (std::size_t f = 0; f < files.size(); ++f) {
    const int fd = ::open(files[f].c_str(), O_RDONLY);
    if (fd < 0) return -1;
    const long blocks = (sizes[f] + kBlock - 1) / kBlock;
#pragma omp parallel
    {
      std::vector<char> reused(into_memory ? 0 : std::size_t(kBlock));
#pragma omp for schedule(dynamic, 1)
      for (long b = 0; b < blocks; ++b) {
        char* to = into_memory ? fresh.get() + offset + b * kBlock : reused.data();
        const long want = std::min(kBlock, sizes[f] - b * kBlock);
        for (long got = 0; got < want;) {
          const ssize_t n = ::pread(fd, to + got, std::size_t(want - got), b * kBlock + got);
          if (n <= 0) break;
          got += n;
        }
      }
    }
    ::close(fd);
    offset += sizes[f];
  }
  return (bench::nowSeconds() - start) * 1e3;
}

struct Measured {
  Size size;
  ViewerRun mapped, loaded;
  double read_one_ms = 0, read_three_ms = 0;
};
std::vector<Measured> measured;

void measureSize(const Size& size) {
  Measured m;
  m.size = size;
  const std::string one = size.dir + "/one", three = size.dir + "/three";
  // Each start follows its own files' read, so the page cache holds what it can of them for both.
  const std::vector<std::string> one_files = {one + "/T.npy"},
                                 three_files = {three + "/TR.npy", three + "/TG.npy", three + "/TB.npy"};
  readFilesMs(one_files, false);
  m.read_one_ms = readFilesMs(one_files, false);
  m.mapped = runViewer(one);
  readFilesMs(three_files, false);
  m.read_three_ms = readFilesMs(three_files, true);
  m.loaded = runViewer(three);
  std::printf(
      "%s: mapped start %.0f MiB peak, first frame %.0f ms (status %d); loaded start %.0f MiB peak, "
      "first frame %.0f ms (status %d); matrix %.0f MiB\n",
      ltscene::sizesText(size.sizes).c_str(), m.mapped.peak_mib, m.mapped.first_frame_ms, m.mapped.status,
      m.loaded.peak_mib, m.loaded.first_frame_ms, m.loaded.status, matrixMib(size.sizes));
  std::fflush(stdout);
  measured.push_back(m);
}

void checkRun(benchmark::State& state, const std::string& what, const ViewerRun& run) {
  bench::check(state, what + ": the viewer drew its first frame and 'q' ended it (status 1)",
               run.came_up && run.status == 1);
}

void BM_PeakMemory(benchmark::State& state) {
  const Measured& m = measured[std::size_t(state.range(0))];
  const bool mapped = state.range(1) == 1;
  const ViewerRun& run = mapped ? m.mapped : m.loaded;
  for (auto _ : state) state.SetIterationTime(1);
  const double budget = double(textureBudget()) / kMiB, bound = matrixMib(m.size.sizes) + budget + kFixedMib;
  const std::string sizes = ltscene::sizesText(m.size.sizes);
  checkRun(state, sizes + (mapped ? ", mapped" : ", loaded"), run);
  bench::reportMemory(state,
                      "peak resident memory of the viewer, " + sizes +
                          (mapped ? ", mapped T.npy" : ", three .npy") + ", at its first frame (one run) vs matrix " +
                          std::to_string(long(matrixMib(m.size.sizes))) + " + budget " +
                          std::to_string(long(budget)) + " + 150 MiB",
                      run.peak_mib, bench::atMost(bound));
  state.counters["reference_mib"] = bound;
}

void BM_FirstFrame(benchmark::State& state) {
  const Measured& m = measured.back();
  const bool mapped = state.range(0) == 1;
  const ViewerRun& run = mapped ? m.mapped : m.loaded;
  for (auto _ : state) state.SetIterationTime(run.first_frame_ms / 1e3);
  const std::string sizes = ltscene::sizesText(m.size.sizes);
  checkRun(state, sizes + (mapped ? ", mapped" : ", loaded"), run);
  // A start reads the matrix, finds its largest value and makes the coarse levels: three passes over it
  // against the reference's one, the program's start and its windows included.
  bench::reportComparison(state,
                          "viewer start to first frame (one run, seen on screen), " + sizes +
                              (mapped ? ", mapped T.npy vs reading T.npy from the page cache"
                                      : ", three .npy vs reading them into memory"),
                          run.first_frame_ms, mapped ? m.read_one_ms : m.read_three_ms,
                          bench::Ratio::kTimePerReference, bench::atMost(3.0));
}

// --- Panning over tiles not made yet, in this process ------------------------------------------------------

std::vector<double> pan_frames;
bool pan_ok = false, pan_settled = false;
std::string pan_sizes, pan_error;

// Diagonal pans at three zooms, an eighth of the view a frame, each frame drawn and finished by the GL:
// every frame or two shows tiles not made yet.
void pan(const Size& size) {
  pan_sizes = ltscene::sizesText(size.sizes);
  const std::string dir = size.dir + "/one";
  if (!sizeDataSet(dir, {}, {}, &pan_error)) return;
  allocateBuffers();
  const bool second_team = checkThreadsFit();
  if (!readDataSetFiles(dir, &pan_error, nullptr) ||
      !openViewerWindows(WindowSystemOptions(), dir, {}, second_team, &pan_error))
    return;
  mode = 1;
  for (int k = 0; k < 5; ++k) glutMainLoopEvent();  // let the windows map
  renderSceneAll();
  glFinish();
  const int frames_per_zoom = bench::checkMode() ? 16 : 64;
  for (const float zoom : {8.0f, 64.0f, 512.0f}) {
    const float side = 2.0f / zoom, step = side / 8.0f;
    for (int frame = 0; frame < frames_per_zoom; ++frame) {
      // From the lower left corner up the diagonal, the way back along it once the far corner is reached.
      const float span = 2.0f - side, run = std::fmod(step * float(frame), 2.0f * span);
      const float at = -1.0f + (run <= span ? run : 2.0f * span - run);
      main_x_min = target_main_x_min = at;
      main_x_max = target_main_x_max = at + side;
      main_y_min = target_main_y_min = at;
      main_y_max = target_main_y_max = at + side;
      const double start = bench::nowSeconds();
      renderSceneAll();
      glFinish();
      pan_frames.push_back((bench::nowSeconds() - start) * 1e3);
    }
  }
  // The tiles asked for arrive once the view rests.
  const double rest = bench::nowSeconds();
  while (tileWorkPending() && bench::nowSeconds() - rest < 60) {
    renderSceneAll();
    glFinish();
  }
  pan_settled = !tileWorkPending();
  pan_ok = glGetError() == GL_NO_ERROR;
  stopTileWork();
}

void BM_PanWorstFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1);
  if (pan_frames.empty()) {
    bench::fail(state, "the pan did not run: " + pan_error);
    return;
  }
  bench::check(state, "frames drawn without a GL error", pan_ok);
  bench::check(state, "every tile asked for is made once the view rests", pan_settled);
  bench::reportComparison(state,
                          "worst of " + std::to_string(pan_frames.size()) +
                              " frames panning over tiles not made (in-process, camera set directly), " + pan_sizes + " vs 33 ms",
                          *std::max_element(pan_frames.begin(), pan_frames.end()), 33.0,
                          bench::Ratio::kTimePerReference, bench::atMost(1.0));
}

void BM_PanMedianFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1);
  if (pan_frames.empty()) return;
  std::vector<double> sorted = pan_frames;
  std::sort(sorted.begin(), sorted.end());
  bench::reportComparison(state, "median frame panning over tiles not made (in-process, camera set directly), " + pan_sizes + " vs 33 ms",
                          sorted[sorted.size() / 2], 33.0, bench::Ratio::kTimePerReference);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::printf("camera_size_bench needs a display; run it under xvfb-run. Nothing measured.\n");
    return bench::checkMode() ? 1 : 0;
  }
  std::string root;
  if (bench::checkMode()) {
    char pattern[] = "/tmp/ltview_camera_size_check_XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    root = pattern;
  } else {
    const char* cache = std::getenv("LTVIEW_BENCH_CACHE");
    root = cache && *cache ? cache : "/tmp/ltview_bench_cache";
    ::mkdir(root.c_str(), 0755);
    std::printf("data sets are kept in %s\n", root.c_str());
  }
  empty_dir = root + "/empty";
  ::mkdir(empty_dir.c_str(), 0755);

  std::vector<ltscene::DataSetSizes> wanted;
  if (bench::checkMode())
    wanted = {{{16, 12}, {160, 120}}};
  else
    wanted = {{{64, 64}, {64, 64}}, {{64, 64}, {128, 128}}, {{32, 24}, {320, 240}}, {{64, 48}, {640, 480}}};
  for (const ltscene::DataSetSizes& sizes : wanted) {
    Size size;
    size.sizes = sizes;
    size.dir = root + "/" + std::to_string(sizes.input.w) + "x" + std::to_string(sizes.input.h) + "_" +
               std::to_string(sizes.output.w) + "x" + std::to_string(sizes.output.h);
    const std::string text = ltscene::sizesText(sizes);
    // The loaded start holds the matrix and the page cache some of it: beside the matrix, a GiB spare.
    const double need = matrixMib(sizes) + double(textureBudget()) / kMiB + 1024.0;
    if (double(bench::meminfoMib("MemAvailable:")) < need) {
      std::printf("%s skipped: needs %.0f MiB of memory, %ld MiB available\n", text.c_str(), need,
                  bench::meminfoMib("MemAvailable:"));
      continue;
    }
    const bool present = exists(size.dir + "/one/T.npy") && exists(size.dir + "/three/TB.npy");
    if (!present && freeDiskMib(root) < 2.0 * matrixMib(sizes) + 1024.0) {
      std::printf("%s skipped: its two forms need %.0f MiB of disk in %s, %.0f MiB free\n", text.c_str(),
                  2.0 * matrixMib(sizes), root.c_str(), freeDiskMib(root));
      continue;
    }
    std::string error;
    if (!present) {
      std::printf("%s: writing both forms into %s\n", text.c_str(), size.dir.c_str());
      std::fflush(stdout);
    }
    if (!makeForms(size, &error)) {
      std::fprintf(stderr, "camera_size_bench: %s\n", error.c_str());
      return 2;
    }
    measureSize(size);
  }
  // The windows of this process open only now: the runs above find the viewer's window by its name.
  if (bench::checkMode()) setMaxTextureSideForTest(16);
  if (!measured.empty()) pan(measured.back().size);

  for (std::size_t k = 0; k < measured.size(); ++k)
    bench::add("BM_PeakMemory/" + std::to_string(k), BM_PeakMemory, 1)
        ->Args({long(k), 1})
        ->Args({long(k), 0});
  if (!measured.empty()) {
    bench::add("BM_FirstFrame", BM_FirstFrame, 1)->Arg(1)->Arg(0);
    bench::add("BM_PanWorstFrame", BM_PanWorstFrame, 1);
    bench::add("BM_PanMedianFrame", BM_PanMedianFrame, 1);
  }
  const int status = bench::runAll();
  releaseBuffers();
  if (bench::checkMode()) std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
