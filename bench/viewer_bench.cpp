// The real viewer, timed from outside as a user waits on it. Each run execs the ltview binary with
// $LTVIEW_FRAME_LOG set (the viewer appends a line per drawn frame after its swap, with the CLOCK_MONOTONIC
// time) and drives it with X events (xdotool), as a user would:
// - first frame: from the exec to the first frame of every window, several runs, median and spread, for
//   a 64² text data set, a 64² .npy folder and mapped one-file T.npy matrices (64 x 48 -> 320 x 240 and
//   -> 640 x 480, 11 GB), each warm (the files in the page cache) and cold (evicted with
//   posix_fadvise(POSIX_FADV_DONTNEED) before the run), against `cat` of the same files in the same state,
//   timed the same way (exec to exit); with and without the levels file when the binary offers
//   --no-levels-file; and the warm start from the levels file against bench/bare_window (one GLUT window of
//   the viewer's size drawing one quad: the floor that the window system and the GL driver set here);
// - pans: Shift + drags in the main view, zoomed in over tiles not made yet: the worst and the median frame
//   (the drawing time the frame log gives) against 33 ms, two refreshes at 60 Hz;
// - memory: the viewer's anonymous memory (RssAnon in /proc/PID/status, sampled every 10 ms over the whole
//   run) over a tour that fills a texture budget of 32 MiB (zoom in, pan across at three zooms, a paint
//   stroke relit at the release, columns stepped) against that budget + 150 MiB;
// - a relight: from the release of a paint stroke to the frame showing the whole output relit, against
//   reading the matrix file once.
// With --big (or LTVIEW_BENCH_BIG=1) also a mapped T.npy larger than the machine's memory (64 x 48 ->
// 1280 x 960, 45 GB) where the disk has room: first frame with and without a levels file, the worst pan
// frame, the relight against reading the file once. Every data set is made in a folder of this run
// (under $TMPDIR, default /tmp) and deleted afterwards; a size the disk or memory has no room for is
// skipped with a line. Check mode: tiny sizes, one run each, tiles 16 texels a side. Needs a display:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bench/viewer_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <omp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_run.h"
#include "ltscene/presets.h"

namespace {

constexpr double kMiB = 1048576.0;
constexpr double kFixedMib = 150.0;  // the program, its threads and the driver beside the texture budget

// The window map of a viewer at its default place and size (no window manager): the main view's image
// square, the input view, and the panel's "Columns" button.
constexpr int kMainX = 6 + 22, kMainY = 3 + 22, kMainSide = 422;
constexpr int kInputX = 475, kInputY = 159, kInputSide = 154;
constexpr int kColumnsX = 632 + 44, kColumnsY = 3 + 233 - 189;

double monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double freeDiskMib(const std::string& dir) {
  struct statvfs st {};
  if (::statvfs(dir.c_str(), &st) != 0) return 0;
  return double(st.f_bavail) * double(st.f_frsize) / kMiB;
}

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Regular files under a folder, recursively.
void filesUnder(const std::string& dir, std::vector<std::string>* out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) filesUnder(path, out);
    if (S_ISREG(st.st_mode)) out->push_back(path);
  }
  ::closedir(d);
}

