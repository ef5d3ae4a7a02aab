// Saving: running numbers, writes that never replace a file, the messages of unwritable folders, and the
// conversions between the viewer's float images and 8-bit rasters.
#include "transport/save_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

std::vector<std::string> listFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A writer that writes `text`, optionally creating `intruder` first, as another program saving at the same
// moment would.
FileWriter textWriter(const std::string& text, const std::string& intruder = "") {
  return [text, intruder](const std::string& path, std::string* error) {
    if (!intruder.empty()) std::ofstream(intruder) << "intruder";
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) *error = path + ": cannot write";
    return bool(out);
  };
}

TEST(SaveFileName, NumberHasAtLeastFourDigits) {
  EXPECT_EQ(saveFileName("ltview", 1, "-output.npy"), "ltview-0001-output.npy");
  EXPECT_EQ(saveFileName("ltview", 9999, ".png"), "ltview-9999.png");
  EXPECT_EQ(saveFileName("ltview", 12345, "-input.png"), "ltview-12345-input.png");
}

TEST(NextSaveNumber, OneAfterTheHighestNumberOfTheStem) {
  struct Case {
    std::vector<std::string> files;
    int want;
  };
  const Case cases[] = {
      {{}, 1},
      {{"ltview-0001-output.npy"}, 2},
      // a gap left by a deleted save is not reused: later saves sort after earlier ones
      {{"ltview-0001-output.npy", "ltview-0003-input.png"}, 4},
      // one part of a save is enough to take its number, as is a part still being written
      {{"ltview-0002-window.png"}, 3},
      {{"ltview-0006-output.npy.partial-abc123"}, 7},
      {{"ltview-12345-output.npy", "ltview-0099-output.npy"}, 12346},
      {{"ltview-1-output.npy"}, 2},
      // other stems, no number, or too many digits to be a save of ours
      {{"ltview2-0005-output.npy", "other-0007-output.npy", "ltview-output.npy", "ltview-", "ltview-x1"}, 1},
      {{"ltview-99999999999-output.npy"}, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& f : c.files) dir.file(f, "x");
    int number = 0;
    std::string error;
    ASSERT_TRUE(nextSaveNumber(dir.path(), "ltview", &number, &error)) << error;
    EXPECT_EQ(number, c.want) << (c.files.empty() ? "empty" : c.files[0]);
  }
}

TEST(SaveNumbered, AllFilesOfOneSaveShareTheNextNumber) {
  TempDir dir;
  dir.file("ltview-0001-output.npy", "old");
  dir.file("ltview-0003-window.png", "old");
  const std::vector<SaveItem> items = {
      {"-output.npy", textWriter("out")},
      {"-output.png", textWriter("png")},
      {"-input.npy", streamFileWriter([](FILE* f, std::string*) { return std::fputs("in", f) >= 0; })}};
  std::vector<std::string> paths;
  std::string error;
  ASSERT_TRUE(saveNumbered(dir.path(), "ltview", items, &paths, &error)) << error;
  EXPECT_EQ(paths,
            (std::vector<std::string>{dir.at("ltview-0004-output.npy"), dir.at("ltview-0004-output.png"),
                                      dir.at("ltview-0004-input.npy")}));
  EXPECT_EQ(readFile(paths[0]), "out");
  EXPECT_EQ(readFile(paths[1]), "png");
  EXPECT_EQ(readFile(paths[2]), "in");

  ASSERT_TRUE(saveNumbered(dir.path(), "ltview", items, &paths, &error)) << error;
  EXPECT_EQ(paths[0], dir.at("ltview-0005-output.npy"));
  EXPECT_EQ(
      listFolder(dir.path()),
      (std::vector<std::string>{"ltview-0001-output.npy", "ltview-0003-window.png", "ltview-0004-input.npy",
                                "ltview-0004-output.npy", "ltview-0004-output.png", "ltview-0005-input.npy",
                                "ltview-0005-output.npy", "ltview-0005-output.png"}));
}

