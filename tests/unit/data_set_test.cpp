// The data set: every buffer filled from a folder of text or .npy files, mixed formats, and the files or
// folders it refuses.
#include "transport/data_set.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/npy.h"
#include "formats/parse_line.h"
#include "formats/rearrange.h"
#include "formats/value_file.h"
#include "ltscene/presets.h"
#include "state/state.h"
#include "temp_dir.h"
#include "transport/buffers.h"
#include "transport/level_pyramid.h"
#include "transport/levels_at_start.h"
#include "transport/relight.h"

namespace {

class InDirectory {
 public:
  explicit InDirectory(const std::string& path) {
    char here[4096];
    old_ = ::getcwd(here, sizeof here);
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
  ~InDirectory() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

std::string repeatedLines(const char* line, long count) {
  std::string s;
  s.reserve(std::strlen(line) * count);
  for (long n = 0; n < count; ++n) s += line;
  return s;
}

TEST(LoadDataSet, FullSetFillsEveryBuffer) {
  TempDir dir;
  std::string mask = repeatedLines("1\n", N_in);
  mask[2] = '0';  // line 1 (0-based) is "0.5" below
  mask.insert(3, ".5");
  dir.file("mask.txt", mask);
  // Zeros except: TR line N² (input pixel 1, output pixel 0) 0.25; TG a NaN and a negative value;
  // TB's last line 2, the largest, without a final line end.
  std::string red = repeatedLines("0\n", matrixElements());
  red.replace(2 * N_in, 1, "0.25");
  dir.file("TR.txt", red);
  red.clear();
  std::string green = repeatedLines("0\r\n", matrixElements());
  green.replace(3 * 10, 1, "-3");  // line 10 first: the NaN below shifts what follows it
  green.replace(0, 1, "nan");
  dir.file("TG.txt", green);
  green.clear();
  std::string blue = repeatedLines("0\n", matrixElements());
  blue.replace(blue.size() - 2, 2, "2");
  dir.file("TB.txt", blue);
  blue.clear();

  allocateBuffers();
  maxTvalue = 0.0f;
  std::string error;
  {
    InDirectory in(dir.path());
    ASSERT_TRUE(loadDataSet(&error)) << error;
  }
  EXPECT_EQ(input_mask[0], 1.0f);
  EXPECT_EQ(input_mask[1], 0.5f);
  EXPECT_EQ(input_mask[N_in - 1], 1.0f);
  EXPECT_EQ(T[3 * N_in], 0.25f);  // line N² of TR.txt
  EXPECT_TRUE(std::isnan(T[1]));
  EXPECT_EQ(T[3 * 10 + 1], -3.0f);  // TG line 10 (0-based)
  EXPECT_EQ(T[matrixFloats() - 1], 2.0f);
  EXPECT_EQ(T[matrixFloats() - 4], 0.0f);
  EXPECT_EQ(maxTvalue, 2.0f);  // the maximum sits in TB.txt
  EXPECT_EQ(std::memcmp(outputT, T, matrixFloats() * sizeof(float)), 0);
  // input is the mask in all three channels.
  EXPECT_EQ(input[3], 0.5f);
  EXPECT_EQ(input[4], 0.5f);
  EXPECT_EQ(input[5], 0.5f);
  // Output pixel 0, red: only T(1, 0, red) = 0.25 is non-zero, lit by input pixel 1 at 0.5: 0.125.
  EXPECT_EQ(output[0], 0.125f);
  for (int k = 0; k < 256; ++k) {
    EXPECT_EQ(RAMP_R[k], k);
    EXPECT_EQ(RAMP_G[k], k);
    EXPECT_EQ(RAMP_B[k], k);
  }
  releaseBuffers();
}

TEST(LoadDataSet, StopsAtTheFirstMissingFile) {
  TempDir dir;
  dir.file("mask.txt", repeatedLines("1\n", N_in));
  allocateBuffers();
  std::string error;
  {
    InDirectory in(dir.path());
    EXPECT_FALSE(loadDataSet(&error));
  }
  EXPECT_EQ(error, "TR.txt: cannot open: No such file or directory");
  releaseBuffers();
}

// A full-size channel as float32 .npy of `shape` with value n at element n·step mod 1000 / 1000 and
// a few chosen values.
void writeChannel(const std::string& path, const std::vector<long>& shape, float scale,
                  const std::vector<std::pair<long, float>>& chosen) {
  std::vector<float> values(matrixElements());
  for (long n = 0; n < matrixElements(); ++n) values[std::size_t(n)] = float(n % 1000) / 1000.0f * scale;
  for (const auto& c : chosen) values[std::size_t(c.first)] = c.second;
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(path, shape, values.data(), 1, &error)) << error;
}

TEST(LoadDataSet, NpyFilesFromAFolderInEveryShape) {
  TempDir dir;
  std::vector<float> mask(N_in, 1.0f);
  mask[1] = 0.25f;
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(dir.path() + "/mask.npy", {64, 64}, mask.data(), 1, &error)) << error;
  const float inf = std::numeric_limits<float>::infinity();
  writeChannel(dir.path() + "/TR.npy", {matrixElements()}, 1.0f, {{5, 7.5f}});
  writeChannel(dir.path() + "/TG.npy", {N_in, N_in}, 2.0f, {{matrixElements() - 1, inf}, {3, -inf}});
  writeChannel(dir.path() + "/TB.npy", {64, 64, 64, 64}, 3.0f, {});
  allocateBuffers();
  maxTvalue = 0;
  std::vector<std::string> notes;
  ASSERT_TRUE(loadDataSet(dir.path(), &error, &notes)) << error;
  EXPECT_EQ(input_mask[1], 0.25f);
  EXPECT_EQ(T[3 * 5], 7.5f);
  EXPECT_EQ(T[3 * 6], 0.006f);
  EXPECT_EQ(T[3 * 7 + 1], float(7) / 1000.0f * 2.0f);
  EXPECT_EQ(T[3 * 3 + 1], -inf);
  EXPECT_EQ(T[3 * 999 + 2], float(999) / 1000.0f * 3.0f);
  // The values are kept as read (the views decide how to show them); the scale is the largest finite one.
  EXPECT_EQ(maxTvalue, 7.5f);
  EXPECT_EQ(T[3 * (matrixElements() - 1) + 1], inf);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], dir.path() +
                          "/TG.npy: warning: 2 values are not finite (NaN or infinite), the first "
                          "at index 3");
  releaseBuffers();
}

