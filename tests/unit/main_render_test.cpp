// The arithmetic of the main view's frame: cell levels of modes 2 to 5, cell corners, the read-out box,
// the click rectangle's depth and the column/row stepping.
#include "views/main_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "state/state.h"

namespace {
const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct GammaCase {
  float v, gamma;
  int expected;
  const char* why;
};

TEST(CellLevel, WithGamma) {
  const GammaCase cases[] = {
      {0.5f, 0.4f, 193, "0.5^0.4 = 0.75785828, × 255 = 193.25"},
      {0.5f, 1.0f, 127, "127.5 floors to 127"},
      {1.0f, 1.0f, 255, "the top"},
      {1.0f, 0.4f, 255, "the top with gamma"},
      {2.0f, 1.0f, 255, "output 2.0: no clamp before the power, 255 after it"},
      {2.0f, 0.4f, 255, "2^0.4 = 1.32 × 255 clamps to 255"},
      {0.0f, 0.4f, 0, "zero"},
      {1.0f / 255.0f, 1.0f, 1, "one level up to float rounding: 255 × 0.0039215689 = 1.0000000"},
      {0.1f, 0.4f, 101, "0.1^0.4 = 0.398107, × 255 = 101.52"},
      {-0.5f, 1.0f, 0, "negative value"},
      {-0.5f, 0.4f, 0, "negative to a fractional power is NaN"},
      {kNaN, 1.0f, 0, "NaN"},
      {kInf, 0.4f, 255, "+inf"},
      {-kInf, 1.0f, 0, "-inf"},
  };
  for (const GammaCase& c : cases) EXPECT_EQ(gammaLevel(c.v, c.gamma), c.expected) << c.why;
}

TEST(CellLevel, WithoutGamma) {
  EXPECT_EQ(linearLevel(1.0f), 255);
  EXPECT_EQ(linearLevel(0.5f), 127);
  EXPECT_EQ(linearLevel(0.99f), 252);  // 252.45
  EXPECT_EQ(linearLevel(3.0f), 255);
  EXPECT_EQ(linearLevel(0.0f), 0);
  EXPECT_EQ(linearLevel(-0.2f), 0);
  EXPECT_EQ(linearLevel(kNaN), 0);
}

TEST(CellLevel, MatrixValueIsGainedAndCappedAtOne) {
  EXPECT_EQ(matrixCellValue(1000.0f, 0.0005f), 0.5f);
  EXPECT_EQ(matrixCellValue(1000.0f, 0.002f), 1.0f);
  EXPECT_EQ(matrixCellValue(1.0f, 0.25f), 0.25f);
  EXPECT_EQ(matrixCellValue(1000.0f, kInf), 1.0f);
  EXPECT_EQ(gammaLevel(matrixCellValue(1000.0f, kNaN), 1.0f), 0);
  EXPECT_EQ(gammaLevel(matrixCellValue(1000.0f, -0.001f), 0.4f), 0);
}

// The grid of each mode reads the right element: tests set one value at the right place and different
// values at the places a swapped index would read.
class CellGrid : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { matrix = new std::vector<float>(matrixFloats(), 0.0f); }
  static void TearDownTestSuite() {
    delete matrix;
    matrix = nullptr;
  }
  CellSources sources() {
    CellSources s{matrix->data(), in.data(), out.data(), 1000, 1000, 1000.0f, 1.0f, {1, 1, 1}};
    return s;
  }
  float& element(long i, long o, int c) { return (*matrix)[(i * N_out + o) * 3 + c]; }
  static std::vector<float>* matrix;
  std::vector<float> in = std::vector<float>(imageFloatsIn(), 0.0f);
  std::vector<float> out = std::vector<float>(imageFloatsIn(), 0.0f);
  std::vector<unsigned char> levels = std::vector<unsigned char>(imageFloatsIn(), 77);
};
std::vector<float>* CellGrid::matrix = nullptr;

TEST_F(CellGrid, ColumnModeShowsTheImageOfOneInputPixel) {
  element(1000, 5, 0) = 0.0005f;  // gain 1000 → 0.5 → level 127
  element(1000, 5, 2) = 0.01f;    // ≥ 1 after the gain → 255
  element(5, 1000, 0) = 0.0002f;  // the transposed element, which mode 3 would read
  element(1001, 5, 0) = 0.0003f;  // the next column
  ASSERT_TRUE(cellLevels(2, sources(), levels.data()));
  EXPECT_EQ(int(levels[5 * 3 + 0]), 127);
  EXPECT_EQ(int(levels[5 * 3 + 1]), 0);
  EXPECT_EQ(int(levels[5 * 3 + 2]), 255);
  EXPECT_EQ(int(levels[4 * 3 + 0]), 0);
  element(1000, 5, 0) = element(1000, 5, 2) = element(5, 1000, 0) = element(1001, 5, 0) = 0.0f;
}

