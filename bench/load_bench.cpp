// Loading speed: the plain line-by-line reader (fopen "rt", fgets into a 1000-byte buffer, sscanf "%f",
// one value at a time) against the block loader, on a full random data set, in one run; checks that both
// readers produced the same floats bit for bit. Also the loader's peak memory above the buffers and the
// start-up load time.
//
//   load_bench [--data DIR] [--no-reference] [--repetitions N] [--keep] [benchmark flags]
//     --data DIR      use the data set in DIR instead of writing a fresh one to a temporary folder
//     --no-reference  skip the plain reader (about ten seconds per run)
//     --repetitions N rounds of plain reader then loader, fastest of each kept (default 2)
//     --check         a shorter data set, one round: the check only
//     --keep          leave the written data set in place and print its folder
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"
#include "formats/value_file.h"
#include "ltscene/presets.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

const char* const kFiles[4] = {"mask.txt", "TR.txt", "TG.txt", "TB.txt"};

// Lines read per channel file: a whole data set for the timings. In check mode a shorter set read in
// 1 MiB blocks, so the comparison crosses a dozen block ends per file in little time.
long channelLines() { return bench::checkMode() ? (1L << 20) + 777 : matrixElements(); }
LoadOptions loadOptions() {
  LoadOptions options;
  options.progress = nullptr;
  if (bench::checkMode()) options.block_bytes = std::size_t(1) << 20;
  return options;
}

// The reader's results, compared with the loader's after the runs.
std::vector<float> reference_mask(N_in), reference_T;
float reference_max = 0;
bool reference_ok = true;

// The literal loop: one reusable line buffer, one sscanf per value, straight into the final buffer.
void plainRead(const char* name, long count, float* dst, int stride, float* max) {
  FILE* f = std::fopen(name, "rt");
  if (!f) {
    reference_ok = false;
    return;
  }
  char line[1000];
  for (long n = 0; n < count; ++n) {
    float v = 0;
    if (!std::fgets(line, sizeof line, f) || std::sscanf(line, "%f", &v) != 1) reference_ok = false;
    dst[n * stride] = v;
    if (max && *max < v) *max = v;
  }
  std::fclose(f);
}

void plainReadAll() {
  reference_max = 0;
  plainRead(kFiles[0], N_in, reference_mask.data(), 1, nullptr);
  for (int c = 0; c < 3; ++c)
    plainRead(kFiles[1 + c], channelLines(), reference_T.data() + c, 3, &reference_max);
}

bool loadFiles(float* max, std::string* error) {
  const LoadOptions options = loadOptions();
  if (!loadValueFile(kFiles[0], N_in, input_mask, 1, nullptr, error, options)) return false;
  for (int c = 0; c < 3; ++c)
    if (!loadValueFile(kFiles[1 + c], channelLines(), T + c, 3, max, error, options)) return false;
  return true;
}

// Loads into input_mask, T and maxTvalue as start-up does; false with the message in `error` on failure.
bool loadAll(std::string* error) {
  maxTvalue = 0;
  return loadFiles(&maxTvalue, error);
}

bool sameAsPlainReader() {
  const size_t floats = size_t(3 * channelLines());
  return reference_ok && std::memcmp(reference_T.data(), T, floats * sizeof(float)) == 0 &&
         std::memcmp(reference_mask.data(), input_mask, N_in * sizeof(float)) == 0 &&
         std::memcmp(&reference_max, &maxTvalue, sizeof(float)) == 0;
}

void BM_AgainstPlainReader(benchmark::State& state) {
  std::string error;
  bool loaded = true;
  bench::timeAgainst(
      state, "data set load vs plain line reader", [&] { loaded = loadAll(&error) && loaded; }, plainReadAll,
      bench::Ratio::kReferencePerTime, bench::atLeast(20));
  if (!loaded) bench::fail(state, error);
  bench::check(state, "values identical to the plain reader", loaded && sameAsPlainReader());
}

void BM_Loader(benchmark::State& state) {
  bench::Timings loads;
  std::string error;
  for (auto _ : state)
    state.SetIterationTime(loads.time([&] {
      if (!loadAll(&error)) bench::fail(state, error);
    }));
  bench::reportTime(state, "data set load", loads.fastestMs());
  bench::reportSpread(state, loads);
}

// Everything start-up does before the window system: the four files, the copy, the input, relighting.
void BM_StartupLoad(benchmark::State& state) {
  bench::Timings loads;
  std::string error;
  for (auto _ : state) {
    maxTvalue = 0;
    state.SetIterationTime(loads.time([&] {
      if (!loadDataSet(&error)) bench::fail(state, error);
    }));
  }
  bench::reportTime(state, "start-up load, copy and relighting", loads.fastestMs());
  bench::reportSpread(state, loads);
}

long maxRssKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Run in a fresh process so the peak belongs to loading alone: prints the peak before and after.
int childLoad() {
  allocateBuffers();
  const long before = maxRssKiB();
  std::string error;
  float max = 0;
  if (!loadFiles(&max, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%ld %ld\n", before, maxRssKiB());
  return 0;
}

// The peak resident memory of a child process that only loads, in KiB; zero when it failed. Runs before
// this process allocates its buffers: a child started from a large process inherits its peak.
struct ChildPeak {
  long before_kib = 0, peak_kib = 0;
  double seconds = 0;
};
ChildPeak measureChildLoad() {
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string command = "'" + std::string(self, length > 0 ? std::size_t(length) : 0) + "'" +
                              (bench::checkMode() ? " --check" : "") + " --child-load";
  ChildPeak peak;
  const double start = bench::nowSeconds();
  FILE* child = ::popen(command.c_str(), "r");
  if (!child || std::fscanf(child, "%ld %ld", &peak.before_kib, &peak.peak_kib) != 2) peak.peak_kib = 0;
  if (child && ::pclose(child) != 0) peak.peak_kib = 0;
  peak.seconds = bench::nowSeconds() - start;
  return peak;
}

void BM_LoaderMemory(benchmark::State& state, ChildPeak peak) {
  for (auto _ : state) state.SetIterationTime(peak.seconds);
  if (peak.peak_kib <= 0) {
    bench::fail(state, "the loading child process failed");
    return;
  }
  // The load touches T and input_mask; everything else resident is the process and the loader's buffer.
  const long buffers_kib = long((3 * channelLines() + N_in) * long(sizeof(float)) / 1024);
  bench::reportMemory(state,
                      "loader memory above its buffers vs peak resident " +
                          std::to_string(peak.peak_kib >> 10) + " MiB (" +
                          std::to_string(peak.before_kib >> 10) + " MiB before loading)",
                      double(peak.peak_kib - buffers_kib) / 1024.0, bench::atMost(64));
}

bool writeRandomSet(const std::string& dir) {
  std::string error;
  const bool ok = writeDataSet(
      dir, [](int k) { return k % 7 == 0 ? 0.5f : 1.0f; },
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = randomPresetValue(1, channel, first + n);
      },
      &error, channelLines());
  if (!ok) std::fprintf(stderr, "load_bench: %s\n", error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  bool reference = true, keep = false, child = false;
  int repetitions = 2;
  std::vector<char*> rest = {argv[0]};
  for (int a = 1; a < argc; ++a) {
    if (!std::strcmp(argv[a], "--data") && a + 1 < argc) {
      data_dir = argv[++a];
    } else if (!std::strcmp(argv[a], "--no-reference")) {
      reference = false;
    } else if (!std::strcmp(argv[a], "--repetitions") && a + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++a]));
    } else if (!std::strcmp(argv[a], "--keep")) {
      keep = true;
    } else if (!std::strcmp(argv[a], "--child-load")) {
      child = true;
    } else {
      rest.push_back(argv[a]);
    }
  }
  int bench_argc = int(rest.size());
  bench::initialize(&bench_argc, rest.data());
  if (child) return childLoad();

  bool made = false;
  if (data_dir.empty()) {
    char pattern[] = "/tmp/ltview_load_bench_XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    data_dir = pattern;
    const double start = bench::nowSeconds();
    if (!writeRandomSet(data_dir)) return 2;
    std::printf("wrote a random data set to %s in %.1f s\n", data_dir.c_str(), bench::nowSeconds() - start);
    made = true;
  }
  if (::chdir(data_dir.c_str()) != 0) {
    std::perror(data_dir.c_str());
    return 2;
  }
  std::fflush(stdout);

  const ChildPeak peak = measureChildLoad();
  allocateBuffers();
  if (reference) {
    reference_T.assign(size_t(3 * channelLines()), 0.0f);
    bench::add("BM_AgainstPlainReader", BM_AgainstPlainReader, repetitions);
  } else {
    bench::add("BM_Loader", BM_Loader, 3 * repetitions);
  }
  // Start-up reads whole files; the shorter files of check mode would be short files to it.
  if (!bench::checkMode()) bench::add("BM_StartupLoad", BM_StartupLoad, 3);
  bench::add(
      "BM_LoaderMemory", [peak](benchmark::State& state) { BM_LoaderMemory(state, peak); }, 1);
  const int status = bench::runAll();

  if (made && !keep) {
    for (const char* f : kFiles) ::unlink(f);
    ::rmdir(data_dir.c_str());
  } else if (made) {
    std::printf("data set kept in %s\n", data_dir.c_str());
  }
  return status;
}
