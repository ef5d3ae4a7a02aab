// The value probe and its read-out box with the real windows under Xvfb: what the probe stores in each
// mode against values known from the data set, the texts the box draws, the box inside the view at every
// edge, and a lone bright matrix entry seen in the whole-matrix picture and in the overview.
#include "views/main_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "state/state.h"
#include "views/main_render.h"
#include "views/overview.h"

namespace {
// A matrix whose every entry names its place: exact integers below 2²⁴.
float placeValue(long i, long o, int c) { return float((i * 4099 + o * 7 + c * 3) % 16000000); }
float zeroMatrix(long, long, int) { return 0.0f; }
// One bright entry in a dark matrix: input pixel 2073, output pixel 1234, all channels.
constexpr long kBrightI = 2073, kBrightO = 1234;
float oneBrightEntry(long i, long o, int) { return i == kBrightI && o == kBrightO ? 1.0f : 0.0f; }

// The main view is 466 pixels square: the normalised coordinate of a window pixel, as the default
// visible window maps it to the plane.
double planeX(int x) { return (x - 233) / 233.0; }
double planeY(int y) { return (233 - y) / 233.0; }

void openWith(float (*fill)(long, long, int)) {
  loadTestData(fill);
  openTestWindows();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();
}

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    openWith(placeValue);
    main_value = 1;
    // Input and output images that name their cells too.
    for (int k = 0; k < N_in; ++k)
      for (int c = 0; c < 3; ++c) {
        input[3 * k + c] = float(k + 10000 * c);
        output[3 * k + c] = float(k + 20000 * (c + 1)) + 0.5f;
      }
  }
};

TEST_F(Probe, EachModeReadsTheImageItShowsWithThePositionUnderThePointer) {
  struct Case {
    int mode, x, y;  // window pixel (y downwards)
  } cases[] = {
      {1, 233, 233}, {1, 20, 400}, {1, 450, 15},  {2, 233, 233}, {2, 100, 300}, {3, 233, 233},
      {3, 440, 30},  {4, 17, 17},  {4, 300, 120}, {5, 449, 449}, {5, 60, 260},
  };
  col_count = 2073, row_count = 1234;
  for (const Case& c : cases) {
    mode = c.mode;
    processMousePassiveMotion(c.x, c.y);
    ASSERT_EQ(valid, 1);
    // By hand: the fraction across the image square, of 4096 matrix texels or of 64 cells.
    const double fx = (planeX(c.x) + 0.95) / 1.9, fy = (0.95 - planeY(c.y)) / 1.9;
    long i = long(fx * 4096), o = long(fy * 4096);
    if (c.mode == 1) {
      // The whole matrix is drawn from level 4: the pixel shows, and the probe reads, the brightest entry
      // of its 16 × 16 block.
      ASSERT_EQ(shownMatrixLevel(), 4);
      const long i0 = i / 16 * 16, o0 = o / 16 * 16;
      float best = -1;
      for (long bi = i0; bi < i0 + 16; ++bi)
        for (long bo = o0; bo < o0 + 16; ++bo) {
          const float peak = std::max({placeValue(bi, bo, 0), placeValue(bi, bo, 1), placeValue(bi, bo, 2)});
          if (peak > best) best = peak, i = bi, o = bo;
        }
    }
    const int cell = int(fx * 64) * 64 + int(fy * 64);
    float want[3];
    for (int ch = 0; ch < 3; ++ch) {
      if (c.mode == 1) want[ch] = placeValue(i, o, ch);
      if (c.mode == 2) want[ch] = placeValue(2073, cell, ch);
      if (c.mode == 3) want[ch] = placeValue(cell, 1234, ch);
      if (c.mode == 4) want[ch] = float(cell + 10000 * ch);
      if (c.mode == 5) want[ch] = float(cell + 20000 * (ch + 1)) + 0.5f;
    }
    const std::string at =
        "mode " + std::to_string(c.mode) + " pixel " + std::to_string(c.x) + "," + std::to_string(c.y);
    EXPECT_EQ(R_value, want[0]) << at;
    EXPECT_EQ(G_value, want[1]) << at;
    EXPECT_EQ(B_value, want[2]) << at;
    EXPECT_EQ(readout_mode, c.mode) << at;
    if (c.mode == 1) {
      EXPECT_EQ(readout_i, i) << at;
      EXPECT_EQ(readout_o, o) << at;
    } else {
      EXPECT_EQ(readout_cell, cell) << at;
    }

    // The texts the box draws, written out by hand.
    const float rgb[3] = {R_value, G_value, B_value};
    const ReadoutTexts t = readoutTexts(readout_mode, readout_i, readout_o, readout_cell, rgb);
    char line[64];
    if (c.mode <= 3) {
      // The entry's input and output pixels: in Columns the shown column and the cell, in Rows the cell
      // and the shown row.
      const long pi = c.mode == 1 ? i : c.mode == 2 ? 2073 : cell;
      const long po = c.mode == 1 ? o : c.mode == 2 ? cell : 1234;
      ASSERT_EQ(t.position_lines, 2);
      std::snprintf(line, sizeof line, "i: %ld (%ld, %ld)", pi, pi / 64, pi % 64);
      EXPECT_STREQ(t.position[0], line) << at;
      std::snprintf(line, sizeof line, "o: %ld (%ld, %ld)", po, po / 64, po % 64);
      EXPECT_STREQ(t.position[1], line) << at;
    } else {
      ASSERT_EQ(t.position_lines, 1);
      std::snprintf(line, sizeof line, "cell: %d (%d, %d)", cell, cell / 64, cell % 64);
      EXPECT_STREQ(t.position[0], line) << at;
    }
    std::snprintf(line, sizeof line, "R: %.8g", double(want[0]));
    EXPECT_STREQ(t.values[0], line) << at;
    std::snprintf(line, sizeof line, "B: %.8g", double(want[2]));
    EXPECT_STREQ(t.values[2], line) << at;
  }
}