// Drops the files' pages from the page cache (written back first, as dirty pages are not dropped).
void evict(const std::vector<std::string>& files) {
  for (const std::string& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

// --- Data sets ----------------------------------------------------------------------------------------------

struct Case {
  std::string name;     // as the table says it
  std::string dir;      // the data folder the viewer starts in
  std::string matrix;   // the file the viewer is given, or empty to start in its folder
  std::vector<std::string> files;  // what a start reads: the reference reads these
  std::vector<std::string> options;  // what the viewer needs to read them (text files' sizes)
  ltscene::DataSetSizes sizes;
  bool mapped = false;
};

// A native one-file T.npy, (W_in, H_in, W_out, H_out, 3) float32, of the random preset's values, written
// in parallel blocks (also past ltscene's size limit, for the matrix larger than memory).
bool writeNativeMatrix(const std::string& path, const ltscene::DataSetSizes& sizes, std::string* error) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(sizes.input.w) +
                       ", " + std::to_string(sizes.input.h) + ", " + std::to_string(sizes.output.w) + ", " +
                       std::to_string(sizes.output.h) + ", 3), }";
  const std::size_t total = 10 + header.size() + 1;
  header.append((64 - total % 64) % 64, ' ');
  header += '\n';
  std::string prefix = "\x93NUMPY";
  prefix += char(1);
  prefix += char(0);
  prefix += char(header.size() & 0xFF);
  prefix += char(header.size() >> 8);
  prefix += header;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    *error = "cannot write " + path;
    return false;
  }
  bool ok = ::pwrite(fd, prefix.data(), prefix.size(), 0) == ssize_t(prefix.size());
  const long values = sizes.entries() * 3;
  constexpr long kBlock = 4L << 20;  // values a block: 16 MiB
  const long blocks = (values + kBlock - 1) / kBlock;
  std::atomic<bool> failed{false};
#pragma omp parallel num_threads(teamFor(blocks, 1))
  {
    std::vector<float> buffer(static_cast<std::size_t>(kBlock));
#pragma omp for schedule(dynamic, 1)
    for (long b = 0; b < blocks; ++b) {
      if (failed) continue;
      const long first = b * kBlock, count = std::min(kBlock, values - first);
      for (long v = 0; v < count; ++v) {
        const long flat = first + v;
        buffer[std::size_t(v)] = ltscene::randomPresetValue(1, int(flat % 3), flat / 3);
      }
      const std::size_t bytes = std::size_t(count) * sizeof(float);
      const off_t at = off_t(prefix.size()) + off_t(first) * off_t(sizeof(float));
      if (::pwrite(fd, buffer.data(), bytes, at) != ssize_t(bytes)) failed = true;
    }
  }
  ok = ok && !failed;
  ok = ::close(fd) == 0 && ok;
  if (!ok) *error = "cannot write " + path + " (disk full?)";
  return ok;
}

bool makeChannels(const Case& c, ltscene::DataFormat format, std::string* error) {
  const ltscene::MaskFn mask = [](int) { return 1.0f; };
  const ltscene::ValueFn values = [](int channel, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = ltscene::randomPresetValue(1, channel, first + n);
  };
  return ltscene::writeDataSet(c.dir, mask, values, error, c.sizes.entries(), format, c.sizes);
}

// --- Running the viewer ---------------------------------------------------------------------------------

std::string root, cache_home;  // this run's folder; the viewer's $XDG_CACHE_HOME inside it

// Interrupted (Ctrl-C, a timeout), the benchmark ends the viewer it runs and becomes `rm -rf` of its
// folder, so tens of GB of data sets are not left behind; only async-signal-safe calls.
char root_path[4096];
volatile pid_t running_viewer = -1;
void removeDataAndEnd(int) {
  if (running_viewer > 0) ::kill(running_viewer, SIGKILL);
  ::execl("/bin/rm", "rm", "-rf", root_path, static_cast<char*>(nullptr));
  ::_exit(1);
}
bool levels_option = false;     // the binary offers --no-levels-file

struct Frame {
  double end_ms = 0, drawing_ms = 0;
  std::string window;
};

std::vector<Frame> readFrameLog(const std::string& path) {
  std::vector<Frame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    long long end = 0, drawing = 0;
    Frame f;
    if (fields >> end >> f.window >> drawing) {
      f.end_ms = double(end) / 1e6;
      f.drawing_ms = double(drawing) / 1e6;
      frames.push_back(f);
    }
  }
  return frames;
}

// A number of /proc/PID/status in kB, or -1; also -1 while the process is not yet the program `name`
// (between the fork and the exec it is this benchmark, whose own memory it then counts).
long statusKb(pid_t pid, const char* key, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string k = key;
  bool named = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 5, "Name:") == 0) named = line.find(name) != std::string::npos;
    if (line.compare(0, k.size(), k) == 0) return named ? std::atol(line.c_str() + k.size()) : -1;
  }
  return -1;
}

