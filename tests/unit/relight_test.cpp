// Relighting: output = T × input per channel, summed over input pixels in increasing order.
#include "transport/relight.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "state/state.h"
#include "transport/buffers.h"

namespace {

// A hash of the element index, so the data are the same whatever the thread count.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Values as a measured data set has them: five decimals between 0 and 0.05, about one in eight exactly 0.
float matrixValue(long k) {
  const uint64_t h = mix(uint64_t(k));
  if ((h & 7) == 0) return 0.0f;
  return float((h >> 8) % 5000) / 100000.0f;
}

float inputValue(long k) { return float(mix(uint64_t(k) + 77777) % 1001) / 1000.0f; }

bool sameFloat(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  uint32_t x, y;
  std::memcpy(&x, &a, 4), std::memcpy(&y, &b, 4);
  return x == y;
}

// Index of the first float where two images differ (NaN matches NaN), or -1.
long firstDifference(const std::vector<float>& want, const float* got) {
  for (long k = 0; k < long(want.size()); ++k)
    if (!sameFloat(want[k], got[k])) return k;
  return -1;
}

std::vector<float> referenceOutput() {
  getLoutReference();
  return std::vector<float>(output, output + imageFloatsOut());
}

class Relight : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    allocateBuffers();
#pragma omp parallel for schedule(static)
    for (long k = 0; k < matrixFloats(); ++k) T[k] = matrixValue(k);
    for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
  }
  static void TearDownTestSuite() { releaseBuffers(); }
  void SetUp() override { resetViewerState(); }
  float& at(long i, long o, int c) { return T[(i * N_out + o) * 3 + c]; }
};

TEST_F(Relight, ZeroInputGivesZeroOutput) {
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = 0.0f, output[k] = 123.0f;
  getLout();
  for (int k = 0; k < imageFloatsIn(); ++k) ASSERT_EQ(output[k], 0.0f) << "output float " << k;
}

TEST_F(Relight, OneLitPixelGivesItsCameraImage) {
  // First and last pixel, both sides of the 8-pixel blocks the work is cut into, and an odd one in the
  // middle.
  for (long lit : {0L, 1L, 7L, 8L, 2047L, 2601L, 4095L}) {
    for (int k = 0; k < imageFloatsIn(); ++k) input[k] = 0.0f;
    input[3 * lit] = input[3 * lit + 1] = input[3 * lit + 2] = 1.0f;
    getLout();
    // 0 + 0·T + ... + 1·T(lit, o, c) + 0·T + ... is T(lit, o, c) exactly.
    for (long o = 0; o < N_in; ++o)
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(output[3 * o + c], at(lit, o, c)) << "lit " << lit << ", output " << o << ", channel " << c;
  }
}

TEST_F(Relight, StartUpOutputEqualsPlainLoopBitForBit) {
  init_input();  // all-ones mask: every output float is the sum of its matrix row in increasing input order
  const std::vector<float> want = referenceOutput();
  std::memset(output, 0xFF, sizeof(float) * imageFloatsOut());  // NaN everywhere, so stale values would show
  getLout();
  EXPECT_EQ(firstDifference(want, output), -1);
  // The sums are real: a float sum of 4096 values of ~0.022 is far from 0.
  EXPECT_GT(want[0], 10.0f);
  EXPECT_GT(want[imageFloatsIn() - 1], 10.0f);
}

TEST_F(Relight, PaintedInputEqualsPlainLoopForEveryThreadCount) {
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = inputValue(k);
  const std::vector<float> want = referenceOutput();
  const int most = omp_get_max_threads();
  // One thread, the 2 of a small machine, counts that do not divide the 1024 groups of the output, all
  // cores. The stale image is all NaN, so a slice left unwritten shows.
  for (int threads : {1, 2, 3, 7, 33, most}) {
    omp_set_num_threads(threads);
    std::memset(output, 0xFF, sizeof(float) * imageFloatsOut());
    getLout();
    EXPECT_EQ(firstDifference(want, output), -1) << threads << " threads";
  }
  omp_set_num_threads(most);
}

