// Loading the matrix from the files capture code leaves, as the viewer's start-up loads it (the data
// set's read into T, after sizing and allocating as start-up does), each against `cat` of the same files
// to /dev/null (the page cache's own speed): a chunked HDF5 file stored as it is (target at most 2x); the
// same chunks shuffled and deflated, as ltscene writes them (bound by inflation: libdeflate gives about
// 0.35 GB of floats a second a core, so no target); and a scan folder of 16-bit PNG camera images. Each
// checks T against the generator's values, bit for bit (the PNG scan: as 16-bit samples hold them).
// Beside them, files of many small chunks as h5py writes them, each against h5py reading the same file
// in the same run (its own read only, timed inside Python; target at most 2x): 57,600 chunks of 768
// values (one input pixel's 256 camera pixels), and h5py's own choice of chunks for the matrix.
//
//   capture_load_bench [--check] [benchmark flags]
//     --check   one round on a small matrix
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"
#include "formats/matrix_file.h"
#include "ltscene/presets.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

std::string h5_dir, plain_dir, scan_dir, many_dir, auto_dir;
ltscene::DataSetSizes h5_sizes, scan_sizes, many_sizes;

// Debian's interpreter, where python3-h5py installs the module.
const char* kPython = "/usr/bin/python3";

float matrixValue(int channel, long n) { return randomPresetValue(1, channel, n); }
// What a 16-bit PNG scan holds of a value.
float pngValue(float v) {
  return float(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535.0f)) / 65535.0f;
}

bool writeSet(const std::string& dir, ltscene::DataForm form, const ltscene::DataSetSizes& sizes) {
  std::string error;
  const bool ok = writeMatrixFile(
      dir, [](int) { return 1.0f; },
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = matrixValue(channel, first + n);
      },
      form, sizes, &error);
  if (!ok) std::fprintf(stderr, "capture_load_bench: %s\n", error.c_str());
  return ok;
}

void cat(const std::string& files) {
  if (std::system(("cat " + files + " >/dev/null").c_str()) != 0)
    std::fprintf(stderr, "capture_load_bench: cat failed\n");
}

// Sizes the data set and allocates its buffers as start-up does; the timed part is readDataSetFiles.
bool prepare(const std::string& path, bool scan, const GridSides& input, std::string* error) {
  releaseBuffers();
  formats::MatrixFileOptions options;
  options.scan = scan;
  describeMatrixFile(options);
  if (!sizeDataSet(path, input, {}, error)) return false;
  allocateBuffers();
  return true;
}

// T against the generator, one entry in 997 and the last; `stored` is what the file holds of a value.
bool sameAsGenerator(float (*stored)(float)) {
  const long entries = long(N_in) * N_out;
  for (long e = 0; e < entries; e = e + 997 < entries || e == entries - 1 ? e + 997 : entries - 1) {
    for (int c = 0; c < 3; ++c) {
      const float want = stored(matrixValue(c, e));
      if (std::memcmp(&T[matrixIndex(e / N_out, e % N_out, c)], &want, 4) != 0) return false;
    }
    if (e == entries - 1) break;
  }
  return true;
}
float asIs(float v) { return v; }

void loadAgainstCat(benchmark::State& state, const std::string& label, const std::string& path, bool scan,
                    const GridSides& input, const std::string& files, float (*stored)(float),
                    bench::Target target) {
  std::string error;
  if (!prepare(path, scan, input, &error)) return bench::fail(state, error);
  bool ok = true;
  bench::timeAgainst(
      state, label, [&] { ok = readDataSetFiles(path, &error, nullptr) && ok; }, [&] { cat(files); },
      bench::Ratio::kTimePerReference, target);
  if (!ok) bench::fail(state, error);
  bench::check(state, label.substr(0, label.find(" vs ")) + " gives the generator's values",
               ok && sameAsGenerator(stored));
  releaseBuffers();
}

void BM_Hdf5AgainstCat(benchmark::State& state) {
  const std::string path = plain_dir + "/T.h5";
  loadAgainstCat(state, "chunked .h5 load vs cat of the file to /dev/null", path, false, {}, "'" + path + "'",
                 asIs, bench::atMost(2));
}

void BM_DeflatedHdf5AgainstCat(benchmark::State& state) {
  const std::string path = h5_dir + "/T.h5";
  loadAgainstCat(state, "chunked deflated .h5 load vs cat of the file to /dev/null", path, false, {},
                 "'" + path + "'", asIs, {});
}

// h5py's fastest read of the matrix of `path` into one array, over `rounds` runs of the interpreter.
double h5pyReadMs(const std::string& path, int rounds) {
  double fastest = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const std::string command = std::string(kPython) +
                                " -c 'import h5py, time, sys\nf = h5py.File(sys.argv[1], \"r\")\nt = "
                                "time.perf_counter()\nf[\"T\"][()]\nprint(time.perf_counter() - t)' '" +
                                path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    double seconds = -1;
    if (pipe) {
      if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
      ::pclose(pipe);
    }
    if (seconds < 0) return -1;
    fastest = std::fmin(fastest, seconds * 1e3);
  }
  return fastest;
}

