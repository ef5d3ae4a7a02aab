// Grids of their own sizes: the sizes a data set's shapes and the options give, and every layer on a
// non-square data set (input 16 × 12, output 40 × 30) against plain reference loops written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/keys.h"
#include "formats/npy.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "state/state.h"
#include "temp_dir.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/extract.h"
#include "transport/relight.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/main_view.h"
#include "views/overview.h"

namespace {

constexpr int kLeft = 0, kDown = 0, kUp = 1;

// A .npy part of the given shape, every value 0 (sizing reads only the header).
void writeZeros(const TempDir& dir, const std::string& name, const std::vector<long>& shape) {
  long count = 1;
  for (long side : shape) count *= side;
  std::vector<float> zeros(std::size_t(std::max(count, 1L)), 0.0f);
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(dir.at(name + ".npy"), shape, zeros.data(), 1, &error)) << error;
}

struct SizeCase {
  const char* what;
  std::vector<long> mask, matrix;  // empty: that part is a text file
  GridSides input_option, output_option;
  GridSides input, output;  // 0 × 0: sizing fails
  const char* error;        // the message after the folder's path, when it fails
};

TEST(GridSizes, FromShapesAndOptions) {
  const SizeCase cases[] = {
      {"text files", {}, {}, {}, {}, {64, 64}, {64, 64}, ""},
      {"4-D matrix", {16, 12}, {16, 12, 40, 30}, {}, {}, {16, 12}, {40, 30}, ""},
      {"4-D matrix, 1-D mask", {192}, {16, 12, 40, 30}, {}, {}, {16, 12}, {40, 30}, ""},
      {"square pixel counts", {16}, {16, 9}, {}, {}, {4, 4}, {3, 3}, ""},
      {"one pixel each", {1, 1}, {1, 1, 1, 1}, {}, {}, {1, 1}, {1, 1}, ""},
      {"1-D matrix after a 2-D mask", {2, 3}, {6}, {}, {}, {2, 3}, {1, 1}, ""},
      {"64 x 64 in two dimensions", {4096}, {4096, 4096}, {}, {}, {64, 64}, {64, 64}, ""},
      {"64 x 64 in one dimension", {}, {16777216}, {}, {}, {64, 64}, {64, 64}, ""},
      {"options name what the shapes leave open",
       {192},
       {192, 1200},
       {16, 12},
       {40, 30},
       {16, 12},
       {40, 30},
       ""},
      {"options win over shapes", {16, 12}, {16, 12, 40, 30}, {12, 16}, {30, 40}, {12, 16}, {30, 40}, ""},
      {"input count not a square",
       {192},
       {192, 1200},
       {},
       {},
       {},
       {},
       "/mask.npy: shape (192,) leaves the input grid's sides unknown; give --input WxH"},
      {"output count not a square",
       {16, 12},
       {192, 1200},
       {},
       {},
       {},
       {},
       "/TR.npy: shape (192, 1200) leaves the output grid's sides unknown; give --output WxH"},
      {"1-D matrix beside a text mask",
       {},
       {20},
       {},
       {},
       {},
       {},
       "/TR.npy: shape (20,) leaves the output grid's sides unknown; give --output WxH"},
  };
  for (const SizeCase& c : cases) {
    TempDir dir;
    if (c.mask.empty())
      dir.file("mask.txt", "1\n");
    else
      writeZeros(dir, "mask", c.mask);
    for (const char* name : {"TR", "TG", "TB"}) {
      if (c.matrix.empty())
        dir.file(std::string(name) + ".txt", "0\n");
      else
        writeZeros(dir, name, c.matrix);
    }
    setGridSizes(64, 64, 64, 64);
    std::string error;
    const bool ok = sizeDataSet(dir.path(), c.input_option, c.output_option, &error);
    EXPECT_EQ(ok, c.input.known()) << c.what << ": " << error;
    if (ok) {
      EXPECT_EQ(W_in, c.input.w) << c.what;
      EXPECT_EQ(H_in, c.input.h) << c.what;
      EXPECT_EQ(W_out, c.output.w) << c.what;
      EXPECT_EQ(H_out, c.output.h) << c.what;
      EXPECT_EQ(N_in, c.input.w * c.input.h) << c.what;
      EXPECT_EQ(N_out, c.output.w * c.output.h) << c.what;
    } else {
      EXPECT_EQ(error, dir.path() + c.error) << c.what;
    }
  }
  setGridSizes(64, 64, 64, 64);
}

