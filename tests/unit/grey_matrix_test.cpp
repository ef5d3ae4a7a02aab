// A grey matrix held once (one float per entry) acts as the colour matrix of three equal channels: the
// relit output, the dual image, the extracted sub-matrix and the read-out, bit for bit,
// at sizes with partial vector groups and blocks (13 projector pixels, 21 camera pixels).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pointer/pointer.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/dual.h"
#include "transport/extract.h"
#include "transport/relight.h"
#include "views/input_view.h"
#include "views/main_view.h"

namespace {

constexpr int kWi = 13, kHi = 1, kWo = 7, kHo = 3;

float entry(long i, long o) { return float((i * 131 + o * 17) % 97) / 89.0f + (o == 5 ? 1e-7f : 0.0f); }
float light(long k) { return float((k * 29) % 53) / 41.0f; }

// What one buffer holds after running `step` on the grey matrix and on its three-channel twin.
struct Both {
  std::vector<float> grey, colour;
};

template <typename Step>
Both runBoth(Step step) {
  Both result;
  for (int channels : {1, 3}) {
    setGridSizes(kWi, kHi, kWo, kHo, channels);
    allocateBuffers();
    for (long i = 0; i < N_in; ++i)
      for (long o = 0; o < N_out; ++o)
        for (int c = 0; c < channels; ++c) T[(i * N_out + o) * channels + c] = entry(i, o);
    for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
    for (int k = 0; k < 3 * N_in; ++k) input[k] = light(k);
    for (int k = 0; k < 3 * N_out; ++k) camera_light[k] = light(k + 5);
    (channels == 1 ? result.grey : result.colour) = step();
    releaseBuffers();
  }
  setGridSizes(kDefaultGridSide, kDefaultGridSide, kDefaultGridSide, kDefaultGridSide);
  return result;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(GreyMatrix, RelightAndDualGiveTheColourTwinsBits) {
  const Both relit = runBoth([] {
    getLout();
    std::vector<float> out(output, output + imageFloatsOut());
    getLoutReference();
    EXPECT_TRUE(sameBits(out, std::vector<float>(output, output + imageFloatsOut())));
    return out;
  });
  EXPECT_TRUE(sameBits(relit.grey, relit.colour));
  const Both dual = runBoth([] {
    getDual();
    std::vector<float> out(dual_image, dual_image + imageFloatsIn());
    dualSumReference(T, camera_light, dual_image, N_in, N_out);
    EXPECT_TRUE(sameBits(out, std::vector<float>(dual_image, dual_image + imageFloatsIn())));
    return out;
  });
  EXPECT_TRUE(sameBits(dual.grey, dual.colour));
}

TEST(GreyMatrix, ALiveStrokeGivesTheColourTwinsBits) {
  // The frames of a stroke add only the changed projector pixels' rows of T: for a grey matrix each
  // channel's change times the one value, never a channel of T that is not there.
  const Both live = runBoth([] {
    resetViewerState();
    setModifierOverride(0);
    getLout();
    const std::vector<float> before(output, output + imageFloatsOut());
    square_brush = 1, light_radius = 1.5f;
    current_light_color[0] = 0.3f, current_light_color[1] = 0.7f, current_light_color[2] = 0.1f;
    processMouse2(0, 0, 10, 77);
    relightWhilePainting(0.0);
    for (int x = 19; x < 150; x += 9) {
      processMouseActiveMotion2(x, 77);
      EXPECT_TRUE(relightWhilePainting(0.0)) << x;
    }
    std::vector<float> out(output, output + imageFloatsOut());
    EXPECT_NE(out, before) << "the stroke lit nothing";
    processMouse2(0, 1, 149, 77);
    return out;
  });
  EXPECT_TRUE(sameBits(live.grey, live.colour));
}

TEST(GreyMatrix, ExtractionAndReadoutAsThreeEqualChannels) {
  const Both extracted = runBoth([] {
    resetViewerState();
    input_x_min = 2, input_x_max = 9, input_y_min = 0, input_y_max = 0;
    output_x_min = 1, output_x_max = 5, output_y_min = 1, output_y_max = 2;
    update_T();
    std::vector<float> entries;  // every channel of every entry of the sub-matrix
    for (long i = 0; i < N_in; ++i)
      for (long o = 0; o < N_out; ++o)
        for (int c = 0; c < 3; ++c) entries.push_back(outputT[matrixIndex(i, o, c)]);
    shareDisplayedMatrix();
    return entries;
  });
  EXPECT_TRUE(sameBits(extracted.grey, extracted.colour));
  const Both readout = runBoth([] {
    resetViewerState();
    std::vector<float> values;
    for (int mode : {1, 2, 3}) {
      col_count = 11, row_count = 19;
      const Readout r = readoutAt(mode, 0.3f, -0.2f);
      values.insert(values.end(), r.rgb, r.rgb + 3);
    }
    return values;
  });
  EXPECT_TRUE(sameBits(readout.grey, readout.colour));
}
