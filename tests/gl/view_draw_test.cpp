// Images larger than their views: a 640 × 480 camera image in the main view's Columns and Output modes and
// in the output view, a 320 × 240 projector image in the Rows and Input modes and the input view, drawn as
// pooled textures: one lit cell shows in its place, nothing bright elsewhere, and the grid's edges show.
#include "views/view_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"

namespace {

// The lit camera pixel (500, 100) of a 640 × 480 camera and the lit projector pixel (40, 200) of a
// 320 × 240 projector.
constexpr int kCamX = 500, kCamY = 100, kProjX = 40, kProjY = 200;
constexpr long kLitColumn = 5;  // the projector pixel of the small projector grid that lights it
float litCamera(long i, long o, int) { return i == kLitColumn && o == kCamX * 480 + kCamY ? 1.0f : 0.0f; }
float litProjector(long i, long o, int) { return i == kProjX * 240 + kProjY && o == 1 ? 1.0f : 0.0f; }

// The centre of cell (x, y) of a w × h grid on the plane, by hand.
void cellCentre(int w, int h, int x, int y, double* u, double* v) {
  const int side = std::max(w, h);
  const double c = 1.9 / side;
  *u = -0.95 + (side - w) * c / 2 + (x + 0.5) * c;
  *v = 0.95 - (side - h) * c / 2 - (y + 0.5) * c;
}

// Bright pixels on a w × h grid's cells in a window resting on −1 .. 1 (the bands the grid leaves empty
// are left out), and those farther than two pixels from (u, v).
void expectLitCellOnly(const Pixels& p, int w, int h, double u, double v, const std::string& what) {
  const int side = std::max(w, h);
  const double half_w = 0.95 * w / side - 0.01, half_h = 0.95 * h / side - 0.01;
  int bright = 0, far = 0;
  const double cu = (u + 1) / 2 * p.width, cv = (v + 1) / 2 * p.height;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* px = p.at(x, y);
      if (px[0] < 200 || px[1] < 200 || px[2] < 200) continue;
      const double fx = (x + 0.5) / p.width * 2 - 1, fy = (y + 0.5) / p.height * 2 - 1;
      if (std::fabs(fx) > half_w || std::fabs(fy) > half_h) continue;
      ++bright;
      far += std::fabs(x + 0.5 - cu) > 2.5 || std::fabs(y + 0.5 - cv) > 2.5;
    }
  EXPECT_GE(bright, 1) << what << ": the lit cell vanished";
  EXPECT_EQ(far, 0) << what << ": bright pixels away from the lit cell";
}

class LargeGrids : public ::testing::Test {
 protected:
  void open(int w_in, int h_in, int w_out, int h_out, float (*fill)(long, long, int)) {
    loadTestDataSized(w_in, h_in, w_out, h_out, fill);
    openTestWindows();
    for (int n = 0; n < 3; ++n) glutMainLoopEvent();
    Tfactor = 1.0f;
    fade = 1.0f;
  }
};

TEST_F(LargeGrids, ACameraImageOfMorePixelsThanTheViewShowsItsLitCell) {
  constexpr int W = 640, H = 480;
  open(4, 3, W, H, litCamera);
  ASSERT_TRUE(drawnAsTexture(outputGrid(), 466));
  double u, v;
  cellCentre(640, 480, kCamX, kCamY, &u, &v);
  mode = 2, col_count = int(kLitColumn);
  renderScenemain();
  expectLitCellOnly(readWindowFromScreen(mainView), W, H, u, v, "Columns mode");
  mode = 5;  // the output under the mask's white light is the lit entry's camera image
  renderScenemain();
  expectLitCellOnly(readWindowFromScreen(mainView), W, H, u, v, "Output mode");
  renderScene3();
  expectLitCellOnly(readWindowFromScreen(subWindow3), W, H, u, v, "output view");
}

// The band a 640 × 480 grid leaves above and below it in a window resting on −1 .. 1 is dark grey (64),
// and a light frame (153) runs within three pixels outside the grid's top edge.
void expectGridEdges(const Pixels& p, const std::string& what) {
  const double band = 160 * 1.9 / 640 / 2;  // the band's depth above and below
  const auto at = [&](double u, double v) {
    return p.at(int((u + 1) / 2 * p.width), int((v + 1) / 2 * p.height));
  };
  for (double v : {0.95 - 0.5 * band, -0.95 + 0.5 * band}) {
    const unsigned char* px = at(-0.3, v);
    EXPECT_TRUE(px[0] == 64 && px[1] == 64 && px[2] == 64)
        << what << ": the empty band at " << v << " is " << int(px[0]) << "," << int(px[1]) << ","
        << int(px[2]);
  }
  int frame = 0;
  for (int k = 0; k < 3; ++k) {
    const unsigned char* px = at(-0.3, 0.95 - band + (k + 0.25) * 2.0 / p.height);
    frame += px[0] == 153 && px[1] == 153 && px[2] == 153;
  }
  EXPECT_GE(frame, 1) << what << ": no frame beside the grid's edge";
}

TEST_F(LargeGrids, ALargeGridThatIsNotSquareShowsItsEdges) {
  open(4, 3, 640, 480, litCamera);
  mode = 2, col_count = int(kLitColumn);
  renderScenemain();
  expectGridEdges(readWindowFromScreen(mainView), "Columns mode");
  mode = 5;
  renderScenemain();
  expectGridEdges(readWindowFromScreen(mainView), "Output mode");
  renderScene3();
  expectGridEdges(readWindowFromScreen(subWindow3), "output view");
}