TEST_F(Relight, ChangingGreenLeavesRedAndBlue) {
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = inputValue(k);
  getLout();
  const std::vector<float> before(output, output + imageFloatsOut());
  for (int i = 0; i < N_in; i += 5) input[3 * i + 1] = 1.0f - input[3 * i + 1];
  getLout();
  int green_changed = 0;
  for (int o = 0; o < N_in; ++o) {
    ASSERT_TRUE(sameFloat(output[3 * o], before[3 * o])) << "red of output " << o;
    ASSERT_TRUE(sameFloat(output[3 * o + 2], before[3 * o + 2])) << "blue of output " << o;
    green_changed += output[3 * o + 1] != before[3 * o + 1];
  }
  EXPECT_GT(green_changed, N_in / 2);
}

TEST_F(Relight, InitInputDiscardsThePaintedPattern) {
  const float masks[] = {0.0f, 0.5f, 1.0f, 2.0f, 0.25f};
  for (int k = 0; k < N_in; ++k) input_mask[k] = masks[k % 5];
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = inputValue(k) + 3.0f;
  init_input();
  for (int k = 0; k < N_in; ++k)
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(input[3 * k + c], masks[k % 5]) << "pixel " << k << ", channel " << c;
  for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
}

TEST_F(Relight, ZeroInputTimesInfinityGivesNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Planted {
    long i, o;
    int c;
    float value, light;  // matrix value and that input pixel's light in channel c
    bool want_nan;
  };
  const Planted planted[] = {
      {5, 10, 1, inf, 0.0f, true},   // 0 × inf is NaN: a zero input pixel is not skipped
      {9, 11, 0, inf, 0.5f, false},  // 0.5 × inf is inf, and inf plus finite products stays inf
      {12, 12, 2, std::numeric_limits<float>::quiet_NaN(), 0.0f, true},  // NaN × 0 is NaN
      {4095, 4095, 0, -inf, 0.0f, true},
  };
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = 1.0f;
  for (const Planted& p : planted) at(p.i, p.o, p.c) = p.value, input[3 * p.i + p.c] = p.light;
  const std::vector<float> want = referenceOutput();
  getLout();
  EXPECT_EQ(firstDifference(want, output), -1);
  for (const Planted& p : planted) {
    EXPECT_EQ(std::isnan(output[3 * p.o + p.c]), p.want_nan) << "output " << p.o << ", channel " << p.c;
    if (!p.want_nan) {
      EXPECT_EQ(output[3 * p.o + p.c], inf);
    }
  }
  EXPECT_TRUE(std::isfinite(output[3 * 10 + 0]));  // the other channels of the same pixel stay finite
  EXPECT_TRUE(std::isfinite(output[3 * 10 + 2]));
  for (const Planted& p : planted) at(p.i, p.o, p.c) = matrixValue((p.i * N_in + p.o) * 3 + p.c);
}