TEST_F(CellGrid, RowModeShowsOneOutputPixelsResponse) {
  element(7, 1000, 1) = 0.0005f;  // input pixel 7 lights output pixel 1000
  element(1000, 7, 1) = 0.0002f;  // the transposed element, which mode 2 would read
  CellSources s = sources();
  s.gamma = 0.4f;
  ASSERT_TRUE(cellLevels(3, s, levels.data()));
  EXPECT_EQ(int(levels[7 * 3 + 1]), 193);  // 0.5^0.4 × 255 = 193.25
  EXPECT_EQ(int(levels[7 * 3 + 0]), 0);
  EXPECT_EQ(int(levels[1000 * 3 + 1]), 0);
  element(7, 1000, 1) = element(1000, 7, 1) = 0.0f;
}

TEST_F(CellGrid, InputModeUsesTheShowFlagsAndNoGamma) {
  in[9 * 3 + 0] = 1.0f;
  in[9 * 3 + 1] = 1.0f;
  in[9 * 3 + 2] = 0.5f;
  CellSources s = sources();
  s.shows[1] = 0;
  s.gamma = 0.4f;  // not applied to the input
  ASSERT_TRUE(cellLevels(4, s, levels.data()));
  EXPECT_EQ(int(levels[9 * 3 + 0]), 255);
  EXPECT_EQ(int(levels[9 * 3 + 1]), 0);
  EXPECT_EQ(int(levels[9 * 3 + 2]), 127);
}

TEST_F(CellGrid, OutputModeUsesGammaButNoGain) {
  out[4095 * 3 + 0] = 2.0f;  // no clamp before the power: 255
  out[4095 * 3 + 1] = 0.5f;
  out[4095 * 3 + 2] = -1.0f;  // no level: 0
  CellSources s = sources();
  s.gamma = 0.4f;
  ASSERT_TRUE(cellLevels(5, s, levels.data()));
  EXPECT_EQ(int(levels[4095 * 3 + 0]), 255);
  EXPECT_EQ(int(levels[4095 * 3 + 1]), 193);
  EXPECT_EQ(int(levels[4095 * 3 + 2]), 0);
}

TEST_F(CellGrid, NonFiniteImagePixelsShowBlackInTheInputAndOutputModes) {
  // Pixels 1 to 3 hold NaN, +inf and -inf in every channel; pixel 0 holds 1, the top level, beside them.
  const float values[] = {1.0f, kNaN, kInf, -kInf};
  for (int p = 0; p < 4; ++p)
    for (int ch = 0; ch < 3; ++ch) in[3 * p + ch] = out[3 * p + ch] = values[p];
  for (int mode : {4, 5})
    for (float gamma : {1.0f, 0.4f}) {
      CellSources s = sources();
      s.gamma = gamma;
      ASSERT_TRUE(cellLevels(mode, s, levels.data()));
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(int(levels[ch]), 255) << "mode " << mode << " gamma " << gamma;
        for (int p = 1; p < 4; ++p)
          EXPECT_EQ(int(levels[3 * p + ch]), 0) << "mode " << mode << " gamma " << gamma << " pixel " << p;
      }
    }
}

TEST_F(CellGrid, OtherModesDrawNoGrid) {
  for (int mode : {0, 1, 6, -3}) {
    EXPECT_FALSE(cellLevels(mode, sources(), levels.data())) << mode;
    EXPECT_EQ(int(levels[0]), 77) << "nothing written for mode " << mode;
  }
}

TEST(CellGeometry, DepthOfEachMode) {
  EXPECT_EQ(cellDepth(2), -0.5f);
  EXPECT_EQ(cellDepth(3), -0.5f);
  EXPECT_EQ(cellDepth(4), 0.0f);
  EXPECT_EQ(cellDepth(5), -0.5f);
}