TEST_F(Probe, ModeSwitchAndColumnStepUpdateTheValuesWithoutMovingThePointer) {
  mode = 2;
  col_count = 100;
  processMousePassiveMotion(233, 233);  // cell (32, 32), index 2080
  ASSERT_EQ(readout_cell, 2080);
  EXPECT_EQ(R_value, placeValue(100, 2080, 0));
  col_count = 101;  // as an arrow key or the stepping would
  renderScenemain();
  EXPECT_EQ(R_value, placeValue(101, 2080, 0));
  mode = 4;
  renderScenemain();
  EXPECT_EQ(G_value, float(2080 + 10000));
  EXPECT_EQ(readout_mode, 4);
  mode = 1;
  renderScenemain();
  // Drawn from level 4, the pixel shows the brightest entry of the block 2048 .. 2063 on both axes: the last,
  // the values growing with both indices there.
  EXPECT_EQ(R_value, placeValue(2063, 2063, 0));
  EXPECT_EQ(readout_i, 2063);
}

TEST_F(Probe, OutsideTheImageSquareReadsNothingInEveryMode) {
  for (int m = 1; m <= 5; ++m) {
    mode = m;
    processMousePassiveMotion(233, 233);
    processMousePassiveMotion(5, 233);  // left of the image square (pixel 11.65)
    EXPECT_EQ(valid, 0) << m;
    EXPECT_EQ(R_value, 0.0f) << m;
  }
}

// The box's black fill and white outline against a grey image: their bounding rectangle, rows bottom-up.
struct Extent {
  int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1, white_inside = 0;
};
Extent boxExtent(const Pixels& p) {
  Extent e;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* c = p.at(x, y);
      const bool black = c[0] == 0 && c[1] == 0 && c[2] == 0;
      const bool white = c[0] == 255 && c[1] == 255 && c[2] == 255;
      if (!black && !white) continue;
      // The clear colour is white too: only pixels on the image square (pixels 12 .. 453) count.
      if (x < 12 || x > 453 || y < 12 || y > 453) continue;
      e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x), e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
    }
  for (int y = e.y0 + 2; y < e.y1 - 1; ++y)
    for (int x = e.x0 + 2; x < e.x1 - 1; ++x) e.white_inside += p.at(x, y)[0] == 255;
  return e;
}

TEST_F(Probe, BoxStaysInsideTheViewAtAllFourEdges) {
  mode = 4;
  for (long k = 0; k < imageFloatsIn(); ++k) input[k] = 0.5f;  // grey 127 behind the box
  struct Case {
    int x, y;       // window pixel of the pointer, y downwards
    bool right_of;  // the box moved to the right of the pointer
    bool below;     // the box moved below it
  } cases[] = {
      {16, 233, true, false},    // left edge: the written place would start 100 pixels left of the view
      {450, 233, false, false},  // right edge: up and to the left fits
      {233, 16, false, true},    // top edge
      {233, 450, false, false},  // bottom edge
      {16, 16, true, true},      // top left corner
  };
  for (const Case& c : cases) {
    processMousePassiveMotion(c.x, c.y);
    ASSERT_EQ(valid, 1);
    renderScenemain();
    const Pixels p = readWindowFromScreen(mainView);
    const Extent e = boxExtent(p);
    const int gl_y = 465 - c.y;  // the pointer's row bottom-up
    const std::string at = std::to_string(c.x) + "," + std::to_string(c.y);
    ASSERT_GE(e.x1, 0) << "no box at " << at;
    EXPECT_GE(e.x0, 12) << at;
    EXPECT_LE(e.x1, 453) << at;
    EXPECT_GE(e.y0, 12) << at;
    EXPECT_LE(e.y1, 453) << at;
    // On the side the case names, a = 23.3 pixels from the pointer.
    if (c.right_of)
      EXPECT_NEAR(e.x0, c.x + 23.3, 2) << at;
    else
      EXPECT_NEAR(e.x1, c.x - 23.3, 2) << at;
    if (c.below)
      EXPECT_NEAR(e.y1, gl_y - 23.3, 2) << at;
    else
      EXPECT_NEAR(e.y0, gl_y + 23.3, 2) << at;
    EXPECT_GT(e.white_inside, 60) << "the texts show at " << at;
  }
}

