#include "render/ramps.h"

#include <cmath>

#include "render/gl_api.h"
#include "state/state.h"

float rangeLevel(float handle_y) { return float((double(handle_y) + 0.9) * 255.0 / 0.48); }

namespace {
// A range level truncated toward zero as a ramp index, inside the table even for handle positions the
// panel never sets: below 0 (or NaN) is 0, above 255 is 255.
inline int levelIndex(float level) {
  if (!(level >= 0.0f)) return 0;
  if (level >= 255.0f) return 255;
  return int(level);
}

// Stretched entry: (k − b) × scale × show in single precision, truncated and clamped to 0..255.
inline unsigned char stretchEntry(int k, float b, float scale, int show) {
  const float e = (float(k) - b) * scale * float(show);
  if (!(e >= 0.0f)) return 0;
  if (e >= 255.0f) return 255;
  return (unsigned char)int(e);
}
}  // namespace

void computeRamps(const RampChannel channels[3], int exclusion, unsigned char* const ramps[3],
                  RampLabels labels[3]) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 256; ++k) ramps[c][k] = 0;

  for (int c = 0; c < 3; ++c) {
    const float b = rangeLevel(channels[c].scale_bot);
    const float t = rangeLevel(channels[c].scale_top);
    const int show = channels[c].show;

    const double lower = double(std::floor(b)) - 1.0;
    labels[c].bot = lower < 0.0 ? 0 : int(lower);
    labels[c].top = int(std::ceil(t));

    // The loop stops at the first k above t; 255 is the last entry there is.
    if (exclusion) {
      for (int k = levelIndex(b); float(k) <= t && k <= 255; ++k) ramps[c][k] = (unsigned char)(k * show);
    } else {
      int span = int(t - b);
      if (span == 0) span = 1;
      const float scale = 255.0f / float(span);
      for (int k = levelIndex(b); float(k) <= t && k <= 255; ++k)
        ramps[c][k] = stretchEntry(k, b, scale, show);
    }
  }

  if (!exclusion) {
    // Stretch mode shows only the blue range, in every channel alike.
    const float b = rangeLevel(channels[2].scale_bot);
    const float t = rangeLevel(channels[2].scale_top);
    for (int k = 0; float(k) < b && k <= 255; ++k)
      for (int c = 0; c < 3; ++c) ramps[c][k] = 0;
    for (int k = levelIndex(t + 1.0f); k <= 255; ++k)
      for (int c = 0; c < 3; ++c) ramps[c][k] = 0;
  }

  for (int c = 0; c < 3; ++c) ramps[c][255] = ramps[c][254];
}

void updatescale() {
  const RampChannel channels[3] = {{red_scale_bot, red_scale_top, red_show},
                                   {green_scale_bot, green_scale_top, green_show},
                                   {blue_scale_bot, blue_scale_top, blue_show}};
  unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  RampLabels labels[3];
  computeRamps(channels, blink_mode, ramps, labels);
  red_bot = labels[0].bot;
  red_top = labels[0].top;
  green_bot = labels[1].bot;
  green_top = labels[1].top;
  blue_bot = labels[2].bot;
  blue_top = labels[2].top;
  genRAMP();
}

void genRAMP() {
  glutSetWindow(mainView);
  const unsigned int names[3] = {RAMP_R_ID, RAMP_G_ID, RAMP_B_ID};
  const unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  for (int c = 0; c < 3; ++c) {
    glEnable(GL_TEXTURE_1D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_1D, names[c]);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage1D(GL_TEXTURE_1D, 0, 1, 256, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, ramps[c]);
    glDisable(GL_TEXTURE_1D);
  }
}
