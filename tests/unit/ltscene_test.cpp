// The generator's presets and writer: line counts, preset values, determinism and exact read-back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ltscene/options.h"
#include "ltscene/presets.h"
#include "formats/parse_line.h"

using namespace ltscene;

namespace {

// A fresh folder under the system's temporary folder, removed with its files at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp writes the chosen letters over the X's, so the name has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/ltscene_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() {
    // rmdir removes only an empty folder, so the four data set files go first. A test that makes
    // other files or subfolders has to remove them itself.
    for (const char* f : {"mask.txt", "TR.txt", "TG.txt", "TB.txt"}) std::remove((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
};

std::string readFile(const std::string& path) {
  // Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an
  // empty string and no failure of its own.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a file, without their line ends; the last line must end with '\n'.
std::vector<std::string> readLines(const std::string& path) {
  std::string text = readFile(path);
  std::vector<std::string> lines;
  // start is where the current line begins. For "1\n2\n" it goes 0, 2, 4 and ends equal to the
  // size; text after the last line end would leave it short. An empty file passes and gives no
  // lines.
  size_t start = 0;
  for (size_t p = 0; p < text.size(); ++p) {
    if (text[p] == '\n') {
      lines.push_back(text.substr(start, p - start));
      start = p + 1;
    }
  }
  EXPECT_EQ(start, text.size()) << path << " does not end with a line end";
  return lines;
}

uint32_t bitsOf(float v) {
  uint32_t b;
  // Copying the bytes is a well-defined way to see a float's bits. It tells -0.0 from 0.0, which
  // == calls equal.
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Formats v, reads it back with the viewer's parser and requires the very same bits.
void expectRoundTrip(float v) {
  // There is room to spare: a long case such as -1.1754944e-38 takes 14 characters and its line
  // end.
  char text[32];
  char* end = formatValue(text, v);
  // formatValue returns the place just past the '\n' it wrote. The range from text to end - 1 is
  // therefore the number alone, which is what parseLine gets.
  ASSERT_EQ(end[-1], '\n');
  // None of the tested floats has this value, so a parser that reported success without storing a
  // result would be noticed.
  float back = -12345.0f;
  ASSERT_TRUE(parseLine(text, end - 1, &back)) << std::string(text, end - 1);
  EXPECT_EQ(bitsOf(back), bitsOf(v)) << std::string(text, end - 1);
}

ValueFn randomValues(unsigned long long seed) {
  // The seed is captured by value because the returned function runs after the parameter is gone.
  return [seed](int c, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = randomPresetValue(seed, c, first + n);
  };
}

const MaskFn kMaskOne = [](int) { return 1.0f; };

}  // namespace

TEST(LtsceneFormat, EdgeFloatsReadBackBitIdentical) {
  // These are zeros of both signs, ordinary decimals, the ends of the float range and the two
  // neighbours of 1. One digit too few already matters: 1.0000001 cut by a digit would read back
  // as 1.
  const float cases[] = {0.0f,
                         -0.0f,
                         1.0f,
                         0.5f,
                         0.1f,
                         1e-5f,
                         3.0517578e-05f,
                         0.00031415926f,
                         123456789.0f,
                         -2.5f,
                         std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::min(),
                         std::nextafter(1.0f, 2.0f),
                         std::nextafter(1.0f, 0.0f)};
  for (float v : cases) expectRoundTrip(v);
}

TEST(LtsceneFormat, ShortestFormForSimpleValues) {
  // Shortest round-trip text, as written in the data set files.
  const struct {
    float v;
    const char* text;
  } cases[] = {{0.0f, "0\n"}, {1.0f, "1\n"}, {0.5f, "0.5\n"}, {0.25f, "0.25\n"}, {1e-05f, "1e-05\n"}};
  // The range up to end includes the line end, so the expected strings carry it too. 1e-05 takes
  // the exponent form because 0.00001 is longer.
  for (const auto& c : cases) {
    char text[32];
    char* end = formatValue(text, c.v);
    EXPECT_EQ(std::string(text, end), c.text);
  }
}

TEST(LtsceneRandom, ManyValuesReadBackBitIdentical) {
  // The factor 83 spreads the lines over nearly a whole channel: the last is 199999 · 83 + 2 =
  // 16599919, under the 16777216 of a full one. Adding c gives each channel different lines.
  for (int c = 0; c < 3; ++c)
    for (long n = 0; n < 200000; ++n) expectRoundTrip(randomPresetValue(7, c, n * 83 + c));
}

TEST(LtsceneRandom, ValuesAreNonNegativeFiniteWithSomeZerosAndVariedDigits) {
  const long count = 300000;
  long zeros = 0, shortValues = 0, longValues = 0;
  for (long n = 0; n < count; ++n) {
    // n % 3 takes the channels in turn, so each gets 100000 of the values.
    float v = randomPresetValue(1, int(n % 3), n);
    ASSERT_TRUE(std::isfinite(v));
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    if (v == 0.0f) {
      // Zeros skip the digit count: "0" has no significant digit and would swell the group of
      // short values.
      ++zeros;
      continue;
    }
    char text[32];
    char* end = formatValue(text, v);
    int digits = 0;
    // Counts significant digits. Zeros in front are left out, zeros after the first other digit
    // count, and the exponent is cut off: "0.0104" gives 3 and "1.5e-05" gives 2.
    for (char* p = text; p < end && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9' && (digits > 0 || *p != '0')) ++digits;
    // Values with six digits belong to neither group, which keeps short and long clearly apart.
    if (digits <= 5) ++shortValues;
    if (digits >= 7) ++longValues;
  }
  // About one value in ten is an exact zero; both short and long decimals occur often.
  EXPECT_GT(zeros, count * 7 / 100);
  // Of 300000 values, more than 21000 and fewer than 39000 must be zero, and each digit group must
  // have more than 30000. The seed is fixed, so the counts do not vary from run to run.
  EXPECT_LT(zeros, count * 13 / 100);
  EXPECT_GT(shortValues, count / 10);
  EXPECT_GT(longValues, count / 10);
}

TEST(LtsceneRandom, DependsOnSeedChannelAndLineOnly) {
  // No hidden state: a line gets the same value whatever was generated before it, so chunks written in any
  // order or on any thread make the same file.
  std::vector<uint32_t> forward;
  for (long n = 0; n < 1000; ++n) forward.push_back(bitsOf(randomPresetValue(5, 1, n)));
  for (long n = 999; n >= 0; --n) {
    // The result is dropped on purpose. The call uses another seed, channel and line to disturb
    // whatever state might be kept between two calls of the sequence under test.
    randomPresetValue(6, 2, n * 7 + 3);
    ASSERT_EQ(bitsOf(randomPresetValue(5, 1, n)), forward[n]) << "line " << n;
  }
  int differentSeed = 0, differentChannel = 0;
  for (long n = 0; n < 1000; ++n) {
    differentSeed += randomPresetValue(5, 0, n) != randomPresetValue(6, 0, n);
    differentChannel += randomPresetValue(5, 0, n) != randomPresetValue(5, 1, n);
  }
  // Equal only where both happen to be zero (about 1% of pairs) or collide by chance.
  EXPECT_GT(differentSeed, 950);
  EXPECT_GT(differentChannel, 950);
}

TEST(LtsceneIdentity, ValueOnlyWhereOutputEqualsInput) {
  // A line number splits as n = i · 4096 + o for the default grids, input pixel first. The cases
  // take both ends of the diagonal and lines right beside it.
  const struct {
    long n;
    float expected;
  } cases[] = {
      {0, 2.5f},                    // i = 0, o = 0
      {1, 0.0f},                    // i = 0, o = 1
      {4096, 0.0f},                 // i = 1, o = 0
      {4097, 2.5f},                 // i = 1, o = 1
      {4095L * 4096 + 4095, 2.5f},  // last line: i = o = 4095
      {4095L * 4096 + 4094, 0.0f},  // i = 4095, o = 4094
      {65L * 4096 + 65, 2.5f},      // pixel (1, 1) = 65
  };
  for (const auto& c : cases) EXPECT_EQ(identityPresetValue(2.5f, c.n), c.expected) << c.n;
}

TEST(LtsceneWriter, FullSizeFilesHaveTheRightLineCounts) {
  TempDir dir;
  std::string error;
  ValueFn zeros = [](int, long, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = 0.0f;
  };
  // No line count is given, so whole channels of 4096 · 4096 lines are written.
  ASSERT_TRUE(writeDataSet(dir.path, kMaskOne, zeros, &error)) << error;
  // The mask has one line for each of the 64 · 64 = 4096 input pixels.
  EXPECT_EQ(readFile(dir.path + "/mask.txt"), [] {
    std::string s;
    for (int k = 0; k < 4096; ++k) s += "1\n";
    return s;
  }());
  for (const char* f : {"TR.txt", "TG.txt", "TB.txt"}) {
    std::string text = readFile(dir.path + "/" + f);
    // Every one of the 16,777,216 lines is "0\n".
    ASSERT_EQ(text.size(), 2u * 16777216u) << f;
    long lineEnds = 0;
    // Two bytes a line put the digits at even places and the line ends at odd ones, so steps of 2
    // from 1 visit each line once. This relies on the size check above, which rules out longer or
    // shorter lines that would go unseen.
    for (size_t p = 1; p < text.size(); p += 2) lineEnds += text[p] == '\n' && text[p - 1] == '0';
    EXPECT_EQ(lineEnds, 16777216L) << f;
  }
}

TEST(LtsceneWriter, WrittenIdentityReadsBackThroughTheViewerParser) {
  TempDir dir;
  std::string error;
  // The first three camera images and one more line: lines span several chunks only in the full set,
  // but the values must land on the right line whatever the count.
  const long lines = 3 * 4096 + 1;
  ValueFn identity = [](int, long first, long count, float* out) {
    // first + n is the line within the file; without first, the diagonal would start again in each
    // chunk.
    for (long n = 0; n < count; ++n) out[n] = identityPresetValue(0.75f, first + n);
  };
  ASSERT_TRUE(writeDataSet(dir.path, kMaskOne, identity, &error, lines)) << error;
  for (const char* f : {"TR.txt", "TG.txt", "TB.txt"}) {
    std::vector<std::string> text = readLines(dir.path + "/" + f);
    ASSERT_EQ(long(text.size()), lines) << f;
    for (long n = 0; n < lines; ++n) {
      // The files hold only 0 and 0.75, so -1 would show that the parser stored nothing.
      float v = -1.0f;
      ASSERT_TRUE(parseLine(text[n].data(), text[n].data() + text[n].size(), &v)) << f << " line " << n;
      long i = n / 4096, o = n % 4096;
      ASSERT_EQ(v, i == o ? 0.75f : 0.0f) << f << " line " << n;
    }
  }
}

TEST(LtsceneWriter, RandomFilesAreDeterministicAndExact) {
  TempDir a, b, c;
  std::string error;
  // More than one chunk of lines, so chunk order matters.
  const long lines = 300001;
  // a and b share a seed and must match byte for byte. c has another seed, so that a generator
  // which ignored its seed would fail.
  ASSERT_TRUE(writeDataSet(a.path, kMaskOne, randomValues(3), &error, lines)) << error;
  ASSERT_TRUE(writeDataSet(b.path, kMaskOne, randomValues(3), &error, lines)) << error;
  ASSERT_TRUE(writeDataSet(c.path, kMaskOne, randomValues(4), &error, lines)) << error;
  for (int ch = 0; ch < 3; ++ch) {
    std::string fa = readFile(a.path + "/" + kChannelFiles[ch]);
    EXPECT_EQ(fa, readFile(b.path + "/" + kChannelFiles[ch])) << kChannelFiles[ch];
    EXPECT_NE(fa, readFile(c.path + "/" + kChannelFiles[ch])) << kChannelFiles[ch];
    // Two equal files could still both be wrong, so the values are also compared, bit for bit,
    // with the ones the preset gives for each line.
    std::vector<std::string> text = readLines(a.path + "/" + kChannelFiles[ch]);
    ASSERT_EQ(long(text.size()), lines);
    for (long n = 0; n < lines; ++n) {
      float v;
      ASSERT_TRUE(parseLine(text[n].data(), text[n].data() + text[n].size(), &v));
      ASSERT_EQ(bitsOf(v), bitsOf(randomPresetValue(3, ch, n))) << kChannelFiles[ch] << " line " << n;
    }
  }
}

TEST(LtsceneWriter, CreatesMissingFoldersAndReportsOnesItCannotCreate) {
  TempDir dir;
  // Neither a nor b exists yet, so the writer has two levels of folders to create.
  std::string nested = dir.path + "/a/b";
  std::string error;
  ValueFn zeros = [](int, long, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = 0.0f;
  };
  ASSERT_TRUE(writeDataSet(nested, kMaskOne, zeros, &error, 10)) << error;
  EXPECT_EQ(readLines(nested + "/TB.txt").size(), 10u);
  // A data set folder below a file cannot exist: one message names the blocking path.
  std::string blocked = nested + "/mask.txt/x";
  EXPECT_FALSE(writeDataSet(blocked, kMaskOne, zeros, &error, 10));
  // The path is looked for inside the message, which leaves the rest of the wording open.
  EXPECT_NE(error.find(nested + "/mask.txt"), std::string::npos) << error;
  // TempDir's destructor does not reach the nested folders. They go from the inside out, files,
  // then b, then a, because rmdir fails on a folder that still holds something.
  for (const char* f : {"mask.txt", "TR.txt", "TG.txt", "TB.txt"}) std::remove((nested + "/" + f).c_str());
  rmdir(nested.c_str());
  rmdir((dir.path + "/a").c_str());
}

TEST(LtsceneArguments, GoodCommandLines) {
  // Where a line names no value or seed, both are expected to be 1. The largest seed is 2^64 - 1,
  // the top of a 64-bit unsigned long long. Options are tried before and after the folder, with a
  // space and with an equals sign.
  const struct {
    std::vector<const char*> argv;
    const char *preset, *dir;
    float value;
    unsigned long long seed;
  } cases[] = {
      {{"ltscene", "zeros", "out"}, "zeros", "out", 1.0f, 1},
      {{"ltscene", "identity", "d", "--value", "0.25"}, "identity", "d", 0.25f, 1},
      {{"ltscene", "identity", "--value=-3", "d"}, "identity", "d", -3.0f, 1},
      {{"ltscene", "random", "--seed", "42", "d"}, "random", "d", 1.0f, 42},
      {{"ltscene", "random", "d", "--seed=18446744073709551615"},
       "random",
       "d",
       1.0f,
       18446744073709551615ULL},
      {{"ltscene", "scene", "a/b"}, "scene", "a/b", 1.0f, 1},
  };
  for (const auto& c : cases) {
    Arguments args;
    std::string error;
    ASSERT_TRUE(parseArguments(int(c.argv.size()), c.argv.data(), &args, &error)) << error;
    EXPECT_FALSE(args.help);
    EXPECT_EQ(args.preset, c.preset);
    EXPECT_EQ(args.dir, c.dir);
    EXPECT_EQ(args.value, c.value);
    EXPECT_EQ(args.seed, c.seed);
  }
}

TEST(LtsceneArguments, HelpWinsOverEverythingElse) {
  // bogus and --seed x would each fail by themselves, so the parser must still find the help
  // option when an earlier word is wrong.
  for (std::vector<const char*> argv :
       {std::vector<const char*>{"ltscene", "--help"}, std::vector<const char*>{"ltscene", "bogus", "-h"},
        std::vector<const char*>{"ltscene", "--seed", "x", "--help"}}) {
    Arguments args;
    std::string error;
    ASSERT_TRUE(parseArguments(int(argv.size()), argv.data(), &args, &error));
    EXPECT_TRUE(args.help);
  }
  // The help text names every preset and option.
  for (const char* word : {"zeros", "identity", "random", "scene", "--value", "--seed", "--help"})
    EXPECT_NE(std::string(kUsage).find(word), std::string::npos) << word;
}

TEST(LtsceneArguments, BadCommandLinesGiveOneLine) {
  // With no arguments both the preset and the folder are missing, and the preset is the one named.
  // The long seed is above 2^64 - 1 and must be refused, not cut to fit; likewise -1 must not wrap
  // round to the largest seed.
  const struct {
    std::vector<const char*> argv;
    const char* message;
  } cases[] = {
      {{"ltscene"}, "missing PRESET"},
      {{"ltscene", "zeros"}, "missing output folder DIR"},
      {{"ltscene", "cube", "d"}, "unknown preset 'cube'"},
      {{"ltscene", "zeros", "d", "extra"}, "unexpected argument 'extra'"},
      {{"ltscene", "zeros", "d", "--gain", "2"}, "unknown option --gain"},
      {{"ltscene", "identity", "d", "--value"}, "--value needs a value"},
      {{"ltscene", "identity", "d", "--value", "big"}, "--value needs a finite number, not 'big'"},
      {{"ltscene", "identity", "d", "--value", "inf"}, "--value needs a finite number, not 'inf'"},
      {{"ltscene", "identity", "d", "--value", "1x"}, "--value needs a finite number, not '1x'"},
      {{"ltscene", "random", "d", "--seed", "-1"}, "--seed needs a non-negative integer, not '-1'"},
      {{"ltscene", "random", "d", "--seed", "99999999999999999999"},
       "--seed needs a non-negative integer, not '99999999999999999999'"},
      {{"ltscene", "zeros", "d", "--seed", "3"}, "--seed applies only to the random preset"},
      {{"ltscene", "random", "d", "--value", "3"}, "--value applies only to the identity preset"},
  };
  for (const auto& c : cases) {
    // A new error string for each row keeps the message of the row before from passing for this
    // one's.
    Arguments args;
    std::string error;
    EXPECT_FALSE(parseArguments(int(c.argv.size()), c.argv.data(), &args, &error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

TEST(LtsceneIdentity, OtherGridsLightTheScaledDownPixel) {
  // Input pixel (x, y) lights output pixel (x * W_out / W_in, y * H_out / H_in), worked by hand.
  const DataSetSizes small{{3, 5}, {2, 7}}, wide{{16, 12}, {40, 30}}, dot{{1, 1}, {1, 1}};
  // A pixel's number is x · H + y, so (2, 4) in a 3 x 5 grid is 2 · 5 + 4 = 14. The line is the
  // input number times the output pixel count, plus the output number; that count is 2 · 7 = 14
  // for small and 40 · 30 = 1200 for wide.
  const struct {
    DataSetSizes sizes;
    long n;
    float expected;
  } cases[] = {
      // (2, 4) = 14 lands on (4/3, 28/5) = (1, 5) = 12: line 14 * 14 + 12.
      {small, 14 * 14 + 12, 2.5f},
      {small, 14 * 14 + 11, 0.0f},
      {small, 14 * 14 + 13, 0.0f},
      {small, 0, 2.5f},           // (0, 0) on (0, 0)
      {small, 1 * 14 + 1, 2.5f},  // (0, 1) = 1 on (0, 7/5) = (0, 1) = 1
      {small, 3 * 14 + 4, 2.5f},  // (0, 3) = 3 on (0, 21/5) = (0, 4) = 4
      {small, 3 * 14 + 3, 0.0f},
      // (15, 11) = 191 lands on (600/16, 330/12) = (37, 27) = 37 * 30 + 27 = 1137.
      {wide, 191L * 1200 + 1137, 2.5f},
      {wide, 191L * 1200 + 1136, 0.0f},
      // (1, 0) = 12 lands on (40/16, 0) = (2, 0) = 60.
      {wide, 12L * 1200 + 60, 2.5f},
      {wide, 12L * 1200 + 30, 0.0f},
      {dot, 0, 2.5f},
  };
  for (const auto& c : cases)
    EXPECT_EQ(identityPresetValue(2.5f, c.n, c.sizes), c.expected) << sizesText(c.sizes) << " line " << c.n;
  // Every input pixel lights exactly one output pixel.
  for (long i = 0; i < wide.input.pixels(); ++i) {
    int lit = 0;
    // 1200 is the number of output pixels in wide, so o runs through the lines that belong to
    // input pixel i. The output grid is the larger one, so some of its pixels stay dark for all
    // inputs; the rule holds for input pixels only.
    for (long o = 0; o < wide.output.pixels(); ++o) lit += identityPresetValue(1.0f, i * 1200 + o, wide) != 0;
    ASSERT_EQ(lit, 1) << "input pixel " << i;
  }
}

TEST(LtsceneRandom, ChannelsNeverShareValuesPastTheFirstBlock) {
  // Data sets larger than 64 x 64 -> 64 x 64 have more lines than one block of kChannelLines: channel 1's
  // line n must not repeat channel 0's line n + kChannelLines.
  int different = 0;
  for (long n = 0; n < 1000; ++n)
    different += randomPresetValue(1, 1, n) != randomPresetValue(1, 0, n + kChannelLines);
  EXPECT_GT(different, 950);
  different = 0;
  // Three blocks is one for each channel, the distance at which a numbering that goes round the
  // channels would come back to channel 0.
  for (long n = 0; n < 1000; ++n)
    different += randomPresetValue(1, 0, n) != randomPresetValue(1, 0, n + 3 * kChannelLines);
  EXPECT_GT(different, 950);
}

TEST(LtsceneArguments, GridSizes) {
  // A grid that is not named stays 64 x 64 with its flag false, even when the other one is named.
  // 65536x1 with 1x16384 takes the longest side allowed and makes 2^16 · 2^14 = 2^30 values,
  // exactly the limit.
  const struct {
    std::vector<const char*> argv;
    DataSetSizes sizes;
    bool input_given, output_given;
  } good[] = {
      {{"ltscene", "zeros", "d"}, {{64, 64}, {64, 64}}, false, false},
      {{"ltscene", "zeros", "d", "--input", "16x12", "--output", "40x30"}, {{16, 12}, {40, 30}}, true, true},
      {{"ltscene", "--output=1x1", "scene", "d", "--input=1x1"}, {{1, 1}, {1, 1}}, true, true},
      {{"ltscene", "identity", "d", "--output", "128x128"}, {{64, 64}, {128, 128}}, false, true},
      {{"ltscene", "random", "d", "--input", "65536x1", "--output", "1x16384"},
       {{65536, 1}, {1, 16384}},
       true,
       true},
      {{"ltscene", "convert", "a", "b", "--input", "3x5"}, {{3, 5}, {64, 64}}, true, false},
  };
  for (const auto& c : good) {
    Arguments args;
    std::string error;
    ASSERT_TRUE(parseArguments(int(c.argv.size()), c.argv.data(), &args, &error)) << error;
    EXPECT_EQ(args.sizes.input, c.sizes.input) << sizesText(args.sizes);
    EXPECT_EQ(args.sizes.output, c.sizes.output) << sizesText(args.sizes);
    EXPECT_EQ(args.input_given, c.input_given);
    EXPECT_EQ(args.output_given, c.output_given);
  }
  // Sides are read strictly: a sign, a space in front, text behind or a missing side is refused.
  // The size limit must also hold against overflow: four sides of 65536 multiply to 2^64, which
  // wraps to 0 in 64-bit arithmetic and would look small.
  const struct {
    std::vector<const char*> argv;
    const char* message;
  } bad[] = {
      {{"ltscene", "zeros", "d", "--input", "0x3"}, "--input needs WxH with each side 1 to 65536, not '0x3'"},
      {{"ltscene", "zeros", "d", "--input", "16x"}, "--input needs WxH with each side 1 to 65536, not '16x'"},
      {{"ltscene", "zeros", "d", "--output", "x12"},
       "--output needs WxH with each side 1 to 65536, not 'x12'"},
      {{"ltscene", "zeros", "d", "--output", "16*12"},
       "--output needs WxH with each side 1 to 65536, not '16*12'"},
      {{"ltscene", "zeros", "d", "--output", "4x4x4"},
       "--output needs WxH with each side 1 to 65536, not '4x4x4'"},
      {{"ltscene", "zeros", "d", "--input", "65537x1"},
       "--input needs WxH with each side 1 to 65536, not '65537x1'"},
      {{"ltscene", "zeros", "d", "--input", "-4x4"},
       "--input needs WxH with each side 1 to 65536, not '-4x4'"},
      {{"ltscene", "zeros", "d", "--input", " 4x4"},
       "--input needs WxH with each side 1 to 65536, not ' 4x4'"},
      {{"ltscene", "zeros", "d", "--input"}, "--input needs a value"},
      // 2^16 * 2^16 input pixels times 64 * 64 output pixels: far over 2^30 values, and over 2^64 bytes.
      {{"ltscene", "zeros", "d", "--input", "65536x65536", "--output", "65536x65536"},
       "65536 x 65536 -> 65536 x 65536 makes more than 1073741824 values per channel"},
      // One value over the limit: 2^15 * 2^15 input pixels, 2 output pixels.
      {{"ltscene", "zeros", "d", "--input", "32768x32768", "--output", "2x1"},
       "32768 x 32768 -> 2 x 1 makes more than 1073741824 values per channel"},
  };
  for (const auto& c : bad) {
    Arguments args;
    std::string error;
    EXPECT_FALSE(parseArguments(int(c.argv.size()), c.argv.data(), &args, &error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
  // Exactly at the limit is fine.
  const std::vector<const char*> limit = {"ltscene",     "zeros",    "d",  "--input",
                                          "32768x32768", "--output", "1x1"};
  // 32768 · 32768 · 1 = 2^30 = 1073741824, the largest count that passes.
  Arguments args;
  std::string error;
  EXPECT_TRUE(parseArguments(int(limit.size()), limit.data(), &args, &error)) << error;
  for (const char* word : {"--input", "--output", "WxH"})
    EXPECT_NE(std::string(kUsage).find(word), std::string::npos) << word;
}

TEST(LtsceneArguments, LevelsTakesAMatrixFileAndTheViewersOptions) {
  Arguments args;
  std::string error;
  const char* good[] = {"ltscene", "levels",    "d/T.h5", "--axes",  "o,i,c", "--pixel-order",
                        "yx",      "--dataset", "/T",     "--input", "16x12"};
  // 11 is the number of words in good and has to change with it.
  ASSERT_TRUE(parseArguments(11, good, &args, &error)) << error;
  EXPECT_EQ(args.preset, "levels");
  // levels works on a file and not a folder, but its path goes into dir, the same field the
  // presets use.
  EXPECT_EQ(args.dir, "d/T.h5");
  EXPECT_EQ(args.axes, "o,i,c");
  EXPECT_EQ(args.pixel_order, "yx");
  EXPECT_EQ(args.dataset, "/T");
  EXPECT_TRUE(args.input_given);
  // Only --input was named, so the output grid still counts as not given.
  EXPECT_FALSE(args.output_given);
  // --scan and --form get the message that lists what levels accepts, not the general one for an
  // unknown option. The missing file is named as FILE, where the presets ask for DIR.
  const struct {
    std::vector<const char*> argv;
    const char* message;
  } cases[] = {
      {{"ltscene", "levels"}, "missing matrix FILE"},
      {{"ltscene", "levels", "d", "--scan"},
       "levels takes a matrix file, read as the viewer reads it (--axes, --pixel-order, --dataset, --input, "
       "--output)"},
      {{"ltscene", "levels", "d/T.npy", "--form", "h5"},
       "levels takes a matrix file, read as the viewer reads it (--axes, --pixel-order, --dataset, --input, "
       "--output)"},
  };
  for (const auto& c : cases) {
    Arguments bad;
    EXPECT_FALSE(parseArguments(int(c.argv.size()), c.argv.data(), &bad, &error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
  EXPECT_NE(std::string(kUsage).find("ltscene levels FILE"), std::string::npos);
}
