// ltscene's .npy output and its converter: exact both ways, the file rule, the refusals and the options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ltscene/convert.h"
#include "ltscene/options.h"
#include "ltscene/presets.h"
#include "test_files.h"
#include "transport/data_paths.h"
#include "formats/npy.h"
#include "formats/value_file.h"

using namespace ltscene;
using namespace test_files;

namespace {

// Hard floats for a text round trip first, then the random preset's values.
float quickValue(int c, long n) {
  // These floats go wrong in decimal text in different ways: the sign of -0.0, the ends of the
  // range, a denormal, the neighbour of 1 that differs in the last bit, and infinity.
  const float edges[] = {0.0f,
                         -0.0f,
                         1.0f,
                         0.1f,
                         -2.5f,
                         3.0517578e-05f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min(),
                         std::nextafter(1.0f, 2.0f),
                         std::numeric_limits<float>::infinity()};
  const long edge_count = long(sizeof edges / sizeof edges[0]);
  return n < edge_count ? edges[n] : randomPresetValue(3, c, n);
}

const ValueFn kQuickValues = [](int c, long first, long count, float* out) {
  for (long n = 0; n < count; ++n) out[n] = quickValue(c, first + n);
};
// Mixes exact zeros with fractions that have no finite binary form: k = 5 gives 0, k = 8 gives 1 /
// (1 + 1) = 0.5 and k = 2 gives 1 / 3.
const MaskFn kQuickMask = [](int k) { return k % 5 == 0 ? 0.0f : 1.0f / float(1 + k % 7); };

// The values of a float32 .npy file: its last 4·count bytes, after checking the magic, so this reads
// the file independently of the reader under test.
std::vector<float> npyTail(const std::string& path, long count) {
  const std::string bytes = readFile(path);
  // The hex escape ends before N, which is not a hex digit, so the literal is the six magic bytes.
  EXPECT_EQ(bytes.compare(0, 6, "\x93NUMPY"), 0) << path;
  // ASSERT_GE returns without a value and cannot stand in a function that returns a vector. This
  // check lets the code run on, which is why the copy below has a condition of its own.
  EXPECT_GE(bytes.size(), std::size_t(4 * count)) << path;
  std::vector<float> values(static_cast<std::size_t>(count));
  // For a short file, bytes.size() - 4 * count would wrap round to a huge offset. The values then
  // stay at the zeros the vector started with.
  if (bytes.size() >= std::size_t(4 * count))
    std::memcpy(values.data(), bytes.data() + bytes.size() - std::size_t(4 * count), std::size_t(4 * count));
  return values;
}

// A null format leaves the choice of output format to the converter. The formats and notes it
// reports reach the caller only if result is given.
bool convert(const std::string& from, const std::string& to, long lines, std::string* error,
             ConvertResult* result = nullptr, const DataFormat* format = nullptr) {
  ConvertRequest request;
  request.source = from;
  request.destination = to;
  request.lines = lines;
  // The flag goes with the value, so that asking for txt can be told from not asking at all.
  if (format) {
    request.format = *format;
    request.format_given = true;
  }
  ConvertResult unused;
  return convertDataSet(request, result ? result : &unused, error);
}

}  // namespace