TEST(CellGeometry, GridFillsTheImageSquare) {
  const float c = cellSize();
  EXPECT_FLOAT_EQ(c, 0.0296875f);  // 1.9 / 64
  float q[4][2];
  cellQuad(0, 0, c, q);  // top left cell
  EXPECT_EQ(q[0][0], -0.95f);
  EXPECT_FLOAT_EQ(q[0][1], 0.95f - 0.0296875f);
  EXPECT_FLOAT_EQ(q[1][0], -0.95f + 0.0296875f);
  EXPECT_EQ(q[2][1], 0.95f);
  EXPECT_EQ(q[3][0], -0.95f);
  EXPECT_EQ(q[3][1], 0.95f);
  cellQuad(63, 63, c, q);  // bottom right cell: 64 × c − 0.95 is 0.95 exactly (1.9 = 2 × 0.95 in float too)
  EXPECT_EQ(q[1][0], 0.95f);
  EXPECT_EQ(q[1][1], -0.95f);
  EXPECT_FLOAT_EQ(q[0][0], 0.95f - 0.0296875f);
  cellQuad(10, 20, c, q);  // column 10 from the left, row 20 from the top
  EXPECT_FLOAT_EQ(q[0][0], -0.95f + 10 * 0.0296875f);
  EXPECT_FLOAT_EQ(q[2][0], -0.95f + 11 * 0.0296875f);
  EXPECT_FLOAT_EQ(q[0][1], 0.95f - 21 * 0.0296875f);
  EXPECT_FLOAT_EQ(q[2][1], 0.95f - 20 * 0.0296875f);
}

struct BoxCase {
  float mx, my, x_min, x_max;
  float a, b;
  float left, right, bottom, top, text_x, text_r, text_g, text_b;
};

TEST(ReadoutBox, SitsUpLeftOfThePointerAndKeepsItsScreenSize) {
  const BoxCase cases[] = {
      // Whole view, s = 1: a = 0.1, b = 0.2; box 0.4 × 0.2 with its lower right corner at (0.1, -0.2).
      // Texts at x = 0.1 − 0.38; R at −0.2 + 0.2/3 + 0.02, G at −0.2 + 0.4/3 + 0.02, B at −0.2 + 0.02.
      {0.2f, -0.3f, -1.0f, 1.0f, 0.1f, 0.2f, -0.3f, 0.1f, -0.2f, 0.0f, -0.28f, -0.1133333f, -0.0466667f,
       -0.18f},
      // Zoomed to [−0.5, 0.5]: s = 0.5, a = 0.05, b = 0.1.
      {0.0f, 0.0f, -0.5f, 0.5f, 0.05f, 0.1f, -0.25f, -0.05f, 0.05f, 0.15f, -0.24f, 0.0933333f, 0.1266667f,
       0.06f},
      // An off-centre window of width 0.5 (s = 0.25): a = 0.025, b = 0.05.
      {0.5f, 0.5f, 0.25f, 0.75f, 0.025f, 0.05f, 0.375f, 0.475f, 0.525f, 0.575f, 0.38f, 0.5466667f, 0.5633333f,
       0.53f},
  };
  for (const BoxCase& c : cases) {
    const ReadoutBox box = readoutBox(c.mx, c.my, c.x_min, c.x_max);
    EXPECT_NEAR(box.a, c.a, 1e-7);
    EXPECT_NEAR(box.b, c.b, 1e-7);
    // Corners in drawing order: top left, top right, bottom right, bottom left.
    const float want[4][2] = {{c.left, c.top}, {c.right, c.top}, {c.right, c.bottom}, {c.left, c.bottom}};
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(box.corners[v][0], want[v][0], 1e-6) << "corner " << v;
      EXPECT_NEAR(box.corners[v][1], want[v][1], 1e-6) << "corner " << v;
    }
    EXPECT_NEAR(box.text_x, c.text_x, 1e-6);
    EXPECT_NEAR(box.text_y[0], c.text_r, 1e-6);
    EXPECT_NEAR(box.text_y[1], c.text_g, 1e-6);
    EXPECT_NEAR(box.text_y[2], c.text_b, 1e-6);
  }
}

TEST(ClickRectangle, SinksAsItFades) {
  EXPECT_EQ(clickDepth(0.0f), -1.0f);
  EXPECT_NEAR(clickDepth(0.5f), -0.45f, 1e-7);
  EXPECT_NEAR(clickDepth(1.0f), 0.1f, 1e-7);
  // Behind the cells of modes 2, 3, 5 (z −0.5) from fade 0.4545 on, behind mode 1 and 4 (z 0) from 0.90909.
  EXPECT_LT(clickDepth(0.4545f), -0.5f);
  EXPECT_GT(clickDepth(0.4546f), -0.5f);
  EXPECT_LT(clickDepth(0.9090f), 0.0f);
  EXPECT_GT(clickDepth(0.9091f), 0.0f);
}

