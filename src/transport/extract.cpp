#include "transport/extract.h"

#include <algorithm>
#include <cstring>

#include "state/state.h"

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

// Sizes, offsets and texture_max as the extraction defines them: texture_max in single precision, the
// halving of the size difference by integer division.
Packing choosePacking() {
  Packing pack;
  pack.in = {input_x_min, input_x_max, input_y_min, input_y_max};
  pack.out = {output_x_min, output_x_max, output_y_min, output_y_max};
  const long iw = pack.in.width(), ih = pack.in.height(), ow = pack.out.width(), oh = pack.out.height();
  const long a = iw * ih, b = ow * oh;
  submatrix_inputs = a, submatrix_outputs = b;
  if (a > b) {
    texture_max = float(iw) * float(ih) / float(kPixels);
    pack.p0 = 0;
    pack.q0 = (a - b) / 2;
  } else {
    texture_max = float(ow) * float(oh) / float(kPixels);
    pack.p0 = (b - a) / 2;
    pack.q0 = 0;
  }
  return pack;
}

// Pieces are handed out as threads come free, so a thread that loses its core holds up little.
void clearAll(float* matrix) {
  constexpr long kPieces = 1024;
  constexpr long kPieceFloats = kMatrixFloats / kPieces;
  static_assert(kMatrixFloats % kPieces == 0, "the matrix splits into whole pieces");
#pragma omp parallel for schedule(dynamic, 4)
  for (long piece = 0; piece < kPieces; ++piece)
    std::memset(matrix + piece * kPieceFloats, 0, sizeof(float) * kPieceFloats);
}

}  // namespace

void update_T() {
  clearAll(outputT);
  const Packing pack = choosePacking();
  const Region& in = pack.in;
  const Region& out = pack.out;
  // Only pixels inside the grid are visited; for regions inside it (always, from the views) that is all.
  const long ix_lo = std::max(in.x_min, 0L), ix_hi = std::min(in.x_max, long(Transport_res) - 1);
  const long iy_lo = std::max(in.y_min, 0L), iy_hi = std::min(in.y_max, long(Transport_res) - 1);
  const long ox_lo = std::max(out.x_min, 0L), ox_hi = std::min(out.x_max, long(Transport_res) - 1);
  const long oy_lo = std::max(out.y_min, 0L), oy_hi = std::min(out.y_max, long(Transport_res) - 1);
  if (ix_lo > ix_hi || iy_lo > iy_hi || ox_lo > ox_hi || oy_lo > oy_hi) return;
  const long in_cols = ix_hi - ix_lo + 1, in_rows = iy_hi - iy_lo + 1;
  const float* source = T;
  float* packed = outputT;

  // Every (input pixel, output pixel) pair has its own destination, so input pixels go to threads freely.
  // For one input pixel and one output column the rows are consecutive in T and in outputT: one copy.
#pragma omp parallel for schedule(dynamic, 8)
  for (long n = 0; n < in_cols * in_rows; ++n) {
    const long ix = ix_lo + n / in_rows, iy = iy_lo + n % in_rows;
    const long i = ix * Transport_res + iy;
    const long p = pack.p0 + (ix - in.x_min) * in.height() + (iy - in.y_min);
    if (p < 0 || p >= kPixels) continue;
    for (long ox = ox_lo; ox <= ox_hi; ++ox) {
      long oy_first = oy_lo, oy_last = oy_hi;
      const long q_base = pack.q0 + (ox - out.x_min) * out.height() - out.y_min;  // q = q_base + oy
      oy_first = std::max(oy_first, -q_base);
      oy_last = std::min(oy_last, kPixels - 1 - q_base);
      if (oy_first > oy_last) continue;
      const long o = ox * Transport_res + oy_first;
      const long q = q_base + oy_first;
      std::memcpy(packed + (p * kPixels + q) * 3, source + (i * kPixels + o) * 3,
                  sizeof(float) * 3 * (oy_last - oy_first + 1));
    }
  }
}