TEST(LtsceneConvert, TextToNpyAndBackGivesTheSameBytes) {
  const long lines = 40000;
  TempDir text, npy, back;
  std::string error;
  ASSERT_TRUE(writeDataSet(text.path, kQuickMask, kQuickValues, &error, lines)) << error;
  ConvertResult result;
  // No format is named. The source holds only text, so the converter goes the other way, to .npy;
  // the second call returns to text by the same rule.
  ASSERT_TRUE(convert(text.path, npy.path, lines, &error, &result)) << error;
  EXPECT_EQ(result.from, DataFormat::txt);
  EXPECT_EQ(result.to, DataFormat::npy);
  EXPECT_TRUE(result.notes.empty());
  // The .npy values are the generator's floats, bit for bit.
  const std::vector<float> mask = npyTail(npy.file("mask.npy"), kGridPixels);
  for (int k = 0; k < kGridPixels; ++k) ASSERT_EQ(bitsOf(mask[k]), bitsOf(kQuickMask(k))) << k;
  for (int c = 0; c < 3; ++c) {
    // kPartNames has the channels from index 1 on and without an extension, hence 1 + c and the
    // suffix. kChannelFiles starts at the first channel and holds whole .txt names.
    const std::vector<float> values = npyTail(npy.file(std::string(kPartNames[1 + c]) + ".npy"), lines);
    // Counting gives one failure for a wrong channel and not up to 40000. Comparing bits keeps
    // -0.0 and 0.0 apart, which == would treat as equal.
    long mismatches = 0;
    for (long n = 0; n < lines; ++n) mismatches += bitsOf(values[n]) != bitsOf(quickValue(c, n));
    EXPECT_EQ(mismatches, 0) << kPartNames[1 + c];
  }
  ASSERT_TRUE(convert(npy.path, back.path, lines, &error, &result)) << error;
  EXPECT_EQ(result.from, DataFormat::npy);
  EXPECT_EQ(result.to, DataFormat::txt);
  // Equal bytes ask more than equal values: text written from the .npy must have the same digits
  // and line ends as the generator's own text.
  for (const char* name : {"mask.txt", "TR.txt", "TG.txt", "TB.txt"})
    EXPECT_EQ(readFile(back.file(name)), readFile(text.file(name))) << name;
}

TEST(LtsceneConvert, FullSizeNpyPresetHasTheViewerShapesAndConvertsToTheSameValues) {
  // The one full-size run: 3 × 16,777,216 values written as .npy, checked, converted to text and read
  // back with the viewer's text reader.
  TempDir npy, text;
  std::string error;
  // The check after the conversion calls randomPresetValue(9, c, n) again, so the seed has to be
  // the same in both places.
  const ValueFn random = [](int c, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = randomPresetValue(9, c, first + n);
  };
  const MaskFn mask = [](int k) { return float(k % 3); };
  ASSERT_TRUE(writeDataSet(npy.path, mask, random, &error, kChannelLines, DataFormat::npy)) << error;
  NpyHeader header;
  ASSERT_TRUE(readNpyHeader(npy.file("mask.npy").c_str(), &header, &error)) << error;
  EXPECT_EQ(header.shape, (std::vector<long>{64, 64}));
  // The values start at a multiple of 64 bytes, the alignment NumPy's own writer uses.
  EXPECT_EQ(header.data_offset % 64, 0u);
  for (int c = 0; c < 3; ++c) {
    const std::string path = npy.file(std::string(kPartNames[1 + c]) + ".npy");
    ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
    // Both default grids are 64 x 64, so a channel is a 2-D matrix of 64 · 64 = 4096 input pixels
    // by 4096 output pixels.
    EXPECT_EQ(header.shape, (std::vector<long>{4096, 4096}));
    // Header and values fill the file with nothing after them: 4 · 16777216 = 67108864 bytes
    // follow data_offset.
    EXPECT_EQ(header.file_bytes, header.data_offset + 4u * 16777216u);
  }
  ASSERT_TRUE(convert(npy.path, text.path, kChannelLines, &error)) << error;
  // One buffer of 64 MiB serves the three channels in turn. A load that left part of it unfilled
  // would show as mismatches with the values from before.
  std::vector<float> values(static_cast<std::size_t>(kChannelLines));
  for (int c = 0; c < 3; ++c) {
    const std::string path = text.file(kChannelFiles[c]);
    LoadOptions quiet;
    quiet.progress = nullptr;
    ASSERT_TRUE(loadValueFile(path.c_str(), kChannelLines, values.data(), 1, nullptr, &error, quiet))
        << error;
    long mismatches = 0;
    for (long n = 0; n < kChannelLines; ++n)
      mismatches += bitsOf(values[n]) != bitsOf(randomPresetValue(9, c, n));
    EXPECT_EQ(mismatches, 0) << path;
  }
  std::vector<float> mask_back(kGridPixels);
  ASSERT_TRUE(
      loadValueFile(text.file("mask.txt").c_str(), kGridPixels, mask_back.data(), 1, nullptr, &error));
  for (int k = 0; k < kGridPixels; ++k) ASSERT_EQ(mask_back[k], float(k % 3)) << k;
}

