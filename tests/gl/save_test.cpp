// Saving under Xvfb: the window picture against what the X server shows, and the saved arrays against the
// viewer's buffers and the matrix the test filled.
#include "app/save.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../unit/temp_dir.h"
#include "formats/npy.h"
#include "gl_harness.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "transport/relight.h"
#include "transport/relight_worker.h"
#include "transport/save_files.h"
#include "views/input_view.h"

namespace {

// Every element different, so a misplaced index shows.
float fillValue(long i, long o, int c) { return float((i * 7 + o * 3 + c) % 1000) / 1000.0f; }

std::vector<float> readFloats(const std::string& path, const std::vector<long>& shape) {
  NpyHeader header;
  std::string error;
  EXPECT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
  EXPECT_EQ(header.shape, shape) << path;
  if (header.shape != shape) return {};
  std::vector<float> values(header.count);
  EXPECT_TRUE(readNpyFloats(path.c_str(), header, values.data(), 1, nullptr, &error)) << error;
  return values;
}

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    loadTestData(fillValue);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();  // let GLUT map the windows before reading them
    save_folder = dir.path();
    extracted_regions = ExtractedRegions();
  }
  void TearDown() override { save_folder.clear(); }
  TempDir dir;
};

TEST_F(Save, WindowPictureIsWhatTheScreenShows) {
  mode = 4;  // the input pattern in the main view too
  for (long k = 0; k < imageFloatsIn(); ++k) input[k] = float(k % 17) / 16.0f;
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  captureWindow(&width, &height, &rgb);
  ASSERT_EQ(width, topLevelRect().width);
  ASSERT_EQ(height, topLevelRect().height);
  const struct {
    int window, type;
  } windows[] = {{mainView, kMainViewType},
                 {subWindow1, kOverviewType},
                 {subWindow2, kInputViewType},
                 {subWindow3, kOutputViewType},
                 {panel, kPanelType}};
  for (const auto& w : windows) {
    const Pixels shown = readWindowFromScreen(w.window);
    const WindowRect r = subWindowRect(w.type);
    ASSERT_EQ(shown.width, r.width);
    int wrong = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x)
        for (int c = 0; c < 3; ++c) {
          const unsigned char saved = rgb[(std::size_t(r.y + y) * width + r.x + x) * 3 + c];
          if (saved != shown.at(x, r.height - 1 - y)[c] && ++wrong <= 3)
            ADD_FAILURE() << "window type " << w.type << " pixel (" << x << ", " << y << ")";
        }
  }
  // The top-level window's grey in the left margin.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(rgb[(std::size_t(100) * width + 2) * 3 + c], displayLevel(0.1f));
}

TEST_F(Save, ArraysHoldTheExactValuesAndTheExtractedBlock) {
  for (long k = 0; k < imageFloatsIn(); ++k)
    output[k] = float(k) * 0.001f - 3.0f, input[k] = float(k) / 8192.0f,
    input_pattern[k] = float(k % 7) * 0.3f;
  input_x_min = 2, input_x_max = 3, input_y_min = 5, input_y_max = 6;
  output_x_min = 0, output_x_max = 0, output_y_min = 0, output_y_max = 2;
  extractAndRemember();
  input_x_min = output_x_min = 9;  // a later selection does not change what was extracted
  std::vector<std::string> paths;
  std::string error;
  ASSERT_TRUE(saveResults(&paths, &error)) << error;
  const std::string stem = dir.at("ltview-0001");
  const std::vector<std::string> expected = {
      stem + "-output.npy",    stem + "-output.png",           stem + "-input.npy",
      stem + "-input.png",     stem + "-pattern.npy",          stem + "-pattern.png",
      stem + "-submatrix.npy", stem + "-submatrix-pixels.txt", stem + "-window.png"};
  EXPECT_EQ(paths, expected);
  EXPECT_TRUE(readFloats(stem + "-output.npy", {64, 64, 3}) ==
              std::vector<float>(output, output + imageFloatsOut()));
  EXPECT_TRUE(readFloats(stem + "-input.npy", {64, 64, 3}) ==
              std::vector<float>(input, input + imageFloatsIn()));
  EXPECT_TRUE(readFloats(stem + "-pattern.npy", {64, 64, 3}) ==
              std::vector<float>(input_pattern, input_pattern + imageFloatsIn()));

  // Input pixels x·64 + y of x 2..3, y 5..6 and output pixels of x 0, y 0..2, x slowest.
  const std::vector<long> in = {133, 134, 197, 198}, out = {0, 1, 2};
  std::ifstream indices(stem + "-submatrix-pixels.txt");
  std::stringstream text;
  text << indices.rdbuf();
  EXPECT_EQ(text.str(), "133 134 197 198\n0 1 2\n");
  const std::vector<float> block = readFloats(stem + "-submatrix.npy", {4, 3, 3});
  ASSERT_EQ(block.size(), 36u);
  for (std::size_t p = 0; p < in.size(); ++p)
    for (std::size_t q = 0; q < out.size(); ++q)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(block[(p * 3 + q) * 3 + c], fillValue(in[p], out[q], c));

  ASSERT_TRUE(saveResults(&paths, &error)) << error;  // the next save never overwrites
  EXPECT_EQ(paths.front(), dir.at("ltview-0002-output.npy"));

  // An "Update" over both whole grids shows the data set itself again: no copy of the whole matrix.
  input_x_min = input_y_min = output_x_min = output_y_min = 0;
  input_x_max = input_y_max = output_x_max = output_y_max = 63;
  extractAndRemember();
  EXPECT_EQ(outputT, T);
  paths.clear();
  ASSERT_TRUE(saveResults(&paths, &error)) << error;
  EXPECT_EQ(paths.size(), 7u);
  for (const std::string& path : paths) EXPECT_EQ(path.find("submatrix"), std::string::npos) << path;
}