struct StepCase {
  int count, forward, backward, expected;
};

TEST(Stepping, VisitsEveryIndexAndWrapsBothWays) {
  // N² = 4096 indices: 4095 is the last, and it and 0 follow each other in both directions.
  const StepCase cases[] = {
      {4093, 1, 0, 4094}, {4094, 1, 0, 4095}, {4095, 1, 0, 0},    {0, 1, 0, 1},       {0, 0, 1, 4095},
      {4095, 0, 1, 4094}, {1, 0, 1, 0},       {1000, 0, 0, 1000}, {1000, 1, 1, 1000}, {0, 1, 1, 0},
      {4095, 1, 1, 4095}, {1000, 2, 0, 1000},  // forward counts only when it equals 1
      {1000, 0, 2, 999},                       // backward counts when it is not 0
  };
  for (const StepCase& c : cases)
    EXPECT_EQ(stepCounterWrapped(c.count, c.forward, c.backward), c.expected)
        << c.count << " fwd " << c.forward << " back " << c.backward;
}

TEST(Stepping, ForwardRunVisitsAllIndicesOnceBeforeRepeating) {
  // A plain reference: stepping forward from 0 for N² steps must meet every index exactly once and come
  // back to 0; backward the same.
  for (int backward = 0; backward <= 1; ++backward) {
    std::vector<int> seen(N_in, 0);
    int count = 0;
    for (int n = 0; n < N_in; ++n) {
      ++seen[count];
      count = stepCounterWrapped(count, 1 - backward, backward);
    }
    EXPECT_EQ(count, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), N_in) << "backward " << backward;
  }
}
}  // namespace

