// The main view drawn for real under Xvfb: every mode read back and compared, pixel by pixel at cell and
// texel centres, with what the levels and the ramps say; the read-out box and the click rectangle.
#include "views/main_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "state/state.h"
#include "views/animation.h"

namespace {
// Level that element (i, o, c) of the test matrix gets at max 255 and gain 1: the value is L + 0.5, so the
// level is L, and every level 0..254 occurs in any 58 × 58 block of texels. The last element is the
// maximum 255 (level 254 by the cap).
int testLevel(long i, long o, int c) { return int((i * 3 + o * 5 + c * 11) % 255); }
float testFill(long i, long o, int c) {
  if (i == 4095 && o == 4095 && c == 0) return 255.0f;
  return float(testLevel(i, o, c)) + 0.5f;
}

// The large texture's level of element (i, o, c) at max 255 and gain 1, by hand: L + 0.5 scales to itself
// and truncates to L; the maximum 255 scales to 255, capped at 254. A hidden channel is 0.
int texelLevel(long i, long o, int c, int show) {
  if (!show) return 0;
  return i == 4095 && o == 4095 && c == 0 ? 254 : testLevel(i, o, c);
}

// Level of a column, row or output cell: floor(255 × v^gamma), at most 255, worked in long double.
int powerLevel(long double v, long double gamma) {
  return int(std::min(255.0L, std::floor(255.0L * std::pow(v, gamma))));
}

bool dataLoaded = false;

// Restores the defaults and the test matrix, and the textures at gain 1.
void freshState() {
  if (!dataLoaded) {
    loadTestData(testFill);
    openTestWindows();
    // Let GLUT map the windows before anything is read back from them.
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
    dataLoaded = true;
  }
  resetViewerState();
  maxTvalue = 255.0f;
  Tfactor = 1.0f;
  genTex();
}

// Holds the visible window still: the camera eases each bound towards its target, so both are set.
void setView(float x_min, float x_max, float y_min, float y_max) {
  main_x_min = target_main_x_min = x_min;
  main_x_max = target_main_x_max = x_max;
  main_y_min = target_main_y_min = y_min;
  main_y_max = target_main_y_max = y_max;
}

// Window pixel (column, row from the bottom as GL reads) under a plane point, with the visible window the
// frame used.
struct PixelPos {
  int x, y;
};
PixelPos pixelAt(const Pixels& p, float px, float py) {
  const double fx = (double(px) - main_x_min) / (double(main_x_max) - main_x_min) * p.width;
  const double fy = (double(py) - main_y_min) / (double(main_y_max) - main_y_min) * p.height;
  return {int(std::floor(fx)), int(std::floor(fy))};
}
// Plane point at the centre of a window pixel.
void planeAt(const Pixels& p, int x, int y, double* px, double* py) {
  *px = main_x_min + (x + 0.5) / p.width * (double(main_x_max) - main_x_min);
  *py = main_y_min + (y + 0.5) / p.height * (double(main_y_max) - main_y_min);
}

// LTVIEW_DUMP=prefix writes every frame the tests read as prefixN.ppm, to look at.
void dumpFrame(const Pixels& p) {
  static int count = 0;
  const char* prefix = std::getenv("LTVIEW_DUMP");
  if (!prefix) return;
  char name[512];
  std::snprintf(name, sizeof name, "%s%d.ppm", prefix, count++);
  writePixelsPpm(p, name);
}

Pixels drawFrame() {
  renderScenemain();
  Pixels p = readWindowFromScreen(mainView);
  dumpFrame(p);
  return p;
}

// The colour a level triple shows with the ramps the frame built.
void expectRampColour(const unsigned char* px, const int levels[3], const char* what, int x, int y) {
  const unsigned char* ramps[3] = {RAMP_R, RAMP_G, RAMP_B};
  for (int c = 0; c < 3; ++c)
    ASSERT_EQ(int(px[c]), int(ramps[c][levels[c]]))
        << what << ": pixel " << x << "," << y << " channel " << c << " level " << levels[c];
}

// Checks the centre pixel of every cell of the 64 × 64 grid against levelOf(k, c).
template <typename LevelOf>
void expectCellGrid(const Pixels& p, LevelOf levelOf, const char* what) {
  const float c = cellSize();
  for (int x = 0; x < kDefaultGridSide; ++x)
    for (int y = 0; y < kDefaultGridSide; ++y) {
      const int k = x * kDefaultGridSide + y;
      const PixelPos pos = pixelAt(p, -0.95f + (x + 0.5f) * c, 0.95f - (y + 0.5f) * c);
      const int levels[3] = {levelOf(k, 0), levelOf(k, 1), levelOf(k, 2)};
      expectRampColour(p.at(pos.x, pos.y), levels, what, pos.x, pos.y);
    }
}

// The animation clock of these tests stands still unless a test moves it, so a frame takes only the
// animation steps that the test asks for (none by default): what it draws does not depend on how fast the
// machine is.
double test_now = 1000.0;
double testClock() { return test_now; }
Pixels drawFrameLater(double seconds) {
  test_now += seconds;
  return drawFrame();
}

class MainViewRender : public ::testing::Test {
 protected:
  void SetUp() override {
    freshState();
    setAnimationClock(testClock);
    stopMainViewAnimations();
  }
  void TearDown() override { setAnimationClock(nullptr); }
};

TEST_F(MainViewRender, ColumnModeShowsTheColumnBeforeItsStep) {
  mode = 2;
  Tfactor = 1.0f / 255.0f;  // v = (L + 0.5) / 255 < 1, so the level is L again
  col_count = 4093;
  col_forward = 1;
  // The frame after the press starts the stepping: it shows 4093 and takes no step yet. From then on each
  // frame comes 1.1 steps' time after the one before, so each takes exactly one step (the tenths would add
  // up to a second step only on the tenth frame).
  drawFrame();
  EXPECT_EQ(col_count, 4093);
  const double frame = 1.1 / kSteppingStepsPerSecond;
  const Pixels p = drawFrameLater(frame);
  expectCellGrid(
      p, [](int k, int c) { return testLevel(4093, k, c); }, "column 4093");
  EXPECT_EQ(col_count, 4094);
  drawFrameLater(frame);
  EXPECT_EQ(col_count, 4095);  // the last column is shown too
  drawFrameLater(frame);
  EXPECT_EQ(col_count, 0);  // and then the first
  col_forward = 0;
  col_backward = 1;
  drawFrameLater(frame);
  EXPECT_EQ(col_count, 4095);
}

TEST_F(MainViewRender, RowModeWithGamma) {
  mode = 3;
  Tfactor = 1.0f / 255.0f;
  row_count = 77;
  gamma_val = 0.4f;
  row_forward = 1;
  row_backward = 1;  // forward and back: the row stays
  const Pixels p = drawFrame();
  expectCellGrid(
      p, [](int k, int c) { return powerLevel((testLevel(k, 77, c) + 0.5L) / 255.0L, 0.4L); },
      "row 77, gamma 0.4");
  EXPECT_EQ(row_count, 77);
  EXPECT_EQ(col_count, 1000);  // the column is not stepped in the row mode
}

TEST_F(MainViewRender, InputModeWithAHiddenChannelAndStretchedRamps) {
  mode = 4;
  for (int k = 0; k < N_in; ++k)
    for (int c = 0; c < 3; ++c) input[k * 3 + c] = float((k * 7 + c * 50) % 256) / 256.0f;
  green_show = 0;
  // Exclusion off, every channel -0.8 .. -0.5: stretched, scale 255/159.
  red_scale_bot = green_scale_bot = blue_scale_bot = -0.8f;
  red_scale_top = green_scale_top = blue_scale_top = -0.5f;
  const Pixels p = drawFrame();
  EXPECT_EQ(int(RAMP_R[55]), 3);  // the ramps of this frame are the stretched ones
  expectCellGrid(
      p,
      [](int k, int c) {
        // floor(255 × n / 256) for n = (7k + 50c) mod 256; the hidden channel is level 0
        return c == 1 ? 0 : int(255 * ((k * 7 + c * 50) % 256) / 256);
      },
      "input");
}

TEST_F(MainViewRender, OutputModeAppliesGammaWithoutGainOrClamp) {
  mode = 5;
  gamma_val = 0.4f;
  for (int k = 0; k < N_in; ++k)
    for (int c = 0; c < 3; ++c) output[k * 3 + c] = float((k + c * 1000) % 4096) / 2048.0f;  // 0 .. 2
  output[0] = -1.0f;  // no level of its own: shown as level 0
  const Pixels p = drawFrame();
  expectCellGrid(
      p,
      [](int k, int c) { return k == 0 && c == 0 ? 0 : powerLevel(((k + c * 1000) % 4096) / 2048.0L, 0.4L); },
      "output");
  // 0.5^0.4 × 255 = 193.25 and 2.0 gives 255: the identity ramps show 193 and 254.
  const float c = cellSize();
  const int k_half = 1024;  // 1024 / 2048 = 0.5 in red
  const PixelPos half = pixelAt(p, -0.95f + (k_half / 64 + 0.5f) * c, 0.95f - (k_half % 64 + 0.5f) * c);
  EXPECT_EQ(int(p.at(half.x, half.y)[0]), 193);
}

TEST_F(MainViewRender, ModeOutsideOneToFiveDrawsNoImage) {
  mode = 7;
  const Pixels p = drawFrame();
  for (float x : {-0.9f, 0.0f, 0.9f})
    for (float y : {-0.9f, 0.0f, 0.9f}) {
      const PixelPos pos = pixelAt(p, x, y);
      for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(int(p.at(pos.x, pos.y)[ch]), 255) << x << "," << y;
    }
}

// Texel (i, o) under a plane point, with the texture coordinates of the quad.
void texelAt(double px, double py, double* fi, double* fo) {
  *fi = 4096.0 * texture_max * (px + 0.95) / 1.9;
  *fo = 4096.0 * texture_max * (0.95 - py) / 1.9;
}

// Every pixel whose centre lies well inside a texel shows ramp[level] of that texel, channel by channel.
// Returns the number of pixels checked; `seen` (when given) collects the red levels met.
int expectTexels(const Pixels& p, const char* what, std::vector<bool>* seen = nullptr) {
  int checked = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      double px, py, fi, fo;
      planeAt(p, x, y, &px, &py);
      if (std::fabs(px) > 0.94 || std::fabs(py) > 0.94) continue;
      texelAt(px, py, &fi, &fo);
      const double di = fi - std::floor(fi), dof = fo - std::floor(fo);
      if (di < 0.25 || di > 0.75 || dof < 0.25 || dof > 0.75) continue;
      const long i = long(fi), o = long(fo);
      const int levels[3] = {texelLevel(i, o, 0, red_show), texelLevel(i, o, 1, green_show),
                             texelLevel(i, o, 2, blue_show)};
      expectRampColour(p.at(x, y), levels, what, x, y);
      if (::testing::Test::HasFatalFailure()) return checked;
      if (seen) (*seen)[levels[0]] = true;
      ++checked;
    }
  return checked;
}