TEST(GridSizes, AOneFileMatrixTakesTheProjectorSidesFromTheMasksShape) {
  const struct {
    const char* what;
    std::vector<long> mask;
    GridSides input_option, input;  // 0 x 0: sizing fails
  } cases[] = {
      {"a (16, 12) mask", {16, 12}, {}, {16, 12}},
      {"--input wins over the mask", {16, 12}, {12, 16}, {12, 16}},
      {"a (192,) mask names no sides", {192}, {}, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    writeZeros(dir, "mask", c.mask);
    writeZeros(dir, "T", {192, 64, 3});
    setGridSizes(64, 64, 64, 64);
    std::string error;
    const bool ok = sizeDataSet(dir.path(), c.input_option, {}, &error);
    ASSERT_EQ(ok, c.input.known()) << c.what << ": " << error;
    if (ok) {
      EXPECT_EQ(W_in, c.input.w) << c.what;
      EXPECT_EQ(H_in, c.input.h) << c.what;
      EXPECT_EQ(W_out, 8) << c.what;
      EXPECT_EQ(H_out, 8) << c.what;
    } else {
      EXPECT_EQ(error, dir.at("T.npy") +
                           ": shape (192, 64, 3) leaves the input grid's sides unknown; give --input WxH")
          << c.what;
    }
  }
  setGridSizes(64, 64, 64, 64);
}

TEST(GridSizes, TooManyPixelsToIndexIsOneLine) {
  TempDir dir;
  dir.file("mask.txt", "1\n");
  std::string error;
  EXPECT_FALSE(sizeDataSet(dir.path(), {65536, 65536}, {2, 1}, &error));
  EXPECT_EQ(error, dir.path() + ": the grids 65536 x 65536 -> 2 x 1 have more pixels than ltview can index");
  // 4096 x 4096 both ways: 2^48 values, far more than any machine's memory.
  EXPECT_FALSE(sizeDataSet(dir.path(), {4096, 4096}, {4096, 4096}, &error));
  EXPECT_NE(error.find(": the grids 4096 x 4096 -> 4096 x 4096 need "), std::string::npos) << error;
  EXPECT_NE(error.find(" MiB of memory, more than the "), std::string::npos) << error;
  EXPECT_EQ(W_in, 64);  // nothing set
}

TEST(GridSizes, ImageSizesPastTheIntRange) {
  // 3 · N_in floats of a 30000 x 30000 projector grid are more than an int holds.
  setGridSizes(30000, 30000, 1, 2);
  EXPECT_EQ(imageFloatsIn(), 2700000000L);
  EXPECT_EQ(imageFloatsOut(), 6L);
  EXPECT_EQ(matrixFloats(), 5400000000L);
  setGridSizes(64, 64, 64, 64);
}

TEST(GridSizes, MemoryNeedCountsTheImagesBesideTheMatrix) {
  // 64² -> 64²: 15 bytes a matrix value, 28 a projector pixel, 24 a camera pixel.
  EXPECT_EQ(dataSetMemoryBytes(4096, 4096), 15.0 * 16777216 + 28.0 * 4096 + 24.0 * 4096);
  // A projector of 30000 x 30000 pixels lighting one camera pixel: the images are three times the matrix.
  EXPECT_EQ(dataSetMemoryBytes(900000000, 1), 15.0 * 9e8 + 28.0 * 9e8 + 24.0);
  EXPECT_GT(dataSetMemoryBytes(900000000, 1), 2.8 * 15.0 * 9e8);
}

TEST(GridSizes, RelightingAtSizesThatSplitIntoNoWholeBlocks) {
  // Input pixels not a multiple of the 8 summed together, output floats not a multiple of the 12 of a
  // vector group: the rest is summed one by one, in the same order, and every float is written.
  const int sizes[][4] = {{1, 1, 1, 1}, {3, 1, 5, 1}, {3, 3, 7, 2}, {4, 5, 2, 3}};
  for (const auto& g : sizes) {
    setGridSizes(g[0], g[1], g[2], g[3]);
    allocateBuffers();
    for (long n = 0; n < matrixFloats(); ++n) T[n] = float(n % 13) / 8.0f + 0.125f;
    for (int k = 0; k < imageFloatsIn(); ++k) input[k] = float(k % 5) / 4.0f + 0.5f;
    std::fill(output, output + imageFloatsOut(), -1.0f);
    getLout();
    for (long o = 0; o < N_out; ++o)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (long i = 0; i < N_in; ++i) sum = sum + T[(i * N_out + o) * 3 + c] * input[3 * i + c];
        ASSERT_EQ(output[3 * o + c], sum)
            << g[0] << "x" << g[1] << " -> " << g[2] << "x" << g[3] << ": " << o;
      }
    releaseBuffers();
  }
  setGridSizes(64, 64, 64, 64);
}