TEST(BrightEntry, ShowsInTheWholeMatrixAndInTheOverview) {
  openWith(oneBrightEntry);
  mode = 1;
  renderScenemain();
  const Pixels main_pixels = readWindowFromScreen(mainView);
  renderScene1();
  const Pixels overview = readWindowFromScreen(subWindow1);
  dumpPixelsIfAsked(main_pixels, "bright_main");
  dumpPixelsIfAsked(overview, "bright_overview");

  // The entry's place on the image square: input pixel across, output pixel downwards.
  const double ex = (kBrightI + 0.5) / 4096 * 1.9 - 0.95, ey = 0.95 - (kBrightO + 0.5) / 4096 * 1.9;
  struct View {
    const Pixels& p;
    const char* name;
  } views[] = {{main_pixels, "main view"}, {overview, "overview"}};
  for (const View& v : views) {
    int bright = 0, far = 0;
    for (int y = 0; y < v.p.height; ++y)
      for (int x = 0; x < v.p.width; ++x) {
        if (v.p.at(x, y)[0] < 200 || v.p.at(x, y)[1] < 200) continue;
        const double px = (x + 0.5) / v.p.width * 2 - 1, py = (y + 0.5) / v.p.height * 2 - 1;
        if (std::fabs(px) > 0.95 || std::fabs(py) > 0.95) continue;  // the white clear colour
        ++bright;
        far += std::fabs(px - ex) > 0.04 || std::fabs(py - ey) > 0.04;
      }
    EXPECT_GE(bright, 1) << v.name << ": the entry vanished";
    EXPECT_EQ(far, 0) << v.name << ": bright pixels away from the entry";
  }
}

TEST(BrightEntry, TheProbeOverItsPooledPixelReadsItWhereItSits) {
  openWith(oneBrightEntry);
  mode = 1;
  main_value = 1;
  renderScenemain();  // the whole matrix: 4096 texels on 443 pixels, drawn from level 4
  ASSERT_EQ(shownMatrixLevel(), 4);
  // A pixel of the entry's 16 × 16 block away from the entry itself, which alone would read 0.
  const double bx = (2064 + 2.5) / 4096 * 1.9 - 0.95, by = 0.95 - (1232 + 13.5) / 4096 * 1.9;
  processMousePassiveMotion(int(std::lround((bx + 1) * 233)), int(std::lround((1 - by) * 233)));
  ASSERT_EQ(valid, 1);
  EXPECT_EQ(R_value, 1.0f);
  EXPECT_EQ(readout_i, kBrightI);
  EXPECT_EQ(readout_o, kBrightO);
  main_value = 0;
}

// 963 input pixels (3 × 321, no power of two) on 443 pixels of image square: level 2 pools 4 columns a
// texel, and its last texel holds columns 960, 961 and 962 alone. The block beside it holds a brighter
// entry (958), which the read-out named when its last block ran from 956 to the end.
float lastBlockMatrix(long i, long, int) {
  if (i == 958) return 1.0f;
  if (i == 960) return 0.2f;
  if (i == 961) return 0.5f;
  if (i == 962) return 0.3f;
  return 0.0f;
}

