// Opening a matrix file: a float32 .npy is mapped and read alike, a float64 one read and rounded, a file
// cut short after opening is a read error, and a mapping cut short under the viewer ends it with one line
// and status 2 instead of a bus error.
#include "formats/matrix_file.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/mapped_file.h"
#include "formats/npy.h"
#include "test_files.h"

using namespace test_files;

namespace {

// Gives back the path so a test can open the file at once. It uses EXPECT_TRUE because gtest's
// ASSERT macros return void and do not compile in a function with a result; after a failed write
// the test therefore goes on, and its own checks must stop it.
std::string writeNpy(const TempDir& dir, const std::string& name, const std::vector<long>& shape,
                     const std::vector<float>& values) {
  const std::string path = dir.file(name);
  std::string error;
  EXPECT_TRUE(writeNpyFloat32(path, shape, values.data(), 1, &error)) << error;
  return path;
}

}  // namespace

TEST(MatrixFile, Float32IsMappedAndReadsTheSameValues) {
  TempDir dir;
  std::vector<float> values(60);
  // Quarter steps from -3.0 to 11.75 are exact in float32, so the comparisons below can ask for
  // equality.
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(n) * 0.25f - 3.0f;
  const std::string path = writeNpy(dir, "T.npy", {4, 5, 3}, values);
  std::string error;
  auto source = formats::openMatrixFile(path, {}, &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->shape(), (std::vector<long>{4, 5, 3}));
  ASSERT_NE(source->mapped(), nullptr);
  EXPECT_EQ(std::vector<float>(source->mapped(), source->mapped() + 60), values);
  std::vector<float> part(7);
  ASSERT_TRUE(source->read(50, 7, part.data(), &error)) << error;
  EXPECT_EQ(part, std::vector<float>(values.begin() + 50, values.begin() + 57));
  // 55 + 6 = 61, one value past the 60 of the array: the smallest overrun from this start must
  // already be refused.
  EXPECT_FALSE(source->read(55, 6, part.data(), &error));
  EXPECT_EQ(error, path + ": read past the array's 60 values");
}

TEST(MatrixFile, Float64IsReadRoundedAndNotMapped) {
  TempDir dir;
  // 0.1 and 3.0000001 have no exact float32 form (the latter rounds to 3.0), and 1e-40 lies below
  // the smallest normal float32, so a conversion that flushed subnormals to zero would be noticed.
  const std::vector<double> values = {0.1, -2.5, 1e-40, 3.0000001};
  std::string bytes = "\x93NUMPY\x01";
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }";
  // Pads the header so the values start at byte 128: 10 bytes of magic, version and length, then
  // 118 of text ending in the newline.
  header += std::string(128 - 10 - header.size() - 1, ' ') + "\n";
  // The zero bytes are appended one at a time because a string literal converted to std::string
  // ends at its first NUL. This one is the minor version; the next two bytes are the header
  // length, 118, low byte first.
  bytes += '\0';
  bytes += char(header.size());
  bytes += '\0';
  bytes += header + std::string(reinterpret_cast<const char*>(values.data()), values.size() * 8);
  writeFile(dir.file("T.npy"), bytes);
  std::string error;
  auto source = formats::openMatrixFile(dir.file("T.npy"), {}, &error);
  ASSERT_TRUE(source) << error;
  EXPECT_EQ(source->mapped(), nullptr);
  std::vector<float> got(4);
  ASSERT_TRUE(source->read(0, 4, got.data(), &error)) << error;
  // Comparing bits also tells apart values that == takes as equal, such as 0.0 and -0.0.
  for (int n = 0; n < 4; ++n) EXPECT_EQ(bitsOf(got[std::size_t(n)]), bitsOf(float(values[std::size_t(n)])));
}

TEST(MatrixFile, AFileCutShortAfterOpeningIsAReadError) {
  TempDir dir;
  const std::string path = writeNpy(dir, "T.npy", {100, 10}, std::vector<float>(1000, 1.0f));
  std::string error;
  auto source = formats::openMatrixFile(path, {}, &error);
  ASSERT_TRUE(source) << error;
  // Cut only after opening, so the source still has the shape of 1000 values (4000 bytes) while
  // 528 bytes are left.
  ASSERT_EQ(::truncate(path.c_str(), 128 + 400), 0);
  std::vector<float> got(1000);
  EXPECT_FALSE(source->read(0, 1000, got.data(), &error));
  EXPECT_EQ(error, path + ": the file became shorter while it was read (528 bytes)");
}

TEST(MatrixFile, UnknownExtensionsAndMissingFilesAreOneLine) {
  TempDir dir;
  std::string error;
  // No T.csv exists, yet the message is about the extension: that is checked before the file is
  // opened.
  EXPECT_FALSE(formats::openMatrixFile(dir.file("T.csv"), {}, &error));
  EXPECT_EQ(error, dir.file("T.csv") + ": not a matrix file ltview reads (.npy, .h5, .hdf5, .mat)");
  EXPECT_FALSE(formats::openMatrixFile(dir.file("T.npy"), {}, &error));
  EXPECT_EQ(error, dir.file("T.npy") + ": cannot open: No such file or directory");
  // Must come before the write below, while the directory still holds no matrix file.
  EXPECT_EQ(formats::findMatrixFile(dir.path), "");
  writeNpy(dir, "T.npy", {2, 2}, {1, 2, 3, 4});
  EXPECT_EQ(formats::findMatrixFile(dir.path), dir.file("T.npy"));
}

