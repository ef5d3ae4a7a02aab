// Region extraction: the block coupling the input region and the output region, packed into outputT.
#include "transport/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "state/state.h"
#include "transport/buffers.h"

namespace {

constexpr long N = kDefaultGridSide;

// Every element of T gets a distinct, non-zero value (its index + 1), so any misplaced copy shows.
float sourceValue(long k) { return float(k % 16777213 + 1); }

struct Regions {
  int in_x_min, in_x_max, in_y_min, in_y_max;
  int out_x_min, out_x_max, out_y_min, out_y_max;
};

void selectRegions(const Regions& r) {
  input_x_min = r.in_x_min, input_x_max = r.in_x_max, input_y_min = r.in_y_min, input_y_max = r.in_y_max;
  output_x_min = r.out_x_min, output_x_max = r.out_x_max, output_y_min = r.out_y_min,
  output_y_max = r.out_y_max;
}

// The extraction as its four nested loops say it, one element at a time, into `packed`; pixels outside the
// grid are left out. Returns texture_max.
float referenceExtraction(const Regions& r, std::vector<float>& packed) {
  packed.assign(matrixFloats(), 0.0f);
  const int iw = r.in_x_max - r.in_x_min + 1, ih = r.in_y_max - r.in_y_min + 1;
  const int ow = r.out_x_max - r.out_x_min + 1, oh = r.out_y_max - r.out_y_min + 1;
  const int a = iw * ih, b = ow * oh;
  int p0 = 0, q0 = 0;
  float side;
  if (a > b) {
    side = float(iw) * float(ih) / float(N * N);
    q0 = (a - b) / 2;
  } else {
    side = float(ow) * float(oh) / float(N * N);
    p0 = (b - a) / 2;
  }
  auto inside = [](long v) { return v >= 0 && v < N; };
  for (long ix = r.in_x_min; ix <= r.in_x_max; ++ix)
    for (long iy = r.in_y_min; iy <= r.in_y_max; ++iy)
      for (long ox = r.out_x_min; ox <= r.out_x_max; ++ox)
        for (long oy = r.out_y_min; oy <= r.out_y_max; ++oy) {
          const long p = p0 + (ix - r.in_x_min) * ih + (iy - r.in_y_min);
          const long q = q0 + (ox - r.out_x_min) * oh + (oy - r.out_y_min);
          if (!inside(ix) || !inside(iy) || !inside(ox) || !inside(oy) || p >= N * N || q >= N * N) continue;
          const long i = ix * N + iy, o = ox * N + oy;
          for (int c = 0; c < 3; ++c) packed[(p * N * N + q) * 3 + c] = T[(i * N * N + o) * 3 + c];
        }
  return side;
}

long firstDifference(const std::vector<float>& want, const float* got) {
  if (std::memcmp(want.data(), got, sizeof(float) * matrixFloats()) == 0) return -1;
  for (long k = 0; k < matrixFloats(); ++k)
    if (std::memcmp(&want[k], &got[k], sizeof(float)) != 0) return k;
  return -1;
}

// The positions of outputT's non-zero elements: their count and the smallest box that holds them.
struct NonZeroBox {
  long count, p_min, p_max, q_min, q_max;
};
NonZeroBox nonZeroBox() {
  long count = 0, p_min = N * N, p_max = -1, q_min = N * N, q_max = -1;
#pragma omp parallel for reduction(+ : count) reduction(min : p_min, q_min) reduction(max : p_max, q_max)
  for (long k = 0; k < matrixFloats(); ++k)
    if (outputT[k] != 0.0f) {
      const long p = k / 3 / (N * N), q = k / 3 % (N * N);
      ++count, p_min = std::min(p_min, p), p_max = std::max(p_max, p);
      q_min = std::min(q_min, q), q_max = std::max(q_max, q);
    }
  return {count, p_min, p_max, q_min, q_max};
}

class Extract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    allocateBuffers();
    ASSERT_TRUE(separateDisplayedMatrix());  // stale contents of its own, below
#pragma omp parallel for schedule(static)
    for (long k = 0; k < matrixFloats(); ++k) T[k] = sourceValue(k);
  }
  static void TearDownTestSuite() { releaseBuffers(); }
  void SetUp() override {
    resetViewerState();
    ASSERT_TRUE(separateDisplayedMatrix());  // an extraction of both whole grids shares T again
    std::memset(outputT, 0xFF, sizeof(float) * matrixFloats());  // stale contents must all be replaced
  }
  float packedAt(long p, long q, int c) const { return outputT[(p * N * N + q) * 3 + c]; }
  float sourceAt(long i, long o, int c) const { return T[(i * N * N + o) * 3 + c]; }
};