TEST(LoadDataSet, NegativeValuesAreCountedOncePerFile) {
  TempDir dir;
  std::vector<float> mask(N_in, 1.0f);
  mask[7] = -0.5f;
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(dir.path() + "/mask.npy", {64, 64}, mask.data(), 1, &error)) << error;
  writeChannel(dir.path() + "/TR.npy", {matrixElements()}, 1.0f, {});
  writeChannel(dir.path() + "/TG.npy", {matrixElements()}, 1.0f, {{3, -1e-6f}, {9, -2.0f}, {11, -0.0f}});
  writeChannel(dir.path() + "/TB.npy", {matrixElements()}, 1.0f, {{matrixElements() - 1, -3.0f}});
  allocateBuffers();
  std::vector<std::string> notes;
  ASSERT_TRUE(loadDataSet(dir.path(), &error, &notes)) << error;
  EXPECT_EQ(T[3 * 9 + 1], -2.0f);  // kept as read
  // -0 is no negative value; the mask's and each channel's count, in file order.
  const std::vector<std::string> want = {dir.path() + "/mask.npy: note: 1 value is negative",
                                         dir.path() + "/TG.npy: note: 2 values are negative",
                                         dir.path() + "/TB.npy: note: 1 value is negative"};
  EXPECT_EQ(notes, want);
  releaseBuffers();
}