// --- A non-square data set through every layer -------------------------------------------------------------

constexpr int kWi = 16, kHi = 12, kWo = 40, kHo = 30;
constexpr int kNi = kWi * kHi, kNo = kWo * kHo;

// The data set's values, by (input pixel, output pixel, channel): distinct, small, exact in float.
float value(long i, long o, int c) { return float((i * 31 + o * 7 + c * 5) % 97) / 128.0f + 1.0f / 256.0f; }

class NonSquare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Written as the 4-D shapes ltscene gives such a data set, so loading checks the element order too.
    dir = new TempDir;
    std::vector<float> mask(kNi), channel(std::size_t(kNi) * kNo);
    for (int k = 0; k < kNi; ++k) mask[std::size_t(k)] = k % 11 == 0 ? 0.5f : 1.0f;
    std::string error;
    ASSERT_TRUE(writeNpyFloat32(dir->at("mask.npy"), {kWi, kHi}, mask.data(), 1, &error)) << error;
    const char* names[3] = {"TR.npy", "TG.npy", "TB.npy"};
    for (int c = 0; c < 3; ++c) {
      for (long i = 0; i < kNi; ++i)
        for (long o = 0; o < kNo; ++o) channel[std::size_t(i * kNo + o)] = value(i, o, c);
      ASSERT_TRUE(writeNpyFloat32(dir->at(names[c]), {kWi, kHi, kWo, kHo}, channel.data(), 1, &error))
          << error;
    }
    ASSERT_TRUE(sizeDataSet(dir->path(), {}, {}, &error)) << error;
    allocateBuffers();
  }
  static void TearDownTestSuite() {
    releaseBuffers();
    setGridSizes(64, 64, 64, 64);
    delete dir;
  }
  void SetUp() override {
    resetViewerState();
    setModifierOverride(0);
    maxTvalue = 0;
    std::string error;
    ASSERT_TRUE(loadDataSet(dir->path(), &error, nullptr)) << error;
  }
  static TempDir* dir;
};
TempDir* NonSquare::dir = nullptr;

// Window pixel of the input view (155 × 155, half size 77) at the centre of input cell (x, y): the grid is
// 16 cells of 1.9 / 16 across and 12 high, centred, so it starts 2 cells below the square's top.
void inputCellPixel(int x, int y, int* px, int* py) {
  const double c = 1.9 / 16, u = -0.95 + (x + 0.5) * c, v = 0.95 - 2 * c - (y + 0.5) * c;
  const WindowRect r = subWindowRect(kInputViewType);
  const int hx = r.width / 2, hy = r.height / 2;
  *px = int(std::lround(hx + u * hx));
  *py = int(std::lround(hy - v * hy));
}

TEST_F(NonSquare, LoadsInTheElementOrderOfTheShapes) {
  EXPECT_EQ(W_in, kWi);
  EXPECT_EQ(H_in, kHi);
  EXPECT_EQ(N_out, kNo);
  EXPECT_EQ(outputT, T);          // one matrix in memory until an extraction
  EXPECT_EQ(col_count, kNi - 1);  // the counters start at 1000 or their last index
  EXPECT_EQ(row_count, 1000);
  for (long i : {0L, 1L, 13L, long(kNi) - 1})
    for (long o : {0L, 29L, 30L, long(kNo) - 1})
      for (int c = 0; c < 3; ++c) ASSERT_EQ(T[(i * kNo + o) * 3 + c], value(i, o, c)) << i << " " << o;
  EXPECT_EQ(input_mask[11], 0.5f);
  EXPECT_EQ(input[3 * 11 + 2], 0.5f);  // the start-up input is the mask
}

