// The first frame of a matrix file opened again, drawn from its levels file: the same pixels as the
// frame drawn after the full pass of the first open, in the main view, the overview, the input view and
// the output view; and drawn without reading the matrix (values changed where the key does not look
// leave it as it was, while a load without the levels file shows them).
#include "transport/levels_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "formats/npy.h"
#include "gl_harness.h"
#include "render/exposure.h"
#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/levels_at_start.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/output_view.h"
#include "views/overview.h"

namespace {

constexpr int kWi = 16, kHi = 12, kWo = 40, kHo = 30;
constexpr long kEntries = long(kWi) * kHi * kWo * kHo;

float fill(long n) { return float((n * 7919) % 1009) / 1008.0f; }

struct Frame {
  Pixels views[4];
  std::vector<float> output;  // the start image, which the output view shows white at any gain
};

// Loads the matrix file as start-up does, the levels file used or not, and draws every view once.
Frame openAndDraw(const std::string& matrix, bool levels, std::vector<std::string>* notes) {
  describeMatrixFile({});
  useLevelsFile(levels, kGainSampleRuns * kGainSampleRun);
  if (T) releaseBuffers();
  std::string error;
  EXPECT_TRUE(sizeDataSet(matrix, {}, {}, &error)) << error;
  allocateBuffers();
  resetViewerState();
  EXPECT_TRUE(readDataSetFiles(matrix, &error, notes)) << error;
  prepareLoadedDataSet();
  Tfactor = 1.0f;  // values of 0 .. 1 in ramps, not all white: a changed range top shows
  fade = 1.0f;     // the click rectangle at rest, whatever time the frame is drawn at
  openTestWindows();
  for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  Frame f;
  f.output.assign(output, output + 3 * N_out);
  renderScenemain();
  f.views[0] = readWindowFromScreen(mainView);
  renderScene1();
  f.views[1] = readWindowFromScreen(subWindow1);
  renderScene2();
  f.views[2] = readWindowFromScreen(subWindow2);
  renderScene3();
  f.views[3] = readWindowFromScreen(subWindow3);
  return f;
}

int differingPixels(const Pixels& a, const Pixels& b) {
  if (a.rgb.size() != b.rgb.size()) return -1;
  int differ = 0;
  for (std::size_t n = 0; n < a.rgb.size(); n += 3)
    differ += a.rgb[n] != b.rgb[n] || a.rgb[n + 1] != b.rgb[n + 1] || a.rgb[n + 2] != b.rgb[n + 2];
  return differ;
}

// Writes a levels file for the data set just loaded, as the viewer's worker does after the first frame.
void writeLevelsNow() {
  keepGainSample(matrixGainSample(T, matrixFloats()));
  const LevelsWriter writer = levelsFileWriter(input, N_in, output, N_out);
  ASSERT_TRUE(writer);
  std::string place, error;
  ASSERT_TRUE(writer(&place, &error)) << error;
}

TEST(LevelsFileFrames, FirstFrameFromTheLevelsFileIsTheFullPassFrame) {
  char pattern[] = "/tmp/ltview_levels_gl_XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  const std::string matrix = dir + "/T.npy";
  std::vector<float> values(std::size_t(kEntries * 3));
  for (std::size_t n = 0; n < values.size(); ++n) values[n] = fill(long(n));
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(matrix, {kWi, kHi, kWo, kHo, 3}, values.data(), 1, &error)) << error;

  std::vector<std::string> notes;
  openAndDraw(matrix, false, &notes);  // the windows' first frames, laid out once
  const Frame full = openAndDraw(matrix, true, &notes);
  EXPECT_EQ(keptGainSample(), nullptr);  // no file yet: the full pass
  const float full_max = maxTvalue;
  writeLevelsNow();
  ASSERT_EQ(::access((matrix + ".levels/levels.txt").c_str(), F_OK), 0);

  const Frame kept = openAndDraw(matrix, true, &notes);
  ASSERT_NE(keptGainSample(), nullptr);  // the levels came from the file
  for (int v = 0; v < 4; ++v) {
    EXPECT_GT(full.views[v].rgb.size(), 0u);
    EXPECT_EQ(differingPixels(full.views[v], kept.views[v]), 0) << "view " << v;
  }
  EXPECT_TRUE(full.output == kept.output);

  // A value in the middle of the file raised far above the rest, where no sampled block lies, the file's
  // time kept: the key is the same, so the frame from the levels file does not see it...
  struct stat before;
  ASSERT_EQ(::stat(matrix.c_str(), &before), 0);
  const std::int64_t size = before.st_size, block = levels_file::kBlockBytes;
  const std::int64_t step = (size - block) / (levels_file::kSampledBlocks - 1);
  const std::int64_t at = step * 15 + block + (step - block) / 2;  // between sampled blocks 15 and 16
  ASSERT_GT(at - 128, step * 15 + block);
  {
    std::fstream file(matrix, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(at & ~std::int64_t(3));
    const float high = 50.0f;
    file.write(reinterpret_cast<const char*>(&high), sizeof high);
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, matrix.c_str(), times, 0), 0);
  const Frame unread = openAndDraw(matrix, true, &notes);
  EXPECT_EQ(maxTvalue, full_max);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(differingPixels(full.views[v], unread.views[v]), 0) << "view " << v;
  EXPECT_TRUE(full.output == unread.output) << "the start image is not the levels file's";
  // ... while the matrix read shows it: the main view is another picture.
  const Frame read = openAndDraw(matrix, false, &notes);
  EXPECT_EQ(maxTvalue, 50.0f);
  EXPECT_FALSE(full.output == read.output);
  EXPECT_GT(differingPixels(full.views[0], read.views[0]), 10000);
  useLevelsFile(false, 0);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
