// Loading the matrix from the files capture code leaves: a chunked, shuffled and deflated HDF5 file
// against `cat` of the same file to /dev/null (the page cache's own speed; target at most 2x), and a
// scan folder of 16-bit PNG camera images against reading its files the same way. Both check their
// values against the generator's, bit for bit (the PNG scan: as 16-bit samples hold them).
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
#include "formats/hdf5_file.h"
#include "formats/scan_folder.h"
#include "ltscene/capture_forms.h"
#include "ltscene/presets.h"

namespace {

std::string h5_dir, scan_dir;
ltscene::DataSetSizes h5_sizes, scan_sizes;

float matrixValue(int channel, long n) { return randomPresetValue(1, channel, n); }
// What a 16-bit PNG scan holds of a value.
float pngValue(float v) {
  return float(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 65535.0f)) / 65535.0f;
}

bool writeSet(const std::string& dir, ltscene::CaptureForm form, const ltscene::DataSetSizes& sizes) {
  std::string error;
  const bool ok = ltscene::writeCaptureForm(
      dir, [](int) { return 1.0f; },
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = matrixValue(channel, first + n);
      },
      sizes, form, &error, nullptr);
  if (!ok) std::fprintf(stderr, "capture_load_bench: %s\n", error.c_str());
  return ok;
}

void cat(const std::string& files) {
  if (std::system(("cat " + files + " >/dev/null").c_str()) != 0)
    std::fprintf(stderr, "capture_load_bench: cat failed\n");
}

// Opens and reads the whole array, as the data set's load does.
bool load(std::unique_ptr<formats::ArraySource> (*open)(const std::string&, const std::string&, std::string*),
          const std::string& path, std::vector<float>* values, std::string* error) {
  auto array = open(path, "", error);
  if (!array) return false;
  values->resize(std::size_t(array->values()));
  return array->read(0, array->values(), values->data(), error);
}

// T.h5 holds (N_in, N_out, 3); one value in 997 and the last are compared.
bool h5IsTheGenerators(const std::vector<float>& values) {
  const ltscene::DataSetSizes& sizes = h5_sizes;
  const long n_out = sizes.output.pixels(), count = long(values.size());
  if (count != 3 * sizes.entries()) return false;
  for (long k = 0; k < count; k = k + 997 < count || k == count - 1 ? k + 997 : count - 1) {
    const float want = matrixValue(int(k % 3), (k / 3 / n_out) * n_out + (k / 3) % n_out);
    if (std::memcmp(&values[k], &want, 4) != 0) return false;
  }
  return true;
}

// The scan holds (N_in, H_out, W_out, 3): image i, row y, column x is camera pixel o = x·H + y.
bool scanIsTheGenerators(const std::vector<float>& values) {
  const ltscene::DataSetSizes& sizes = scan_sizes;
  const long n_out = sizes.output.pixels(), w = sizes.output.w, h = sizes.output.h,
             count = long(values.size());
  if (count != 3 * sizes.entries()) return false;
  for (long k = 0; k < count; k = k + 997 < count || k == count - 1 ? k + 997 : count - 1) {
    const long c = k % 3, x = (k / 3) % w, y = (k / 3 / w) % h, i = k / 3 / n_out;
    const float want = pngValue(matrixValue(int(c), i * n_out + x * h + y));
    if (std::memcmp(&values[k], &want, 4) != 0) return false;
  }
  return true;
}

void BM_Hdf5AgainstCat(benchmark::State& state) {
  std::string error;
  std::vector<float> values;
  bool ok = true;
  const std::string path = h5_dir + "/T.h5";
  bench::timeAgainst(
      state, "chunked deflated .h5 load vs cat of the file to /dev/null",
      [&] { ok = load(formats::openHdf5File, path, &values, &error) && ok; }, [&] { cat("'" + path + "'"); },
      bench::Ratio::kTimePerReference, bench::atMost(2));
  if (!ok) bench::fail(state, error);
  bench::check(state, ".h5 values are the generator's", ok && h5IsTheGenerators(values));
}

void BM_ScanAgainstCat(benchmark::State& state) {
  std::string error;
  std::vector<float> values;
  bool ok = true;
  bench::timeAgainst(
      state, "16-bit PNG scan folder load vs cat of its files to /dev/null",
      [&] { ok = load(formats::openScanFolder, scan_dir, &values, &error) && ok; },
      [&] { cat("'" + scan_dir + "'/*.png"); }, bench::Ratio::kTimePerReference);
  if (!ok) bench::fail(state, error);
  bench::check(state, "scan values are the generator's in 16 bits", ok && scanIsTheGenerators(values));
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  // The default 64 x 64 -> 64 x 64 matrix (192 MiB of floats); the scan 32 x 32 images of 160 x 120.
  if (bench::checkMode()) {
    h5_sizes.input = {16, 16}, h5_sizes.output = {32, 32};
    scan_sizes.input = {8, 8}, scan_sizes.output = {40, 30};
  } else {
    scan_sizes.input = {32, 32}, scan_sizes.output = {160, 120};
  }
  char pattern[] = "/tmp/ltview_capture_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  h5_dir = root + "/h5";
  scan_dir = root + "/scan";
  const double start = bench::nowSeconds();
  if (!writeSet(h5_dir, ltscene::CaptureForm::h5, h5_sizes) ||
      !writeSet(scan_dir, ltscene::CaptureForm::png_scan, scan_sizes))
    return 2;
  std::printf("wrote the data sets in %.1f s\n", bench::nowSeconds() - start);
  std::fflush(stdout);

  bench::add("BM_Hdf5AgainstCat", BM_Hdf5AgainstCat, 5);
  bench::add("BM_ScanAgainstCat", BM_ScanAgainstCat, 3);
  const int status = bench::runAll();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