TEST(LtsceneConvert, BothFilesPresentUsesTheNpyAndSaysSo) {
  const long lines = 1000;
  TempDir src, dst;
  std::string error;
  ASSERT_TRUE(writeDataSet(src.path, kQuickMask, kQuickValues, &error, lines)) << error;
  // A TG.npy beside TG.txt, holding other values: 0.5 everywhere.
  const std::vector<float> halves(lines, 0.5f);
  // The shape {1000} is one-dimensional, the flat form a channel may take.
  ASSERT_TRUE(writeNpyFloat32(src.file("TG.npy"), {lines}, halves.data(), 1, &error)) << error;
  ConvertResult result;
  // The format must be named because the folder mixes .npy and .txt; without it the converter
  // refuses, as RefusesWhatItCannotConvert checks.
  const DataFormat npy = DataFormat::npy;
  ASSERT_TRUE(convert(src.path, dst.path, lines, &error, &result, &npy)) << error;
  // Exactly one note is expected: mask, TR and TB have only a text file, so there was nothing to
  // choose.
  EXPECT_EQ(result.notes, std::vector<std::string>{"TG: both TG.npy and TG.txt exist, using TG.npy"});
  const std::vector<float> tg = npyTail(dst.file("TG.npy"), lines);
  // TG.txt begins with 0, -0 and 1, so 0.5 throughout shows that the values came from TG.npy.
  for (long n = 0; n < lines; ++n) ASSERT_EQ(tg[n], 0.5f) << n;
  const std::vector<float> tr = npyTail(dst.file("TR.npy"), lines);
  for (long n = 0; n < lines; ++n) ASSERT_EQ(bitsOf(tr[n]), bitsOf(quickValue(0, n))) << n;
}

TEST(LtsceneConvert, OldNpyFilesBesideNewTextAreNamed) {
  const long lines = 100;
  TempDir dir;
  std::string error;
  ASSERT_TRUE(writeDataSet(dir.path, kQuickMask, kQuickValues, &error, lines, DataFormat::npy)) << error;
  EXPECT_TRUE(filesReadInstead(dir.path, DataFormat::npy).empty());
  // Without TG.npy, TG.txt has no rival and must be missing from the list below, which shows that
  // each part is judged by itself.
  std::remove(dir.file("TG.npy").c_str());
  // Writing text leaves the older .npy files where they are, and those are the ones a reader would
  // take.
  ASSERT_TRUE(writeDataSet(dir.path, kQuickMask, kQuickValues, &error, lines, DataFormat::txt)) << error;
  EXPECT_EQ(filesReadInstead(dir.path, DataFormat::txt),
            (std::vector<std::string>{
                dir.file("mask.npy") + " is also there and is read instead of " + dir.file("mask.txt"),
                dir.file("TR.npy") + " is also there and is read instead of " + dir.file("TR.txt"),
                dir.file("TB.npy") + " is also there and is read instead of " + dir.file("TB.txt")}));
}

