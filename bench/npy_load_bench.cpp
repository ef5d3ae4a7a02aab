// Loading a .npy data set: the viewer's read of the four files against `cat` of the same files to
// /dev/null (the disk cache's own speed), and against the text load of the same values, in one run.
// Checks that the .npy and the text files give the same floats bit for bit.
//
//   npy_load_bench [--check] [benchmark flags]
//     --check   one round, and no text data set (writing it takes long): the .npy values are checked
//               against the generator instead
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"
#include "ltscene/presets.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

std::string npy_dir, txt_dir;

float maskValue(int k) { return k % 7 == 0 ? 0.5f : 1.0f; }
float matrixValue(int channel, long n) { return randomPresetValue(1, channel, n); }

bool writeSet(const std::string& dir, ltscene::DataFormat format) {
  std::string error;
  const bool ok = writeDataSet(
      dir, maskValue,
      [](int channel, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = matrixValue(channel, first + n);
      },
      &error, matrixElements(), format);
  if (!ok) std::fprintf(stderr, "npy_load_bench: %s\n", error.c_str());
  return ok;
}

bool readFiles(const std::string& dir, std::string* error) {
  maxTvalue = 0;
  return readDataSetFiles(dir, error, nullptr);
}

// The page cache's speed for the same bytes: one process copying them to nowhere.
void catFiles(const std::string& dir) {
  const std::string command =
      "cat '" + dir + "/mask.npy' '" + dir + "/TR.npy' '" + dir + "/TG.npy' '" + dir + "/TB.npy' >/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "npy_load_bench: cat failed\n");
}

// The generator's values, one element in 4099 (and the last), as a plain loop.
bool sameAsGenerator() {
  for (int k = 0; k < N_in; ++k)
    if (input_mask[k] != maskValue(k)) return false;
  for (int c = 0; c < 3; ++c) {
    for (long n = 0; n < matrixElements();
         n = n + 4099 < matrixElements() || n == matrixElements() - 1 ? n + 4099 : matrixElements() - 1) {
      const float want = matrixValue(c, n);
      if (std::memcmp(&T[3 * n + c], &want, 4) != 0) return false;
    }
  }
  return true;
}

void BM_NpyAgainstCat(benchmark::State& state) {
  std::string error;
  bool ok = true;
  bench::timeAgainst(
      state, ".npy data set read vs cat of its files to /dev/null",
      [&] { ok = readFiles(npy_dir, &error) && ok; }, [] { catFiles(npy_dir); },
      bench::Ratio::kTimePerReference, bench::atMost(2));
  if (!ok) bench::fail(state, error);
  bench::check(state, ".npy values are the generator's", ok && sameAsGenerator());
}

void BM_NpyAgainstText(benchmark::State& state) {
  std::string error;
  bool ok = true;
  std::vector<float> text_T;
  float text_max = 0;
  bench::timeAgainst(
      state, ".npy data set read vs the text data set read", [&] { ok = readFiles(npy_dir, &error) && ok; },
      [&] {
        ok = readFiles(txt_dir, &error) && ok;
        text_T.assign(T, T + matrixFloats());
        text_max = maxTvalue;
      },
      bench::Ratio::kReferencePerTime);
  if (!ok) bench::fail(state, error);
  bench::check(state, ".npy and text give the same floats",
               ok && std::memcmp(text_T.data(), T, matrixFloats() * sizeof(float)) == 0 &&
                   std::memcmp(&text_max, &maxTvalue, sizeof(float)) == 0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  char pattern[] = "/tmp/ltview_npy_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  npy_dir = root + "/npy";
  txt_dir = root + "/txt";
  const double start = bench::nowSeconds();
  if (!writeSet(npy_dir, ltscene::DataFormat::npy)) return 2;
  if (!bench::checkMode() && !writeSet(txt_dir, ltscene::DataFormat::txt)) return 2;
  std::printf("wrote the data sets in %.1f s\n", bench::nowSeconds() - start);
  std::fflush(stdout);

  allocateBuffers();
  bench::add("BM_NpyAgainstCat", BM_NpyAgainstCat, 5);
  if (!bench::checkMode()) bench::add("BM_NpyAgainstText", BM_NpyAgainstText, 2);
  const int status = bench::runAll();
  releaseBuffers();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