TEST_F(MainViewRender, MatrixModeZoomedInShowsEachTexelThroughItsRamp) {
  mode = 1;
  // 0.027 plane units over 466 pixels: a texel (1.9/4096) is 8 pixels wide, about 58 texels in view, so
  // every level 0..254 is on screen.
  setView(0.1f - 0.0135f, 0.1f + 0.0135f, -0.2f - 0.0135f, -0.2f + 0.0135f);
  struct RampSetting {
    const char* what;
    float bot, top;
    int exclusion;
  } settings[] = {
      {"identity ramps", -0.9f, -0.42f, 0},
      {"stretched -0.8..-0.5", -0.8f, -0.5f, 0},  // entry k ≠ k: a lookup one entry off shows
      {"tiny range -0.68..-0.66", -0.68f, -0.66f, 0},
      {"exclusion -0.8..-0.5", -0.8f, -0.5f, 1},
  };
  for (const RampSetting& s : settings) {
    red_scale_bot = green_scale_bot = blue_scale_bot = s.bot;
    red_scale_top = green_scale_top = blue_scale_top = s.top;
    blink_mode = s.exclusion;
    const Pixels p = drawFrame();
    std::vector<bool> seen(256, false);
    EXPECT_GT(expectTexels(p, s.what, &seen), 1000) << s.what;
    if (HasFatalFailure()) return;
    // Every level the texture holds was looked up: the 8-bit level read as v / 255 picks entry v.
    for (int level = 0; level <= 254; ++level) EXPECT_TRUE(seen[level]) << s.what << ": level " << level;
  }
}