TEST(LtsceneConvert, RefusesWhatItCannotConvert) {
  // The steps share one source folder and build on the files left by the steps before, so their
  // order matters.
  const long lines = 1000;
  TempDir src, dst;
  std::string error;
  ASSERT_TRUE(writeDataSet(src.path, kQuickMask, kQuickValues, &error, lines)) << error;
  // A mixed data set needs a format.
  std::remove(src.file("TB.txt").c_str());
  const std::vector<float> zeros(lines, 0.0f);
  ASSERT_TRUE(writeNpyFloat32(src.file("TB.npy"), {lines}, zeros.data(), 1, &error)) << error;
  // Three parts are text and TB is .npy, so the converter has no single opposite format to go to.
  EXPECT_FALSE(convert(src.path, dst.path, lines, &error));
  EXPECT_EQ(error, src.path + ": holds both .npy and .txt files; say --format npy or --format txt");
  const DataFormat txt = DataFormat::txt;
  // The same folder is accepted once a format is named: the mixture itself is allowed, only the
  // choice was open.
  EXPECT_TRUE(convert(src.path, dst.path, lines, &error, nullptr, &txt)) << error;
  // A .npy of a shape the viewer does not take.
  ASSERT_TRUE(writeNpyFloat32(src.file("TB.npy"), {lines / 10, 10}, zeros.data(), 1, &error)) << error;
  // 100 · 10 is the right number of values, so it is the shape alone that is refused.
  EXPECT_FALSE(convert(src.path, dst.path, lines, &error, nullptr, &txt));
  EXPECT_EQ(error, src.file("TB.npy") + ": shape (100, 10) does not fit a matrix: (1000,)");
  std::vector<float> mask(kGridPixels, 1.0f);
  // The count is right again, 4096 · 1. TB.npy still has its bad shape, so a message about the
  // mask also shows that the mask is checked first.
  ASSERT_TRUE(writeNpyFloat32(src.file("mask.npy"), {4096, 1}, mask.data(), 1, &error)) << error;
  EXPECT_FALSE(convert(src.path, dst.path, lines, &error, nullptr, &txt));
  EXPECT_EQ(error, src.file("mask.npy") + ": shape (4096, 1) does not fit a mask: (4096,) or (64, 64)");
  // A part with neither file.
  std::remove(src.file("mask.npy").c_str());
  // TB.txt went at the start of the test, so TB now has no file at all, while removing mask.npy
  // has brought mask.txt back into use.
  std::remove(src.file("TB.npy").c_str());
  EXPECT_FALSE(convert(src.path, dst.path, lines, &error));
  EXPECT_EQ(error, src.file("TB") + ": neither TB.npy nor TB.txt exists");
  TempDir empty;
  EXPECT_FALSE(convert(empty.path, dst.path, lines, &error));
  EXPECT_EQ(error, empty.file("mask") + ": neither mask.npy nor mask.txt exists");
  // A damaged file's own line comes through.
  writeFile(src.file("TB.txt"), "0.5\nnot a number\n");
  // All four parts are text again, so no format is needed and the parser is reached. It names the
  // bad second line, not the shortage of lines after it.
  EXPECT_FALSE(convert(src.path, dst.path, lines, &error));
  EXPECT_EQ(error, src.file("TB.txt") + ": line 2: no number");
}