struct Case {
  const char* name;
  Regions regions;
  float texture_max;  // by hand: the larger pixel count over 4096
  long side, p0, q0;  // the block's side and offsets, by hand
};

const Case kCases[] = {
    // Both regions the whole grid: A = B = 4096, outputT is T.
    {"defaults", {0, 63, 0, 63, 0, 63, 0, 63}, 1.0f, 4096, 0, 0},
    // A = 1, B = 4096: p0 = (4096 - 1) / 2 = 2047.
    {"one input pixel, whole output", {10, 10, 20, 20, 0, 63, 0, 63}, 1.0f, 4096, 2047, 0},
    // A = 4096, B = 1: q0 = 2047.
    {"whole input, one output pixel", {0, 63, 0, 63, 33, 33, 5, 5}, 1.0f, 4096, 0, 2047},
    // A = B = 4: 4 / 4096 = 0.0009765625, no offsets.
    {"2x2 with 2x2", {3, 4, 7, 8, 60, 61, 62, 63}, 0.0009765625f, 4, 0, 0},
    // A = 3 > B = 2: q0 = (3 - 2) / 2 = 0.
    {"3x1 with 2x1", {0, 2, 63, 63, 40, 41, 1, 1}, 3.0f / 4096.0f, 3, 0, 0},
    // A = 2, B = 9: p0 = (9 - 2) / 2 = 3.
    {"1x2 with 3x3", {5, 5, 9, 10, 0, 2, 61, 63}, 9.0f / 4096.0f, 9, 3, 0},
    // A = 6, B = 1: q0 = 5 / 2 = 2.
    {"2x3 with 1x1", {62, 63, 0, 2, 7, 7, 7, 7}, 6.0f / 4096.0f, 6, 0, 2},
};

// Both whole grids take no copy: the displayed matrix is T again and the copy of the last extraction goes.
TEST_F(Extract, WholeGridsShareTheMatrixAgain) {
  selectRegions({0, 63, 0, 63, 0, 63, 0, 63});
  update_T();
  EXPECT_EQ(outputT, T);
  EXPECT_EQ(texture_max, 1.0f);
  EXPECT_EQ(texture_max_rows, 1.0f);
  EXPECT_EQ(submatrix_inputs, N * N);
  EXPECT_EQ(submatrix_outputs, N * N);
  // One pixel short of the whole input grid is a sub-matrix of its own again.
  selectRegions({0, 63, 0, 62, 0, 63, 0, 63});
  update_T();
  EXPECT_NE(outputT, T);
}

TEST_F(Extract, TableOfRegions) {
  std::vector<float> want;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    selectRegions(c.regions);
    const float want_side = referenceExtraction(c.regions, want);
    update_T();
    EXPECT_EQ(texture_max, c.texture_max);
    EXPECT_EQ(want_side, c.texture_max);
    EXPECT_EQ(firstDifference(want, outputT), -1);
    // Independent of the reference: the first and the last pair land at the hand-computed block corners.
    const Regions& r = c.regions;
    const long first_i = r.in_x_min * N + r.in_y_min, first_o = r.out_x_min * N + r.out_y_min;
    const long last_i = r.in_x_max * N + r.in_y_max, last_o = r.out_x_max * N + r.out_y_max;
    const long a = long(r.in_x_max - r.in_x_min + 1) * (r.in_y_max - r.in_y_min + 1);
    const long b = long(r.out_x_max - r.out_x_min + 1) * (r.out_y_max - r.out_y_min + 1);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(packedAt(c.p0, c.q0, ch), sourceAt(first_i, first_o, ch));
      EXPECT_EQ(packedAt(c.p0 + a - 1, c.q0 + b - 1, ch), sourceAt(last_i, last_o, ch));
    }
    // A × B pairs of three channels are copied, all non-zero, filling the hand-computed A × B box at the
    // offsets; the rest is 0. The box ends at the block's side S on its longer axis.
    const NonZeroBox box = nonZeroBox();
    EXPECT_EQ(box.count, a * b * 3);
    EXPECT_EQ(box.p_min, c.p0);
    EXPECT_EQ(box.p_max, c.p0 + a - 1);
    EXPECT_EQ(box.q_min, c.q0);
    EXPECT_EQ(box.q_max, c.q0 + b - 1);
    EXPECT_EQ(std::max(box.p_max, box.q_max) + 1, c.side);
  }
}

TEST_F(Extract, DefaultsCopyTExactly) {
  update_T();
  EXPECT_EQ(texture_max, 1.0f);
  EXPECT_EQ(std::memcmp(outputT, T, sizeof(float) * matrixFloats()), 0);
}