namespace {
TEST(ReadoutBox, MovesToTheOtherSideOfThePointerWhereItWouldLeaveTheView) {
  // Whole view: a = 0.1, b = 0.2; two position lines make the box b + 2b/3 = 1/3 high, here 0.5 wide.
  const ViewWindow view{-1, 1, -1, 1};
  struct Case {
    float mx, my;
    float left, right, bottom, top;  // by hand from the gap a and the size
  } cases[] = {
      {0.0f, 0.0f, -0.6f, -0.1f, 0.1f, 0.4333333f},  // the written place: up and left
      {-0.5f, 0.0f, -0.4f, 0.1f, 0.1f, 0.4333333f},  // left edge: −0.5 − 0.1 − 0.5 < −1, to the right
      {0.9f, 0.0f, 0.3f, 0.8f, 0.1f, 0.4333333f},    // right edge: up and left fits
      {0.0f, 0.7f, -0.6f, -0.1f, 0.2666667f, 0.6f},  // top edge: 0.7 + 0.1 + 1/3 > 1, below
      {0.0f, -0.95f, -0.6f, -0.1f, -0.85f, -0.5166667f},  // bottom edge: up fits
      {-0.9f, 0.9f, -0.8f, -0.3f, 0.4666667f, 0.8f},      // top left corner: both
  };
  for (const Case& c : cases) {
    const ReadoutBox box = placeReadoutBox(c.mx, c.my, view, 2, 0.5f);
    EXPECT_NEAR(box.corners[0][0], c.left, 1e-6) << c.mx << "," << c.my;
    EXPECT_NEAR(box.corners[1][0], c.right, 1e-6) << c.mx << "," << c.my;
    EXPECT_NEAR(box.corners[2][1], c.bottom, 1e-6) << c.mx << "," << c.my;
    EXPECT_NEAR(box.corners[0][1], c.top, 1e-6) << c.mx << "," << c.my;
    // Texts 0.1 b in from the left; lines b / 3 apart from 0.1 b above the bottom: B, R, G, o, i.
    EXPECT_NEAR(box.text_x, c.left + 0.02f, 1e-6);
    EXPECT_NEAR(box.text_y[2], c.bottom + 0.02f, 1e-6);
    EXPECT_NEAR(box.text_y[0], c.bottom + 0.2f / 3 + 0.02f, 1e-6);
    EXPECT_NEAR(box.text_y[1], c.bottom + 0.4f / 3 + 0.02f, 1e-6);
    EXPECT_NEAR(box.position_y[1], c.bottom + 0.2f + 0.02f, 1e-6);
    EXPECT_NEAR(box.position_y[0], c.bottom + 0.8f / 3 + 0.02f, 1e-6);
  }
}

TEST(ReadoutBox, TextsNameThePositionThenTheValues) {
  const float rgb[3] = {0.25f, 2.0642887e-05f, 0};
  struct Case {
    int mode, i, o, cell;
    int lines;
    const char *first, *second;
  } cases[] = {
      {1, 2073, 1234, 0, 2, "i: 2073 (32, 25)", "o: 1234 (19, 18)"},
      {1, 4095, 0, 0, 2, "i: 4095 (63, 63)", "o: 0 (0, 0)"},
      {1, -1, 40, 0, 2, "i: none", "o: 40 (0, 40)"},  // an entry the extraction left empty
      // Columns and Rows: the fixed column's or row's pixel as well as the cell's.
      {2, 100, 2073, 2073, 2, "i: 100 (1, 36)", "o: 2073 (32, 25)"},
      {3, 2073, 7, 2073, 2, "i: 2073 (32, 25)", "o: 7 (0, 7)"},
      {4, 0, 0, 2073, 1, "cell: 2073 (32, 25)", ""},
      {5, 0, 0, 63, 1, "cell: 63 (0, 63)", ""},
  };
  for (const Case& c : cases) {
    const ReadoutTexts t = readoutTexts(c.mode, c.i, c.o, c.cell, rgb);
    ASSERT_EQ(t.position_lines, c.lines);
    EXPECT_STREQ(t.position[0], c.first);
    if (c.lines == 2) {
      EXPECT_STREQ(t.position[1], c.second);
    }
    EXPECT_STREQ(t.values[0], "R: 0.25");
    EXPECT_STREQ(t.values[1], "G: 2.0642887e-05");
    EXPECT_STREQ(t.values[2], "B: 0");
  }
  // Over empty space: the word alone, no cell and no values.
  const ReadoutTexts t = readoutTexts(2, 5, 6, 7, rgb, true);
  EXPECT_EQ(t.position_lines, 0);
  EXPECT_STREQ(t.values[0], "");
  EXPECT_STREQ(t.values[1], "outside");
  EXPECT_STREQ(t.values[2], "");
}

// Read in image order, the index shown is the file's y·W + x; (x, y) stay x from the left, y from the top.
TEST(ReadoutBox, TheIndexAsTheFileCountsIt) {
  setGridSizes(16, 12, 40, 30);
  pixel_order_in = pixel_order_out = PixelOrder::yx;
  const float rgb[3] = {1, 2, 3};
  // i = 3·12 + 5 is (3, 5): n = 5·16 + 3 = 83; o = 39·30 + 1 is (39, 1): n = 1·40 + 39 = 79.
  ReadoutTexts t = readoutTexts(1, 3 * 12 + 5, 39 * 30 + 1, 0, rgb);
  EXPECT_STREQ(t.position[0], "i: 83 (3, 5)");
  EXPECT_STREQ(t.position[1], "o: 79 (39, 1)");
  t = readoutTexts(4, 0, 0, 3 * 12 + 5, rgb);
  EXPECT_STREQ(t.position[0], "cell: 83 (3, 5)");
  t = readoutTexts(5, 0, 0, 39 * 30 + 1, rgb);
  EXPECT_STREQ(t.position[0], "cell: 79 (39, 1)");
  pixel_order_out = PixelOrder::xy;  // each grid its own order
  t = readoutTexts(1, 3 * 12 + 5, 39 * 30 + 1, 0, rgb);
  EXPECT_STREQ(t.position[0], "i: 83 (3, 5)");
  EXPECT_STREQ(t.position[1], "o: 1171 (39, 1)");
  setGridSizes(64, 64, 64, 64);
}

TEST(SubMatrixLabel, NamesTheSizeOnlyAfterAnExtraction) {
  char text[80];
  subMatrixLabel(624, 336, text, sizeof text);
  EXPECT_STREQ(text, "624 \xD7 336 of 4096 \xD7 4096");
  subMatrixLabel(4096, 4096, text, sizeof text);
  EXPECT_STREQ(text, "");
  subMatrixLabel(4096, 1, text, sizeof text);
  EXPECT_STREQ(text, "4096 \xD7 1 of 4096 \xD7 4096");
}
}  // namespace
