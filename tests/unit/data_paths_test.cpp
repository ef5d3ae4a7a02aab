// The data folder's file rule: NAME.npy or NAME.txt, paths in the folder, and the .npy shapes each part
// may have.
#include "transport/data_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "test_files.h"

namespace {

void touch(const test_files::TempDir& dir, const std::string& name) {
  test_files::writeFile(dir.file(name), "1\n");
}

}  // namespace

TEST(DataPaths, FilesInTheWorkingDirectoryKeepTheirBareNames) {
  EXPECT_EQ(dataFilePath("", "mask.txt"), "mask.txt");
  EXPECT_EQ(dataFilePath(".", "mask.txt"), "mask.txt");
  EXPECT_EQ(dataFilePath("data", "TR.npy"), "data/TR.npy");
  EXPECT_EQ(dataFilePath("data/", "TR.npy"), "data/TR.npy");
  EXPECT_EQ(dataFilePath("/", "TR.npy"), "/TR.npy");
}

TEST(DataPaths, OneFileIsUsedAsItIsAndBothPreferTheNpy) {
  test_files::TempDir dir("data_paths_test");
  touch(dir, "mask.txt");
  touch(dir, "TR.npy");
  touch(dir, "TG.npy");
  touch(dir, "TG.txt");
  const struct {
    const char* base;
    std::string path;
    bool npy, found;
    std::string note;
  } cases[] = {
      {"mask", dir.path + "/mask.txt", false, true, ""},
      {"TR", dir.path + "/TR.npy", true, true, ""},
      {"TG", dir.path + "/TG.npy", true, true, "TG: both TG.npy and TG.txt exist, using TG.npy"},
      // Neither: the text name, so the error names the file as it always did.
      {"TB", dir.path + "/TB.txt", false, false, ""},
  };
  for (const auto& c : cases) {
    const DataFileChoice choice = chooseDataFile(dir.path, c.base);
    EXPECT_EQ(choice.path, c.path) << c.base;
    EXPECT_EQ(choice.npy, c.npy) << c.base;
    EXPECT_EQ(choice.found, c.found) << c.base;
    EXPECT_EQ(choice.note, c.note) << c.base;
  }
  // A dangling link counts as present, so reading it reports the broken file instead of using the other.
  ASSERT_EQ(symlink("/nonexistent/TB.npy", (dir.path + "/TB.npy").c_str()), 0);
  touch(dir, "TB.txt");
  EXPECT_EQ(chooseDataFile(dir.path, "TB").path, dir.path + "/TB.npy");
}

TEST(DataPaths, ShapesOfTheMaskAndTheMatrices) {
  EXPECT_EQ(maskShapes(64, 64), (std::vector<std::vector<long>>{{4096}, {64, 64}}));
  EXPECT_EQ(matrixShapes(64, 64, 64, 64),
            (std::vector<std::vector<long>>{{16777216}, {4096, 4096}, {64, 64, 64, 64}}));
  EXPECT_EQ(matrixShapes(16, 12, 40, 30),
            (std::vector<std::vector<long>>{{230400}, {192, 1200}, {16, 12, 40, 30}}));
  std::string error;
  EXPECT_TRUE(checkNpyShape("TR.npy", {64, 64, 64, 64}, matrixShapes(64, 64, 64, 64), "a matrix", &error));
  EXPECT_FALSE(checkNpyShape("TR.npy", {64, 64, 64}, matrixShapes(64, 64, 64, 64), "a matrix", &error));
  EXPECT_EQ(
      error,
      "TR.npy: shape (64, 64, 64) does not fit a matrix: (16777216,), (4096, 4096) or (64, 64, 64, 64)");
  EXPECT_FALSE(checkNpyShape("mask.npy", {}, maskShapes(64, 64), "a mask", &error));
  EXPECT_EQ(error, "mask.npy: shape () does not fit a mask: (4096,) or (64, 64)");
}
