// Dual relighting: d(i, c) = Σ_o T(i, o, c) · l(o, c), summed over camera pixels in increasing order.
#include "transport/dual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "state/state.h"
#include "transport/buffers.h"

namespace {

// Index of the first float where the two arrays differ in their bits, or -1.
long firstBitDifference(const std::vector<float>& want, const std::vector<float>& got) {
  for (long k = 0; k < long(want.size()); ++k)
    if (std::memcmp(&want[k], &got[k], sizeof(float)) != 0) return k;
  return -1;
}

// Values spread over many binary orders of magnitude and both signs, some exactly 0, so that any change
// in the order of the additions changes the rounded sums.
std::vector<float> randomValues(long count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::vector<float> values(std::size_t(count), 0.0f);
  for (float& v : values)
    if (random() % 8 != 0) v = std::ldexp(mantissa(random), exponent(random));
  return values;
}

struct Sizes {
  int n_in, n_out;
};

class DualSum : public ::testing::TestWithParam<Sizes> {};

TEST_P(DualSum, BitForBitThePlainLoop) {
  const Sizes s = GetParam();
  const std::vector<float> t = randomValues(3L * s.n_in * s.n_out, 1234u + s.n_in * 7919u + s.n_out);
  const std::vector<float> light = randomValues(3L * s.n_out, 99u + s.n_out);
  std::vector<float> want(std::size_t(3 * s.n_in), -7.0f), got(std::size_t(3 * s.n_in), -7.0f);
  dualSumReference(t.data(), light.data(), want.data(), s.n_in, s.n_out);
  dualSum(t.data(), light.data(), got.data(), s.n_in, s.n_out);
  EXPECT_EQ(firstBitDifference(want, got), -1);
}

// Projector pixel counts on both sides of the four-pixel blocks, camera pixel counts on both sides of the
// four-pixel steps, grids as small as one pixel and the default 64 × 64.
INSTANTIATE_TEST_SUITE_P(Sizes, DualSum,
                         ::testing::Values(Sizes{1, 1}, Sizes{3, 5}, Sizes{4, 4}, Sizes{5, 3}, Sizes{8, 7},
                                           Sizes{9, 13}, Sizes{37, 100}, Sizes{130, 6}, Sizes{24, 300},
                                           Sizes{4096, 4096}),
                         [](const ::testing::TestParamInfo<Sizes>& info) {
                           return "in" + std::to_string(info.param.n_in) + "_out" +
                                  std::to_string(info.param.n_out);
                         });

// The count a progress bar reads: every product once, 3 · n_in · n_out in all, grey or colour; a sum
// cancelled before it starts counts only the colour rows past the last block of four, summed regardless.
TEST_P(DualSum, CountsEveryProductItSums) {
  const Sizes s = GetParam();
  const long products = 3L * s.n_in * s.n_out;
  for (int channels : {3, 1}) {
    T_channels = channels;
    const std::vector<float> t = randomValues(long(channels) * s.n_in * s.n_out, 5u);
    const std::vector<float> light = randomValues(3L * s.n_out, 6u);
    std::vector<float> dual(std::size_t(3 * s.n_in));
    std::atomic<long> summed{0};
    dualSum(t.data(), light.data(), dual.data(), s.n_in, s.n_out, nullptr, &summed);
    EXPECT_EQ(summed.load(), products) << channels << " channels";
    const std::atomic<bool> cancel{true};
    summed = 0;
    dualSum(t.data(), light.data(), dual.data(), s.n_in, s.n_out, &cancel, &summed);
    const long rest = channels == 3 ? 3L * (s.n_in % 4) * s.n_out : 0;
    EXPECT_EQ(summed.load(), rest) << channels << " channels, cancelled";
  }
  T_channels = 3;
}

// The random data really do depend on the order: summing the same products from the last camera pixel to
// the first gives other bits, so the equality above would catch a reordered sum.
TEST(DualSumOrder, ReversedOrderGivesOtherBits) {
  const int n_in = 37, n_out = 100;
  const std::vector<float> t = randomValues(3L * n_in * n_out, 5u), light = randomValues(3L * n_out, 6u);
  std::vector<float> forward(3 * n_in), backward(3 * n_in, 0.0f);
  dualSum(t.data(), light.data(), forward.data(), n_in, n_out);
  for (long i = 0; i < n_in; ++i)
    for (long o = n_out - 1; o >= 0; --o)
      for (int c = 0; c < 3; ++c)
        backward[3 * i + c] = backward[3 * i + c] + t[(i * n_out + o) * 3 + c] * light[3 * o + c];
  EXPECT_NE(firstBitDifference(forward, backward), -1);
}

// A camera light that is 1 at camera pixel o alone gives each projector pixel's coupling to o: 0 + 0·T +
// ... + 1·T(i, o, c) + 0·T ... is T(i, o, c) exactly (finite data).
TEST(DualSumValues, OneLitCameraPixelGivesItsRowOfCouplings) {
  const int n_in = 11, n_out = 29;
  const std::vector<float> t = randomValues(3L * n_in * n_out, 8u);
  for (int lit : {0, 4, 13, n_out - 1}) {
    std::vector<float> light(3 * n_out, 0.0f), dual(3 * n_in, -1.0f);
    light[3 * lit] = light[3 * lit + 1] = light[3 * lit + 2] = 1.0f;
    dualSum(t.data(), light.data(), dual.data(), n_in, n_out);
    for (int i = 0; i < n_in; ++i)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(dual[3 * i + c], t[(i * n_out + lit) * 3 + c]) << i << " " << c;
  }
}

// Channels never mix: a light in green alone leaves red and blue 0, and a hand-worked 2 × 2 case.
TEST(DualSumValues, HandWorkedTwoByTwo) {
  // T(i, o, c) for i, o in {0, 1}: row i = (o0 r, g, b, o1 r, g, b).
  const std::vector<float> t = {1, 2, 3, 4, 5, 6, 0.5f, 0.25f, 0, 8, 0, 2};
  const std::vector<float> light = {0, 1, 0, 0, 2, 0};  // green only: 1 at camera pixel 0, 2 at 1
  std::vector<float> dual(6, -1.0f);
  dualSum(t.data(), light.data(), dual.data(), 2, 2);
  const std::vector<float> want = {0, 2 * 1 + 5 * 2, 0, 0, 0.25f * 1 + 0 * 2, 0};
  EXPECT_EQ(dual, want);
}

// getDual reads the viewer's buffers at the current grid sizes; init_camera_light lights every camera
// pixel with white, so the dual image is then each row's sum.
TEST(GetDual, WhiteCameraLightSumsEachRow) {
  setGridSizes(3, 2, 5, 1);
  allocateBuffers();
  const std::vector<float> values = randomValues(matrixFloats(), 17u);
  std::copy(values.begin(), values.end(), T);
  init_camera_light();
  for (int k = 0; k < imageFloatsOut(); ++k) ASSERT_EQ(camera_light[k], 1.0f);
  getDual();
  for (int i = 0; i < N_in; ++i)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int o = 0; o < N_out; ++o) sum = sum + T[(i * N_out + o) * 3 + c] * 1.0f;
      EXPECT_EQ(dual_image[3 * i + c], sum) << i << " " << c;
    }
  releaseBuffers();
  setGridSizes(kDefaultGridSide, kDefaultGridSide, kDefaultGridSide, kDefaultGridSide);
}

}  // namespace