// Every form of a matrix file notes its negative values once, as each channel file does, and its mask's.
TEST(LoadDataSet, NegativeValuesAreNotedForEveryMatrixForm) {
  const ltscene::DataSetSizes sizes = {{4, 3}, {5, 2}};
  const struct {
    ltscene::DataForm form;
    const char* file;  // the matrix file in the folder, "" for the folder (a scan)
    long negatives;    // entries 3 (red), 5 (green) and 9 (blue); a grey matrix holds the red channel
  } forms[] = {{ltscene::DataForm::one_file, "/T.npy", 3},
               {ltscene::DataForm::grey, "/T.npy", 1},
               {ltscene::DataForm::camera_first, "/T.npy", 3},
               {ltscene::DataForm::h5, "/T.h5", 3},
               {ltscene::DataForm::mat, "/T.mat", 3},
               {ltscene::DataForm::mat73, "/T.mat", 3},
               {ltscene::DataForm::exr_scan, "", 3}};
  for (const auto& f : forms) {
    TempDir dir;
    std::string error;
    ASSERT_TRUE(ltscene::writeMatrixFile(
        dir.path(), [](int k) { return k == 7 ? -0.5f : 1.0f; },
        [](int c, long first, long count, float* out) {
          for (long n = first; n < first + count; ++n)
            out[n - first] = (c == 0 && n == 3)   ? -1.0f
                             : (c == 1 && n == 5) ? -2.0f
                             : (c == 2 && n == 9) ? -1e-3f
                                                  : 0.25f;
        },
        f.form, sizes, &error))
        << error;
    formats::MatrixFileOptions options;
    options.scan = f.form == ltscene::DataForm::exr_scan;
    if (f.form == ltscene::DataForm::camera_first)
      options.axes = "oc,i", options.pixel_order = formats::PixelOrder::yx;
    describeMatrixFile(options);
    const std::string path = dir.path() + f.file;
    ASSERT_TRUE(sizeDataSet(path, {4, 3}, {5, 2}, &error)) << error;
    allocateBuffers();
    std::vector<std::string> notes;
    ASSERT_TRUE(loadDataSet(path, &error, &notes)) << error;
    const std::vector<std::string> want = {dir.path() + "/mask.npy: note: 1 value is negative",
                                           path + ": note: " + std::to_string(f.negatives) +
                                               (f.negatives == 1 ? " value is" : " values are") +
                                               " negative"};
    EXPECT_EQ(notes, want) << path;
    releaseBuffers();
  }
  describeMatrixFile(formats::MatrixFileOptions());
  setGridSizes(64, 64, 64, 64);
}

