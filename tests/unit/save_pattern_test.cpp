// Pattern files: .npy grey or RGB and PNG in the viewer's pixel order, every wrong file refused with one
// line; the pattern times the mask.
#include "app/save_pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raw_png.h"
#include "state/state.h"
#include "temp_dir.h"
#include "transport/buffers.h"
#include "formats/npy.h"
#include "transport/png_file.h"
#include "transport/relight.h"

namespace {

constexpr int N = kDefaultGridSide;

// A value for pixel (x, y) and channel c that tells them all apart.
float probe(int x, int y, int c) { return float(x * 1000 + y * 10 + c) / 65536.0f; }

TEST(PatternFile, NpyRgbAndGreyInPixelOrder) {
  TempDir dir;
  std::vector<float> rgb(imageFloatsIn()), grey(N_in);
  // Built as NumPy indexes them: element [x, y, c] at (x·H + y)·3 + c, [x, y] at x·H + y.
  for (int x = 0; x < N; ++x)
    for (int y = 0; y < N; ++y) {
      grey[x * N + y] = probe(x, y, 0);
      for (int c = 0; c < 3; ++c) rgb[(x * N + y) * 3 + c] = probe(x, y, c);
    }
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(dir.at("rgb.npy"), {N, N, 3}, rgb.data(), 1, &error)) << error;
  ASSERT_TRUE(writeNpyFloat32(dir.at("grey.npy"), {N, N}, grey.data(), 1, &error)) << error;
  std::vector<float> pattern;
  ASSERT_TRUE(readPatternFile(dir.at("rgb.npy"), &pattern, &error)) << error;
  EXPECT_EQ(pattern, rgb);
  ASSERT_TRUE(readPatternFile(dir.at("grey.npy"), &pattern, &error)) << error;
  const int x = 5, y = 40;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(pattern[(x * N + y) * 3 + c], probe(x, y, 0));
}

TEST(PatternFile, PngColumnsToTheRightRowsDownwards) {
  TempDir dir;
  std::vector<unsigned char> raster(std::size_t(imageFloatsIn()), 0);
  // Raster pixel at column 7, row 3 (from the top) is input pixel k = 7·N + 3.
  unsigned char* at = &raster[(3 * N + 7) * 3];
  at[0] = 255, at[1] = 51, at[2] = 0;
  std::string error;
  ASSERT_TRUE(writePng(dir.at("p.png"), N, N, raster.data(), &error)) << error;
  std::vector<float> pattern;
  ASSERT_TRUE(readPatternFile(dir.at("p.png"), &pattern, &error)) << error;
  const int k = 7 * N + 3;
  EXPECT_EQ(pattern[3 * k], 1.0f);
  EXPECT_EQ(pattern[3 * k + 1], 51.0f / 255.0f);
  EXPECT_EQ(pattern[3 * k + 2], 0.0f);
  EXPECT_EQ(pattern[3 * (3 * N + 7)], 0.0f);  // the transposed pixel stays dark
}

TEST(PatternFile, SixteenBitPngKeepsItsLevels) {
  TempDir dir;
  // Big-endian 16-bit samples; the pixel at column 7, row 3 holds 259, 65535 and 1: cut to 8 bits they
  // would read 1/255, 1 and 0.
  Bytes samples(std::size_t(6) * N_in, 0);
  unsigned char* at = &samples[std::size_t(3 * N + 7) * 6];
  const unsigned char levels[6] = {0x01, 0x03, 0xff, 0xff, 0x00, 0x01};
  std::copy(levels, levels + 6, at);
  ASSERT_TRUE(writeRawPng(dir.at("deep.png"), raw(N, N, PNG_COLOR_TYPE_RGB, 16, samples)));
  std::vector<float> pattern;
  std::string error;
  ASSERT_TRUE(readPatternFile(dir.at("deep.png"), &pattern, &error)) << error;
  const int k = 7 * N + 3;
  EXPECT_EQ(pattern[3 * k], 259.0f / 65535.0f);
  EXPECT_EQ(pattern[3 * k + 1], 1.0f);
  EXPECT_EQ(pattern[3 * k + 2], 1.0f / 65535.0f);
  EXPECT_EQ(pattern[3 * (3 * N + 7)], 0.0f);
}

