// Grid sizes: the 64 x 64 -> 128 x 128 data set beside the 64 x 64 one, in one run. For each: the .npy
// load against cat of its files, relighting against the memory floor (one read-only parallel pass over T),
// the texture build (with its pooled levels and overview) against the level conversion alone (at most
// twice: the pooling reads the levels once more), and the peak memory of a start-up (load, relight,
// textures) in a process of its own against one matrix plus its textures plus 200 MiB.
//
//   grid_bench [--check] [benchmark flags]
//     --check   one round, on 16 x 12 -> 40 x 30 beside 8 x 8 -> 8 x 8: the sizes' code paths, quickly
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"
#include "ltscene/presets.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/relight.h"

namespace {

struct DataSet {
  const char* name;  // "64x64", "64x64->128x128"
  ltscene::DataSetSizes sizes;
  std::string dir;
};
std::vector<DataSet> data_sets;
int loaded = -1;  // the data set the buffers hold

float maskValue(int k) { return k % 7 == 0 ? 0.5f : 1.0f; }

bool writeSet(const DataSet& set) {
  std::string error;
  const bool ok = writeDataSet(
      set.dir, maskValue,
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = randomPresetValue(1, channel, first + n);
      },
      &error, set.sizes.entries(), ltscene::DataFormat::npy, set.sizes);
  if (!ok) std::fprintf(stderr, "grid_bench: %s\n", error.c_str());
  return ok;
}

// Sizes, buffers and the files of data set n, as start-up takes them.
bool useDataSet(int n, std::string* error) {
  if (loaded == n) return true;
  if (loaded >= 0) releaseBuffers();
  loaded = -1;
  if (!sizeDataSet(data_sets[std::size_t(n)].dir, {}, {}, error)) return false;
  allocateBuffers();
  maxTvalue = 0;
  if (!loadDataSet(data_sets[std::size_t(n)].dir, error, nullptr)) return false;
  loaded = n;
  return true;
}

// The memory floor: every float of T read once, on the same threads, with no arithmetic worth counting.
float streamT() {
  const long floats = matrixFloats();
  float total = 0;
#pragma omp parallel reduction(+ : total)
  {
    float lanes[16] = {};
#pragma omp for schedule(static)
    for (long k = 0; k < floats - 15; k += 16)
      for (int j = 0; j < 16; ++j) lanes[j] += T[k + j];
    for (int j = 0; j < 16; ++j) total += lanes[j];
  }
  return total;
}

void catFiles(const std::string& dir) {
  const std::string command =
      "cat '" + dir + "/mask.npy' '" + dir + "/TR.npy' '" + dir + "/TG.npy' '" + dir + "/TB.npy' >/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "grid_bench: cat failed\n");
}

void BM_Load(benchmark::State& state, int n) {
  std::string error;
  bool ok = useDataSet(n, &error);
  bench::timeAgainst(
      state, std::string(data_sets[std::size_t(n)].name) + ": .npy load vs cat of its files",
      [&] { ok = ok && readDataSetFiles(data_sets[std::size_t(n)].dir, &error, nullptr); },
      [&] { catFiles(data_sets[std::size_t(n)].dir); }, bench::Ratio::kTimePerReference, bench::atMost(2));
  if (!ok) bench::fail(state, error);
  bench::check(state, "the last entry is the generator's",
               ok && T[matrixFloats() - 1] == randomPresetValue(1, 2, matrixElements() - 1));
}

void BM_Relight(benchmark::State& state, int n) {
  std::string error;
  if (!useDataSet(n, &error)) return bench::fail(state, error);
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = float((k * 37) % 101) / 100.0f;
  getLoutReference();
  const std::vector<float> expected(output, output + imageFloatsOut());
  getLout();
  bench::check(state, "getLout bit-identical to the plain loop",
               std::memcmp(expected.data(), output, sizeof(float) * std::size_t(imageFloatsOut())) == 0);
  bench::timeAgainst(
      state, std::string(data_sets[std::size_t(n)].name) + ": relighting vs memory floor (one pass over T)",
      [] { getLout(); }, [] { benchmark::DoNotOptimize(streamT()); }, bench::Ratio::kTimePerReference,
      bench::atMost(1.5));
}