TEST_F(NonSquare, PaintedStrokeRelightsAsThePlainSum) {
  current_light_color[0] = 0.25f, current_light_color[1] = 0.5f, current_light_color[2] = 1.0f;
  light_radius = 1.0f;
  std::fill(input_pattern, input_pattern + imageFloatsIn(), 0.0f);
  std::fill(input, input + imageFloatsIn(), 0.0f);
  int px, py, qx, qy;
  int rx, ry;
  inputCellPixel(15, 11, &px, &py);  // the bottom right cell: the brush is clipped at two edges
  inputCellPixel(13, 11, &rx, &ry);
  inputCellPixel(3, 0, &qx, &qy);
  processMouse2(kLeft, kDown, px, py);
  processMouseActiveMotion2(rx, ry);  // along the bottom row to (13, 11)
  processMouse2(kLeft, kUp, rx, ry);
  processMouse2(kLeft, kDown, qx, qy);  // a second stroke at the top edge
  processMouse2(kLeft, kUp, qx, qy);
  // The cells by hand: the brushes on (15, 11), (14, 11) and (13, 11) cover row 11 from 12 to 15 and row
  // 10 from 13 to 15; (3, 0) with (2, 0), (4, 0), (3, 1).
  const int painted[][2] = {{15, 11}, {14, 11}, {13, 11}, {12, 11}, {15, 10}, {14, 10},
                            {13, 10}, {3, 0},   {2, 0},   {4, 0},   {3, 1}};
  std::vector<float> want_input(std::size_t(3) * kNi, 0.0f);
  for (const auto& cell : painted) {
    const int k = cell[0] * kHi + cell[1];
    for (int c = 0; c < 3; ++c) want_input[std::size_t(3 * k + c)] = current_light_color[c] * input_mask[k];
  }
  for (int k = 0; k < 3 * kNi; ++k) ASSERT_EQ(input[k], want_input[std::size_t(k)]) << "input float " << k;
  // The relit output against the sum written out, over the painted pixels only, in input order.
  for (long o = 0; o < kNo; ++o)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (long i = 0; i < kNi; ++i) sum += value(i, o, c) * want_input[std::size_t(3 * i + c)];
      ASSERT_NEAR(output[3 * o + c], sum, 1e-5f * std::max(1.0f, sum)) << "output " << o << " channel " << c;
    }
  EXPECT_GT(output[3 * (kNo - 1)], 0.0f);
}

TEST_F(NonSquare, ModesShowTheirGridsAndCountersStopAtTheirLastIndex) {
  std::vector<unsigned char> levels(std::size_t(3) * kNo);
  const int col = kNi - 1, row = kNo - 1;
  const CellSources src{T, input, output, col, row, 1.0f, 1.0f, {1, 1, 1}};
  ASSERT_TRUE(cellLevels(2, src, levels.data()));  // a column: the camera image of the last input pixel
  for (long o = 0; o < kNo; ++o)
    ASSERT_EQ(int(levels[std::size_t(3 * o + 1)]), int(std::floor(255.0 * double(value(col, o, 1))))) << o;
  ASSERT_TRUE(
      cellLevels(3, src, levels.data()));  // a row: what every input pixel gives the last camera pixel
  for (long i = 0; i < kNi; ++i)
    ASSERT_EQ(int(levels[std::size_t(3 * i + 2)]), int(std::floor(255.0 * double(value(i, row, 2))))) << i;
  EXPECT_EQ(modeGrid(2).w, kWo);
  EXPECT_EQ(modeGrid(3).h, kHi);

  mode = 2, col_count = kNi - 2;
  for (int n = 0; n < 3; ++n) processSpecialKeys(GLUT_KEY_RIGHT, 0, 0);
  EXPECT_EQ(col_count, kNi - 1);
  mode = 3, row_count = kNo - 2;
  for (int n = 0; n < 3; ++n) processSpecialKeys(GLUT_KEY_DOWN, 0, 0);
  EXPECT_EQ(row_count, kNo - 1);
  EXPECT_EQ(stepCounterWrapped(kNo - 1, 1, 0, N_out), 0);  // the panel's stepping wraps at its own count
  EXPECT_EQ(stepCounterWrapped(0, 0, 1, N_out), kNo - 1);
}