TEST(PooledReadout, NamesTheEntryTheLastTexelOfAnOddAxisShows) {
  loadTestDataSized(3, 321, 4, 4, lastBlockMatrix);
  openTestWindows();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  Tfactor = 1.0f;  // levels below the cap: 0.5 draws 127, 1 draws the cap
  genTex();
  mode = 1;
  main_value = 1;
  renderScenemain();
  ASSERT_EQ(shownMatrixLevel(), 2);
  const Pixels p = readWindowFromScreen(mainView);
  dumpPixelsIfAsked(p, "pooled_last_block");
  const float max_value = maxTvalue;
  int checked = 0;
  for (int x = 0; x < p.width; ++x) {
    // The column the pixel's centre shows and the one the pointer at the pixel maps to: both in the last
    // texel.
    const double centre = (x + 0.5) / 233.0 - 1.0, pointer = planeX(x);
    if (centre > 0.95 || pointer < -0.95) continue;
    const long shown = long(std::floor((centre + 0.95) / 1.9 * 963)),
               probed = long(std::floor((pointer + 0.95) / 1.9 * 963));
    if (shown < 960 || probed < 960 || shown > 962 || probed > 962) continue;
    processMousePassiveMotion(x, 233);
    ASSERT_EQ(valid, 1);
    const int drawn = p.at(x, 466 - 1 - 233)[0];
    EXPECT_EQ(drawn, textureLevel(0.5f, max_value, 1.0f, kTransportTextureCap, 1)) << "pixel " << x;
    // The read-out names the entry of the texel drawn there, with its value.
    EXPECT_EQ(readout_i, 961) << "pixel " << x;
    EXPECT_EQ(R_value, 0.5f) << "pixel " << x;
    EXPECT_EQ(drawn, textureLevel(R_value, max_value, 1.0f, kTransportTextureCap, 1)) << "pixel " << x;
    ++checked;
  }
  EXPECT_GE(checked, 1) << "no pixel shows the last texel";
  main_value = 0;
  loadTestDataSized(64, 64, 64, 64, zeroMatrix);
  openTestWindows();
}

TEST(BrightEntry, ZeroMatrixShowsNothingBright) {
  openWith(zeroMatrix);
  mode = 1;
  renderScenemain();
  const Pixels p = readWindowFromScreen(mainView);
  int bright = 0;
  for (int y = 20; y < p.height - 20; ++y)
    for (int x = 20; x < p.width - 20; ++x) bright += p.at(x, y)[0] > 200;
  EXPECT_EQ(bright, 0);
}
TEST(SubMatrixSize, ShowsInTheBottomLeftCornerAfterAnExtractionOnly) {
  openWith(zeroMatrix);
  mode = 1;
  // White text pixels in the corner band, bottom-up rows: the clear colour is white too, so only the black
  // image square counts (pixels 12 and on).
  const auto cornerWhite = [] {
    renderScenemain();
    const Pixels p = readWindowFromScreen(mainView);
    int white = 0;
    for (int y = 13; y < 30; ++y)
      for (int x = 13; x < 250; ++x) white += p.at(x, y)[0] == 255 && p.at(x, y)[2] == 255;
    return white;
  };
  EXPECT_EQ(cornerWhite(), 0);
  submatrix_inputs = 624, submatrix_outputs = 336;
  texture_max = 624.0f / 4096;
  EXPECT_GT(cornerWhite(), 50);
  // The multiplication sign is a glyph of the bitmap font, not a gap.
  EXPECT_GT(glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, 0xD7), 0);
}

float brightMatrix(long, long, int) { return 1.0f; }

// The label must read against whatever lies behind it: the white margin below the image square and, over
// a bright matrix, a white image. Each row of the digits' height holds both the text's colour and another
// far from it, at the default size and at a larger one, where the margin is wider.
TEST(SubMatrixSize, TextStandsOutFromWhatIsBehindItAtEverySize) {
  openWith(brightMatrix);
  mode = 1;
  submatrix_inputs = 624, submatrix_outputs = 336;
  texture_max = 624.0f / 4096, texture_max_rows = 336.0f / 4096;
  char text[80];
  subMatrixLabel(submatrix_inputs, submatrix_outputs, text, sizeof text);
  const int width = glutBitmapLength(GLUT_BITMAP_HELVETICA_12, reinterpret_cast<const unsigned char*>(text));
  for (const auto& size : {std::pair<int, int>{810, 472}, {1020, 600}}) {
    resizeTestWindow(size.first, size.second);
    renderScenemain();
    const Pixels p = readWindowFromScreen(mainView);
    dumpPixelsIfAsked(p, "size_label");
    // The text starts 6 pixels in from the view's left and bottom edges; digits rise 9 pixels from there.
    for (int y = 7; y <= 13; ++y) {
      double lightest = 0, darkest = 1;
      for (int x = 6; x < 6 + width; ++x) {
        const unsigned char* c = p.at(x, y);
        const double l = (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0;
        lightest = std::max(lightest, l), darkest = std::min(darkest, l);
      }
      EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 7.0)
          << size.first << " x " << size.second << ", row " << y << ": lightest " << lightest << ", darkest "
          << darkest;
    }
  }
  resizeTestWindow(810, 472);
}
}  // namespace