TEST_F(MainViewRender, MatrixModeShowsEveryLevelExactlyWithOwnRampPerChannel) {
  mode = 1;
  // Different ramps per channel (Fixed Ratio off), a hidden channel baked into the texture, and the last
  // texel (the maximum, level 254) in view at the bottom right corner.
  blue_show = 0;
  genTex();
  red_scale_bot = -0.8f;
  red_scale_top = -0.5f;
  green_scale_top = -0.6f;
  blink_mode = 1;
  setView(0.95f - 0.026f, 0.95f + 0.001f, -0.95f - 0.001f, -0.95f + 0.026f);
  const Pixels p = drawFrame();
  EXPECT_GT(expectTexels(p, "per-channel ramps"), 1000);
  // The maximum texel, just inside the bottom right corner of the image square.
  const PixelPos corner = pixelAt(p, 0.95f - 0.0002f, -0.95f + 0.0002f);
  EXPECT_EQ(int(p.at(corner.x, corner.y)[0]), int(RAMP_R[254]));
}

TEST_F(MainViewRender, MatrixModeWholeViewPlacesTheImageSquareAndShowsEachBlocksLargestLevel) {
  mode = 1;
  const Pixels p = drawFrame();
  // Outside the image square the clear colour shows; at 466 pixels the square spans pixels 11.65 .. 454.35.
  for (int y : {5, 233, 460}) {
    EXPECT_EQ(int(p.at(5, y)[0]), 255);
    EXPECT_EQ(int(p.at(460, y)[1]), 255);
  }
  // Inside, 4096 texels over about 443 pixels: each pixel shows the largest level of the 16 × 16 block of
  // texels under its centre (the smallest block of at most one per pixel), by a plain loop over the block.
  // Pixels whose centre lies near a block edge could show either block and are skipped.
  int checked = 0, below_cap = 0;
  for (int y = 15; y < p.height - 15; y += 7)
    for (int x = 15; x < p.width - 15; x += 7) {
      double px, py, fi, fo;
      planeAt(p, x, y, &px, &py);
      texelAt(px, py, &fi, &fo);
      const double bi = fi / 16, bo = fo / 16;
      if (std::fabs(bi - std::round(bi)) < 0.1 || std::fabs(bo - std::round(bo)) < 0.1) continue;
      const long i0 = long(bi) * 16, o0 = long(bo) * 16;
      for (int c = 0; c < 3; ++c) {
        int largest = 0;
        for (long i = i0; i < i0 + 16; ++i)
          for (long o = o0; o < o0 + 16; ++o) largest = std::max(largest, texelLevel(i, o, c, 1));
        ASSERT_EQ(int(p.at(x, y)[c]), largest) << x << "," << y << " channel " << c;
        ++checked;
        below_cap += largest < 254;
      }
    }
  EXPECT_GT(below_cap, 100);  // the blocks' largest levels vary: a picture of the cap alone fails
  EXPECT_GT(checked, 300);
}

