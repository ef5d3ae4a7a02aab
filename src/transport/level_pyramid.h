// The matrix's summary and its pyramid of max-pooled float levels from one pass, as plain arithmetic.
//
// A first open reads the matrix once: each block of matrix rows, while it is in the cache, gives its share
// of the summary (the maximum, the values that are not finite, the negative ones) and its texels of the
// finest coarse level, the largest value of each block per channel. The coarser levels pool from that
// level, never from the matrix. A texel's bytes are then textureLevel of its block's maximum (the tile
// cache converts them, render/tile_levels.h): the linear and the log display are monotonic per channel, so
// the level of the maximum is the maximum of the levels. The signed display is not (a texel mixes the
// channels), so its texels still come from the matrix.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "formats/progress.h"
#include "formats/value_file.h"  // NonFiniteValues

// --- Level arithmetic ---------------------------------------------------------------------------------
// Level (di, d_o) pools the input axis (matrix rows i) by 2^di and the output axis (o) by 2^d_o.

// Texels of a side of n entries pooled by 2^d: ceil(n / 2^d).
inline long pooledCount(long n, int d) { return (n + (1L << d) - 1) >> d; }
// The entries [*lo, *hi) of an axis of n entries that the texel of level d holding entry `index` pools:
// the aligned 2^d entries of texel index >> d, the last of the pooledCount texels cut short by the edge.
// The one definition of a block, for the texels made and for the read-out naming what they show.
inline void pooledBlock(int d, long index, long n, long* lo, long* hi) {
  const long q = index >> d;
  *lo = q << d;
  *hi = std::min(n, (q + 1) << d);
}
// Levels of an axis of n entries: the smallest d with one texel (0 for n = 1).
int axisLevelCount(long n);
// The finest level of an axis of n entries with at most `most` texels.
int coarseAxisLevel(long n, long most);
// The coarse levels kept for the whole matrix start at the finest level of at most this many texels a side,
// so the whole matrix in any view of up to this many pixels comes from them.
constexpr long kCoarseSide = 512;

// --- The summary and the pyramid ----------------------------------------------------------------------

// What one pass finds over every value of the matrix (its floats in order, channels interleaved).
struct MatrixSummary {
  // The largest finite value, at least the start given: the very bits formats::summariseValues finds.
  float max_value = 0.0f;
  // The largest magnitude among the finite values (0 without any): the signed display's range top.
  float largest_magnitude = 0.0f;
  // The values that are NaN or infinite: their count and the float index of the first.
  NonFiniteValues non_finite;
  // The finite negative values, of all channels, and of each channel (a colour matrix's c = index % 3).
  long negatives = 0;
  long channel_negatives[3] = {0, 0, 0};
};

// The coarse levels (di, d_o) from (di0, do0) up to one texel along both axes, each rows × cols texels of
// `channels` floats ((a·cols + b)·channels + c): per channel the largest value of the texel's block, NaN
// ignored (a block of NaN alone holds −inf).
struct LevelPyramid {
  long n_in = 0, n_out = 0;
  int channels = 0;
  int di0 = 0, do0 = 0, di_count = 0, do_count = 0;
  std::vector<std::vector<float>> levels;  // index (di − di0)·do_count + (d_o − do0)

  bool empty() const { return levels.empty(); }
  long rows(int di) const { return pooledCount(n_in, di); }
  long cols(int d_o) const { return pooledCount(n_out, d_o); }
  const std::vector<float>& at(int di, int d_o) const {
    return levels[std::size_t((di - di0) * do_count + (d_o - do0))];
  }
  std::vector<float>& at(int di, int d_o) { return levels[std::size_t((di - di0) * do_count + (d_o - do0))]; }
};

// The matrix to pass over: n_in · n_out entries of `channels` (1 or 3) floats, T's layout.
struct MatrixShape {
  const float* values;
  long n_in, n_out;
  int channels;
};

// A relight the pass makes on the way, so that the start image costs no second read of the matrix:
// out[3o + c] = the sum over input pixels i in increasing order, from 0, of the rounded products
// T(i, o, c) · pattern[3i + c] (a grey matrix's one value for every c), the very bits relightSum gives.
struct PassLight {
  const float* pattern;  // 3 floats per input pixel
  float* out;            // 3 floats per output pixel, all written
};

// The one pass: the summary of every value (its maximum starting from `start_max`, as the readers raise
// maxTvalue), and, when `pyramid` is not null, the pyramid whose finest level has at most `most` texels a
// side. Parallel over blocks of whole texel rows and columns; the same bits whatever the thread count.
// `progress` counts one unit a value passed over. With `light` the pass relights too: it then goes down
// whole columns of texels, each column's rows in order, and makes its pyramid even when `pyramid` is null.
void summariseAndPool(const MatrixShape& matrix, float start_max, long most, MatrixSummary* summary,
                      LevelPyramid* pyramid, Progress* progress = nullptr, const PassLight* light = nullptr);

// The extent (sides, channels and levels, no levels' values) of the pyramid of a matrix of those sides
// whose finest level has at most `most` texels a side: what summariseAndPool makes, and what a levels
// file's levels must match.
LevelPyramid pyramidExtent(long n_in, long n_out, int channels, long most);

// The coarser levels of a pyramid whose finest level (di0, do0) is filled: each from the one finer along
// the output axis, or along the input axis in the column of do0, as max of two.
void poolPyramid(LevelPyramid* pyramid);
// Whether every coarser level of a filled pyramid is, bit for bit, what poolPyramid makes of its finest.
bool isPooledPyramid(const LevelPyramid& pyramid);

// --- The levels of the matrix shown -------------------------------------------------------------------
// The summary and pyramid of the matrix the data set holds, as the first open's pass made them or a
// levels file supplied them. Written on the thread that loads (start-up, before the windows draw) and read
// by the tile cache on the GL thread; workers get the shared pointer, never this by name.
struct MatrixLevels {
  const float* matrix = nullptr;  // the values they were made of (T)
  MatrixSummary summary;
  LevelPyramid pyramid;
};
void setMatrixLevels(std::shared_ptr<const MatrixLevels> levels);
// The levels of `matrix`, or null when none are kept for it (an extraction's matrix, a data set not yet
// passed over).
std::shared_ptr<const MatrixLevels> matrixLevelsOf(const float* matrix);
