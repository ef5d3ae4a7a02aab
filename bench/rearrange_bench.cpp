// The rearranging load: a camera-first T.npy (N_out·3, N_in), camera pixel and channel merged, both grids
// in image order, as least-squares capture code writes it, read into the native layout, against a plain
// parallel copy of the same bytes out of the same mapped file, in one run (target at most 2x). The file is
// 64² -> 128² (805 MB; a small one in check mode) and is in the page cache for both. Checks the rearranged
// matrix against the literal loop that places each value by what its axes mean.
//
//   rearrange_bench [--check] [benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "formats/matrix_file.h"
#include "formats/rearrange.h"
#include "ltscene/presets.h"
#include "transport/buffers.h"

namespace {

ltscene::DataSetSizes sizes;
std::string file;

void BM_CameraFirstLoad(benchmark::State& state) {
  formats::MatrixFileOptions options;
  options.axes = "oc,i";
  options.pixel_order = formats::PixelOrder::yx;
  options.input = {sizes.input.w, sizes.input.h};
  options.output = {sizes.output.w, sizes.output.h};
  std::unique_ptr<formats::ArraySource> source;
  formats::MatrixLayout layout;
  std::string error;
  if (!formats::openMatrix(file, options, &source, &layout, &error) || !source->mapped()) {
    bench::fail(state, error.empty() ? file + ": not mapped" : error);
    return;
  }
  const long values = source->values();
  float* const rearranged = static_cast<float*>(allocateLarge(std::size_t(values) * 4));
  float* const copied = static_cast<float*>(allocateLarge(std::size_t(values) * 4));
  const float* const mapped = source->mapped();
  bool ok = true;
  // Both buffers are touched once first, so neither pays the first page faults inside its timing.
  std::memset(rearranged, 0, std::size_t(values) * 4);
  std::memset(copied, 0, std::size_t(values) * 4);
  bench::timeAgainst(
      state, "camera-first T.npy rearranged into the native layout vs a plain copy of its bytes",
      [&] { ok = ok && formats::rearrange(*source, layout.runs, rearranged, &error); },
      [&] {
        constexpr long kPiece = 1L << 20;
#pragma omp parallel for schedule(static)
        for (long first = 0; first < values; first += kPiece)
          std::memcpy(copied + first, mapped + first, std::size_t(std::min(kPiece, values - first)) * 4);
      },
      bench::Ratio::kTimePerReference, bench::atMost(2.0));
  if (!ok) bench::fail(state, error);
  // The literal loop: value [o·3 + c, i] of the file, pixels in image order, at its native place.
  const GridSides in = layout.input, out = layout.output;
  const long n_in = long(in.w) * in.h, n_out = long(out.w) * out.h;
  long wrong = 0;
  const long step = bench::checkMode() ? 1 : 4093;  // every value in check mode, a spread sample otherwise
  for (long f = 0; f < values; f += step) {
    const long row = f / n_in, k_in = f % n_in, k_out = row / 3, c = row % 3;
    const long i = (k_in % in.w) * in.h + k_in / in.w, o = (k_out % out.w) * out.h + k_out / out.w;
    if (std::memcmp(&rearranged[(i * n_out + o) * 3 + c], &mapped[f], 4) != 0) ++wrong;
  }
  bench::check(state, "every value where the literal loop puts it", ok && wrong == 0);
  std::free(rearranged);
  std::free(copied);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  sizes.input = bench::checkMode() ? ltscene::GridSize{9, 7} : ltscene::GridSize{64, 64};
  sizes.output = bench::checkMode() ? ltscene::GridSize{30, 11} : ltscene::GridSize{128, 128};
  char pattern[] = "/tmp/ltview_rearrange_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string dir = pattern;
  file = dir + "/T.npy";
  std::string error;
  const ltscene::ValueFn values = [](int channel, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = ltscene::randomPresetValue(1, channel, first + n);
  };
  if (!ltscene::writeMatrixFile(
          dir, [](int) { return 1.0f; }, values, ltscene::DataForm::camera_first, sizes, &error)) {
    std::fprintf(stderr, "rearrange_bench: %s\n", error.c_str());
    return 2;
  }
  bench::add("BM_CameraFirstLoad", BM_CameraFirstLoad, 3);
  const int status = bench::runAll();
  std::system(("rm -rf '" + dir + "'").c_str());
  return status;
}