// The first open passes over the matrix once: for every form (mapped, rearranged, read from a file that
// is not mapped, a folder of channels, grey) the maximum is the bits summariseValues finds over T, the
// warning and the notes count as the literal loops do, and the pass's levels are kept for T's coarse
// levels, their finest level each block's largest value.
TEST(LoadDataSet, TheFirstOpenSummarisesAndPoolsInOnePass) {
  const ltscene::DataSetSizes sizes = {{9, 7}, {11, 6}};
  const struct {
    ltscene::DataForm form;
    const char* file;  // "" for the folder of channels
  } forms[] = {{ltscene::DataForm::one_file, "/T.npy"},     {ltscene::DataForm::grey, "/T.npy"},
               {ltscene::DataForm::camera_first, "/T.npy"}, {ltscene::DataForm::h5, "/T.h5"},
               {ltscene::DataForm::channels, ""}};
  const auto value = [](int c, long n) {
    const long k = (n * 7 + c * 131) % 1009;
    return k == 5 ? std::numeric_limits<float>::quiet_NaN()
           : k == 6 ? std::numeric_limits<float>::infinity()
           : k % 9 == 0 ? -float(k) / 1009.0f
                        : float(k) / 1009.0f;
  };
  const ltscene::ValueFn values = [&](int c, long first, long count, float* out) {
    for (long n = first; n < first + count; ++n) out[n - first] = value(c, n);
  };
  for (const auto& f : forms) {
    TempDir dir;
    std::string error;
    const bool folder = f.form == ltscene::DataForm::channels;
    if (folder)
      ASSERT_TRUE(ltscene::writeDataSet(
          dir.path(), [](int) { return 1.0f; }, values, &error, sizes.entries(), ltscene::DataFormat::npy, sizes))
          << error;
    else
      ASSERT_TRUE(ltscene::writeMatrixFile(dir.path(), [](int) { return 1.0f; }, values, f.form, sizes, &error))
          << error;
    formats::MatrixFileOptions options;
    if (f.form == ltscene::DataForm::camera_first)
      options.axes = "oc,i", options.pixel_order = formats::PixelOrder::yx;
    describeMatrixFile(options);
    const std::string path = dir.path() + f.file;
    ASSERT_TRUE(sizeDataSet(path, {9, 7}, {11, 6}, &error)) << error;
    allocateBuffers();
    std::vector<std::string> notes;
    ASSERT_TRUE(loadDataSet(path, &error, &notes)) << error;
    // The separate passes of before over T as loaded.
    float want_max = 0.0f;
    NonFiniteValues want_bad;
    formats::summariseValues(T, matrixFloats(), &want_max, &want_bad);
    long negatives[3] = {0, 0, 0};
    for (long n = 0; n < matrixFloats(); ++n) negatives[n % T_channels] += T[n] < 0.0f && std::isfinite(T[n]);
    unsigned want_bits, got_bits;
    std::memcpy(&want_bits, &want_max, 4);
    std::memcpy(&got_bits, &maxTvalue, 4);
    EXPECT_EQ(want_bits, got_bits) << path;
    ASSERT_GT(want_bad.count, 0) << path;
    long noted_negatives = 0, warnings = 0;
    for (const std::string& note : notes) {
      long count = 0;
      if (std::sscanf(note.c_str() + note.find(": note: ") + 8, "%ld value", &count) == 1 &&
          note.find("negative") != std::string::npos && note.find("mask") == std::string::npos)
        noted_negatives += count;
      if (note.find("not finite") != std::string::npos) ++warnings;
    }
    EXPECT_EQ(noted_negatives, negatives[0] + negatives[1] + negatives[2]) << path;
    if (!folder) {
      // One warning for the file, naming the first value that is not finite.
      const long entry = want_bad.first / T_channels;
      const std::string where = "the first at i " + std::to_string(entry / N_out) + ", o " +
                                std::to_string(entry % N_out);
      EXPECT_EQ(warnings, 1) << path;
      EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
        return n.find(std::to_string(want_bad.count) + " values are not finite") != std::string::npos &&
               n.find(where) != std::string::npos;
      })) << path << ": " << where;
    }
    const std::shared_ptr<const MatrixLevels> kept = matrixLevelsOf(T);
    ASSERT_NE(kept, nullptr) << path;
    const LevelPyramid& p = kept->pyramid;
    ASSERT_EQ(p.channels, T_channels);
    const std::vector<float>& finest = p.at(p.di0, p.do0);
    for (long a = 0; a < p.rows(p.di0); ++a)
      for (long b = 0; b < p.cols(p.do0); ++b)
        for (int c = 0; c < T_channels; ++c) {
          float most = -std::numeric_limits<float>::infinity();
          for (long i = a << p.di0; i < std::min<long>(N_in, (a + 1) << p.di0); ++i)
            for (long o = b << p.do0; o < std::min<long>(N_out, (b + 1) << p.do0); ++o)
              most = std::max(most, std::isnan(T[(i * N_out + o) * T_channels + c]) ? most
                                                                                     : T[(i * N_out + o) * T_channels + c]);
          ASSERT_EQ(most, finest[std::size_t((a * p.cols(p.do0) + b) * T_channels + c)]) << path;
        }
    // The levels go with the buffers they were made of.
    releaseBuffers();
    EXPECT_EQ(matrixLevelsOf(kept->matrix), nullptr) << path;
  }
  describeMatrixFile(formats::MatrixFileOptions());
  setGridSizes(64, 64, 64, 64);
}