TEST_F(LargeGrids, ANegativeCellOfALargeImageIsCoolInTheSignedDisplay) {
  open(4, 3, 640, 480, litCamera);
  std::fill(output, output + imageFloatsOut(), 0.0f);
  for (int c = 0; c < 3; ++c) output[3 * (kCamX * 480 + kCamY) + c] = -1.0f;
  double u, v;
  cellCentre(640, 480, kCamX, kCamY, &u, &v);
  // The largest red and blue within a pixel of the cell's centre (its pooled texel).
  const auto around = [&](const Pixels& p, int c) {
    const int x = int((u + 1) / 2 * p.width), y = int((v + 1) / 2 * p.height);
    int most = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) most = std::max(most, int(p.at(x + dx, y + dy)[c]));
    return most;
  };
  mode = 5;
  for (int shown : {0, 1}) {
    signed_display = shown;
    renderScenemain();
    const Pixels m = readWindowFromScreen(mainView);
    renderScene3();
    const Pixels o = readWindowFromScreen(subWindow3);
    for (const Pixels* p : {&m, &o}) {
      const char* what = p == &m ? "Output mode" : "output view";
      EXPECT_EQ(around(*p, 0), 0) << what << ", signed " << shown;
      // Cool (0, 0.5, 1), or black like zero in the written display.
      EXPECT_EQ(around(*p, 2), shown ? 255 : 0) << what << ", signed " << shown;
    }
  }
  signed_display = 0;
}

float litCameraSmall(long i, long o, int) { return i == 100 && o == 208 * 240 + 80 ? 0.75f : 0.0f; }
TEST_F(LargeGrids, ACameraImageOfMoreCellsThanQuadsShowsItsLitCell) {
  constexpr int W = 320, H = 240;
  open(16, 12, W, H, litCameraSmall);
  Tfactor = 1000.0f;
  double u, v;
  cellCentre(W, H, 208, 80, &u, &v);
  mode = 1;  // the matrix drawn first, as a session does: its state must not reach the cell grid
  renderScenemain();
  mode = 2, col_count = 100;
  renderScenemain();
  expectLitCellOnly(readWindowFromScreen(mainView), W, H, u, v, "Columns mode");
}

TEST_F(LargeGrids, AProjectorImageOfMorePixelsThanTheViewShowsItsLitCell) {
  constexpr int W = 320, H = 240;
  open(W, H, 1, 2, litProjector);
  double u, v;
  cellCentre(320, 240, kProjX, kProjY, &u, &v);
  mode = 3, row_count = 1;
  renderScenemain();
  expectLitCellOnly(readWindowFromScreen(mainView), W, H, u, v, "Rows mode");
  std::fill(input, input + imageFloatsIn(), 0.0f);
  for (int c = 0; c < 3; ++c) input[3 * (kProjX * 240 + kProjY) + c] = 1.0f;
  mode = 4;
  renderScenemain();
  expectLitCellOnly(readWindowFromScreen(mainView), W, H, u, v, "Input mode");
  renderScene2();
  expectLitCellOnly(readWindowFromScreen(subWindow2), W, H, u, v, "input view");
}

// The output view keeps the texture of its camera image between frames while nothing it is made from
// changes: a frame after the image, a channel switch or the gamma changed shows the change, and drawing
// another view's image in between leaves each view its own picture.
TEST_F(LargeGrids, AKeptImageTextureFollowsWhatItIsMadeFrom) {
  constexpr int W = 640, H = 480;
  open(4, 3, W, H, litCamera);
  mode = 1;
  const auto light = [](int x, int y) {
    std::fill(output, output + imageFloatsOut(), 0.0f);
    for (int c = 0; c < 3; ++c) output[3 * (x * H + y) + c] = 1.0f;
  };
  double u, v, u2, v2;
  cellCentre(W, H, kCamX, kCamY, &u, &v);
  cellCentre(W, H, 60, 400, &u2, &v2);
  light(kCamX, kCamY);
  renderScene3();
  renderScene3();  // the kept texture
  expectLitCellOnly(readWindowFromScreen(subWindow3), W, H, u, v, "the same image again");
  light(60, 400);
  renderScene2();
  renderScene3();
  expectLitCellOnly(readWindowFromScreen(subWindow3), W, H, u2, v2, "another image");
  // The largest level of channel c within two pixels of (u, v) in the output view.
  const auto near = [](double cu, double cv, int c) {
    const Pixels p = readWindowFromScreen(subWindow3);
    const int x0 = int((cu + 1) / 2 * p.width), y0 = int((cv + 1) / 2 * p.height);
    int most = 0;
    for (int y = std::max(0, y0 - 2); y <= std::min(p.height - 1, y0 + 2); ++y)
      for (int x = std::max(0, x0 - 2); x <= std::min(p.width - 1, x0 + 2); ++x)
        most = std::max(most, int(p.at(x, y)[c]));
    return most;
  };
  // Red off: the lit cell turns cyan.
  red_show = 0;
  renderScene3();
  EXPECT_LT(near(u2, v2, 0), 50) << "the red switch did not reach the kept texture";
  EXPECT_GT(near(u2, v2, 1), 200);
  red_show = 1;
  // A gamma that darkens a half-lit cell: its level follows it.
  for (int c = 0; c < 3; ++c) output[3 * (60 * H + 400) + c] = 0.25f;
  renderScene3();
  const int before = near(u2, v2, 1);
  gamma_val = 2.0f;
  renderScene3();
  EXPECT_LT(near(u2, v2, 1), before) << "the gamma did not reach the kept texture";
}

}  // namespace