TEST_F(Extract, OneInputPixelHoldsItsWholeCameraImageAtPosition2047) {
  selectRegions({10, 10, 20, 20, 0, 63, 0, 63});
  update_T();
  const long i = 10 * N + 20;
  for (long q = 0; q < N * N; ++q)
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(packedAt(2047, q, c), sourceAt(i, q, c)) << "output position " << q;
      ASSERT_EQ(packedAt(2046, q, c), 0.0f);
      ASSERT_EQ(packedAt(2048, q, c), 0.0f);
    }
}

TEST_F(Extract, OneOutputPixelHoldsItsResponseToEveryInputAtPosition2047) {
  selectRegions({0, 63, 0, 63, 33, 33, 5, 5});
  update_T();
  const long o = 33 * N + 5;
  for (long p = 0; p < N * N; ++p)
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(packedAt(p, 2047, c), sourceAt(p, o, c)) << "input position " << p;
      ASSERT_EQ(packedAt(p, 2046, c), 0.0f);
      ASSERT_EQ(packedAt(p, 2048, c), 0.0f);
    }
}

TEST_F(Extract, RegionsKeepPixelIndexOrderColumnByColumn) {
  // 1 × 2 input (column 5, rows 9 and 10) with 3 × 3 output (columns 0..2, rows 61..63): p0 = 3, q0 = 0.
  selectRegions({5, 5, 9, 10, 0, 2, 61, 63});
  update_T();
  const long inputs[] = {5 * N + 9, 5 * N + 10};  // positions 3 and 4
  for (long a = 0; a < 2; ++a)
    for (long ox = 0; ox < 3; ++ox)
      for (long oy = 0; oy < 3; ++oy) {
        const long q = ox * 3 + oy, o = ox * N + 61 + oy;
        EXPECT_EQ(packedAt(3 + a, q, 1), sourceAt(inputs[a], o, 1)) << "p " << 3 + a << ", q " << q;
      }
}

TEST_F(Extract, DisplayedPositionsNameThePixelsTheyWereTakenFrom) {
  // 1 × 2 input (column 5, rows 9 and 10) at positions 3 and 4 of nine; 3 × 3 output from (0, 61).
  selectRegions({5, 5, 9, 10, 0, 2, 61, 63});
  update_T();
  const struct {
    long position, input, output;  // by hand; -1 where the packing left the position empty
  } cases[] = {{0, -1, 61},
               {2, -1, 63},
               {3, 5 * N + 9, 1 * N + 61},
               {4, 5 * N + 10, 1 * N + 62},
               {5, -1, 1 * N + 63},
               {8, -1, 2 * N + 63},
               {9, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(extractedPixel(extracted_inputs, H_in, c.position), c.input) << c.position;
    EXPECT_EQ(extractedPixel(extracted_outputs, H_out, c.position), c.output) << c.position;
  }
  // The entry at a named position holds T of the pixels named.
  EXPECT_EQ(packedAt(4, 5, 0), sourceAt(5 * N + 10, 1 * N + 63, 0));
  // Until an extraction every position is its own pixel.
  resetViewerState();
  EXPECT_EQ(extractedPixel(extracted_inputs, H_in, 4095), 4095);
  EXPECT_EQ(extractedPixel(extracted_outputs, H_out, 0), 0);
}

TEST_F(Extract, RunningTwiceRebuildsFromT) {
  const Regions first = {3, 4, 7, 8, 60, 61, 62, 63}, other = {0, 63, 0, 63, 33, 33, 5, 5};
  std::vector<float> want;
  referenceExtraction(first, want);
  selectRegions(first);
  update_T();
  update_T();
  EXPECT_EQ(firstDifference(want, outputT), -1);
  selectRegions(other);
  update_T();
  selectRegions(first);
  update_T();
  EXPECT_EQ(firstDifference(want, outputT), -1);
  EXPECT_EQ(texture_max, 0.0009765625f);
}

TEST_F(Extract, RegionsOutsideTheGridStayInBounds) {
  // The views never make these; extraction must still touch only real pixels and real positions.
  const Regions cases[] = {
      {-3, 2, 0, 63, 0, 63, 60, 70},  // reaching past both edges
      {5, 4, 0, 63, 0, 63, 0, 63},    // empty input region (min > max): nothing to copy
      {0, 63, 0, 63, 62, 63, -64, 63},
      {-64, 63, 0, 63, 0, 63, 0, 63},  // A = 8192: q0 = 2048 pushes output positions past 4095
  };
  std::vector<float> want;
  for (const Regions& r : cases) {
    selectRegions(r);
    const float side = referenceExtraction(r, want);
    update_T();
    EXPECT_EQ(texture_max, side);
    EXPECT_EQ(firstDifference(want, outputT), -1);
  }
}

}  // namespace
