// Loading speed: the plain line-by-line reader (fopen "rt", fgets into a 1000-byte buffer, sscanf "%f",
// one value at a time) against the block loader, on a full random data set, in one run. Prints the ratio,
// the thread count, the loader's peak memory above the buffers, the start-up load time, and whether both
// readers produced the same floats bit for bit.
//
//   load_bench [--data DIR] [--no-reference] [--repetitions N] [--keep] [benchmark flags]
//     --data DIR      use the data set in DIR instead of writing a fresh one to a temporary folder
//     --no-reference  skip the plain reader (about ten seconds per run)
//     --repetitions N rounds of plain reader then loader, fastest of each kept (default 2)
//     --keep          leave the written data set in place and print its folder
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ltscene/presets.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/value_file.h"

namespace {

const char* const kFiles[4] = {"mask.txt", "TR.txt", "TG.txt", "TB.txt"};

// Best wall time of every benchmark, by name, so main can print the ratios.
std::map<std::string, double> best_seconds;

void record(const std::string& name, double seconds) {
  auto it = best_seconds.find(name);
  if (it == best_seconds.end() || seconds < it->second) best_seconds[name] = seconds;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The reader's results, compared with the loader's after the runs.
std::vector<float> reference_mask(kPixels), reference_T;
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

void BM_PlainReader(benchmark::State& state) {
  for (auto _ : state) {
    const double start = now();
    reference_max = 0;
    plainRead(kFiles[0], kPixels, reference_mask.data(), 1, nullptr);
    for (int c = 0; c < 3; ++c)
      plainRead(kFiles[1 + c], kElements, reference_T.data() + c, 3, &reference_max);
    record("plain", now() - start);
  }
}

bool loadFiles(float* max, std::string* error) {
  LoadOptions options;
  options.progress = nullptr;
  if (!loadValueFile(kFiles[0], kPixels, input_mask, 1, nullptr, error, options)) return false;
  for (int c = 0; c < 3; ++c)
    if (!loadValueFile(kFiles[1 + c], kElements, T + c, 3, max, error, options)) return false;
  return true;
}

void BM_BlockLoader(benchmark::State& state) {
  for (auto _ : state) {
    const double start = now();
    maxTvalue = 0;
    std::string error;
    if (!loadFiles(&maxTvalue, &error)) state.SkipWithError(error.c_str());
    record("loader", now() - start);
  }
}

// Everything start-up does before the window system: the four files, the copy, the input, relighting.
void BM_StartupLoad(benchmark::State& state) {
  for (auto _ : state) {
    const double start = now();
    maxTvalue = 0;
    std::string error;
    if (!loadDataSet(&error)) state.SkipWithError(error.c_str());
    record("startup", now() - start);
  }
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

bool writeRandomSet(const std::string& dir) {
  std::string error;
  const bool ok = writeDataSet(
      dir, [](int k) { return k % 7 == 0 ? 0.5f : 1.0f; },
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = randomPresetValue(1, channel, first + n);
      },
      &error);
  if (!ok) std::fprintf(stderr, "load_bench: %s\n", error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  bool reference = true, keep = false;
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
      return childLoad();
    } else {
      rest.push_back(argv[a]);
    }
  }
  bool made = false;
  if (data_dir.empty()) {
    char pattern[] = "/tmp/ltview_load_bench_XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    data_dir = pattern;
    const double start = now();
    if (!writeRandomSet(data_dir)) return 2;
    std::printf("wrote a random data set to %s in %.1f s\n", data_dir.c_str(), now() - start);
    made = true;
  }
  if (::chdir(data_dir.c_str()) != 0) {
    std::perror(data_dir.c_str());
    return 2;
  }
  std::fflush(stdout);

  // Peak memory first, in a process of its own, before this one allocates anything large.
  long rss_before = 0, rss_peak = 0;
  {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string command =
        "'" + std::string(self, length > 0 ? std::size_t(length) : 0) + "' --child-load";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child || std::fscanf(child, "%ld %ld", &rss_before, &rss_peak) != 2) rss_peak = 0;
    if (child) ::pclose(child);
  }

  allocateBuffers();
  if (reference) reference_T.assign(kMatrixFloats, 0.0f);
  int bench_argc = int(rest.size());
  benchmark::Initialize(&bench_argc, rest.data());
  // Repetitions alternate between the readers, and each keeps its fastest run, so a burst of other work
  // on the machine does not land on one side only.
  for (int r = 0; r < repetitions; ++r) {
    const std::string round = "/round:" + std::to_string(r + 1);
    if (reference)
      benchmark::RegisterBenchmark(("plain_reader" + round).c_str(), BM_PlainReader)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("block_loader" + round).c_str(), BM_BlockLoader)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("startup_load", BM_StartupLoad)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // loadDataSet ran last and left T, input_mask and maxTvalue as the viewer would have them.
  const long file_bytes = [] {
    long total = 0;
    for (const char* f : kFiles) {
      FILE* h = std::fopen(f, "rb");
      if (!h) continue;
      std::fseek(h, 0, SEEK_END);
      total += std::ftell(h);
      std::fclose(h);
    }
    return total;
  }();
  const double loader = best_seconds["loader"];
  std::printf("threads %d, data set %ld MiB in 4 files, 3 x %ld + %d lines\n", omp_get_max_threads(),
              file_bytes >> 20, kElements, kPixels);
  std::printf("block loader %.3f s (%.0f MiB/s), start-up load with copy and relighting %.3f s\n", loader,
              double(file_bytes) / 1048576.0 / loader, best_seconds["startup"]);
  if (rss_peak > 0) {
    // The load touches T and input_mask; everything else resident is the process and the loader's buffer.
    const long buffers_kib = long((kMatrixFloats + kPixels) * sizeof(float) / 1024);
    std::printf(
        "peak resident %ld MiB, minus the buffers filled %ld MiB (%ld MiB before loading; target <= 64)\n",
        rss_peak >> 10, (rss_peak - buffers_kib) >> 10, rss_before >> 10);
  }
  if (reference) {
    const double plain = best_seconds["plain"];
    const bool same = reference_ok &&
                      std::memcmp(reference_T.data(), T, kMatrixFloats * sizeof(float)) == 0 &&
                      std::memcmp(reference_mask.data(), input_mask, kPixels * sizeof(float)) == 0 &&
                      std::memcmp(&reference_max, &maxTvalue, sizeof(float)) == 0;
    std::printf("plain reader %.3f s; plain / loader = %.1f (target >= 20)\n", plain, plain / loader);
    std::printf("values identical to the plain reader: %s\n", same ? "yes" : "NO");
    if (!same) return 1;
  }
  if (made && !keep) {
    for (const char* f : kFiles) ::unlink(f);
    ::rmdir(data_dir.c_str());
  } else if (made) {
    std::printf("data set kept in %s\n", data_dir.c_str());
  }
  return 0;
}