TEST(SaveNumbered, ANameTakenWhileWritingMovesTheWholeSaveOn) {
  // The intruder takes the first, the middle or the last name of save 1 while the files are written; the
  // parts already in place are taken back and the save lands complete under number 2.
  for (const char* taken : {"-a.npy", "-b.png", "-c.npy"}) {
    TempDir dir;
    const std::string intruder = dir.at(saveFileName("ltview", 1, taken));
    const std::vector<SaveItem> items = {
        {"-a.npy", textWriter("A")}, {"-b.png", textWriter("B")}, {"-c.npy", textWriter("C", intruder)}};
    std::vector<std::string> paths;
    std::string error;
    ASSERT_TRUE(saveNumbered(dir.path(), "ltview", items, &paths, &error)) << error;
    EXPECT_EQ(paths, (std::vector<std::string>{dir.at("ltview-0002-a.npy"), dir.at("ltview-0002-b.png"),
                                               dir.at("ltview-0002-c.npy")}));
    EXPECT_EQ(readFile(intruder), "intruder") << taken;
    EXPECT_EQ(readFile(paths[2]), "C");
    EXPECT_EQ(listFolder(dir.path()),
              (std::vector<std::string>{"ltview-0001" + std::string(taken), "ltview-0002-a.npy",
                                        "ltview-0002-b.png", "ltview-0002-c.npy"}))
        << taken;
  }
}

TEST(SaveNumbered, AFailedPartLeavesNoFileOfTheSave) {
  TempDir dir;
  const std::vector<SaveItem> items = {{"-a.npy", textWriter("A")},
                                       {"-b.npy", [](const std::string& path, std::string* error) {
                                          *error = path + ": cannot write: No space left on device";
                                          return false;
                                        }}};
  std::vector<std::string> paths;
  std::string error;
  EXPECT_FALSE(saveNumbered(dir.path(), "ltview", items, &paths, &error));
  EXPECT_EQ(error, dir.at("ltview-0001-b.npy") + ": cannot write: No space left on device");
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{});
}

TEST(WriteFileAtomically, WritesTheFileAndNothingElse) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(writeFileAtomically(
      dir.at("a.txt"), [](FILE* f, std::string*) { return std::fputs("hello", f) >= 0; }, &error))
      << error;
  EXPECT_EQ(readFile(dir.at("a.txt")), "hello");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST(WriteFileAtomically, AFileThatAppearsDuringTheWriteIsNotReplaced) {
  TempDir dir;
  const std::string path = dir.at("out.png");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(
      path,
      [&](FILE* f, std::string*) {
        std::ofstream(path) << "intruder";
        return std::fputs("ours", f) >= 0;
      },
      &error));
  EXPECT_EQ(error, path + ": cannot save: File exists");
  EXPECT_EQ(readFile(path), "intruder");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"out.png"});
}

TEST(WriteFileAtomically, AFailedWriteNamesTheFileAndRemovesTheTemporary) {
  TempDir dir;
  const std::string path = dir.at("out.png");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(
      path,
      [](FILE* f, std::string* reason) {
        std::fputs("half", f);
        *reason = "cannot save PNG: too large";
        return false;
      },
      &error));
  EXPECT_EQ(error, path + ": cannot save PNG: too large");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{});
}