// Columns [first, last] of the black fill of the read-out box on a row, or {-1, -1}.
std::pair<int, int> blackRun(const Pixels& p, int row, int from, int to) {
  int first = -1, last = -1;
  for (int x = from; x <= to; ++x) {
    const unsigned char* c = p.at(x, row);
    if (c[0] == 0 && c[1] == 0 && c[2] == 0) {
      if (first < 0) first = x;
      last = x;
    }
  }
  return {first, last};
}

TEST_F(MainViewRender, ReadoutBoxStandsUpLeftOfTheProbeAtEveryZoom) {
  mode = 4;
  for (int n = 0; n < imageFloatsIn(); ++n) input[n] = 0.5f;  // grey 127 behind the box
  main_value = 1;
  valid = 1;
  R_value = 0.25f;
  G_value = 1.5f;
  B_value = 0.125f;  // short texts: the position line above them is the longest
  readout_mode = 4;
  readout_cell = 2073;  // one position line, "cell: 2073 (32, 25)"
  const int text_px = glutBitmapLength(GLUT_BITMAP_HELVETICA_10, (const unsigned char*)"cell: 2073 (32, 25)");

  struct ZoomCase {
    float x_min, x_max, y_min, y_max, mx, my;
  } zooms[] = {{-1, 1, -1, 1, 0.2f, -0.3f}, {-0.5f, 0.5f, -0.5f, 0.5f, 0.1f, -0.15f}};
  for (const ZoomCase& z : zooms) {
    setView(z.x_min, z.x_max, z.y_min, z.y_max);
    mouse_x_value = z.mx;
    mouse_y_value = z.my;
    const Pixels p = drawFrame();
    // b is a tenth of the visible width, 46.6 pixels at every zoom; the box is as wide as its longest text
    // with a margin of b / 10 on each side, and four lines of b / 3 high; its lower right corner lies
    // a = 1/20 of the width (23.3 pixels) left of and above the pointer.
    const float w = main_x_max - main_x_min;
    const PixelPos pointer = pixelAt(p, z.mx, z.my);
    const int mid_row = pointer.y + int(23.3 + 23.3);
    const auto run = blackRun(p, mid_row, 0, p.width - 1);
    ASSERT_GE(run.first, 0) << "no box at zoom " << w;
    // The fill lies inside the white outline: the text, the two margins of 4.66 pixels, minus the outline.
    EXPECT_NEAR(run.second - run.first + 1, text_px + 9.3, 2) << "zoom " << w;
    EXPECT_NEAR(run.second, pointer.x - 23.3, 2) << "right edge, zoom " << w;
    EXPECT_EQ(int(p.at(run.second + 1, mid_row)[0]), 255) << "white outline right of the fill";
    EXPECT_EQ(int(p.at(run.second + 6, mid_row)[0]), 127) << "image beside the box";
    // Height: black from just above a to just below a + b.
    const int col = run.second - 3;
    int top = mid_row, bottom = mid_row;
    while (p.at(col, top + 1)[0] == 0) ++top;
    while (p.at(col, bottom - 1)[0] == 0) --bottom;
    EXPECT_NEAR(top - bottom + 1, 4 * 46.6 / 3 - 1, 2) << "zoom " << w;
    // The three texts: white pixels on the left part of the box, in three bands (B, R, G from the bottom).
    const ReadoutBox box = readoutBox(z.mx, z.my, main_x_min, main_x_max);
    for (int t = 0; t < 3; ++t) {
      const PixelPos base = pixelAt(p, box.text_x, box.text_y[t]);
      int white = 0;
      for (int y = base.y; y < base.y + 9; ++y)
        for (int x = base.x; x < base.x + 50; ++x) white += p.at(x, y)[0] > 200;
      EXPECT_GT(white, 5) << "text " << t << " zoom " << w;
    }
  }

  valid = 0;  // the probe left the image: no box
  setView(-1, 1, -1, 1);
  const Pixels p = drawFrame();
  const PixelPos inside = pixelAt(p, 0.05f, -0.1f);
  EXPECT_EQ(int(p.at(inside.x, inside.y)[0]), 127);
}

