// The views drawn for real on a non-square data set (input 16 × 12, output 40 × 30): the Columns and Rows
// modes show the right camera image and projector image with square cells centred in the image square, the
// small views follow their own grids, the overview marks the shown column where it lies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "transport/extract.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"
#include "views/overview.h"

namespace {

constexpr int kWi = 16, kHi = 12, kWo = 40, kHo = 30;
constexpr int kNi = kWi * kHi, kNo = kWo * kHo;

// Values in steps of 1/255 up to 254/255, so at gain 1 and gamma 1 a value's level is its step, by hand.
int testStep(long i, long o, int c) { return int((i * 7 + o * 3 + c * 29) % 255); }
float testFill(long i, long o, int c) { return (float(testStep(i, o, c)) + 0.25f) / 255.0f; }

class NonSquareViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestDataSized(kWi, kHi, kWo, kHo, testFill);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
  void SetUp() override {
    resetViewerState();
    Tfactor = 1.0f;
    genTex();
  }
};

// The window pixel (from the bottom, as GL reads) under a plane point of a view resting on −1 .. 1.
const unsigned char* pixelUnder(const Pixels& p, double u, double v) {
  const int x = int(std::floor((u + 1.0) / 2.0 * p.width)), y = int(std::floor((v + 1.0) / 2.0 * p.height));
  return p.at(x, y);
}

// Centre of cell (x, y) of a w × h grid, by hand: square cells of 1.9 / max(w, h), the grid centred.
void cellCentre(int w, int h, int x, int y, double* u, double* v) {
  const int side = std::max(w, h);
  const double c = 1.9 / side;
  *u = -0.95 + (side - w) * c / 2 + (x + 0.5) * c;
  *v = 0.95 - (side - h) * c / 2 - (y + 0.5) * c;
}

// Calls check(pixel, k, x, y) with the window pixel at the centre of every cell of a w × h grid.
template <typename Check>
void forEachCell(const Pixels& p, int w, int h, Check check) {
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) {
      double u, v;
      cellCentre(w, h, x, y, &u, &v);
      check(pixelUnder(p, u, v), x * h + y, x, y);
    }
}

// The band a w × h grid leaves empty in the image square is dark grey (64: 0.25 of 255), unlike the white
// background outside the square, and a thin light frame (153) runs just outside the grid's edge.
void expectGridEdges(const Pixels& p, int w, int h, const char* what) {
  const int side = std::max(w, h);
  const double band = (side - std::min(w, h)) * 1.9 / side / 2;  // the band's depth on each side
  const double empty = 0.95 - 0.5 * band;
  const unsigned char* beside = w > h ? pixelUnder(p, 0.0, empty) : pixelUnder(p, empty, 0.0);
  const unsigned char* outside = pixelUnder(p, 0.975, 0.975);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(int(beside[c]), 64) << what << ": the empty band, channel " << c;
    EXPECT_EQ(int(outside[c]), 255) << what << ": outside the image square, channel " << c;
  }
  // From the grid's edge outwards, within three pixels, the frame.
  const double edge = 0.95 - band, step = 2.0 / p.width;
  int frame = 0;
  for (int k = 0; k < 3; ++k) {
    const double at = edge + (k + 0.25) * step;
    const unsigned char* px = w > h ? pixelUnder(p, 0.3, at) : pixelUnder(p, at, 0.3);
    frame += px[0] == 153 && px[1] == 153 && px[2] == 153;
  }
  EXPECT_GE(frame, 1) << what << ": no frame beside the grid's edge";
}

// Every cell of a w × h grid shows the ramps' colour of level(k, channel).
template <typename Level>
void expectGrid(const Pixels& p, int w, int h, Level level, const char* what) {
  const unsigned char* const ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  forEachCell(p, w, h, [&](const unsigned char* px, int k, int x, int y) {
    for (int c = 0; c < 3; ++c)
      ASSERT_EQ(int(px[c]), int(ramps[c][level(k, c)]))
          << what << ": cell " << x << "," << y << " channel " << c;
  });
  expectGridEdges(p, w, h, what);
}