void loadAgainstH5py(benchmark::State& state, const std::string& label, const std::string& path,
                     const GridSides& input) {
  std::string error;
  if (!prepare(path, false, input, &error)) return bench::fail(state, error);
  bool ok = true;
  bench::Timings mine;
  for (auto _ : state)
    state.SetIterationTime(mine.time([&] { ok = readDataSetFiles(path, &error, nullptr) && ok; }));
  if (!ok) bench::fail(state, error);
  const double reference = h5pyReadMs(path, bench::iterations(3));
  if (reference < 0) return bench::fail(state, "capture_load_bench: h5py could not read " + path);
  bench::reportComparison(state, label, mine.fastestMs(), reference, bench::Ratio::kTimePerReference,
                          bench::atMost(2));
  bench::reportSpread(state, mine);
  bench::check(state, label.substr(0, label.find(" vs ")) + " gives the generator's values",
               ok && sameAsGenerator(asIs));
  releaseBuffers();
}

void BM_ManyChunksAgainstH5py(benchmark::State& state) {
  loadAgainstH5py(state, "57,600-chunk .h5 load vs h5py reading it", many_dir + "/T.h5",
                  {many_sizes.input.w, many_sizes.input.h});
}

void BM_H5pyChunksAgainstH5py(benchmark::State& state) {
  loadAgainstH5py(state, ".h5 of h5py's default chunks load vs h5py reading it", auto_dir + "/T.h5",
                  {many_sizes.input.w, many_sizes.input.h});
}

void BM_ScanAgainstCat(benchmark::State& state) {
  loadAgainstCat(state, "16-bit PNG scan folder load vs cat of its files to /dev/null", scan_dir, true,
                 {scan_sizes.input.w, scan_sizes.input.h}, "'" + scan_dir + "'/*.png", pngValue, {});
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  // The default 64 x 64 -> 64 x 64 matrix (192 MiB of floats); the scan 32 x 32 images of 160 x 120.
  if (bench::checkMode()) {
    h5_sizes.input = {16, 16}, h5_sizes.output = {32, 32};
    scan_sizes.input = {8, 8}, scan_sizes.output = {40, 30};
    many_sizes.input = {6, 6}, many_sizes.output = {16, 16};
  } else {
    scan_sizes.input = {32, 32}, scan_sizes.output = {160, 120};
    many_sizes.input = {60, 60}, many_sizes.output = {64, 64};
  }
  char pattern[] = "/tmp/ltview_capture_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  h5_dir = root + "/h5";
  plain_dir = root + "/plain";
  scan_dir = root + "/scan";
  many_dir = root + "/many";
  auto_dir = root + "/auto";
  const double start = bench::nowSeconds();
  if (!writeSet(h5_dir, ltscene::DataForm::h5, h5_sizes) ||
      !writeSet(scan_dir, ltscene::DataForm::png_scan, scan_sizes))
    return 2;
  // The same chunks without the filters, as capture code that asks for chunks but no compression writes.
  if (std::system(("mkdir -p '" + plain_dir + "' && h5repack -f NONE '" + h5_dir + "/T.h5' '" + plain_dir +
                   "/T.h5' && cp '" + h5_dir + "/mask.npy' '" + plain_dir + "/'")
                      .c_str()) != 0) {
    std::fprintf(stderr, "capture_load_bench: h5repack could not write the unfiltered copy\n");
    return 2;
  }
  // h5py rewrites the generator's matrix in chunks of one input pixel's 256 camera pixels (3,600 x 16
  // chunks at full size), and in the chunks it picks itself.
  if (!writeSet(many_dir, ltscene::DataForm::h5, many_sizes) ||
      std::system(
          (std::string(kPython) +
           " -c 'import h5py, sys\nT = h5py.File(sys.argv[1] + \"/T.h5\", \"r\")[\"T\"][()]\n"
           "h5py.File(sys.argv[2] + \"/T.h5\", \"w\").create_dataset(\"T\", data=T, chunks=True)\n"
           "h5py.File(sys.argv[1] + \"/T.h5\", \"w\").create_dataset(\"T\", data=T, chunks=(1, 256, 3))' '" +
           many_dir + "' '" + (std::system(("mkdir -p '" + auto_dir + "'").c_str()), auto_dir) + "'")
              .c_str()) != 0) {
    std::fprintf(stderr, "capture_load_bench: h5py could not write the files of many chunks\n");
    return 2;
  }
  std::printf("wrote the data sets in %.1f s\n", bench::nowSeconds() - start);
  std::fflush(stdout);

  bench::add("BM_Hdf5AgainstCat", BM_Hdf5AgainstCat, 5);
  bench::add("BM_DeflatedHdf5AgainstCat", BM_DeflatedHdf5AgainstCat, 5);
  bench::add("BM_ScanAgainstCat", BM_ScanAgainstCat, 3);
  bench::add("BM_ManyChunksAgainstH5py", BM_ManyChunksAgainstH5py, 3);
  bench::add("BM_H5pyChunksAgainstH5py", BM_H5pyChunksAgainstH5py, 3);
  const int status = bench::runAll();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
