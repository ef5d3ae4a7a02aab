// The saved 8-bit picture of the output image against what the real GL draws in the output view, cell by
// cell, under Xvfb.
#include "transport/save_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/output_view.h"
#include "views/view_draw.h"

namespace {

float zeroMatrix(long, long, int) { return 0.0f; }

// The small views are 154 pixels square, 77 per unit: the pixel (bottom-up) of normalised coordinate u.
int pixelOf(double u) { return int((u + 1.0) * 77.0); }

TEST(SaveFiles, OutputPictureHoldsTheLevelsTheOutputViewShows) {
  loadTestData(zeroMatrix);
  openTestWindows();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();  // let GLUT map the windows before reading them
  // Values over the whole range and past it: negative, above 1, NaN and infinity, in every channel.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (int k = 0; k < N_in; ++k)
    for (int c = 0; c < 3; ++c) output[3 * k + c] = float(std::fmod((3 * k + c) * 0.3701, 1.3) - 0.1);
  output[3 * 5] = nan, output[3 * 6 + 1] = inf, output[3 * 7 + 2] = -inf;
  struct Setting {
    float gamma;
    int shows[3];
  };
  for (const Setting& s : {Setting{1.0f, {1, 1, 1}}, Setting{0.4f, {1, 0, 1}}}) {
    gamma_val = s.gamma;
    red_show = s.shows[0], green_show = s.shows[1], blue_show = s.shows[2];
    mode = 1;
    renderScene3();
    const Pixels p = readWindowFromScreen(subWindow3);
    std::vector<unsigned char> picture;
    imageToRgb8(output, kDefaultGridSide, kDefaultGridSide, s.shows, s.gamma, &picture);
    int wrong = 0;
    for (int y = 0; y < kDefaultGridSide; ++y)
      for (int x = 0; x < kDefaultGridSide; ++x) {
        float corners[4][2];
        cellQuad(x, y, cellSize(), corners);
        const unsigned char* shown = p.at(pixelOf(0.5 * (corners[0][0] + corners[2][0])),
                                          pixelOf(0.5 * (corners[0][1] + corners[2][1])));
        const unsigned char* saved = &picture[3 * (std::size_t(y) * kDefaultGridSide + x)];
        for (int c = 0; c < 3; ++c) {
          // GL leaves a NaN colour undefined (llvmpipe shows white); the picture takes it as black, which
          // the unit tests check.
          const int k = x * kDefaultGridSide + y;
          if (std::isnan(displayChannel(s.shows[c], output[3 * k + c], s.gamma))) continue;
          if (shown[c] != saved[c] && ++wrong <= 5)
            ADD_FAILURE() << "gamma " << s.gamma << " cell (" << x << ", " << y << ") channel " << c
                          << ": shown " << int(shown[c]) << ", saved " << int(saved[c]) << ", value "
                          << output[3 * k + c];
        }
      }
    EXPECT_EQ(wrong, 0) << "gamma " << s.gamma;
  }
}

}  // namespace