TEST_F(NonSquareViews, ColumnsAndRowsModesShowTheirImages) {
  // Column 191 is the camera image of the last projector pixel (40 × 30 cells); row 1199 the light every
  // projector pixel gives the last camera pixel (16 × 12 cells).
  mode = 2, col_count = kNi - 1;
  renderScenemain();
  expectGrid(
      readWindowFromScreen(mainView), kWo, kHo, [](int o, int c) { return testStep(kNi - 1, o, c); },
      "column 191");
  mode = 3, row_count = kNo - 1;
  renderScenemain();
  expectGrid(
      readWindowFromScreen(mainView), kWi, kHi, [](int i, int c) { return testStep(i, kNo - 1, c); },
      "row 1199");
}

// Every cell of a small view's w × h grid shows float n of its image, (n % period + 0.5) / 255, as 255 v at
// gamma 1 through no ramp: n or n + 1.
void expectSmallView(const Pixels& p, int w, int h, int period, const char* what) {
  forEachCell(p, w, h, [&](const unsigned char* px, int k, int x, int y) {
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(int(px[c]), (3 * k + c) % period, 1) << what << " cell " << x << "," << y;
  });
}

TEST_F(NonSquareViews, SmallViewsDrawTheirOwnGrids) {
  for (int k = 0; k < 3 * kNi; ++k) input[k] = float(k % 200) / 255.0f + 0.5f / 255.0f;
  for (int k = 0; k < 3 * kNo; ++k) output[k] = float(k % 170) / 255.0f + 0.5f / 255.0f;
  renderScene2();
  const Pixels in = readWindowFromScreen(subWindow2);
  expectSmallView(in, kWi, kHi, 200, "input");
  expectGridEdges(in, kWi, kHi, "input");
  renderScene3();
  const Pixels out = readWindowFromScreen(subWindow3);
  expectSmallView(out, kWo, kHo, 170, "output");
  expectGridEdges(out, kWo, kHo, "output");
}

TEST_F(NonSquareViews, OverviewMarksTheShownColumnWhereItLies) {
  mode = 2, col_count = 144;  // three quarters of the 192 columns across
  renderScene1();
  const Pixels p = readWindowFromScreen(subWindow1);
  dumpPixelsIfAsked(p, "grid_overview");
  // Column 144 starts at x = −0.95 + 1.9 · 144 / 192 = 0.475: the red line is there, nowhere near the
  // place of column 144 of 4096.
  int red_at = -1;
  const int y = p.height / 2;
  for (int x = 0; x < p.width; ++x) {
    const unsigned char* px = p.at(x, y);
    if (px[0] > 200 && px[1] < 50 && px[2] < 50) red_at = red_at < 0 ? x : red_at;
  }
  const double want = (0.475 + 1.0) / 2.0 * p.width;
  EXPECT_NEAR(red_at, want, 1.5);
}

}  // namespace

namespace {
// After an "Update" of 4 inputs against 300 outputs (more than the 192 projector pixels), the four input
// columns fill the image square's width, each a quarter of it, every row showing its entry.
TEST_F(NonSquareViews, FewInputsAgainstManyOutputsFillTheImageSquare) {
  input_x_min = 2, input_x_max = 3, input_y_min = 1, input_y_max = 2;         // pixels 25, 26, 37, 38
  output_x_min = 10, output_x_max = 19, output_y_min = 0, output_y_max = 29;  // 300 pixels
  update_T();
  genTex();
  mode = 1;
  renderScenemain();
  const Pixels p = readWindowFromScreen(mainView);
  dumpPixelsIfAsked(p, "few_inputs_many_outputs");
  const long inputs[4] = {25, 26, 37, 38};
  for (int col = 0; col < 4; ++col)
    for (int q : {0, 77, 150, 280}) {  // clear of the size label in the bottom left corner
      // The middle of the entry's place, a quarter of the square across and 1 / 300 of it down.
      const double u = -0.95 + (col + 0.5) * 1.9 / 4, v = 0.95 - (q + 0.5) * 1.9 / 300;
      const long o = (10 + q / 30) * kHo + q % 30;
      const int level =
          textureLevel(testFill(inputs[col], o, 0), maxTvalue, Tfactor, kTransportTextureCap, 1);
      EXPECT_EQ(int(pixelUnder(p, u, v)[0]), int(RAMP_R[level])) << "column " << col << ", row " << q;
    }
  resetViewerState();
  update_T();
  genTex();
}
}  // namespace