// Looks for the click rectangle's left edge near a plane x on a row, returns its colour or null.
const unsigned char* findEdge(const Pixels& p, float x, float y) {
  const PixelPos pos = pixelAt(p, x, y);
  for (int dx = -2; dx <= 2; ++dx) {
    const unsigned char* c = p.at(pos.x + dx, pos.y);
    if (c[2] == 0 && c[0] > 100 && c[0] == c[1]) return c;
  }
  return nullptr;
}

TEST_F(MainViewRender, ClickRectangleFadesAndSinksBehindTheImages) {
  click_main_x_min = -0.5f;
  click_main_x_max = 0.5f;
  click_main_y_min = -0.4f;
  click_main_y_max = 0.4f;
  for (int n = 0; n < imageFloatsIn(); ++n) input[n] = 0.25f;  // grey 63 in mode 4

  mode = 4;
  fade = 0;
  Pixels p = drawFrame();
  const unsigned char* edge = findEdge(p, -0.5f, 0.0f);
  ASSERT_NE(edge, nullptr) << "yellow edge in front of the input image";
  // The colour is 1 − fade (the frame took no easing step: the test's clock stands still).
  EXPECT_NEAR(edge[0], (1.0f - fade) * 255.0f, 1.0);

  // At fade 0.5 the rectangle (z ≈ −0.45) is behind the cells of mode 2 (z −0.5) ...
  mode = 2;
  fade = 0.5f;
  p = drawFrame();
  EXPECT_EQ(findEdge(p, -0.5f, 0.0f), nullptr);
  // ... but still in front of the quad of mode 1 (z 0), where it has darkened to about half.
  mode = 1;
  fade = 0.5f;
  p = drawFrame();
  edge = findEdge(p, -0.5f, 0.0f);
  ASSERT_NE(edge, nullptr);
  EXPECT_NEAR(edge[0], (1.0f - fade) * 255.0f, 1.0);
}
}  // namespace