void BM_Textures(benchmark::State& state, int n) {
  std::string error;
  if (!useDataSet(n, &error)) return bench::fail(state, error);
  bench::timeAgainst(
      state,
      std::string(data_sets[std::size_t(n)].name) +
          ": coarse levels (a pass over the matrix) vs memory floor",
      [] { buildCoarseLevels(); }, [] { benchmark::DoNotOptimize(streamT()); },
      bench::Ratio::kTimePerReference, bench::atMost(4));
}

long maxRssKiB() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A start-up in a process of its own, without the window: prints its peak resident memory in KiB.
int childStartUp(const std::string& dir) {
  std::string error;
  if (!sizeDataSet(dir, {}, {}, &error)) return 1;
  allocateBuffers();
  checkThreadsFit();
  if (!loadDataSet(dir, &error, nullptr)) return 1;
  buildCoarseLevels();
  std::printf("%ld\n", maxRssKiB());
  return 0;
}

struct Peak {
  long kib = 0;
  double seconds = 0;
};
// Runs before this process allocates anything large: a child inherits its parent's peak.
Peak measureStartUp(const std::string& dir) {
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string command =
      "'" + std::string(self, length > 0 ? std::size_t(length) : 0) + "' --child-start '" + dir + "'";
  Peak peak;
  const double start = bench::nowSeconds();
  FILE* child = ::popen(command.c_str(), "r");
  if (!child || std::fscanf(child, "%ld", &peak.kib) != 1) peak.kib = 0;
  if (child && ::pclose(child) != 0) peak.kib = 0;
  peak.seconds = bench::nowSeconds() - start;
  return peak;
}

void BM_PeakMemory(benchmark::State& state, int n, Peak peak) {
  for (auto _ : state) state.SetIterationTime(peak.seconds);
  if (peak.kib <= 0) return bench::fail(state, "the start-up child process failed");
  const ltscene::DataSetSizes& s = data_sets[std::size_t(n)].sizes;
  // One matrix of floats and the texture's levels (a byte each, a third more for the pooled levels).
  const double matrix_mib = 12.0 * double(s.entries()) / 1048576.0;
  const double textures_mib = 3.0 * double(s.entries()) * 4.0 / 3.0 / 1048576.0;
  bench::reportMemory(state,
                      std::string(data_sets[std::size_t(n)].name) + ": peak memory of a start-up (MiB)",
                      double(peak.kib) / 1024.0, bench::atMost(matrix_mib + textures_mib + 200.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child-start") == 0) return childStartUp(argv[2]);
  bench::initialize(&argc, argv);
  char pattern[] = "/tmp/ltview_grid_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  if (bench::checkMode()) {
    data_sets = {{"8x8", {{8, 8}, {8, 8}}, root + "/small"},
                 {"16x12->40x30", {{16, 12}, {40, 30}}, root + "/large"}};
  } else {
    data_sets = {{"64x64", {{64, 64}, {64, 64}}, root + "/small"},
                 {"64x64->128x128", {{64, 64}, {128, 128}}, root + "/large"}};
  }
  const double start = bench::nowSeconds();
  for (const DataSet& set : data_sets)
    if (!writeSet(set)) return 2;
  std::printf("wrote the data sets in %.1f s\n", bench::nowSeconds() - start);
  std::fflush(stdout);

  std::vector<Peak> peaks;
  for (const DataSet& set : data_sets) peaks.push_back(measureStartUp(set.dir));
  for (int n = 0; n < int(data_sets.size()); ++n) {
    const std::string tag = n == 0 ? "Small" : "Large";
    bench::add(
        "BM_Load" + tag, [n](benchmark::State& s) { BM_Load(s, n); }, 3);
    bench::add(
        "BM_Relight" + tag, [n](benchmark::State& s) { BM_Relight(s, n); }, n == 0 ? 100 : 20);
    bench::add(
        "BM_Textures" + tag, [n](benchmark::State& s) { BM_Textures(s, n); }, n == 0 ? 20 : 5);
    bench::add(
        "BM_PeakMemory" + tag,
        [n, p = peaks[std::size_t(n)]](benchmark::State& s) { BM_PeakMemory(s, n, p); }, 1);
  }
  const int status = bench::runAll();
  if (loaded >= 0) releaseBuffers();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