TEST(PatternFile, WrongFilesGiveOneLineNamingThem) {
  TempDir dir;
  std::string error;
  std::vector<float> flat(N_in, 0.5f), few(12, 0.5f);
  ASSERT_TRUE(writeNpyFloat32(dir.at("flat.npy"), {N_in}, flat.data(), 1, &error));
  ASSERT_TRUE(writeNpyFloat32(dir.at("four.npy"), {N, N, 4}, std::vector<float>(N_in * 4).data(), 1, &error));
  std::vector<unsigned char> small(std::size_t(32) * 32 * 3, 9);
  ASSERT_TRUE(writePng(dir.at("small.png"), 32, 32, small.data(), &error));
  dir.file("p.txt", "1\n");
  dir.file("bad.npy", "not a numpy file");
  const std::vector<std::string> names = {"flat.npy", "four.npy", "small.png",
                                          "p.txt",    "bad.npy",  "none.png"};
  for (const std::string& name : names) {
    std::vector<float> pattern = {7.0f};
    error.clear();
    EXPECT_FALSE(readPatternFile(dir.at(name), &pattern, &error)) << name;
    EXPECT_EQ(error.find(dir.at(name)), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(pattern, std::vector<float>{7.0f}) << name;  // untouched
  }
}

// A PNG of the wrong size is refused from its header: the pixels after it are never decoded (here they
// are missing, which decoding would report instead).
TEST(PatternFile, PngOfAnotherSizeIsRefusedBeforeItsPixels) {
  TempDir dir;
  std::string error;
  std::vector<unsigned char> raster(std::size_t(3) * 5000 * 16, 7);
  ASSERT_TRUE(writePng(dir.at("wide.png"), 5000, 16, raster.data(), &error)) << error;
  const std::string header = readFile(dir.at("wide.png")).substr(0, 33);  // signature and header chunk
  const std::string path = dir.file("header.png", header);
  std::vector<float> pattern;
  EXPECT_FALSE(readPatternFile(path, &pattern, &error));
  EXPECT_EQ(error, path + ": 5000 x 16 pixels do not fit the input pattern of 64 x 64");
  // At the right size the pixels are read, and their absence is the fault.
  raster.assign(std::size_t(imageFloatsIn()), 7);
  ASSERT_TRUE(writePng(dir.at("fits.png"), N, N, raster.data(), &error)) << error;
  const std::string cut = dir.file("cut.png", readFile(dir.at("fits.png")).substr(0, 33));
  EXPECT_FALSE(readPatternFile(cut, &pattern, &error));
  EXPECT_EQ(error, cut + ": bad PNG file: the file ends early");
}

// The camera light of --relight --dual is read at the camera grid's sizes, the input pattern at the
// projector's; each refuses the other's shape by name.
TEST(PatternFile, CameraLightAtTheCameraGrid) {
  setGridSizes(4, 3, 5, 2);
  TempDir dir;
  std::string error;
  std::vector<float> camera(3 * 5 * 2), projector(3 * 4 * 3);
  for (std::size_t k = 0; k < camera.size(); ++k) camera[k] = float(k) / 32.0f;
  ASSERT_TRUE(writeNpyFloat32(dir.at("camera.npy"), {5, 2, 3}, camera.data(), 1, &error)) << error;
  ASSERT_TRUE(writeNpyFloat32(dir.at("projector.npy"), {4, 3, 3}, projector.data(), 1, &error)) << error;
  std::vector<float> pattern;
  EXPECT_TRUE(readPatternFile(dir.at("camera.npy"), &pattern, &error, true)) << error;
  EXPECT_EQ(pattern, camera);
  EXPECT_TRUE(readPatternFile(dir.at("projector.npy"), &pattern, &error)) << error;
  EXPECT_FALSE(readPatternFile(dir.at("projector.npy"), &pattern, &error, true));
  EXPECT_NE(error.find("does not fit the camera light: (5, 2) or (5, 2, 3)"), std::string::npos) << error;
  EXPECT_FALSE(readPatternFile(dir.at("camera.npy"), &pattern, &error));
  EXPECT_NE(error.find("does not fit the input pattern: (4, 3) or (4, 3, 3)"), std::string::npos) << error;
  setGridSizes(kDefaultGridSide, kDefaultGridSide, kDefaultGridSide, kDefaultGridSide);
}

// Read in image order, a pattern is the (H, W) or (H, W, 3) image, element [y, x]; the (W, H) array of
// ltview's order fits only transposed and is refused so. Under ltview's order it is the other way round.
TEST(PatternFile, EachPixelOrderReadsItsImageAndRefusesTheTransposedOne) {
  setGridSizes(4, 3, 5, 2);
  TempDir dir;
  std::string error;
  // rows[(y·4 + x)·3 + c] is pixel (x, y): the image as NumPy holds it rows first.
  std::vector<float> rows(3 * 4 * 3), columns(rows.size()), grey_rows(4 * 3);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 3; ++y) {
      grey_rows[y * 4 + x] = probe(x, y, 0);
      for (int c = 0; c < 3; ++c)
        rows[(y * 4 + x) * 3 + c] = columns[(x * 3 + y) * 3 + c] = probe(x, y, c);
    }
  ASSERT_TRUE(writeNpyFloat32(dir.at("rows.npy"), {3, 4, 3}, rows.data(), 1, &error)) << error;
  ASSERT_TRUE(writeNpyFloat32(dir.at("grey.npy"), {3, 4}, grey_rows.data(), 1, &error)) << error;
  ASSERT_TRUE(writeNpyFloat32(dir.at("columns.npy"), {4, 3, 3}, columns.data(), 1, &error)) << error;
  std::vector<float> pattern;

  pixel_order_in = PixelOrder::yx;
  ASSERT_TRUE(readPatternFile(dir.at("rows.npy"), &pattern, &error)) << error;
  EXPECT_EQ(pattern, columns);  // held as ltview holds every image, pixel k = x·3 + y
  ASSERT_TRUE(readPatternFile(dir.at("grey.npy"), &pattern, &error)) << error;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(pattern[(2 * 3 + 1) * 3 + c], probe(2, 1, 0));
  EXPECT_FALSE(readPatternFile(dir.at("columns.npy"), &pattern, &error));
  EXPECT_EQ(error, dir.at("columns.npy") +
                       ": shape (4, 3, 3) fits the input pattern only transposed; the matrix was read in "
                       "image order, so it is (3, 4, 3), row y first: save a.swapaxes(0, 1)");

  pixel_order_in = PixelOrder::xy;
  ASSERT_TRUE(readPatternFile(dir.at("columns.npy"), &pattern, &error)) << error;
  EXPECT_EQ(pattern, columns);
  EXPECT_FALSE(readPatternFile(dir.at("rows.npy"), &pattern, &error));
  EXPECT_EQ(error, dir.at("rows.npy") +
                       ": shape (3, 4, 3) fits the input pattern only transposed; in ltview's pixel order it "
                       "is (4, 3, 3), column x first: save a.swapaxes(0, 1)");

  // The camera light and the target follow the camera grid's order, whatever the projector's.
  std::vector<float> camera_rows(3 * 5 * 2);
  for (int x = 0; x < 5; ++x)
    for (int y = 0; y < 2; ++y)
      for (int c = 0; c < 3; ++c) camera_rows[(y * 5 + x) * 3 + c] = probe(x, y, c);
  ASSERT_TRUE(writeNpyFloat32(dir.at("camera.npy"), {2, 5, 3}, camera_rows.data(), 1, &error)) << error;
  pixel_order_out = PixelOrder::yx;
  ASSERT_TRUE(readPatternFile(dir.at("camera.npy"), &pattern, &error, true)) << error;
  EXPECT_EQ(pattern[(4 * 2 + 1) * 3 + 2], probe(4, 1, 2));
  std::vector<float> target;
  ASSERT_TRUE(readTargetFile(dir.at("camera.npy"), &target, &error)) << error;
  EXPECT_EQ(target, pattern);
  pixel_order_out = PixelOrder::xy;
  EXPECT_FALSE(readTargetFile(dir.at("camera.npy"), &target, &error));
  EXPECT_NE(error.find("fits the target only transposed"), std::string::npos) << error;
  setGridSizes(kDefaultGridSide, kDefaultGridSide, kDefaultGridSide, kDefaultGridSide);
}

TEST(PatternFile, PatternTimesTheMask) {
  if (!T) allocateBuffers();
  std::vector<float> pattern(imageFloatsIn());
  for (int k = 0; k < imageFloatsIn(); ++k) pattern[k] = float(k % 7) * 0.125f;
  for (int p = 0; p < N_in; ++p) input_mask[p] = p % 3 == 0 ? 0.0f : 0.5f;
  setInputFromPattern(pattern.data());
  for (int p = 0; p < N_in; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(input[3 * p + c], p % 3 == 0 ? 0.0f : pattern[3 * p + c] / 2) << p;
  // The pattern itself is kept before the mask, masked-out pixels too.
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), input_pattern));
}

}  // namespace
