#include "transport/extract.h"

#include <algorithm>
#include <cstring>

#include "formats/teams.h"
#include "state/state.h"
#include "transport/buffers.h"

namespace {

struct Region {
  long x_min, x_max, y_min, y_max;
  long width() const { return x_max - x_min + 1; }
  long height() const { return y_max - y_min + 1; }
};

struct Packing {
  Region in, out;
  long p0, q0;  // centring offsets of the smaller region along its axis
};

// Sizes, offsets and the shown fractions as the extraction defines them. The block has S positions along
// each axis (S the larger region's pixel count), as far as the matrix has them: where the smaller grid has
// fewer than S, just the smaller region's pixels along its axis, so square grids give the S × S block. The
// smaller region is centred along its axis by integer halving; the fractions S_in / N_in and S_out / N_out
// are single precision.
Packing choosePacking() {
  Packing pack;
  pack.in = {input_x_min, input_x_max, input_y_min, input_y_max};
  pack.out = {output_x_min, output_x_max, output_y_min, output_y_max};
  const long a = pack.in.width() * pack.in.height(), b = pack.out.width() * pack.out.height();
  const long side = std::max(a, b);
  // Only the axis of the smaller grid is short of S (regions inside the grids never exceed the larger).
  long side_in = N_in < N_out ? std::min(side, long(N_in)) : side;
  long side_out = N_out < N_in ? std::min(side, long(N_out)) : side;
  // A block cut short by the smaller grid is no square anyway: there the smaller region fills its axis of
  // the image square instead of a strip of it (64 inputs centred in a 768-column block drew 37 pixels
  // wide). Square grids and regions within both grids' counts keep the square block.
  if (side_in < side) side_in = a;
  if (side_out < side) side_out = b;
  texture_max = float(side_in) / float(N_in);
  texture_max_rows = float(side_out) / float(N_out);
  submatrix_inputs = a, submatrix_outputs = b;
  if (a > b) {
    pack.p0 = 0;
    pack.q0 = (side_out - b) / 2;
  } else {
    pack.p0 = (side_in - a) / 2;
    pack.q0 = 0;
  }
  return pack;
}

// Pieces are handed out as threads come free, so a thread that loses its core holds up little.
void clearAll(float* matrix) {
  constexpr long kPieces = 1024;
  const long floats = matrixFloats();
  // One thread below twice 1 Mi floats (each about 50 us of clearing).
#pragma omp parallel for schedule(dynamic, 4) num_threads(teamFor(floats, 1L << 20))
  for (long piece = 0; piece < kPieces; ++piece) {
    const long lo = floats * piece / kPieces, hi = floats * (piece + 1) / kPieces;
    std::memset(matrix + lo, 0, sizeof(float) * std::size_t(hi - lo));
  }
}

}  // namespace

void update_T() {
  // Both whole grids pack every entry where it is: the displayed matrix is T itself again, with no copy.
  if (input_x_min == 0 && input_y_min == 0 && input_x_max == W_in - 1 && input_y_max == H_in - 1 &&
      output_x_min == 0 && output_y_min == 0 && output_x_max == W_out - 1 && output_y_max == H_out - 1) {
    shareDisplayedMatrix();
    choosePacking();
    return;
  }
  if (!separateDisplayedMatrix()) return;  // T itself is never cleared
  clearAll(outputT);
  const Packing pack = choosePacking();
  extracted_inputs = {pack.in.x_min, pack.in.y_min, pack.in.height(), submatrix_inputs, pack.p0};
  extracted_outputs = {pack.out.x_min, pack.out.y_min, pack.out.height(), submatrix_outputs, pack.q0};
  const Region& in = pack.in;
  const Region& out = pack.out;
  // Only pixels inside the grid are visited; for regions inside it (always, from the views) that is all.
  const long ix_lo = std::max(in.x_min, 0L), ix_hi = std::min(in.x_max, long(W_in) - 1);
  const long iy_lo = std::max(in.y_min, 0L), iy_hi = std::min(in.y_max, long(H_in) - 1);
  const long ox_lo = std::max(out.x_min, 0L), ox_hi = std::min(out.x_max, long(W_out) - 1);
  const long oy_lo = std::max(out.y_min, 0L), oy_hi = std::min(out.y_max, long(H_out) - 1);
  if (ix_lo > ix_hi || iy_lo > iy_hi || ox_lo > ox_hi || oy_lo > oy_hi) return;
  const long in_cols = ix_hi - ix_lo + 1, in_rows = iy_hi - iy_lo + 1;
  const float* source = T;
  float* packed = outputT;
  const long n_out = N_out;

  // Every (input pixel, output pixel) pair has its own destination, so input pixels go to threads freely.
  // For one input pixel and one output column the rows are consecutive in T and in outputT: one copy.
  // One thread below twice 256 Ki entries copied (each about 50 us).
#pragma omp parallel for schedule(dynamic, 8) \
    num_threads(teamFor(in_cols * in_rows * (ox_hi - ox_lo + 1) * (oy_hi - oy_lo + 1), 1L << 18))
  for (long n = 0; n < in_cols * in_rows; ++n) {
    const long ix = ix_lo + n / in_rows, iy = iy_lo + n % in_rows;
    const long i = ix * H_in + iy;
    const long p = pack.p0 + (ix - in.x_min) * in.height() + (iy - in.y_min);
    if (p < 0 || p >= N_in) continue;
    for (long ox = ox_lo; ox <= ox_hi; ++ox) {
      long oy_first = oy_lo, oy_last = oy_hi;
      const long q_base = pack.q0 + (ox - out.x_min) * out.height() - out.y_min;  // q = q_base + oy
      oy_first = std::max(oy_first, -q_base);
      oy_last = std::min(oy_last, n_out - 1 - q_base);
      if (oy_first > oy_last) continue;
      const long o = ox * H_out + oy_first;
      const long q = q_base + oy_first;
      std::memcpy(packed + (p * n_out + q) * T_channels, source + (i * n_out + o) * T_channels,
                  sizeof(float) * T_channels * (oy_last - oy_first + 1));
    }
  }
}

long extractedPixel(const ExtractedRegion& region, int grid_h, long position) {
  const long k = position - region.offset;
  if (k < 0 || k >= region.pixels || region.height <= 0) return -1;
  const long y = region.y_min + k % region.height;
  if (y < 0 || y >= grid_h) return -1;
  return (region.x_min + k / region.height) * grid_h + y;
}
