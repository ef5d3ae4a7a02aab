// PNG files: round trips, every pixel format read back as 8-bit RGB, and the refusals of bad files.
#include "transport/png_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "raw_png.h"
#include "temp_dir.h"

namespace {

// A raster whose every byte differs from its neighbours, so a swapped row, column or channel shows.
Bytes testRaster(int width, int height) {
  Bytes rgb(3 * width * height);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = (unsigned char)((i * 37 + 11) % 256);
  return rgb;
}

std::string validPng(const TempDir& dir, const std::string& name, int width, int height) {
  const std::string path = dir.at(name);
  std::string error;
  EXPECT_TRUE(writePng(path, width, height, testRaster(width, height).data(), &error)) << error;
  return path;
}

TEST(PngFile, WrittenRasterReadsBackUnchanged) {
  TempDir dir;
  for (const auto& size : {std::pair<int, int>{1, 1}, {5, 3}, {3, 5}, {64, 64}}) {
    const std::string path = dir.at(std::to_string(size.first) + "x" + std::to_string(size.second) + ".png");
    const Bytes rgb = testRaster(size.first, size.second);
    std::string error;
    ASSERT_TRUE(writePng(path, size.first, size.second, rgb.data(), &error)) << error;
    int w = 0, h = 0;
    Bytes got;
    ASSERT_TRUE(readPng(path, &w, &h, &got, &error)) << error;
    EXPECT_EQ(w, size.first);
    EXPECT_EQ(h, size.second);
    EXPECT_EQ(got, rgb) << path;
  }
}

TEST(PngFile, WriteNeverReplacesAFileAndLeavesNoPartialFile) {
  TempDir dir;
  const std::string path = dir.file("taken.png", "keep me");
  std::string error;
  EXPECT_FALSE(writePng(path, 2, 2, testRaster(2, 2).data(), &error));
  EXPECT_EQ(error, path + ": cannot save: File exists");
  EXPECT_EQ(readFile(path), "keep me");
  EXPECT_EQ(std::system(("test -z \"$(ls '" + dir.path() + "' | grep partial)\"").c_str()), 0);
}

TEST(PngFile, WriteIntoAMissingFolderSaysSoInOneLine) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(writePng(dir.at("none/out.png"), 2, 2, testRaster(2, 2).data(), &error));
  EXPECT_EQ(error, dir.at("none") + ": cannot save here: No such file or directory");
}

// Each format with its samples as stored and the 8-bit RGB expected, worked by hand: n-bit grey g is
// g · 255 / (2^n − 1), a 16-bit sample v is round(v / 257), alpha is dropped without blending.
struct FormatCase {
  const char* name;
  RawPng raw;
  Bytes want;
};