class Viewer {
 public:
  // Starts the viewer (or the bare window, given its binary: then without the case's options and matrix)
  // on the case with the extra options; the clock starts just before the exec.
  Viewer(const Case& c, const std::vector<std::string>& options, const char* binary = LTVIEW_BINARY)
      : log_(root + "/frames.log") {
    ::unlink(log_.c_str());
    const bool viewer = std::strcmp(binary, LTVIEW_BINARY) == 0;
    std::vector<std::string> args = {viewer ? "ltview" : "bare_window"};
    if (viewer) args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), options.begin(), options.end());
    if (viewer && !c.matrix.empty()) args.push_back(c.matrix);
    start_ms_ = monotonicMs();
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(c.dir.c_str()) != 0) ::_exit(3);
      ::setenv("LTVIEW_FRAME_LOG", log_.c_str(), 1);
      // The levels file's cache folder is this run's; the driver's shader cache stays the user's own, as
      // a start outside the benchmark finds it.
      if (!std::getenv("MESA_SHADER_CACHE_DIR")) {
        const char* xdg = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        const std::string user_cache = xdg && *xdg ? xdg : std::string(home ? home : "/tmp") + "/.cache";
        ::setenv("MESA_SHADER_CACHE_DIR", (user_cache + "/mesa_shader_cache").c_str(), 1);
      }
      ::setenv("XDG_CACHE_HOME", cache_home.c_str(), 1);
      if (bench::checkMode()) ::setenv("LTVIEW_TEXTURE_LIMIT", "16", 1);
      if (!std::freopen((root + "/viewer.out").c_str(), "w", stdout) ||
          !std::freopen((root + "/viewer.err").c_str(), "w", stderr))
        ::_exit(3);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary, argv.data());
      ::_exit(3);
    }
    running_viewer = pid_;
    sampler_ = std::thread([this, name = args[0]] {
      while (!stop_) {
        const long kb = statusKb(pid_, "RssAnon:", name);
        if (kb > peak_anon_kb_) peak_anon_kb_ = kb;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Viewer() { end(); }

  // Waits for the first frame of every window; false when the viewer ended first or took ten minutes
  // (a minute for the check's tiny data sets).
  bool waitFirstFrame() {
    const double within_ms = bench::checkMode() ? 60e3 : 600e3;
    while (monotonicMs() - start_ms_ < within_ms) {
      for (const Frame& f : readFrameLog(log_))
        if (f.window == "all") {
          first_frame_ms_ = f.end_ms - start_ms_;
          return true;
        }
      if (ended()) return false;
      ::usleep(1000);
    }
    return false;
  }
  // Waits until no frame has been drawn for `quiet_ms` (tiles made, easing done); the time of the last
  // frame, or 0 when the viewer ended.
  double waitQuiet(double quiet_ms, double within_ms = 600e3) {
    const double since = monotonicMs();
    while (monotonicMs() - since < within_ms) {
      const std::vector<Frame> frames = readFrameLog(log_);
      const double last = frames.empty() ? since : frames.back().end_ms;
      if (monotonicMs() - std::max(last, since) >= quiet_ms) return last;
      if (ended()) return 0;
      ::usleep(20000);
    }
    return 0;
  }
  // Waits until the viewer's threads have used at most a tick of CPU time in half a second (a worker
  // writing a file once the first frame shows, or relighting off the GL thread, which draws no frame
  // while it runs, has finished).
  void waitIdle() {
    long last = -1;
    for (int k = 0; k < 1200 && !ended(); ++k) {
      ::usleep(500000);
      const long now = cpuTicks();
      if (last >= 0 && now - last <= 1) return;
      last = now;
    }
  }
  std::vector<Frame> frames() const { return readFrameLog(log_); }
  double firstFrameMs() const { return first_frame_ms_; }
  double peakAnonMib() const { return double(peak_anon_kb_) / 1024.0; }

  // 'q' over the main view; the exit status (1 is the quit), or -1 when it had to be killed.
  int quit() {
    if (!ended()) {
      std::system("xdotool mousemove 200 200 key q >/dev/null 2>&1");
      for (int k = 0; k < 6000 && !ended(); ++k) ::usleep(10000);
    }
    return end();
  }

 private:
  bool ended() {
    if (reaped_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    reaped_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  int end() {
    if (!ended()) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      status_ = -1;
    }
    stop_ = true;
    if (sampler_.joinable()) sampler_.join();
    return status_;
  }
  long cpuTicks() {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
      if (k == 14) utime = std::atol(field.c_str());
      if (k == 15) stime = std::atol(field.c_str());
    }
    return utime + stime;
  }

  std::string log_;
  pid_t pid_ = -1;
  double start_ms_ = 0, first_frame_ms_ = 0;
  bool reaped_ = false;
  int status_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_anon_kb_{0};
  std::thread sampler_;
};

// `cat FILES > /dev/null`, exec to exit, in milliseconds: the reference any start is held against.
double catMs(const std::vector<std::string>& files) {
  const double start = monotonicMs();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(3);
    std::vector<char*> argv = {const_cast<char*>("cat")};
    for (const std::string& f : files) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    ::execvp("cat", argv.data());
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return monotonicMs() - start;
}

void xdo(const std::string& command) {
  if (std::system(("xdotool " + command + " >/dev/null 2>&1").c_str()) != 0)
    std::printf("xdotool %s failed\n", command.c_str());
}

// A drag from (x0, y0) to (x1, y1) in `steps` motions a frame apart at 60 Hz, with Shift held for a pan.
void drag(int x0, int y0, int x1, int y1, int steps, bool shift) {
  std::string command = (shift ? "keydown shift " : "") + std::string("mousemove ") + std::to_string(x0) + " " +
                        std::to_string(y0) + " mousedown 1";
  for (int s = 1; s <= steps; ++s)
    command += " sleep 0.016 mousemove " + std::to_string(x0 + (x1 - x0) * s / steps) + " " +
               std::to_string(y0 + (y1 - y0) * s / steps);
  command += " mouseup 1";
  if (shift) command += " keyup shift";
  xdo(command);
}

// --- Measurements -------------------------------------------------------------------------------------

struct StartRow {
  std::string label;
  bench::Timings viewer, reference;
  bool ok = true;  // every run drew its first frame and ended with 'q'
  bench::Target target;
  double target_ms = 0;  // a bound on the time itself, where the row has one
};
std::vector<StartRow> start_rows;

struct TourResult {
  std::string sizes;
  bool ok = false;
  bench::Timings pan_frames;  // drawing time of each frame while the drags move the view
  double peak_anon_mib = 0;
  double relight_ms = 0, read_once_ms = 0;
  bool from_disk = false;  // the matrix is larger than the memory: the reference reads it from disk
};
std::vector<TourResult> tours;

// A start of the matrix larger than memory reads it from disk, minutes a run: it runs once.
int runs(bool big) { return bench::checkMode() || big ? 1 : 5; }
// The tour's texture budget, small enough for its pans to fill it, so the least recently drawn tiles go.
constexpr long kTourBudgetMib = 32;

// Starts the viewer `runs` times, each after the reference has read the files in the same state.
// The reference of a start row: `cat` of the files, or the bare window, the floor of any start here.
enum class StartReference { kCat, kBareWindow };

void measureStarts(const Case& c, bool cold, bool big, const std::vector<std::string>& options,
                   const std::string& how, bench::Target target, double target_ms = 0,
                   StartReference against = StartReference::kCat) {
  StartRow row;
  const bool bare = against == StartReference::kBareWindow;
  row.label = "exec to first frame, " + c.name + how + (cold ? ", cold" : ", warm") +
              (bare ? " vs one bare GLUT window drawing one quad"
                    : std::string(" vs cat of its files") + (cold ? " from disk" : " from the page cache"));
  row.target = target;
  row.target_ms = target_ms;
  // Cold: nothing of the data folder (a levels file beside the matrix too) nor of the cache folder is cached.
  std::vector<std::string> evicted;
  filesUnder(c.dir, &evicted);
  filesUnder(cache_home, &evicted);
  if (!cold) catMs(c.files);  // the page cache holds them before the first run
  for (int run = 0; run < runs(big); ++run) {
    if (cold) evict(evicted);
    if (bare) {
      Viewer window(c, {}, BARE_WINDOW_BINARY);
      if (window.waitFirstFrame()) row.reference.add(window.firstFrameMs() / 1e3);
      row.ok = row.ok && window.quit() == 1;
    } else {
      row.reference.add(catMs(c.files) / 1e3);
    }
    if (cold) evict(evicted);
    Viewer viewer(c, options);
    const bool up = viewer.waitFirstFrame();
    if (up) row.viewer.add(viewer.firstFrameMs() / 1e3);
    const int status = viewer.quit();
    row.ok = row.ok && up && status == 1;
  }
  std::printf("%s: viewer median %.1f ms, %s median %.1f ms%s\n", row.label.c_str(), row.viewer.medianMs(),
              bare ? "bare window" : "cat", row.reference.medianMs(), row.ok ? "" : " (a run failed)");
  std::fflush(stdout);
  start_rows.push_back(row);
}

// The first-frame rows of one case: warm and cold; with the levels file (made by a run before) and without
// it when the binary has one.
void measureCase(const Case& c, bool big) {
  const bool warm = !big;
  if (!levels_option) {
    if (warm) measureStarts(c, false, big, {}, "", c.mapped ? bench::atMost(1.5) : bench::Target());
    measureStarts(c, true, big, {}, "", c.mapped ? bench::atMost(1.3) : bench::Target());
    return;
  }
  if (warm) measureStarts(c, false, big, {"--no-levels-file"}, ", no levels file",
                          c.mapped ? bench::atMost(1.5) : bench::Target());
  measureStarts(c, true, big, {"--no-levels-file"}, ", no levels file", c.mapped ? bench::atMost(1.3) : bench::Target());
  {
    // A start that leaves the levels file behind: its worker writes it once the first frame shows.
    Viewer maker(c, {});
    if (maker.waitFirstFrame()) maker.waitIdle();
    maker.quit();
  }
  if (warm) measureStarts(c, false, big, {}, ", with its levels file", bench::Target(), 200);
  // The same start against the floor of this machine's window system and driver.
  if (warm)
    measureStarts(c, false, big, {}, ", with its levels file", bench::Target(), 0, StartReference::kBareWindow);
  measureStarts(c, true, big, {}, ", with its levels file", bench::Target(), 300);
}

// One run of the tour: zoom in, pan over tiles not made, a paint stroke relit at its release, then
// "Columns" and steps through columns; the anonymous memory over the whole run.
void tour(const Case& c, bool big) {
  TourResult t;
  t.sizes = c.name;
  t.from_disk = big;
  if (big) evict(c.files);
  t.read_once_ms = catMs(c.files);
  if (!big) t.read_once_ms = catMs(c.files);  // the second from the page cache
  std::vector<std::string> options = {"--texture-budget", std::to_string(kTourBudgetMib)};
  if (levels_option) options.push_back("--no-levels-file");
  Viewer viewer(c, options);
  bool up = viewer.waitFirstFrame();
  if (up) up = viewer.waitQuiet(1000) > 0;
  int drags = 0;
  if (up) {
    // A rectangle a 16th of the view's side: the view zooms in 16 times, easing for about half a second.
    const int x = kMainX + kMainSide / 3, y = kMainY + kMainSide / 3, side = kMainSide / 16;
    drag(x, y, x + side, y + side, 4, false);
    viewer.waitQuiet(1000);
    for (int zoom = 0; zoom < 3; ++zoom) {
      // Pans across the view's width and back, each new stretch over tiles not made yet.
      const double begin = monotonicMs();
      const int left = kMainX + 40, right = kMainX + kMainSide - 40, mid = kMainY + kMainSide / 2;
      drag(right, mid, left, mid, 30, true);
      drag(right, mid - 150, left, mid + 150, 30, true);
      drag(left + 100, kMainY + 40, left + 100, kMainY + kMainSide - 40, 30, true);
      drag(right, mid + 150, left, mid - 150, 30, true);
      const double end = monotonicMs();
      drags += 4;
      for (const Frame& f : viewer.frames())
        if (f.window == "all" && f.end_ms >= begin && f.end_ms <= end) t.pan_frames.add(f.drawing_ms / 1e3);
      viewer.waitQuiet(1000);
      // Deeper for the second round.
      drag(x, y, x + side, y + side, 4, false);
      viewer.waitQuiet(1000);
    }
    // A stroke in the input view; at its release the whole output is relit, shown by the last frame.
    const double released = [&] {
      drag(kInputX + 40, kInputY + 40, kInputX + kInputSide - 40, kInputY + kInputSide - 40, 8, false);
      return monotonicMs();
    }();
    viewer.waitIdle();
    const double last = viewer.waitQuiet(1000);
    t.relight_ms = last > released ? last - released : 0;
    // "Columns", then forty columns stepped with the Right key.
    xdo("mousemove " + std::to_string(kColumnsX) + " " + std::to_string(kColumnsY) + " click 1");
    viewer.waitQuiet(500);
    std::string keys = "mousemove 200 200";
    for (int k = 0; k < 40; ++k) keys += " key Right sleep 0.02";
    xdo(keys);
    viewer.waitQuiet(1000);
  }
  t.peak_anon_mib = viewer.peakAnonMib();
  const int status = viewer.quit();
  t.ok = up && status == 1 && !t.pan_frames.count() == 0;
  std::printf("tour of %s: %d drags, %zu pan frames, worst %.1f ms, median %.1f ms; peak RssAnon %.0f MiB; "
              "relight %.0f ms (status %d)\n",
              c.name.c_str(), drags, t.pan_frames.count(), t.pan_frames.slowestMs(), t.pan_frames.medianMs(),
              t.peak_anon_mib, t.relight_ms, status);
  std::fflush(stdout);
  tours.push_back(t);
}

// --- Reporting ----------------------------------------------------------------------------------------

void BM_FirstFrame(benchmark::State& state) {
  const StartRow& row = start_rows[std::size_t(state.range(0))];
  for (auto _ : state) state.SetIterationTime(std::max(row.viewer.medianMs(), 1e-3) / 1e3);
  bench::check(state, row.label + ": every run drew its first frame and 'q' ended it (status 1)",
               row.ok && !row.viewer.count() == 0);
  bench::reportComparison(state, row.label, row.viewer.medianMs(), row.reference.medianMs(),
                          bench::Ratio::kTimePerReference, row.target);
  bench::reportSpread(state, row.viewer, &row.reference);
  if (row.target_ms > 0) state.counters["target_max_ms"] = row.target_ms;
}

void BM_PanFrames(benchmark::State& state) {
  const TourResult& t = tours[std::size_t(state.range(0))];
  const bool worst = state.range(1) == 1;
  for (auto _ : state) state.SetIterationTime(1);
  bench::check(state, "tour of " + t.sizes + ": first frame, pans drawn, 'q' ended it (status 1)", t.ok);
  const std::string what = worst ? "worst" : "median";
  bench::reportComparison(state,
                          what + " of " + std::to_string(t.pan_frames.count()) +
                              " frames, Shift + drags in the zoomed main view over tiles not made, " + t.sizes +
                              " vs 33 ms",
                          worst ? t.pan_frames.slowestMs() : t.pan_frames.medianMs(), 33.0,
                          bench::Ratio::kTimePerReference, bench::atMost(1.0));
  bench::reportSpread(state, t.pan_frames);
}

void BM_TourMemory(benchmark::State& state) {
  const TourResult& t = tours[std::size_t(state.range(0))];
  for (auto _ : state) state.SetIterationTime(1);
  const double budget = double(kTourBudgetMib), bound = budget + kFixedMib;
  bench::check(state, "tour of " + t.sizes + ": memory sampled", t.peak_anon_mib > 0);
  bench::reportMemory(state,
                      "peak anonymous memory (RssAnon) of the viewer over a tour filling --texture-budget " +
                          std::to_string(kTourBudgetMib) + " (zooms, pans, a relight, columns), " + t.sizes +
                          " vs budget " + std::to_string(long(budget)) + " + 150 MiB",
                      t.peak_anon_mib, bench::atMost(bound));
  state.counters["reference_mib"] = bound;
}

void BM_Relight(benchmark::State& state) {
  const TourResult& t = tours[std::size_t(state.range(0))];
  for (auto _ : state) state.SetIterationTime(std::max(t.relight_ms, 1e-3) / 1e3);
  bench::check(state, "tour of " + t.sizes + ": a frame followed the stroke's release", t.relight_ms > 0);
  bench::reportComparison(state,
                          "paint stroke release to the relit output's frame, " + t.sizes +
                              (t.from_disk ? " vs cat of the matrix file from disk" : " vs cat of the matrix file from the page cache"),
                          t.relight_ms, t.read_once_ms, bench::Ratio::kTimePerReference);
}

bool offersLevelsFile() {
  FILE* help = ::popen((shellQuote(LTVIEW_BINARY) + " --help 2>/dev/null").c_str(), "r");
  if (!help) return false;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, help)) text.append(buffer, n);
  ::pclose(help);
  return text.find("--no-levels-file") != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  bool big = std::getenv("LTVIEW_BENCH_BIG") && *std::getenv("LTVIEW_BENCH_BIG") == '1';
  int kept = 1;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--big") == 0)
      big = true;
    else
      argv[kept++] = argv[a];
  }
  argc = kept;
  bench::initialize(&argc, argv);
  if (!std::getenv("DISPLAY")) {
    std::printf("viewer_bench needs a display; run it under xvfb-run. Nothing measured.\n");
    return bench::checkMode() ? 1 : 0;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ltview_viewer_bench_XXXXXX";
  if (!::mkdtemp(pattern.data())) return 2;
  root = pattern;
  std::snprintf(root_path, sizeof root_path, "%s", root.c_str());
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, removeDataAndEnd);
  cache_home = root + "/cache";
  ::mkdir(cache_home.c_str(), 0755);
  levels_option = offersLevelsFile();
  std::printf("data sets in %s, deleted at the end; levels file %s\n", root.c_str(),
              levels_option ? "offered (rows with and without it)" : "not offered by this binary");

  using Sizes = ltscene::DataSetSizes;
  struct Wanted {
    std::string kind;  // text, npy, mapped
    Sizes sizes;
    bool big = false;
  };
  std::vector<Wanted> wanted;
  if (bench::checkMode())
    wanted = {{"text", {{16, 12}, {16, 12}}}, {"npy", {{16, 12}, {32, 24}}}, {"mapped", {{16, 12}, {160, 120}}}};
  else
    wanted = {{"text", {{64, 64}, {64, 64}}},
              {"npy", {{64, 64}, {64, 64}}},
              {"mapped", {{64, 48}, {320, 240}}},
              {"mapped", {{64, 48}, {640, 480}}}};
  // The check runs the larger-than-memory rows on a tiny matrix, so their path stays working.
  if (bench::checkMode())
    wanted.push_back({"mapped", {{16, 12}, {320, 240}}, true});
  else if (big)
    wanted.push_back({"mapped", {{64, 48}, {1280, 960}}, true});

  int status = 0;
  for (const Wanted& w : wanted) {
    Case c;
    c.sizes = w.sizes;
    c.mapped = w.kind == "mapped";
    const std::string text = ltscene::sizesText(w.sizes);
    c.name = text + (w.kind == "text" ? " text" : w.kind == "npy" ? " .npy folder" : " mapped T.npy") +
             (w.big ? " (larger than memory)" : "");
    c.dir = root + "/" + w.kind + "_" + std::to_string(w.sizes.output.w);
    ::mkdir(c.dir.c_str(), 0755);
    const double file_mib = 12.0 * double(w.sizes.entries()) / kMiB;
    const double disk = freeDiskMib(root), memory = double(bench::meminfoMib("MemTotal:"));
    // Text takes about three times the bytes; the disk is shared, so a margin is left to the others on it.
    const double need_disk = file_mib * (w.kind == "text" ? 3 : 1) + (w.big ? 8192 : 2048);
    if (disk < need_disk) {
      std::printf("%s skipped: needs %.0f MiB of disk in %s, %.0f MiB free\n", c.name.c_str(), need_disk,
                  root.c_str(), disk);
      continue;
    }
    if (w.big && file_mib < memory && !bench::checkMode()) {
      std::printf("%s skipped: %.0f MiB is not larger than the memory (%.0f MiB)\n", c.name.c_str(), file_mib, memory);
      continue;
    }
    if (!w.big && c.mapped && file_mib + 2048 > double(bench::meminfoMib("MemAvailable:"))) {
      std::printf("%s skipped: a warm start needs %.0f MiB of page cache, %ld MiB available\n", c.name.c_str(),
                  file_mib + 2048, bench::meminfoMib("MemAvailable:"));
      continue;
    }
    std::printf("%s: writing it into %s\n", c.name.c_str(), c.dir.c_str());
    std::fflush(stdout);
    std::string error;
    bool made = false;
    if (c.mapped) {
      c.matrix = c.dir + "/T.npy";
      c.files = {c.matrix};
      made = writeNativeMatrix(c.matrix, c.sizes, &error);
    } else {
      const bool npy = w.kind == "npy";
      made = makeChannels(c, npy ? ltscene::DataFormat::npy : ltscene::DataFormat::txt, &error);
      for (const char* name : {"mask", "TR", "TG", "TB"}) c.files.push_back(c.dir + "/" + name + (npy ? ".npy" : ".txt"));
      if (!npy) {
        const auto side = [](const ltscene::GridSize& g) { return std::to_string(g.w) + "x" + std::to_string(g.h); };
        c.options = {"--input", side(c.sizes.input), "--output", side(c.sizes.output)};
      }
    }
    if (!made) {
      std::printf("%s skipped: %s\n", c.name.c_str(), error.c_str());
      status = 2;
      std::system(("rm -rf " + shellQuote(c.dir)).c_str());
      continue;
    }
    measureCase(c, w.big);
    // The pans, the memory and the relight on every mapped matrix (in the check, on the last one only).
    if (c.mapped && (w.big || !bench::checkMode())) tour(c, w.big);
    std::system(("rm -rf " + shellQuote(c.dir)).c_str());
    std::system(("rm -rf " + shellQuote(cache_home) + "/*").c_str());
  }

  for (std::size_t k = 0; k < start_rows.size(); ++k)
    bench::add("BM_FirstFrame/" + std::to_string(k), BM_FirstFrame, 1)->Arg(long(k));
  for (std::size_t k = 0; k < tours.size(); ++k) {
    bench::add("BM_PanFrames/" + std::to_string(k), BM_PanFrames, 1)->Args({long(k), 1})->Args({long(k), 0});
    bench::add("BM_TourMemory/" + std::to_string(k), BM_TourMemory, 1)->Arg(long(k));
    bench::add("BM_Relight/" + std::to_string(k), BM_Relight, 1)->Arg(long(k));
  }
  if (start_rows.empty()) std::printf("nothing measured\n");
  const int result = bench::runAll();
  std::system(("rm -rf " + shellQuote(root)).c_str());
  return result != 0 ? result : start_rows.empty() ? 1 : status;
}