// The first open of a matrix file relights the start image in its pass: the image prepareLoadedDataSet
// takes is the relight's, bit for bit, under the mask's input; it is kept only for exactly that input, and
// only where the pass was lit (not for a folder of channels, nor when a run sets another input).
TEST(LoadDataSet, TheFirstOpenRelightsTheStartImageInItsPass) {
  const ltscene::DataSetSizes sizes = {{9, 7}, {11, 6}};
  const struct {
    ltscene::DataForm form;
    const char* file;  // "" for the folder of channels
    bool lit;          // relightInFirstPass
    bool kept;         // the pass's image is there to take
  } forms[] = {{ltscene::DataForm::one_file, "/T.npy", true, true},
               {ltscene::DataForm::grey, "/T.npy", true, true},
               {ltscene::DataForm::camera_first, "/T.npy", true, true},
               {ltscene::DataForm::h5, "/T.h5", true, true},
               {ltscene::DataForm::one_file, "/T.npy", false, false},
               {ltscene::DataForm::channels, "", true, false}};
  // A mask of zeros and odd fractions; values that round when multiplied and summed.
  const ltscene::MaskFn mask = [](int k) { return k % 5 == 0 ? 0.0f : float(k) / 7.0f; };
  const ltscene::ValueFn values = [](int c, long first, long count, float* out) {
    for (long n = first; n < first + count; ++n) out[n - first] = float((n * 7 + c * 131) % 1009) / 1013.0f;
  };
  const auto bitsOf = [](const float* v, long count) {
    return std::vector<std::uint32_t>(reinterpret_cast<const std::uint32_t*>(v),
                                      reinterpret_cast<const std::uint32_t*>(v) + count);
  };
  for (const auto& f : forms) {
    const std::string what =
        std::string(f.file) + (f.lit ? "" : ", not lit") + " " + std::to_string(int(f.form));
    TempDir dir;
    std::string error;
    if (f.form == ltscene::DataForm::channels)
      ASSERT_TRUE(ltscene::writeDataSet(dir.path(), mask, values, &error, sizes.entries(),
                                        ltscene::DataFormat::npy, sizes))
          << error;
    else
      ASSERT_TRUE(ltscene::writeMatrixFile(dir.path(), mask, values, f.form, sizes, &error)) << error;
    formats::MatrixFileOptions options;
    if (f.form == ltscene::DataForm::camera_first)
      options.axes = "oc,i", options.pixel_order = formats::PixelOrder::yx;
    describeMatrixFile(options);
    relightInFirstPass(f.lit);
    const std::string path = dir.path() + f.file;
    // Each read from the sizes on, as a start reads it.
    const auto read = [&] {
      releaseBuffers();
      maxTvalue = 0.0f;
      return sizeDataSet(path, {9, 7}, {11, 6}, &error) &&
             (allocateBuffers(), readDataSetFiles(path, &error, nullptr));
    };
    // The whole load: its start image is the relight's under the mask's input.
    ASSERT_TRUE(read()) << error;
    prepareLoadedDataSet();
    std::vector<float> start(static_cast<std::size_t>(imageFloatsIn())),
        want(static_cast<std::size_t>(imageFloatsOut()));
    maskPattern(nullptr, input_mask, N_in, start.data());
    ASSERT_EQ(bitsOf(start.data(), imageFloatsIn()), bitsOf(input, imageFloatsIn())) << what;
    relightSum(T, start.data(), want.data(), N_in, N_out);
    EXPECT_EQ(bitsOf(want.data(), imageFloatsOut()), bitsOf(output, imageFloatsOut())) << what;
    // The files alone: the pass's image is there for exactly that input, once.
    std::vector<float> got(std::size_t(imageFloatsOut()), -1.0f);
    ASSERT_TRUE(read()) << error;
    EXPECT_EQ(f.kept, startImageAtOpen(start.data(), N_in, got.data(), N_out)) << what;
    if (f.kept) {
      EXPECT_EQ(bitsOf(want.data(), imageFloatsOut()), bitsOf(got.data(), imageFloatsOut())) << what;
    }
    EXPECT_FALSE(startImageAtOpen(start.data(), N_in, got.data(), N_out)) << what << ": asked twice";
    // An input that differs in one zero's sign is another input: output untouched.
    ASSERT_TRUE(read()) << error;
    std::vector<float> other = start;
    other[0] = -other[0];  // mask pixel 0 is 0
    std::fill(got.begin(), got.end(), -1.0f);
    EXPECT_FALSE(startImageAtOpen(other.data(), N_in, got.data(), N_out)) << what;
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](float v) { return v == -1.0f; })) << what;
    releaseBuffers();
  }
  relightInFirstPass(true);
  describeMatrixFile(formats::MatrixFileOptions());
  setGridSizes(64, 64, 64, 64);
}