TEST_F(NonSquare, OverviewPicksTheColumnAndRowUnderThePointer) {
  // Column j of 192 spans x from −0.95 + 1.9 j / 192; row q of 1200 spans y down from 0.95 − 1.9 q / 1200.
  for (int j : {0, 1, 100, kNi - 1}) EXPECT_EQ(overviewColumn(float(-0.95 + (j + 0.5) * 1.9 / kNi)), j) << j;
  for (int q : {0, 7, 600, kNo - 1}) EXPECT_EQ(overviewRow(float(0.95 - (q + 0.5) * 1.9 / kNo)), q) << q;
  mode = 2;
  x_down = x_up = float(-0.95 + 57.5 * 1.9 / kNi);
  y_down = y_up = float(0.95 - 999.5 * 1.9 / kNo);
  make_selectionTransport(kLeft);
  EXPECT_EQ(col_count, 57);
  EXPECT_EQ(row_count, 999);
}

TEST_F(NonSquare, UpdateExtractsTheBlockOfTheTwoRegions) {
  // Input columns 2..4, rows 1..2 (6 pixels); output columns 10..13, rows 20..22 (12 pixels): the block is
  // 12 positions along both axes, the smaller input region centred: p from 3, q from 0.
  input_x_min = 2, input_x_max = 4, input_y_min = 1, input_y_max = 2;
  output_x_min = 10, output_x_max = 13, output_y_min = 20, output_y_max = 22;
  update_T();
  ASSERT_NE(outputT, T);
  EXPECT_EQ(texture_max, 12.0f / kNi);
  EXPECT_EQ(texture_max_rows, 12.0f / kNo);
  std::vector<float> want(std::size_t(3) * kNi * kNo, 0.0f);
  long p = 3;
  for (int ix = 2; ix <= 4; ++ix)
    for (int iy = 1; iy <= 2; ++iy, ++p) {
      long q = 0;
      for (int ox = 10; ox <= 13; ++ox)
        for (int oy = 20; oy <= 22; ++oy, ++q)
          for (int c = 0; c < 3; ++c)
            want[std::size_t((p * kNo + q) * 3 + c)] = value(ix * kHi + iy, ox * kHo + oy, c);
    }
  for (long n = 0; n < 3L * kNi * kNo; ++n) ASSERT_EQ(outputT[n], want[std::size_t(n)]) << "element " << n;
  for (long i : {0L, 57L})  // T itself is untouched
    EXPECT_EQ(T[(i * kNo + 5) * 3], value(i, 5, 0));

  // Whole grids: 1200 positions, all the camera's rows, all 192 columns, the input centred along them.
  resetViewerState();
  update_T();
  EXPECT_EQ(texture_max, 1.0f);
  EXPECT_EQ(texture_max_rows, 1.0f);
  EXPECT_EQ(outputT[(0 * kNo + 0) * 3], value(0, 0, 0));
  EXPECT_EQ(outputT[((kNi - 1) * kNo + kNo - 1) * 3 + 2], value(kNi - 1, kNo - 1, 2));
  shareDisplayedMatrix();
}

