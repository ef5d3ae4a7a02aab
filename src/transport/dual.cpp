#include "transport/dual.h"

#include <cstring>
#include <vector>

#include "formats/lanes.h"
#include "formats/teams.h"
#include "formats/mapped_file.h"
#include "state/state.h"

// How dualSum keeps the plain loop's rounding and still streams T at memory speed: one sum is a chain of
// additions that must stay in order, so the speed comes from running many chains side by side. A vector
// lane holds the running sum of one projector pixel; four projector pixels' rows are read together, and
// four floats of each row are turned round (transposed) so that one vector holds the same camera float of
// four rows. Each channel keeps its own vector of sums and takes its products in increasing o.
namespace {

using lanes::load4;
using lanes::Vec4;

// Projector pixels summed together, one per lane.
constexpr int kRows = 4;
// Floats of a row taken per step: four RGB triples, so every step starts on a red float and each channel
// comes round at offsets c, c + 3, c + 6 and c + 9.
constexpr int kGroup = 12;

// Carries one row's three sums on from float `from` of the row to float `to`, in order.
void continueRow(const float* row, const float* light, long from, long to, float sums[3]) {
  for (long f = from; f < to; ++f) sums[f % 3] = sums[f % 3] + row[f] * light[f];
}

// The sums of the kRows projector pixels from `first` on. spread[f] is light[f] in every lane.
void sumRows(const float* t, const float* light, const Vec4* spread, float* dual, long first,
             long row_floats) {
  const float* rows = t + first * row_floats;
  const long whole = row_floats / kGroup * kGroup;
  Vec4 sums[3] = {};
  for (long f = 0; f < whole; f += kGroup) {
    Vec4 block[3][kRows];  // block[v][r]: floats f + 4v .. f + 4v + 3 of row r
    for (int v = 0; v < 3; ++v)
      for (int r = 0; r < kRows; ++r) block[v][r] = load4(rows + r * row_floats + f + 4 * v);
    for (int v = 0; v < 3; ++v) lanes::transpose4(block[v][0], block[v][1], block[v][2], block[v][3]);
    // Float f + j of every row now sits in block[j / 4][j % 4]; product and sum as two roundings.
    for (int j = 0; j < kGroup; ++j) sums[j % 3] = sums[j % 3] + block[j / 4][j % 4] * spread[f + j];
  }
  for (int r = 0; r < kRows; ++r) {
    float row_sums[3] = {sums[0][r], sums[1][r], sums[2][r]};
    continueRow(rows + r * row_floats, light, whole, row_floats, row_sums);
    for (int c = 0; c < 3; ++c) dual[3 * (first + r) + c] = row_sums[c];
  }
}

}  // namespace

namespace {
// A grey row: each camera pixel's one value times the light's three channels, o in increasing order.
void greyRow(const float* row, const float* light, long n_out, float* dual) {
  float sums[3] = {0, 0, 0};
  for (long o = 0; o < n_out; ++o)
    for (int c = 0; c < 3; ++c) sums[c] = sums[c] + row[o] * light[3 * o + c];
  for (int c = 0; c < 3; ++c) dual[c] = sums[c];
}
}  // namespace

void dualSum(const float* t, const float* light, float* dual, int n_in, int n_out,
             const std::atomic<bool>* cancel, std::atomic<long>* summed) {
  formats::stopIfMappedFilesChanged();  // a matrix file rewritten in place holds no values of ours
  // A cancelled sum skips the rows not yet summed; the flag is looked at once a row or block of rows.
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  const long row_floats = 3L * n_out;
  const auto count = [summed](long products) {
    if (summed) summed->fetch_add(products, std::memory_order_relaxed);
  };
  if (T_channels == 1) {
#pragma omp parallel for schedule(static) num_threads(teamFor(3L * n_in * n_out, 1L << 19))
    for (long i = 0; i < n_in; ++i)
      if (!cancelled()) {
        greyRow(t + i * long(n_out), light, n_out, dual + 3 * i);
        count(row_floats);
      }
    return;
  }
  std::vector<Vec4> spread(static_cast<std::size_t>(row_floats));
  for (long f = 0; f < row_floats; ++f) spread[std::size_t(f)] = Vec4{} + light[f];
  const long blocks = n_in / kRows;
  // One thread below twice 512 Ki products (each about 60 us of sums from cache).
#pragma omp parallel num_threads(teamFor(n_in * row_floats, 1L << 19))
  {
#pragma omp for schedule(static) nowait
    for (long b = 0; b < blocks; ++b) {
      if (!cancelled()) {
        sumRows(t, light, spread.data(), dual, b * kRows, row_floats);
        count(kRows * row_floats);
      }
    }
    // The projector pixels past the last whole block, one row at a time.
#pragma omp for schedule(static)
    for (long i = blocks * kRows; i < n_in; ++i) {
      float row_sums[3] = {0, 0, 0};
      continueRow(t + i * row_floats, light, 0, row_floats, row_sums);
      for (int c = 0; c < 3; ++c) dual[3 * i + c] = row_sums[c];
      count(row_floats);
    }
  }
}

void dualSumReference(const float* t, const float* light, float* dual, int n_in, int n_out) {
  for (long i = 0; i < n_in; ++i)
    for (int c = 0; c < 3; ++c) dual[3 * i + c] = 0;
  for (long i = 0; i < n_in; ++i)
    for (long o = 0; o < n_out; ++o)
      for (int c = 0; c < 3; ++c)
        dual[3 * i + c] = dual[3 * i + c] + t[matrixIndex(i, o, c, n_out)] * light[3 * o + c];
}

void getDual() { dualSum(T, camera_light, dual_image, N_in, N_out); }

void init_camera_light() {
  for (long k = 0; k < imageFloatsOut(); ++k) camera_light[k] = 1.0f;
}