TEST(MatrixFile, DatasetOnANpyFileIsRefused) {
  TempDir dir;
  // The file itself is valid, so the refusal can come only from the dataset option.
  const std::string path = writeNpy(dir, "T.npy", {2, 2}, {1, 2, 3, 4});
  formats::MatrixFileOptions options;
  options.dataset = "T";
  std::string error;
  EXPECT_FALSE(formats::openMatrixFile(path, options, &error));
  EXPECT_EQ(error, path + ": --dataset T picks an array of an .h5 or .mat file; a .npy file holds one");
}

TEST(MappedFileDeathTest, AMappingCutShortEndsWithOneLineAndStatus2) {
  // In this style gtest starts the test program anew for the child and runs this test again up to
  // the EXPECT_EXIT, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string path = writeNpy(dir, "T.npy", {4096, 16}, std::vector<float>(65536, 2.0f));
  // Statuses 3, 4 and 5 keep a failed setup or a missing fault apart from the expected 2. The loop
  // steps 1024 floats, or 4096 bytes, so it reads once per 4 KiB, and the volatile sum keeps those
  // reads from being optimised away. The pattern is anchored at both ends, so any further output
  // on stderr fails the test.
  EXPECT_EXIT(
      {
        std::string error;
        auto source = formats::openMatrixFile(path, {}, &error);
        if (!source || !source->mapped()) ::_exit(3);
        if (::truncate(path.c_str(), 4096) != 0) ::_exit(4);
        volatile float sum = 0.0f;
        for (long n = 0; n < 65536; n += 1024) sum = sum + source->mapped()[n];
        ::_exit(5);  // not reached: the page past the end faults
      },
      ::testing::ExitedWithCode(2),
      "^ltview: /tmp/[^ ]*/T.npy: the file became shorter while it was in use \\(mapped\\); ltview stops\n$");
}

// Eight threads touch the last value together, after a barrier, so they fault at once.
void touchFromEightThreads(const float* values, long count) {
  volatile float sum = 0;
#pragma omp parallel num_threads(8)
  {
#pragma omp barrier
    // Thread t reads the value t places before the last: with a count of 262144, indices 262143
    // down to 262136. The count must be at least 8.
    sum = sum + values[count - 1 - omp_get_thread_num()];
  }
}

TEST(MappedFileDeathTest, ACutMappingTouchedByManyThreadsSaysSoOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // 262144 floats take 1 MiB, so the values the threads touch lie far beyond the 4096 bytes kept.
  const std::string path = writeNpy(dir, "T.npy", {4096, 64}, std::vector<float>(262144, 2.0f));
  // The anchored pattern allows a single line, so a second thread reporting its own fault would
  // fail the test even with the right status.
  EXPECT_EXIT(
      {
        std::string error;
        auto source = formats::openMatrixFile(path, {}, &error);
        if (!source || !source->mapped()) ::_exit(3);
        if (::truncate(path.c_str(), 4096) != 0) ::_exit(4);
        touchFromEightThreads(source->mapped(), 262144);
        ::_exit(5);
      },
      ::testing::ExitedWithCode(2),
      "^ltview: /tmp/[^ ]*/T.npy: the file became shorter while it was in use \\(mapped\\); ltview stops\n$");
}

TEST(MappedFileDeathTest, AMappingRewrittenInPlaceStopsAtTheNextPassWithOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string path = writeNpy(dir, "T.npy", {4096, 16}, std::vector<float>(65536, 2.0f));
  // Opening with "wb" truncates the existing file instead of putting a new one in its place, so
  // the mapping still refers to it. The new content is 65600 doubles, 524800 bytes, longer than
  // before: no mapped page is left without file behind it, reads would not fault, and only the
  // explicit check can notice the change. fclose comes before that check so that all buffered
  // bytes are written out.
  EXPECT_EXIT(
      {
        std::string error;
        auto source = formats::openMatrixFile(path, {}, &error);
        if (!source || !source->mapped()) ::_exit(3);
        formats::stopIfMappedFilesChanged();  // unchanged: goes on
        // As np.save of a float64 copy does: the same file truncated and written anew, twice as long.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) ::_exit(4);
        const std::vector<double> wide(65536 + 64, 2.0);
        std::fwrite(wide.data(), sizeof(double), wide.size(), file);
        std::fclose(file);
        formats::stopIfMappedFilesChanged();
        ::_exit(5);  // not reached
      },
      ::testing::ExitedWithCode(2),
      "^ltview: /tmp/[^ ]*/T.npy: the file was rewritten while it was in use \\(mapped\\); ltview stops\n$");
}