// A region taller than the projector grid has pixels (4 inputs against 300 outputs of 192 columns): the
// block is the 4 inputs alone across, so they fill the image square's width instead of a strip of 4 / 192
// of it, and the read-out over the square's left and right edges names the region's first and last input.
TEST_F(NonSquare, UpdateOfAFewInputsAgainstManyOutputsFillsTheSquare) {
  input_x_min = 2, input_x_max = 3, input_y_min = 1, input_y_max = 2;         // pixels 25, 26, 37, 38
  output_x_min = 10, output_x_max = 19, output_y_min = 0, output_y_max = 29;  // 300 pixels
  update_T();
  ASSERT_NE(outputT, T);
  EXPECT_EQ(texture_max, 4.0f / kNi);
  EXPECT_EQ(texture_max_rows, 300.0f / kNo);
  const long inputs[4] = {25, 26, 37, 38};
  for (long p = 0; p < 4; ++p) {
    EXPECT_EQ(extractedPixel(extracted_inputs, kHi, p), inputs[p]) << p;
    EXPECT_EQ(outputT[(p * kNo + 0) * 3], value(inputs[p], 10 * kHo, 0)) << p;
    EXPECT_EQ(outputT[(p * kNo + 299) * 3 + 2], value(inputs[p], 19 * kHo + 29, 2)) << p;
  }
  main_value = 1;
  const WindowRect r = subWindowRect(kMainViewType);
  const int hx = r.width / 2, hy = r.height / 2;
  for (const auto& [x, want] : {std::pair<double, long>{-0.94, 25}, {-0.3, 26}, {0.3, 37}, {0.94, 38}}) {
    processMousePassiveMotion(int(std::lround(hx + x * hx)), hy);
    ASSERT_EQ(valid, 1);
    EXPECT_EQ(readout_i, want) << x;
  }
  main_value = 0;
  resetViewerState();
  update_T();
  shareDisplayedMatrix();
}

TEST_F(NonSquare, BoundSelectionTakesTheSameCellsClippedToTheOutputGrid) {
  paint_light = 0, lock_select = 1;
  int ax, ay, bx, by;
  inputCellPixel(1, 2, &ax, &ay);
  inputCellPixel(14, 9, &bx, &by);
  processMouse2(kLeft, kDown, ax, ay);
  processMouseActiveMotion2(bx, by);
  processMouse2(kLeft, kUp, bx, by);
  EXPECT_EQ(input_x_min, 1);
  EXPECT_EQ(input_x_max, 14);
  EXPECT_EQ(input_y_min, 2);
  EXPECT_EQ(input_y_max, 9);
  EXPECT_EQ(output_x_min, 1);  // the output grid is larger: the same cells
  EXPECT_EQ(output_x_max, 14);
  EXPECT_EQ(output_y_min, 2);
  EXPECT_EQ(output_y_max, 9);
  // The outline follows the output grid's cells: 40 across the square, 30 high and centred.
  EXPECT_FLOAT_EQ(output_select_x_min, float(-0.95 + 1 * 1.9 / 40));
  EXPECT_FLOAT_EQ(output_select_y_max, float(0.95 - 5 * 1.9 / 40 - 2 * 1.9 / 40));
  // Clipped to the smaller grid: from the 40 × 30 side the output grid keeps 1200 pixels, but a 16 × 12
  // rectangle is the most the input grid can take.
  const CellRegion big = selectCells(-0.95f, 0.95f, 0.95f, -0.95f, outputGrid());
  const CellRegion clipped = clipCells(big, inputGrid());
  EXPECT_EQ(big.x_max, kWo - 1);
  EXPECT_EQ(big.y_max, kHo - 1);
  EXPECT_EQ(clipped.x_max, kWi - 1);
  EXPECT_EQ(clipped.y_max, kHi - 1);
}

TEST_F(NonSquare, ReadOutNamesTheEntryUnderThePointer) {
  main_value = 1;
  // A main view pixel near column 100, row 777 of the whole matrix, through the resting camera (the plane
  // is the window); the entry expected is the one whose cell holds the pixel's point: x over 192 columns,
  // y over 1200 rows from the top.
  const WindowRect r = subWindowRect(kMainViewType);
  const int hx = r.width / 2, hy = r.height / 2;
  const int px = int(std::lround(hx + (-0.95 + 100.5 * 1.9 / kNi) * hx));
  const int py = int(std::lround(hy - (0.95 - 777.5 * 1.9 / kNo) * hy));
  const double u = double(px - hx) / hx, v = double(hy - py) / hy;
  const long i = long(std::floor((u + 0.95) / 1.9 * kNi)), o = long(std::floor((0.95 - v) / 1.9 * kNo));
  ASSERT_NEAR(double(i), 100.0, 1.0);
  ASSERT_NEAR(double(o), 777.0, 3.0);
  processMousePassiveMotion(px, py);
  ASSERT_EQ(valid, 1);
  EXPECT_EQ(R_value, value(i, o, 0));
  EXPECT_EQ(G_value, value(i, o, 1));
  EXPECT_EQ(B_value, value(i, o, 2));
}

}  // namespace