TEST(LtsceneConvert, CommandLines) {
  // For convert the first folder goes to source and the second to dir; a preset has one folder, in
  // dir, and source stays empty. The format is txt when none is named, so format_given tells a
  // choice from the default.
  const struct {
    std::vector<const char*> argv;
    std::string preset, source, dir;
    DataFormat format;
    bool format_given;
  } good[] = {
      {{"ltscene", "convert", "a", "b"}, "convert", "a", "b", DataFormat::txt, false},
      {{"ltscene", "convert", "a", "b", "--format", "txt"}, "convert", "a", "b", DataFormat::txt, true},
      {{"ltscene", "--format=npy", "convert", "a", "b"}, "convert", "a", "b", DataFormat::npy, true},
      {{"ltscene", "random", "d", "--format", "npy"}, "random", "", "d", DataFormat::npy, true},
      {{"ltscene", "scene", "d"}, "scene", "", "d", DataFormat::txt, false},
  };
  for (const auto& c : good) {
    // Fresh arguments for each row keep one row's options from hiding a wrong default in the next.
    Arguments args;
    std::string error;
    ASSERT_TRUE(parseArguments(int(c.argv.size()), c.argv.data(), &args, &error)) << error;
    EXPECT_EQ(args.preset, c.preset);
    EXPECT_EQ(args.source, c.source);
    EXPECT_EQ(args.dir, c.dir);
    EXPECT_EQ(args.format, c.format);
    EXPECT_EQ(args.format_given, c.format_given);
  }
  const struct {
    std::vector<const char*> argv;
    const char* message;
  } bad[] = {
      {{"ltscene", "convert"}, "missing source folder SRC_DIR"},
      {{"ltscene", "convert", "a"}, "missing output folder DST_DIR"},
      {{"ltscene", "convert", "a", "b", "c"}, "unexpected argument 'c'"},
      {{"ltscene", "zeros", "d", "--format", "csv"}, "--format needs npy or txt, not 'csv'"},
      {{"ltscene", "zeros", "d", "--format"}, "--format needs a value"},
      {{"ltscene", "convert", "a", "b", "--seed", "2"}, "--seed applies only to the random preset"},
  };
  for (const auto& c : bad) {
    Arguments args;
    std::string error;
    EXPECT_FALSE(parseArguments(int(c.argv.size()), c.argv.data(), &args, &error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
  for (const char* word : {"convert", "--format", "npy"})
    EXPECT_NE(std::string(kUsage).find(word), std::string::npos) << word;
}

namespace {

// kOdd has four different sides, so exchanging two of them changes a shape; its 15 input and 14
// output pixels make 210 values. kDot is the smallest possible pair of grids, and kSquare has two
// square grids of unlike size.
const DataSetSizes kOdd{{3, 5}, {2, 7}}, kWide{{16, 12}, {40, 30}}, kDot{{1, 1}, {1, 1}},
    kSquare{{4, 4}, {2, 2}};

// The number of lines of a text file that ends in a line end.
long lineCount(const std::string& path) {
  const std::string text = readFile(path);
  // Text after the last line end would go uncounted, so the count is right only if the file ends
  // in one. An empty file fails here too.
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << path;
  long lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

std::vector<long> npyShape(const std::string& path) {
  NpyHeader header;
  std::string error;
  EXPECT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
  return header.shape;
}

// Sizes, line count and format keep their defaults, so the converter works from the files alone.
// Tests that name a size set its input_given or output_given flag as well.
ConvertRequest sizedRequest(const std::string& from, const std::string& to) {
  ConvertRequest request;
  request.source = from;
  request.destination = to;
  return request;
}

}  // namespace

TEST(LtsceneSizes, FilesHaveTheLengthsAndShapesOfTheirGrids) {
  // The expected numbers are written out, so that a mistake in entries() shows. Two square grids
  // give (input pixels, output pixels), as 4 x 4 -> 2 x 2 gives (16, 4); otherwise the four sides
  // are kept, as in (3, 5, 2, 7).
  const struct {
    DataSetSizes sizes;
    long mask_lines, channel_lines;
    std::vector<long> mask_shape, channel_shape;
  } cases[] = {
      {kOdd, 15, 15 * 14, {3, 5}, {3, 5, 2, 7}},
      {kWide, 192, 192 * 1200, {16, 12}, {16, 12, 40, 30}},
      {kDot, 1, 1, {1, 1}, {1, 1}},                      // both square: (N_in, N_out)
      {kSquare, 16, 64, {4, 4}, {16, 4}},                // both square
      {{{4, 4}, {3, 2}}, 16, 96, {4, 4}, {4, 4, 3, 2}},  // one square grid is not enough
  };
  for (const auto& c : cases) {
    TempDir text, npy;
    std::string error;
    const long lines = c.sizes.entries();
    ASSERT_TRUE(writeDataSet(text.path, kQuickMask, kQuickValues, &error, lines, DataFormat::txt, c.sizes))
        << error;
    ASSERT_TRUE(writeDataSet(npy.path, kQuickMask, kQuickValues, &error, lines, DataFormat::npy, c.sizes))
        << error;
    EXPECT_EQ(lineCount(text.file("mask.txt")), c.mask_lines) << sizesText(c.sizes);
    EXPECT_EQ(npyShape(npy.file("mask.npy")), c.mask_shape) << sizesText(c.sizes);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(lineCount(text.file(kChannelFiles[ch])), c.channel_lines) << sizesText(c.sizes);
      const std::string path = npy.file(std::string(kPartNames[1 + ch]) + ".npy");
      EXPECT_EQ(npyShape(path), c.channel_shape) << sizesText(c.sizes);
      // Same values in the same order in both formats: line n of the text is value n of the .npy.
      const std::vector<float> values = npyTail(path, c.channel_lines);
      long mismatches = 0;
      for (long n = 0; n < c.channel_lines; ++n) mismatches += bitsOf(values[n]) != bitsOf(quickValue(ch, n));
      EXPECT_EQ(mismatches, 0) << path;
    }
  }
  // More values than the grids hold is refused.
  TempDir dir;
  std::string error;
  // 211 lines, one more than the 15 · 14 = 210 that kOdd holds, is the smallest count that must
  // fail.
  EXPECT_FALSE(writeDataSet(dir.path, kQuickMask, kQuickValues, &error, 15 * 14 + 1, DataFormat::txt, kOdd));
  EXPECT_EQ(error, "line count out of range");
}

TEST(LtsceneSizes, ConvertRoundTripTakesTheSizesFromTheShapes) {
  for (const DataSetSizes& sizes : {kOdd, kWide, kDot, kSquare}) {
    TempDir text, npy, back;
    std::string error;
    ASSERT_TRUE(
        writeDataSet(text.path, kQuickMask, kQuickValues, &error, sizes.entries(), DataFormat::txt, sizes))
        << error;
    // Text names no sizes: the request does.
    ConvertRequest request = sizedRequest(text.path, npy.path);
    request.sizes = sizes;
    request.input_given = request.output_given = true;
    ConvertResult result;
    ASSERT_TRUE(convertDataSet(request, &result, &error)) << error;
    EXPECT_EQ(result.to, DataFormat::npy);
    // Back to text with no sizes given: the .npy shapes name them.
    ConvertResult again;
    // For kSquare the channels are (16, 4) and the sides are square roots: 16 is 4 x 4 and 4 is 2
    // x 2. For kOdd the four sides stand in the shape itself.
    ASSERT_TRUE(convertDataSet(sizedRequest(npy.path, back.path), &again, &error)) << error;
    EXPECT_EQ(again.to, DataFormat::txt);
    EXPECT_EQ(again.sizes.input, sizes.input) << sizesText(sizes);
    EXPECT_EQ(again.sizes.output, sizes.output) << sizesText(sizes);
    for (const char* name : {"mask.txt", "TR.txt", "TG.txt", "TB.txt"})
      EXPECT_EQ(readFile(back.file(name)), readFile(text.file(name))) << sizesText(sizes) << " " << name;
  }
}

TEST(LtsceneSizes, ConvertRefusesSizesItCannotTellOrThatDisagree) {
  TempDir src, dst;
  std::string error;
  ASSERT_TRUE(writeDataSet(src.path, kQuickMask, kQuickValues, &error, kOdd.entries(), DataFormat::txt, kOdd))
      << error;
  ConvertResult result;
  // Text is 64 x 64 unless the request says otherwise: the 15-line mask is short.
  EXPECT_FALSE(convertDataSet(sizedRequest(src.path, dst.path), &result, &error));
  EXPECT_EQ(error, src.file("mask.txt") + ": line 16: file ends, 4096 lines needed");
  // Sizes that do not fit the text's lines.
  ConvertRequest wrong = sizedRequest(src.path, dst.path);
  // The input grid is right, so the 15-line mask passes and TR is the first to fall short: 15 · (2
  // · 8) = 240 lines are wanted and 210 are there.
  wrong.sizes = {{3, 5}, {2, 8}};
  wrong.input_given = wrong.output_given = true;
  EXPECT_FALSE(convertDataSet(wrong, &result, &error));
  EXPECT_EQ(error, src.file("TR.txt") + ": line 211: file ends, 240 lines needed");

  // A (15, 14) matrix: neither 15 nor 14 is a square, so both grids need naming.
  TempDir npy;
  const std::vector<float> values(15 * 14, 0.25f), mask(15, 1.0f);
  for (const char* part : {"TR.npy", "TG.npy", "TB.npy"})
    ASSERT_TRUE(writeNpyFloat32(npy.file(part), {15, 14}, values.data(), 1, &error)) << error;
  // A flat mask gives the number of input pixels but not their sides: 15 could be 3 x 5, 5 x 3 or
  // 15 x 1.
  ASSERT_TRUE(writeNpyFloat32(npy.file("mask.npy"), {15}, mask.data(), 1, &error)) << error;
  // Both grids are open at this point, and the input grid is the one asked for first.
  EXPECT_FALSE(convertDataSet(sizedRequest(npy.path, dst.path), &result, &error));
  EXPECT_EQ(error,
            npy.file("TR.npy") + ": shape (15, 14) leaves the input grid's sides unknown; give --input WxH");
  // A (3, 5) mask names the input grid; the output grid stays open.
  ASSERT_TRUE(writeNpyFloat32(npy.file("mask.npy"), {3, 5}, mask.data(), 1, &error)) << error;
  EXPECT_FALSE(convertDataSet(sizedRequest(npy.path, dst.path), &result, &error));
  EXPECT_EQ(error, npy.file("TR.npy") +
                       ": shape (15, 14) leaves the output grid's sides unknown; give --output WxH");
  ConvertRequest named = sizedRequest(npy.path, dst.path);
  named.sizes.output = {2, 7};
  // The input grid is left to the (3, 5) mask, so the two grids are settled from different
  // sources.
  named.output_given = true;
  ASSERT_TRUE(convertDataSet(named, &result, &error)) << error;
  EXPECT_EQ(result.sizes.input, kOdd.input);
  EXPECT_EQ(lineCount(dst.file("TB.txt")), 15 * 14);
  // A mask that disagrees with a 4-D matrix is named.
  ASSERT_TRUE(writeNpyFloat32(npy.file("TG.npy"), {3, 5, 2, 7}, values.data(), 1, &error)) << error;
  ASSERT_TRUE(writeNpyFloat32(npy.file("mask.npy"), {5, 3}, mask.data(), 1, &error)) << error;
  // TR and TB are still (15, 14), which fits 3 x 5 and 5 x 3 alike. TG states all four sides, so
  // it settles the input grid and the mask is the one that does not fit.
  EXPECT_FALSE(convertDataSet(sizedRequest(npy.path, dst.path), &result, &error));
  EXPECT_EQ(error, npy.file("mask.npy") + ": shape (5, 3) does not fit a mask: (15,) or (3, 5)");
  // So does a request that disagrees with the shapes.
  ConvertRequest other = sizedRequest(npy.path, dst.path);
  // The request now decides the input grid, ahead of TG's shape. The output sides 2 x 7 in the
  // message still come from TG, as the request leaves them open.
  other.sizes.input = {5, 3};
  other.input_given = true;
  EXPECT_FALSE(convertDataSet(other, &result, &error));
  // The mask (5, 3) and the (15, 14) TR fit 5 x 3 -> 2 x 7; the 4-D TG does not.
  EXPECT_EQ(error, npy.file("TG.npy") +
                       ": shape (3, 5, 2, 7) does not fit a matrix: (210,), (15, 14) or (5, 3, 2, 7)");
}