// Runs `check` as a user who may not write the folder: as root (who may write anywhere) in a child that has
// given up root, else in this process. Returns what `check` returns.
std::string withoutRoot(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string result = "cannot drop root";
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) result = check();
    (void)!::write(fds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

// A named output replaces nothing but a regular file: a link is written through to its target, a FIFO is
// written where it is, a folder is refused; no temporary file stays behind anywhere.
TEST(WriteOutputFile, EachKindOfPathKeepsWhatItIs) {
  TempDir dir, elsewhere;
  const StreamWriter write = [](FILE* file, std::string*) { return std::fputs("new", file) >= 0; };
  std::string error;
  // A new name, and a regular file replaced with its permissions kept.
  EXPECT_TRUE(writeOutputFile(dir.at("new.npy"), write, &error)) << error;
  EXPECT_EQ(readFile(dir.at("new.npy")), "new");
  dir.file("old.npy", "old contents");
  ASSERT_EQ(::chmod(dir.at("old.npy").c_str(), 0640), 0);
  EXPECT_TRUE(writeOutputFile(dir.at("old.npy"), write, &error)) << error;
  EXPECT_EQ(readFile(dir.at("old.npy")), "new");
  struct stat info;
  ASSERT_EQ(::stat(dir.at("old.npy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Links, relative and absolute, to a file in another folder, and one whose target is missing: the links
  // stay links, the targets get the bytes.
  elsewhere.file("target.npy", "old");
  ASSERT_EQ(::symlink(elsewhere.at("target.npy").c_str(), dir.at("absolute.npy").c_str()), 0);
  ASSERT_EQ(::symlink("absolute.npy", dir.at("chain.npy").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.at("missing.npy").c_str(), dir.at("dangling.npy").c_str()), 0);
  const std::pair<const char*, const char*> links[] = {
      {"absolute.npy", "target.npy"}, {"chain.npy", "target.npy"}, {"dangling.npy", "missing.npy"}};
  for (const auto& link : links) {
    elsewhere.file("target.npy", "old");
    EXPECT_TRUE(writeOutputFile(dir.at(link.first), write, &error)) << link.first << ": " << error;
    ASSERT_EQ(::lstat(dir.at(link.first).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << link.first;
    EXPECT_EQ(readFile(elsewhere.at(link.second)), "new") << link.first;
  }
  // A FIFO: its reader gets the bytes and it stays a FIFO.
  const std::string fifo = dir.at("pipe.npy");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t reader = ::fork();
  if (reader == 0) {
    const std::string got = readFile(fifo);
    ::_exit(got == "new" ? 0 : 1);
  }
  EXPECT_TRUE(writeOutputFile(fifo, write, &error)) << error;
  int status = -1;
  ::waitpid(reader, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader did not get the bytes";
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // A folder is refused, and left alone.
  ASSERT_EQ(::mkdir(dir.at("folder.npy").c_str(), 0700), 0);
  EXPECT_FALSE(writeOutputFile(dir.at("folder.npy"), write, &error));
  EXPECT_EQ(error, dir.at("folder.npy") + ": cannot save: Is a directory");
  const std::vector<std::string> left = {"absolute.npy", "chain.npy", "dangling.npy", "folder.npy",
                                         "new.npy",      "old.npy",   "pipe.npy"};
  EXPECT_EQ(listFolder(dir.path()), left);
  EXPECT_EQ(listFolder(elsewhere.path()), (std::vector<std::string>{"missing.npy", "target.npy"}));
}

TEST(WriteOutputFile, AFailedWriteLeavesTheOldFileAndNamesTheReason) {
  TempDir dir;
  dir.file("out.npy", "old");
  std::string error;
  const StreamWriter failing = [](FILE*, std::string* reason) {
    *reason = "write failed: No space left on device";
    return false;
  };
  EXPECT_FALSE(writeOutputFile(dir.at("out.npy"), failing, &error));
  EXPECT_EQ(error, dir.at("out.npy") + ": write failed: No space left on device");
  EXPECT_EQ(readFile(dir.at("out.npy")), "old");
  EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"out.npy"});
  EXPECT_FALSE(writeOutputFile(dir.at("none/out.npy"), failing, &error));
  EXPECT_EQ(error, dir.at("none/out.npy") + ": cannot save: No such file or directory");
}

TEST(SameFile, ThroughLinksAndOtherSpellings) {
  TempDir dir;
  dir.file("TR.npy", "x");
  dir.file("other.npy", "x");
  ASSERT_EQ(::symlink("TR.npy", dir.at("link.npy").c_str()), 0);
  ASSERT_EQ(::link(dir.at("TR.npy").c_str(), dir.at("hard.npy").c_str()), 0);
  EXPECT_TRUE(sameFile(dir.at("TR.npy"), dir.path() + "/./TR.npy"));
  EXPECT_TRUE(sameFile(dir.at("link.npy"), dir.at("TR.npy")));
  EXPECT_TRUE(sameFile(dir.at("hard.npy"), dir.at("TR.npy")));
  EXPECT_FALSE(sameFile(dir.at("other.npy"), dir.at("TR.npy")));
  EXPECT_FALSE(sameFile(dir.at("missing.npy"), dir.at("missing.npy")));
}

TEST(SaveFolder, AFolderThatCannotBeWrittenGivesOneLine) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const std::string missing = dir.at("missing");
  const std::string file = dir.file("file", "x");
  const std::string locked = dir.at("locked");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  struct Case {
    std::string folder, reason;
  };
  const Case cases[] = {
      {missing, "No such file or directory"}, {file, "Not a directory"}, {locked, "Permission denied"}};
  for (const Case& c : cases) {
    const std::string want = c.folder + ": cannot save here: " + c.reason;
    const std::string got = withoutRoot([&] {
      std::string check, numbered, single;
      checkSaveFolder(c.folder, &check);
      std::vector<std::string> paths;
      saveNumbered(c.folder, "ltview", {{"-a.npy", textWriter("A")}}, &paths, &numbered);
      const bool wrote = writeFileAtomically(
          c.folder + "/one.png", [](FILE*, std::string*) { return true; }, &single);
      return check + "|" + numbered + "|" + single + (wrote ? "|wrote" : "");
    });
    EXPECT_EQ(got, want + "|" + want + "|" + want);
  }
  EXPECT_EQ(listFolder(locked), std::vector<std::string>{});
}

// --- Conversions ------------------------------------------------------------------------------------------

TEST(DisplayLevel, RoundsTheClampedColourTo255Steps) {
  struct Case {
    float c;
    int want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // 255 · c is rounded to float first: float 0.3 is 0.300000012, times 255 is 76.5000030, which rounds to
  // the float 76.5, a tie that goes to the even 76; float 0.9 is 0.899999976, times 255 is 229.499994,
  // whose nearest float is 229.5, a tie that goes to 230.
  const Case cases[] = {
      {0.0f, 0},    {1.0f, 255}, {0.5f, 128},  // 127.5, a tie, goes to the even 128
      {0.3f, 76},   {0.9f, 230}, {0.1f, 26},   // 25.5000004 is the float 25.5, a tie, to 26
      {0.0019f, 0}, {0.002f, 1}, {1.0f / 255, 1}, {-0.5f, 0},        {2.0f, 255},
      {nan, 0},     {inf, 255},  {-inf, 0},       {0.7578583f, 193},  // 193.254
  };
  for (const Case& c : cases) EXPECT_EQ(int(displayLevel(c.c)), c.want) << c.c;
}

TEST(DisplayChannel, ShowTimesValueToTheGamma) {
  EXPECT_EQ(displayChannel(1, 0.25f, 1.0f), 0.25f);
  EXPECT_EQ(displayChannel(0, 0.25f, 1.0f), 0.0f);
  EXPECT_EQ(displayChannel(1, 0.25f, 0.5f), 0.5f);
  // 0.5^0.4 = 2^-0.4 = 0.757858283...
  EXPECT_NEAR(displayChannel(1, 0.5f, 0.4f), 0.7578583f, 1e-7f);
}

TEST(DisplayChannel, ValuesWithoutAColourShowBlack) {
  // NaN, the infinities and a negative value to a fractional power have no colour: 0, never white.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    int show;
    float value, gamma;
  } cases[] = {{1, nan, 1.0f},  {1, nan, 0.4f}, {1, inf, 1.0f}, {1, inf, 0.4f},
               {1, -inf, 1.0f}, {0, inf, 1.0f}, {0, nan, 0.4f}, {1, -0.5f, 0.4f}};
  for (const Case& c : cases)
    EXPECT_EQ(displayChannel(c.show, c.value, c.gamma), 0.0f)
        << "show " << c.show << " value " << c.value << " gamma " << c.gamma;
  // A negative value with gamma 1 stays as it is: GL clamps it to black.
  EXPECT_EQ(displayChannel(1, -0.5f, 1.0f), -0.5f);
}

// Image 2 wide, 3 high: pixel k = x · 3 + y. The raster holds row y, column x at 3 · (y · 2 + x).
TEST(ImageToRgb8, ColumnsRunLeftToRightAndRowsTopToBottom) {
  std::vector<float> image(3 * 6, 0.0f);
  // pixel (x = 1, y = 0): k = 3; pixel (x = 0, y = 2): k = 2
  image[3 * 3 + 0] = 1.0f;
  image[3 * 2 + 1] = 0.5f;
  image[3 * 2 + 2] = 2.0f;
  const int shows[3] = {1, 1, 1};
  std::vector<unsigned char> rgb;
  imageToRgb8(image.data(), 2, 3, shows, 1.0f, &rgb);
  std::vector<unsigned char> want(3 * 6, 0);
  want[3 * (0 * 2 + 1) + 0] = 255;
  want[3 * (2 * 2 + 0) + 1] = 128;
  want[3 * (2 * 2 + 0) + 2] = 255;
  EXPECT_EQ(rgb, want);
}

TEST(ImageToRgb8, ChannelSwitchesAndGammaAsTheSmallViewsDrawThem) {
  // One pixel; red 0.5 at gamma 0.4 is 193.25, green is switched off, blue negative is black.
  const float image[3] = {0.5f, 1.0f, -0.25f};
  const int shows[3] = {1, 0, 1};
  std::vector<unsigned char> rgb;
  imageToRgb8(image, 1, 1, shows, 0.4f, &rgb);
  EXPECT_EQ(rgb, (std::vector<unsigned char>{193, 0, 0}));
}

TEST(PatternFromLevels, LevelsOver255InTheViewersPixelOrder) {
  // Raster 2 wide, 3 high; row y, column x holds levels (10x + y, 100 + y, 255 − x).
  std::vector<unsigned short> rgb;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      for (int v : {10 * x + y, 100 + y, 255 - x}) rgb.push_back((unsigned short)v);
  std::vector<float> pattern;
  patternFromLevels(rgb.data(), 2, 3, 255, &pattern);
  ASSERT_EQ(pattern.size(), 18u);
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 3; ++y) {
      const int k = x * 3 + y;
      EXPECT_EQ(pattern[3 * k], float(10 * x + y) / 255.0f) << x << "," << y;
      EXPECT_EQ(pattern[3 * k + 1], float(100 + y) / 255.0f) << x << "," << y;
      EXPECT_EQ(pattern[3 * k + 2], float(255 - x) / 255.0f) << x << "," << y;
    }
}

TEST(PatternFromLevels, EveryLevelSurvivesTheWayBack) {
  std::vector<unsigned short> rgb(3 * 256);
  for (int i = 0; i < 3 * 256; ++i) rgb[i] = (unsigned short)(i / 3);
  std::vector<float> pattern;
  patternFromLevels(rgb.data(), 256, 1, 255, &pattern);
  const int shows[3] = {1, 1, 1};
  std::vector<unsigned char> back;
  imageToRgb8(pattern.data(), 256, 1, shows, 1.0f, &back);
  EXPECT_EQ(back, std::vector<unsigned char>(rgb.begin(), rgb.end()));
}

TEST(PatternFromLevels, SixteenBitLevelsOver65535) {
  // One pixel per level: 257 · k is k / 255 exactly, the levels between keep their own values.
  const std::vector<unsigned short> levels = {0, 1, 257, 258, 771, 32768, 65534, 65535};
  std::vector<unsigned short> rgb;
  for (unsigned short v : levels) rgb.insert(rgb.end(), {v, v, v});
  std::vector<float> pattern;
  patternFromLevels(rgb.data(), int(levels.size()), 1, 65535, &pattern);
  for (std::size_t k = 0; k < levels.size(); ++k)
    EXPECT_EQ(pattern[3 * k + 1], float(levels[k]) / 65535.0f) << levels[k];
  EXPECT_GT(pattern[3 * 1], 0.0f);
  EXPECT_EQ(pattern[3 * 2], 1.0f / 255.0f);
  EXPECT_EQ(pattern[3 * 4], 3.0f / 255.0f);
  EXPECT_LT(pattern[3 * 2], pattern[3 * 3]);
  EXPECT_EQ(pattern[3 * 7], 1.0f);
}

}  // namespace