// A matrix read in image order saves its images rows first, element [y, x, c], and its pixel lists as
// y·W + x, row by row; the sub-matrix follows the lists. (The test above holds today's files under xy.)
TEST_F(Save, ImageOrderSavesImagesRowsFirstAndIndicesAsTheFileCounts) {
  for (long k = 0; k < imageFloatsIn(); ++k)
    output[k] = float(k) * 0.001f - 3.0f, input[k] = float(k) / 8192.0f,
    input_pattern[k] = float(k % 7) * 0.3f;
  input_x_min = 2, input_x_max = 3, input_y_min = 5, input_y_max = 6;
  output_x_min = 0, output_x_max = 0, output_y_min = 0, output_y_max = 2;
  extractAndRemember();
  pixel_order_in = pixel_order_out = PixelOrder::yx;
  std::vector<std::string> paths;
  std::string error;
  const bool saved = saveResults(&paths, &error);
  pixel_order_in = pixel_order_out = PixelOrder::xy;
  ASSERT_TRUE(saved) << error;
  const std::string stem = dir.at("ltview-0001");
  const float* images[3] = {output, input, input_pattern};
  const char* names[3] = {"-output.npy", "-input.npy", "-pattern.npy"};
  for (int n = 0; n < 3; ++n) {
    const std::vector<float> file = readFloats(stem + names[n], {64, 64, 3});
    ASSERT_EQ(file.size(), std::size_t(imageFloatsIn()));
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        for (int c = 0; c < 3; ++c)
          if (file[(y * 64 + x) * 3 + c] != images[n][(x * 64 + y) * 3 + c] && ++wrong <= 3)
            ADD_FAILURE() << names[n] << " [" << y << ", " << x << ", " << c << "]";
  }
  // Input pixels (2, 5) (3, 5) (2, 6) (3, 6) as y·64 + x; output (0, 0) (0, 1) (0, 2).
  std::ifstream indices(stem + "-submatrix-pixels.txt");
  std::stringstream text;
  text << indices.rdbuf();
  EXPECT_EQ(text.str(), "322 323 386 387\n0 64 128\n");
  const std::vector<long> in = {2 * 64 + 5, 3 * 64 + 5, 2 * 64 + 6, 3 * 64 + 6}, out = {0, 1, 2};
  const std::vector<float> block = readFloats(stem + "-submatrix.npy", {4, 3, 3});
  ASSERT_EQ(block.size(), 36u);
  for (std::size_t p = 0; p < in.size(); ++p)
    for (std::size_t q = 0; q < out.size(); ++q)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(block[(p * 3 + q) * 3 + c], fillValue(in[p], out[q], c));
}

TEST_F(Save, WaitsForAWholeRelightStillRunning) {
  setWholeRelightOffThreadForTest(1);
  holdWholeRelightsForTest(true);
  processMouse2(0, 0, 77, 77);  // a stroke, relit off the GL thread at its release
  processMouse2(0, 1, 77, 77);
  ASSERT_TRUE(wholeRelightPending());
  // The picture meanwhile stands for one behind its input: only the worker's image may be saved.
  std::fill(output, output + imageFloatsOut(), -1.0f);
  std::thread let_go([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    holdWholeRelightsForTest(false);
  });
  std::vector<std::string> paths;
  std::string error;
  const bool saved = saveResults(&paths, &error);
  let_go.join();
  setWholeRelightOffThreadForTest(-1);
  ASSERT_TRUE(saved) << error;
  const std::string stem = dir.at("ltview-0001");
  const std::vector<float> output_saved = readFloats(stem + "-output.npy", {64, 64, 3});
  EXPECT_TRUE(readFloats(stem + "-input.npy", {64, 64, 3}) ==
              std::vector<float>(input, input + imageFloatsIn()));
  getLoutReference();
  EXPECT_TRUE(output_saved == std::vector<float>(output, output + imageFloatsOut()));
}

TEST_F(Save, WithoutAnUpdateNoSubMatrixAndAnUnwritableFolderIsOneLine) {
  std::vector<std::string> paths;
  std::string error;
  ASSERT_TRUE(saveResults(&paths, &error)) << error;
  EXPECT_EQ(paths.size(), 7u);
  save_folder = dir.at("missing/folder");
  paths.clear();
  EXPECT_FALSE(saveResults(&paths, &error));
  EXPECT_EQ(error.find(dir.at("missing/folder")), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_TRUE(paths.empty());
}

}  // namespace