TEST(LoadDataSet, MixedFormatsBothFilesNotedAndBadShapeNamed) {
  TempDir dir;
  dir.file("mask.txt", repeatedLines("1\n", N_in));
  std::vector<float> mask(N_in, 0.5f);
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(dir.path() + "/mask.npy", {N_in}, mask.data(), 1, &error)) << error;
  std::string red = repeatedLines("0\n", matrixElements());
  red.replace(0, 1, "nan");
  dir.file("TR.txt", red);
  red.clear();
  writeChannel(dir.path() + "/TG.npy", {N_in, N_in}, 1.0f, {});
  writeChannel(dir.path() + "/TB.npy", {matrixElements()}, 1.0f, {{2, 4.0f}});
  allocateBuffers();
  maxTvalue = 0;
  std::vector<std::string> notes;
  ASSERT_TRUE(loadDataSet(dir.path() + "/", &error, &notes)) << error;
  EXPECT_EQ(input_mask[0], 0.5f);  // the .npy wins
  EXPECT_TRUE(std::isnan(T[0]));
  EXPECT_EQ(T[3 * 2 + 2], 4.0f);
  EXPECT_EQ(maxTvalue, 4.0f);
  const std::vector<std::string> want = {
      "mask: both mask.npy and mask.txt exist, using mask.npy",
      dir.path() + "/TR.txt: warning: 1 value is not finite (NaN or infinite), the first on line 1"};
  EXPECT_EQ(notes, want);

  // A channel of the wrong shape is named with the shapes it may have.
  writeChannel(dir.path() + "/TB.npy", {N_in * 2, N_in / 2}, 1.0f, {});
  EXPECT_FALSE(loadDataSet(dir.path(), &error, nullptr));
  EXPECT_EQ(error, dir.path() +
                       "/TB.npy: shape (8192, 2048) does not fit a matrix: (16777216,), (4096, 4096) "
                       "or (64, 64, 64, 64)");
  releaseBuffers();
}

TEST(LoadDataSet, FolderThatIsNoFolderOrAFifoFile) {
  TempDir dir;
  std::string error;
  allocateBuffers();
  EXPECT_FALSE(loadDataSet(dir.path() + "/none", &error, nullptr));
  EXPECT_EQ(error, dir.path() + "/none: cannot open the data folder: No such file or directory");
  const std::string plain = dir.file("plain", "1\n");
  EXPECT_FALSE(loadDataSet(plain, &error, nullptr));
  EXPECT_EQ(error, plain + ": not a folder (the data folder holds mask, TR, TG and TB)");
  ASSERT_EQ(::mkfifo((dir.path() + "/mask.txt").c_str(), 0600), 0);
  EXPECT_FALSE(loadDataSet(dir.path(), &error, nullptr));
  EXPECT_EQ(error, dir.path() + "/mask.txt: not a regular file");
  releaseBuffers();
}

}  // namespace
