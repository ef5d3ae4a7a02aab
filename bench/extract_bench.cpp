// Extraction speed and results. With both regions the whole grid update_T shares T again instead of copying
// it: timed against the memset and memcpy of the whole matrix such a copy would take; with two
// sub-regions against the four nested loops that define the extraction. Each case first checks outputT
// and texture_max against its reference, starting from an outputT full of garbage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_run.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/extract.h"

namespace {

const size_t kMatrixBytes = sizeof(float) * size_t(matrixFloats());

// Distinct-looking values, so a block copied to the wrong place shows.
void fillT() {
#pragma omp parallel for schedule(static)
  for (long k = 0; k < matrixFloats(); ++k) T[k] = float(uint32_t(uint64_t(k) * 2654435761u) >> 8);
}

// update_T from an outputT of garbage, so every element it leaves unwritten shows.
void extractOverGarbage() {
  if (!separateDisplayedMatrix()) std::abort();  // a copy of its own: T is never written
  std::memset(outputT, 0xFF, kMatrixBytes);
  update_T();
}

// The extraction as its four nested loops define it, into `packed`; returns what texture_max becomes.
float nestedLoopExtraction(float* packed) {
  const int iw = input_x_max - input_x_min + 1, ih = input_y_max - input_y_min + 1;
  const int ow = output_x_max - output_x_min + 1, oh = output_y_max - output_y_min + 1;
  const int a = iw * ih, b = ow * oh;
  const long p0 = a > b ? 0 : (b - a) / 2, q0 = a > b ? (a - b) / 2 : 0;
  std::fill(packed, packed + matrixFloats(), 0.0f);
  for (long ix = input_x_min; ix <= input_x_max; ++ix)
    for (long iy = input_y_min; iy <= input_y_max; ++iy)
      for (long ox = output_x_min; ox <= output_x_max; ++ox)
        for (long oy = output_y_min; oy <= output_y_max; ++oy) {
          const long i = ix * kDefaultGridSide + iy, o = ox * kDefaultGridSide + oy;
          const long p = p0 + (ix - input_x_min) * ih + (iy - input_y_min);
          const long q = q0 + (ox - output_x_min) * oh + (oy - output_y_min);
          for (int c = 0; c < 3; ++c) packed[(p * N_out + q) * 3 + c] = T[(i * N_out + o) * 3 + c];
        }
  return a > b ? float(iw) * float(ih) / float(N_in) : float(ow) * float(oh) / float(N_in);
}

void BM_WholeGrid(benchmark::State& state) {
  resetViewerState();  // both regions the whole grid
  extractOverGarbage();
  bench::check(state, "whole-grid extraction shares T again (no copy)", outputT == T && texture_max == 1.0f);
  // Against the copy of the whole matrix it no longer makes.
  static std::vector<float> scratch(matrixFloats());
  bench::timeAgainst(
      state, "update_T, whole-grid extraction vs memset + memcpy of the matrix",
      [] {
        if (!separateDisplayedMatrix()) std::abort();
        update_T();
      },
      [] {
        std::memset(scratch.data(), 0, kMatrixBytes);
        std::memcpy(scratch.data(), T, kMatrixBytes);
        benchmark::ClobberMemory();
      },
      bench::Ratio::kTimePerReference, bench::atMost(2));
}

void BM_SubRegions(benchmark::State& state) {
  // A 33 x 31 input region and a 48 x 40 output region: the input side is the shorter one, centred with
  // an odd difference (1920 - 1023), and neither region touches the grid's edges.
  resetViewerState();
  input_x_min = 10, input_x_max = 42, input_y_min = 5, input_y_max = 35;
  output_x_min = 3, output_x_max = 50, output_y_min = 20, output_y_max = 59;
  static std::vector<float> expected(matrixFloats());
  const float expected_max = nestedLoopExtraction(expected.data());
  extractOverGarbage();
  bench::check(state, "sub-region extraction gives the nested loops' outputT and texture_max",
               std::memcmp(outputT, expected.data(), kMatrixBytes) == 0 && texture_max == expected_max);
  bench::timeAgainst(
      state, "update_T, 33x31 by 48x40 regions vs the four nested loops", [] { update_T(); },
      [] { benchmark::DoNotOptimize(nestedLoopExtraction(expected.data())); },
      bench::Ratio::kReferencePerTime);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  allocateBuffers();
  if (!separateDisplayedMatrix()) return 2;  // garbage of its own before each extraction, T untouched
  fillT();
  bench::add("BM_WholeGrid", BM_WholeGrid, 32);
  bench::add("BM_SubRegions", BM_SubRegions, 24);
  const int status = bench::runAll();
  releaseBuffers();
  return status;
}