// A stroke's steps: each brush step adds only its pixels' change times their rows (or, for the camera
// light, their columns) of T. The live picture agrees with the exact sum to float rounding (far below the
// change of one step), and the release's whole relight gives the plain loop's bits as ever.
TEST_F(Relight, StrokeStepsAgreeWithTheWholeSumAndTheReleaseGivesItsBits) {
  const auto brush = [](int step, std::vector<int>* pixels) {
    pixels->clear();
    const int cx = 7 + 5 * step, cy = 50 - 4 * step;  // a radius-2 disc moving across the grid
    for (int x = cx - 2; x <= cx + 2; ++x)
      for (int y = cy - 2; y <= cy + 2; ++y)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 4) pixels->push_back(x * H_in + y);
  };
  // Both directions: the camera image from the projector pattern, the dual image from the camera light.
  for (const bool dual : {false, true}) {
    const int n_canvas = dual ? N_out : N_in, n_picture = dual ? N_in : N_out;
    std::vector<float> canvas(3 * std::size_t(n_canvas)), live(3 * std::size_t(n_picture));
    for (std::size_t k = 0; k < canvas.size(); ++k) canvas[k] = inputValue(long(k));
    const auto entry = [&](long canvas_pixel, long picture_pixel, int c) {
      return dual ? at(picture_pixel, canvas_pixel, c) : at(canvas_pixel, picture_pixel, c);
    };
    // The picture at the press: the whole sum, in float as the viewer makes it.
    for (long q = 0; q < n_picture; ++q)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (long p = 0; p < n_canvas; ++p) sum = sum + entry(p, q, c) * canvas[3 * p + c];
        live[3 * q + c] = sum;
      }
    std::vector<int> pixels;
    for (int step = 0; step < 10; ++step) {
      brush(step, &pixels);
      std::vector<float> deltas;
      for (int p : pixels)
        for (int c = 0; c < 3; ++c) {
          const float now = step % 3 == 0 ? 0.0f : 0.25f * float(c + step % 4);
          deltas.push_back(now - canvas[3 * p + c]);
          canvas[3 * p + c] = now;
        }
      if (dual)
        addCameraChanges(pixels.data(), deltas.data(), int(pixels.size()), live.data());
      else
        addInputChanges(pixels.data(), deltas.data(), int(pixels.size()), live.data());
      if (step % 3 != 2) continue;
      // Exact sums in double, and the scale of their terms: a step changes the picture by ~1e-2 of it.
      double worst_ratio = 0;
#pragma omp parallel for reduction(max : worst_ratio)
      for (long q = 0; q < n_picture; ++q)
        for (int c = 0; c < 3; ++c) {
          double exact = 0, scale = 0;
          for (long p = 0; p < n_canvas; ++p) {
            const double term = double(entry(p, q, c)) * double(canvas[3 * p + c]);
            exact += term, scale += std::fabs(term);
          }
          worst_ratio = std::max(worst_ratio, std::fabs(double(live[3 * q + c]) - exact) / (scale + 1e-30));
        }
      EXPECT_LT(worst_ratio, 2e-5) << (dual ? "dual" : "relight") << " after step " << step;
    }
  }
  // The release relights the whole output: the plain loop's bits.
  for (int k = 0; k < imageFloatsIn(); ++k) input[k] = inputValue(k);
  const std::vector<float> want = referenceOutput();
  std::memset(output, 0xFF, sizeof(float) * imageFloatsOut());
  getLout();
  EXPECT_EQ(firstDifference(want, output), -1);
}

// The count a progress bar reads: every product once, 3 · n_in · n_out in all, grey or colour, at sizes on
// both sides of the eight-pixel blocks and the twelve-float groups; a sum cancelled before it starts
// counts none.
TEST(RelightSumCount, CountsEveryProductItSums) {
  const int sizes[][2] = {{1, 1}, {7, 3}, {8, 4}, {9, 5}, {17, 40}, {64, 64}, {130, 7}};
  for (const auto& size : sizes) {
    const int n_in = size[0], n_out = size[1];
    for (int channels : {3, 1}) {
      T_channels = channels;
      std::vector<float> t(std::size_t(channels) * n_in * n_out), pattern(3 * std::size_t(n_in));
      for (std::size_t k = 0; k < t.size(); ++k) t[k] = matrixValue(long(k));
      for (std::size_t k = 0; k < pattern.size(); ++k) pattern[k] = inputValue(long(k));
      std::vector<float> out(3 * std::size_t(n_out));
      std::atomic<long> summed{0};
      relightSum(t.data(), pattern.data(), out.data(), n_in, n_out, nullptr, &summed);
      EXPECT_EQ(summed.load(), 3L * n_in * n_out)
          << n_in << " -> " << n_out << ", " << channels << " channels";
      const std::atomic<bool> cancel{true};
      summed = 0;
      relightSum(t.data(), pattern.data(), out.data(), n_in, n_out, &cancel, &summed);
      EXPECT_EQ(summed.load(), 0) << n_in << " -> " << n_out << ", " << channels << " channels, cancelled";
    }
  }
  T_channels = 3;
}

}  // namespace