std::vector<FormatCase> formatCases() {
  std::vector<FormatCase> cases;
  cases.push_back({"grey 8-bit",
                   raw(3, 2, PNG_COLOR_TYPE_GRAY, 8, Bytes{0, 100, 255, 7, 128, 200}),
                   {0, 0, 0, 100, 100, 100, 255, 255, 255, 7, 7, 7, 128, 128, 128, 200, 200, 200}});
  // 4863 / 257 = 18.92 (its high byte alone would give 18), 19989 / 257 = 77.78, 65535 / 257 = 255
  cases.push_back({"grey 16-bit",
                   raw(3, 1, PNG_COLOR_TYPE_GRAY, 16, Bytes{0x12, 0xff, 0x4e, 0x15, 0xff, 0xff}),
                   {19, 19, 19, 78, 78, 78, 255, 255, 255}});
  // bits 1010110011, the row crossing a byte
  cases.push_back({"grey 1-bit",
                   raw(10, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes{0xac, 0xc0}),
                   {255, 255, 255, 0, 0, 0, 255, 255, 255, 0,   0,   0,   255, 255, 255,
                    255, 255, 255, 0, 0, 0, 0,   0,   0,   255, 255, 255, 255, 255, 255}});
  cases.push_back({"grey 4-bit",
                   raw(3, 1, PNG_COLOR_TYPE_GRAY, 4, Bytes{0x05, 0xf0}),
                   {0, 0, 0, 85, 85, 85, 255, 255, 255}});
  cases.push_back({"grey and alpha 8-bit",
                   raw(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, Bytes{60, 0, 200, 255}),
                   {60, 60, 60, 200, 200, 200}});
  // 0x8080 = 32896 = 128 · 257
  cases.push_back({"grey and alpha 16-bit",
                   raw(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, Bytes{0x80, 0x80, 0x00, 0x01}),
                   {128, 128, 128}});
  cases.push_back({"RGBA 8-bit",
                   raw(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes{10, 20, 30, 0, 40, 50, 60, 128}),
                   {10, 20, 30, 40, 50, 60}});
  // 771 = 3 · 257
  cases.push_back(
      {"RGB 16-bit", raw(1, 1, PNG_COLOR_TYPE_RGB, 16, Bytes{0xff, 0xff, 0, 0, 0x03, 0x03}), {255, 0, 3}});
  RawPng palette = raw(3, 1, PNG_COLOR_TYPE_PALETTE, 2, Bytes{0x84});
  palette.palette = {{255, 0, 0}, {0, 255, 0}, {1, 2, 3}};
  palette.transparency = {0};
  // indices 2, 0, 1 packed as 10 00 01 00; entry 0 fully transparent
  cases.push_back({"palette 2-bit with transparency", palette, {1, 2, 3, 255, 0, 0, 0, 255, 0}});
  // Adam7 over 9 × 9 pixels uses all seven passes; pixel (x, y) is (20x, 25y, 10(x + y)).
  FormatCase interlaced{"RGB 8-bit interlaced", raw(9, 9, PNG_COLOR_TYPE_RGB, 8, Bytes{}), {}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      for (int v : {20 * x, 25 * y, 10 * (x + y)}) interlaced.want.push_back((unsigned char)v);
  interlaced.raw.packed = interlaced.want;
  interlaced.raw.interlace = PNG_INTERLACE_ADAM7;
  cases.push_back(interlaced);
  return cases;
}

TEST(PngFile, EveryPixelFormatReadsAs8BitRgb) {
  TempDir dir;
  int n = 0;
  for (const FormatCase& c : formatCases()) {
    const std::string path = dir.at("case" + std::to_string(n++) + ".png");
    ASSERT_TRUE(writeRawPng(path, c.raw)) << c.name;
    int w = 0, h = 0;
    Bytes got;
    std::string error;
    ASSERT_TRUE(readPng(path, &w, &h, &got, &error)) << c.name << ": " << error;
    EXPECT_EQ(w, c.raw.width) << c.name;
    EXPECT_EQ(h, c.raw.height) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(PngFile, LevelsKeepSixteenBitsAndEightBitsAsTheyAre) {
  TempDir dir;
  const struct {
    const char* name;
    RawPng raw;
    std::vector<unsigned short> want;
    int max_level;
  } cases[] = {
      // 0x12ff = 4863 would read 19 at 8 bits, 0x0103 = 259 would read 1
      {"RGB 16-bit",
       raw(2, 1, PNG_COLOR_TYPE_RGB, 16, Bytes{0x12, 0xff, 0, 0, 0x01, 0x03, 0xff, 0xff, 0, 1, 0x80, 0}),
       {4863, 0, 259, 65535, 1, 32768},
       65535},
      {"grey 16-bit",
       raw(2, 1, PNG_COLOR_TYPE_GRAY, 16, Bytes{0x4e, 0x15, 0, 2}),
       {19989, 19989, 19989, 2, 2, 2},
       65535},
      {"grey and alpha 16-bit",
       raw(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 16, Bytes{0x80, 0x81, 0x00, 0x01}),
       {32897, 32897, 32897},
       65535},
      {"RGB 8-bit", raw(1, 1, PNG_COLOR_TYPE_RGB, 8, Bytes{7, 128, 255}), {7, 128, 255}, 255},
      {"grey 4-bit",
       raw(3, 1, PNG_COLOR_TYPE_GRAY, 4, Bytes{0x05, 0xf0}),
       {0, 0, 0, 85, 85, 85, 255, 255, 255},
       255},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.at("levels" + std::to_string(n++) + ".png");
    ASSERT_TRUE(writeRawPng(path, c.raw)) << c.name;
    int w = 0, h = 0, max_level = 0;
    std::vector<unsigned short> got;
    std::string error;
    ASSERT_TRUE(readPngLevels(path, &w, &h, &got, &max_level, &error)) << c.name << ": " << error;
    EXPECT_EQ(w, c.raw.width) << c.name;
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(max_level, c.max_level) << c.name;
  }
}

// A failed read leaves the outputs as they were and gives one line starting with the path.
void expectRefused(const std::string& path, const std::string& want_error) {
  int w = -5, h = -6;
  Bytes got = {1, 2};
  std::string error;
  EXPECT_FALSE(readPng(path, &w, &h, &got, &error)) << path;
  EXPECT_EQ(error, want_error);
  EXPECT_EQ(w, -5);
  EXPECT_EQ(h, -6);
  EXPECT_EQ(got, (Bytes{1, 2}));
}

TEST(PngFile, ATruncatedFileIsRefused) {
  TempDir dir;
  const std::string whole = readFile(validPng(dir, "whole.png", 16, 16));
  ASSERT_GT(whole.size(), 40u);
  for (std::size_t keep : {std::size_t(8), std::size_t(20), whole.size() / 2, whole.size() - 1}) {
    const std::string path = dir.file("cut" + std::to_string(keep) + ".png", whole.substr(0, keep));
    expectRefused(path, path + ": bad PNG file: the file ends early");
  }
  for (std::size_t keep : {std::size_t(0), std::size_t(4)}) {
    const std::string path = dir.file("short" + std::to_string(keep) + ".png", whole.substr(0, keep));
    expectRefused(path, path + ": not a PNG file");
  }
}

// The signature and the header chunk (8 + 25 bytes) of a PNG whose pixels are cut off: its sides read from
// the header alone, and decoding it still finds the file ending early.
TEST(PngFile, TheSizeReadsFromTheHeaderAlone) {
  TempDir dir;
  const std::string header = readFile(validPng(dir, "whole.png", 300, 200)).substr(0, 33);
  const std::string path = dir.file("header.png", header);
  int w = 0, h = 0;
  std::string error;
  EXPECT_TRUE(readPngSize(path, &w, &h, &error)) << error;
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  expectRefused(path, path + ": bad PNG file: the file ends early");
  // Refused as readPng refuses them: no signature, too large a side.
  RawPng wide = raw(kMaxPngSide + 1, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes((kMaxPngSide + 1 + 7) / 8, 0));
  ASSERT_TRUE(writeRawPng(dir.at("wide.png"), wide));
  const std::string text = dir.file("mask.txt", "1\n0\n1\n0\n1\n0\n1\n0\n");
  const std::pair<std::string, std::string> refusals[] = {
      {dir.at("wide.png"), dir.at("wide.png") + ": bad PNG file: 8193 x 1 pixels, more than 8192 on a side"},
      {text, text + ": not a PNG file"},
      {dir.file("cut.png", header.substr(0, 20)), dir.at("cut.png") + ": bad PNG file: the file ends early"}};
  for (const auto& refusal : refusals) {
    w = h = -1;
    EXPECT_FALSE(readPngSize(refusal.first, &w, &h, &error));
    EXPECT_EQ(error, refusal.second);
    EXPECT_EQ(w, -1);
  }
}

// A write that fails names the system's reason, not libpng's "Write Error": here a pipe whose reader has
// gone, as a full disk gives "No space left on device".
TEST(PngFile, AFailedWriteGivesTheSystemsReason) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
  FILE* file = ::fdopen(ends[1], "wb");
  // Bytes that do not compress, many more than the stream's buffer.
  Bytes noise(3 * 256 * 256);
  std::uint32_t state = 2463534242u;  // xorshift: no pattern deflate could shrink
  for (unsigned char& b : noise) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    b = (unsigned char)(state >> 24);
  }
  std::string error;
  EXPECT_FALSE(writePngStream(file, 256, 256, noise.data(), &error));
  EXPECT_EQ(error, "cannot save PNG: Broken pipe");
  std::fclose(file);
  std::signal(SIGPIPE, previous);
}

TEST(PngFile, ADamagedChunkIsRefusedInOneLine) {
  TempDir dir;
  std::string bytes = readFile(validPng(dir, "whole.png", 16, 16));
  bytes[bytes.find("IDAT") + 6] ^= 0x55;  // inside the pixel data: its checksum no longer matches
  const std::string path = dir.file("damaged.png", bytes);
  int w = 0, h = 0;
  Bytes got;
  std::string error;
  EXPECT_FALSE(readPng(path, &w, &h, &got, &error));
  EXPECT_EQ(error.rfind(path + ": bad PNG file: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(PngFile, WhatIsNotAPngFileIsRefused) {
  TempDir dir;
  const std::string text = dir.file("mask.txt", "1\n0\n1\n0\n1\n0\n1\n0\n");
  expectRefused(text, text + ": not a PNG file");
  expectRefused(dir.path(), dir.path() + ": is a directory");
  expectRefused(dir.at("missing.png"), dir.at("missing.png") + ": cannot open: No such file or directory");
  // A pipe with no writer would block a plain open; it is refused at once.
  const std::string fifo = dir.at("pipe.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expectRefused(fifo, fifo + ": not a regular file");
}

TEST(PngFile, AnImageTooLargeIsRefusedBeforeItsPixels) {
  TempDir dir;
  RawPng wide = raw(kMaxPngSide + 1, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes((kMaxPngSide + 1 + 7) / 8, 0));
  const std::string path = dir.at("wide.png");
  ASSERT_TRUE(writeRawPng(path, wide));
  expectRefused(path, path + ": bad PNG file: 8193 x 1 pixels, more than 8192 on a side");
  RawPng side = raw(kMaxPngSide, 1, PNG_COLOR_TYPE_GRAY, 1, Bytes(kMaxPngSide / 8, 0xff));
  ASSERT_TRUE(writeRawPng(path + "2", side));
  int w = 0, h = 0;
  Bytes got;
  std::string error;
  EXPECT_TRUE(readPng(path + "2", &w, &h, &got, &error)) << error;
  EXPECT_EQ(got, Bytes(3 * kMaxPngSide, 255));
}

}  // namespace
