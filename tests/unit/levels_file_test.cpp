/*
 * Checks that a matrix's pooled levels, summary and start image survive being stored in a folder,
 * that a folder which no longer fits its matrix is refused and can be replaced, and where such a
 * folder is put. Fixture writes a small matrix to a temporary directory, computes the contents in
 * memory and takes their key from the file on disk. Its write() stores those contents, and its
 * read() works out the key and extent afresh, so a test changes the matrix, the options or the
 * folder between the two calls. Later tests call the key and path functions directly, some with
 * environment variables held by ScopedEnv.
 */
#include "transport/levels_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "formats/npy.h"
#include "temp_dir.h"

namespace {

constexpr long kMost = 4;  // the finest level's most texels a side: small, so the pyramid has several levels

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before anything is set, because setenv may invalidate the pointer
    // getenv returned. had_ keeps a variable that was set but empty apart from one that was not
    // set at all.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    // A null value stands for "not set", so a test can also run without the variable.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// A 3-channel matrix of 5 × 3 projector pixels and 7 × 2 camera pixels as T.npy, with negatives, its
// levels and summary made by the one pass, and the key of the file.
struct Fixture {
  TempDir dir;
  std::string matrix;
  formats::MatrixFileOptions options;
  formats::MatrixLayout layout;
  levels_file::Contents contents;
  // The flattened sides: 5 × 3 = 15 input entries and 7 × 2 = 14 output entries. With 3 channels
  // that makes 630 values.
  long n_in = 15, n_out = 14;

  explicit Fixture(float shift = 0.0f) {
    // The order matters: contentsOf() takes its key from the file, so the matrix has to be on disk
    // first.
    matrix = dir.at("T.npy");
    writeMatrix(shift);
    contents = contentsOf(shift);
  }
  // A separate void function because ASSERT_TRUE returns from the function it stands in, which a
  // constructor does not allow. A failure here ends only this call.
  void writeMatrix(float shift) const {
    std::vector<float> values(std::size_t(n_in * n_out * 3));
    // The cast to int comes before the subtraction, since an unsigned remainder below 20 would
    // wrap. With no shift the values run from -5 to 20 in quarters, which a float holds exactly: n
    // = 3 gives 111 % 101 = 10, then -10 · 0.25 = -2.5.
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(int(n * 37 % 101) - 20) * 0.25f + shift;
    std::string error;
    ASSERT_TRUE(writeNpyFloat32(matrix, {5, 3, 7, 2, 3}, values.data(), 1, &error)) << error;
  }
  levels_file::Contents contentsOf(float shift) {
    std::vector<float> values(std::size_t(n_in * n_out * 3));
    // The same formula as in writeMatrix(); the two must stay in step, or the contents would
    // describe values the file does not hold.
    for (std::size_t n = 0; n < values.size(); ++n) values[n] = float(int(n * 37 % 101) - 20) * 0.25f + shift;
    levels_file::Contents c;
    summariseAndPool({values.data(), n_in, n_out, 3}, 0.0f, kMost, &c.summary, &c.pyramid);
    // Twenty values. expected() takes its length from here, so a stored sample of 19 counts as
    // wrong.
    c.gain_sample.assign(values.begin(), values.begin() + 20);
    c.start_image.resize(std::size_t(3 * n_out));
    // Sevenths are mostly inexact in binary, so a start image that lost low bits on the way would
    // show up in the bit comparison.
    for (std::size_t n = 0; n < c.start_image.size(); ++n) c.start_image[n] = float(n) / 7.0f;
    std::vector<float> input(std::size_t(3 * n_in), 1.0f);
    c.start_key = levels_file::startKey(input.data(), n_in);
    // Taken from the file as it is now and the current options, not from `values`. Calling
    // contentsOf() again after either has changed therefore gives contents that match the new
    // state.
    c.key = key();
    return c;
  }
  // Opens the matrix anew on each call and refills `layout` as a side effect, which matrixKey()
  // then uses. EXPECT is used because ASSERT cannot return from a function with a result.
  std::string key() {
    std::unique_ptr<formats::ArraySource> source;
    std::string error, k;
    EXPECT_TRUE(formats::openMatrix(matrix, options, &source, &layout, &error)) << error;
    EXPECT_TRUE(levels_file::matrixKey(matrix, options, layout, &k, &error)) << error;
    return k;
  }
  // The key is computed at the time of reading, so a change to the matrix or the options after
  // write() shows as a mismatch with the stored key.
  levels_file::Expected expected() {
    return {key(), pyramidExtent(n_in, n_out, 3, kMost), long(contents.gain_sample.size())};
  }
  std::string folder() const { return levels_file::besidePath(matrix); }
  void write() const {
    std::string error;
    ASSERT_TRUE(levels_file::write(folder(), contents, &error)) << error;
  }
  levels_file::Found read(levels_file::Contents* out, std::string* reason) {
    return levels_file::read(folder(), expected(), n_out, out, reason);
  }
};

// Comparing bit patterns tells -0 from 0 and lets equal NaNs match, which == on floats would not
// do.
std::vector<std::uint32_t> bits(const std::vector<float>& v) {
  std::vector<std::uint32_t> b(v.size());
  std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
  return b;
}

TEST(LevelsFile, WrittenFolderReadsBackEveryBit) {
  Fixture f;
  // 15 × 14 entries come down to 4 × 4 texels at the finest level and 1 × 1 at the coarsest.
  ASSERT_GT(f.contents.pyramid.levels.size(), 2u);  // several levels, so the pooling check means something
  ASSERT_GT(f.contents.summary.negatives, 0);
  f.write();
  levels_file::Contents back;
  std::string reason;
  ASSERT_EQ(f.read(&back, &reason), levels_file::Found::read) << reason;
  EXPECT_EQ(back.key, f.contents.key);
  // Four bytes are one float, compared by its bits rather than by value.
  EXPECT_EQ(std::memcmp(&back.summary.max_value, &f.contents.summary.max_value, 4), 0);
  EXPECT_EQ(std::memcmp(&back.summary.largest_magnitude, &f.contents.summary.largest_magnitude, 4), 0);
  EXPECT_EQ(back.summary.non_finite.count, f.contents.summary.non_finite.count);
  EXPECT_EQ(back.summary.negatives, f.contents.summary.negatives);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(back.summary.channel_negatives[c], f.contents.summary.channel_negatives[c]);
  // ASSERT rather than EXPECT, since the loop below indexes both lists by the size of one.
  ASSERT_EQ(back.pyramid.levels.size(), f.contents.pyramid.levels.size());
  for (std::size_t n = 0; n < back.pyramid.levels.size(); ++n)
    EXPECT_EQ(bits(back.pyramid.levels[n]), bits(f.contents.pyramid.levels[n])) << "level " << n;
  EXPECT_EQ(bits(back.gain_sample), bits(f.contents.gain_sample));
  EXPECT_EQ(back.start_key, f.contents.start_key);
  EXPECT_EQ(bits(back.start_image), bits(f.contents.start_image));
}

TEST(LevelsFile, NonFiniteSummaryAndNoStartImageReadBack) {
  Fixture f;
  // Set by hand: the matrix itself has no such values. Reading still accepts them, as it gets the
  // key and the sides to compare with, not the matrix's values.
  f.contents.summary.non_finite.count = 2;
  f.contents.summary.non_finite.first = 17;
  f.contents.summary.max_value = 1.0f / 3.0f;  // nine digits give a float's every bit back
  // An empty key alone marks the start image as absent. start_image is still filled here, yet no
  // start.npy may be written.
  f.contents.start_key.clear();
  f.write();
  EXPECT_FALSE(fileExists(f.folder() + "/start.npy"));
  levels_file::Contents back;
  std::string reason;
  ASSERT_EQ(f.read(&back, &reason), levels_file::Found::read) << reason;
  EXPECT_EQ(back.summary.non_finite.count, 2);
  EXPECT_EQ(back.summary.non_finite.first, 17);
  EXPECT_EQ(back.summary.max_value, 1.0f / 3.0f);
  EXPECT_TRUE(back.start_key.empty());
  EXPECT_TRUE(back.start_image.empty());
}

TEST(LevelsFile, NoFolderIsAbsentNotIgnored) {
  Fixture f;
  levels_file::Contents back;
  std::string reason;
  // The fixture has written only the matrix. A folder that was never made is an ordinary state, so
  // no reason is given, unlike for a folder that is refused.
  EXPECT_EQ(f.read(&back, &reason), levels_file::Found::absent);
  EXPECT_TRUE(reason.empty());
}

// Replaces the line that starts with `name` in the folder's levels.txt.
void editLine(const std::string& folder, const std::string& name, const std::string& line) {
  std::istringstream in(readFile(folder + "/levels.txt"));
  std::string text;
  bool found = false;
  for (std::string l; std::getline(in, l);) {
    // Only the first line with the prefix is replaced. The prefix needs care: "levels " with its
    // space picks the line of sides, while the heading starts with "ltview levels".
    const bool match = !found && l.compare(0, name.size(), name) == 0;
    found = found || match;
    text += (match ? line : l) + "\n";
  }
  // Without this a misspelt name would leave the file intact, and the case would fail later for a
  // reason hard to trace.
  ASSERT_TRUE(found) << name;
  std::ofstream(folder + "/levels.txt", std::ios::binary | std::ios::trunc) << text;
}

// Overwrites an array of the folder with a well-formed .npy file of one repeated value, so that
// only the shape or the value can be at fault.
void writeLevel(const std::string& path, const std::vector<long>& shape, float value) {
  long count = 1;
  for (long s : shape) count *= s;
  std::vector<float> values(std::size_t(count), value);
  std::string error;
  ASSERT_TRUE(writeNpyFloat32(path, shape, values.data(), 1, &error)) << error;
}

// Every way a folder can be wrong for its matrix: each is ignored with a reason naming what is wrong,
// and a folder written anew in its place reads.
TEST(LevelsFile, StaleOrDamagedFoldersAreIgnoredAndRebuilt) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> damage;
    const char* reason;
  };
  // Both names must outlive `cases`: the lambdas hold them by reference and the reasons point into
  // them through c_str(). Steps of 4 entries turn 15 and 14 into 4 texels each, and steps of 16
  // turn both into 1.
  const std::string finest = "level_2_2.npy";  // (di0, do0) of 15 × 14 entries at kMost texels
  const std::string coarsest = "level_4_4.npy";
  const Case cases[] = {
      {"another version", [](Fixture& f) { editLine(f.folder(), "ltview levels", "ltview levels 2"); },
       "this viewer reads 'ltview levels 1'"},
      {"not a levels file", [](Fixture& f) { editLine(f.folder(), "ltview levels", "hello"); },
       "not a levels file"},
      {"the matrix rewritten with other values", [](Fixture& f) { f.writeMatrix(0.5f); }, "has changed"},
      {"the matrix touched",
       [](Fixture& f) {
         // Leaves the access time alone and sets the modification time only. The values stay the
         // same, so this shows that the time is part of the key.
         struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123}};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.matrix.c_str(), times, 0), 0);
       },
       "has changed"},
      {"the matrix read with other options", [](Fixture& f) { f.options.pixel_order = PixelOrder::yx; },
       "another matrix"},
      {"a level cut short",
       [&](Fixture& f) { ASSERT_EQ(::truncate((f.folder() + "/" + finest).c_str(), 200), 0); },
       finest.c_str()},
      {"a level missing", [&](Fixture& f) { ::unlink((f.folder() + "/" + coarsest).c_str()); },
       coarsest.c_str()},
      {"a level of another shape",
       [&](Fixture& f) {
         // One texel short on the output side, where 4 × 4 × 3 is expected; the file is otherwise
         // readable.
         writeLevel(f.folder() + "/" + finest, {4, 3, 3}, 1.0f);
       },
       "shape (4, 3, 3)"},
      {"a coarser level that is not the finest pooled",
       [&](Fixture& f) {
         // The right shape, but the largest matrix value is 20, so no pooling of the finest level
         // can give 1000.
         writeLevel(f.folder() + "/" + coarsest, {1, 1, 3}, 1000.0f);
       },
       "pooled"},
      {"NaN in a level",
       [&](Fixture& f) {
         writeLevel(f.folder() + "/" + finest, {4, 4, 3}, std::numeric_limits<float>::quiet_NaN());
       },
       "NaN"},
      {"levels of other sides", [](Fixture& f) { editLine(f.folder(), "levels ", "levels 1 2 5 3"); },
       "not those of the matrix's sides"},
      {"no maximum", [](Fixture& f) { editLine(f.folder(), "max_value", "max_value nan"); }, "max_value"},
      {"negatives that do not add up",
       [](Fixture& f) { editLine(f.folder(), "negatives", "negatives 5 1 1 1"); }, "negatives"},
      {"a first non-finite value past the matrix",
       [](Fixture& f) { editLine(f.folder(), "non_finite", "non_finite 1 630"); }, "non_finite"},
      {"a gain sample of another length",
       [](Fixture& f) { writeLevel(f.folder() + "/gain_sample.npy", {19}, 1.0f); }, "gain_sample.npy"},
      {"a start image of another shape",
       [](Fixture& f) {
         writeLevel(f.folder() + "/start.npy", {14, 1}, 1.0f);
       },
       "start.npy"},
      {"levels.txt missing", [](Fixture& f) { ::unlink((f.folder() + "/levels.txt").c_str()); },
       "levels.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, so that one kind of damage cannot hide behind another.
    Fixture f;
    f.write();
    c.damage(f);
    // An ASSERT inside the lambda or a helper returns only from there, so the loop has to look for
    // the failure itself.
    if (::testing::Test::HasFatalFailure()) return;
    levels_file::Contents back;
    std::string reason;
    EXPECT_EQ(f.read(&back, &reason), levels_file::Found::ignored);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    // Made anew over the damaged one, for the matrix as it is now.
    f.contents = f.contentsOf(0.0f);
    // This has to work over whatever the damage left, including a folder with no levels.txt or one
    // whose heading is not recognised.
    f.write();
    EXPECT_EQ(f.read(&back, &reason), levels_file::Found::read) << reason;
    EXPECT_EQ(back.key, f.key());
  }
}

// A file of that name is not the module's to replace: reading ignores it, writing leaves it as it is.
TEST(LevelsFile, AFileInTheFoldersPlaceIsLeftAlone) {
  Fixture f;
  f.dir.file("T.npy.levels", "not a folder");
  levels_file::Contents back;
  std::string reason, error;
  EXPECT_EQ(f.read(&back, &reason), levels_file::Found::ignored);
  EXPECT_NE(reason.find("levels.txt"), std::string::npos) << reason;
  // The refusal must come from write() itself, since the caller passes the path without checking
  // what is there.
  EXPECT_FALSE(levels_file::write(f.folder(), f.contents, &error));
  EXPECT_NE(error.find("not a levels folder"), std::string::npos) << error;
  EXPECT_EQ(readFile(f.folder()), "not a folder");
}

// Replacing a folder removes what was written into it, never a file someone else put there.
TEST(LevelsFile, ReplacingKeepsForeignFiles) {
  Fixture f;
  f.write();
  f.dir.file("T.npy.levels/notes.md", "mine");
  f.write();
  levels_file::Contents back;
  std::string reason;
  EXPECT_EQ(f.read(&back, &reason), levels_file::Found::read) << reason;
  std::string kept;
  if (DIR* d = ::opendir(f.dir.path().c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The replaced folder is moved aside under a name with ".old-" and then cleared of the
      // module's own files. Here it remains, because notes.md is still in it.
      if (name.find(".old-") != std::string::npos) kept = f.dir.at(name);
    }
    ::closedir(d);
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(readFile(kept + "/notes.md"), "mine");
  EXPECT_FALSE(fileExists(kept + "/levels.txt"));
}

TEST(LevelsFile, WritingLeavesOnlyTheFolder) {
  Fixture f;
  f.write();
  // The second write goes through the replacing path, which uses an extra name for the old folder.
  // A leftover would begin with T.npy.levels, not with a dot, and so appear in the listing.
  f.write();  // over the first
  std::string listing;
  if (DIR* d = ::opendir(f.dir.path().c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') listing += std::string(e->d_name) + " ";
    ::closedir(d);
  }
  // readdir gives entries in no fixed order, so both orders pass.
  EXPECT_TRUE(listing == "T.npy T.npy.levels " || listing == "T.npy.levels T.npy ") << listing;
}

// A writer killed mid-way leaves its folders; the next write removes those of processes that are gone,
// never those of one still writing.
TEST(LevelsFile, WritingRemovesWhatAnEndedWriterLeft) {
  Fixture f;
  // Gives the id of a process that has surely ended. The child leaves by _exit so that it does not
  // flush the parent's buffered output a second time, and waitpid reaps it, since an unreaped
  // child would still hold its id.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string dead = f.folder() + ".partial-" + std::to_string(ended) + "-0";
  const std::string old = f.folder() + ".old-" + std::to_string(ended) + "-3";
  // The parent process is running and is not this one, so its id stands for another writer still
  // at work.
  const std::string alive = f.folder() + ".partial-" + std::to_string(::getppid()) + "-0";
  for (const std::string& d : {dead, old, alive}) {
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    // A file inside means that removing the folder takes more than a bare rmdir.
    std::ofstream(d + "/level_0_0.npy") << "x";
  }
  f.write();
  EXPECT_FALSE(fileExists(dead));
  EXPECT_FALSE(fileExists(old));
  EXPECT_TRUE(fileExists(alive + "/level_0_0.npy"));
}

TEST(LevelsFile, KeyFollowsTheLayoutOptions) {
  struct Case {
    const char* what;
    std::function<void(formats::MatrixFileOptions*)> change;
  };
  const Case cases[] = {
      {"--axes", [](formats::MatrixFileOptions* o) { o->axes = "iy,ix,oy,ox,c"; }},
      {"--pixel-order", [](formats::MatrixFileOptions* o) { o->pixel_order = PixelOrder::yx; }},
      {"--dataset", [](formats::MatrixFileOptions* o) { o->dataset = "/T"; }},
      {"--input",
       [](formats::MatrixFileOptions* o) {
         // These are the sides the file already has. The key still changes, because it follows the
         // options as given and not only the layout they lead to.
         o->input = {5, 3};
       }},
      {"--output",
       [](formats::MatrixFileOptions* o) {
         o->output = {7, 2};
       }},
  };
  Fixture f;
  const std::string plain = f.key();
  for (const Case& c : cases) {
    // Fresh options each time, so every key differs from the plain one by a single change. The
    // layout passed is the same throughout, and the file is not opened as a matrix, so even a
    // dataset name can be tried on a .npy file.
    formats::MatrixFileOptions options;
    c.change(&options);
    std::string key, error;
    ASSERT_TRUE(levels_file::matrixKey(f.matrix, options, f.layout, &key, &error)) << error;
    EXPECT_NE(key, plain) << c.what;
  }
  // The same file, options and layout: the same key.
  EXPECT_EQ(f.key(), plain);
}

TEST(LevelsFile, KeySamplesALargeFileAndSeesAChangedBlock) {
  TempDir dir;
  const std::string path = dir.at("big.bin");
  // 64 blocks: the key reads 33 of them; a change inside a sampled one changes it, one between them not.
  std::string bytes(std::size_t(64 * levels_file::kBlockBytes), 'a');
  dir.file("big.bin", bytes);
  formats::MatrixFileOptions options;
  formats::MatrixLayout layout;
  std::string error, before, sampled, between;
  // The modification time counts in the key, so it is put back to the same instant after each
  // rewrite. That leaves the bytes as the only difference between the three keys.
  struct timespec fixed[2] = {{5, 0}, {5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), fixed, 0), 0);
  ASSERT_TRUE(levels_file::matrixKey(path, options, layout, &before, &error)) << error;
  // Block k of 32 starts at (size - block) / 31 · k: block 31 is the last 4096 bytes.
  std::string changed = bytes;
  // Ten bytes before the end lies within the last sampled block.
  changed[changed.size() - 10] = 'b';
  dir.file("big.bin", changed);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), fixed, 0), 0);
  ASSERT_TRUE(levels_file::matrixKey(path, options, layout, &sampled, &error)) << error;
  EXPECT_NE(sampled, before);
  changed = bytes;
  const std::int64_t step = (std::int64_t(bytes.size()) - levels_file::kBlockBytes) / 31;
  // With blocks of 4096 bytes the file has 262144, and the step is 258048 / 31 = 8324. Block 1
  // covers 8324 to 12419 and block 2 starts at 16648, so byte 12421 falls in the gap and the key
  // cannot see it.
  changed[std::size_t(step + levels_file::kBlockBytes + 1)] = 'b';  // after block 1, before block 2
  dir.file("big.bin", changed);
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), fixed, 0), 0);
  ASSERT_TRUE(levels_file::matrixKey(path, options, layout, &between, &error)) << error;
  EXPECT_EQ(between, before);
}

TEST(LevelsFile, StartKeyIsTheInput) {
  std::vector<float> input(30, 0.5f);
  const std::string key = levels_file::startKey(input.data(), 10);
  EXPECT_EQ(key.size(), 16u);
  EXPECT_EQ(levels_file::startKey(input.data(), 10), key);
  // The last of 3 × 10 floats: the count passed is of entries with three values each, and the key
  // must reach the end of them.
  input[29] = 0.25f;
  EXPECT_NE(levels_file::startKey(input.data(), 10), key);
}

TEST(LevelsFile, CacheFolderFromTheEnvironment) {
  TempDir dir;
  const std::string matrix = dir.file("T.npy", "x");
  ::symlink(matrix.c_str(), dir.at("link.npy").c_str());
  struct Case {
    const char* xdg;
    const char* home;
    std::string starts;
  };
  // An absolute XDG_CACHE_HOME wins, a relative one is passed over in favour of HOME, and with
  // neither set there is no cache path.
  const Case cases[] = {
      {"/x/cache", "/home/u", "/x/cache/ltview/"},
      {"relative/cache", "/home/u", "/home/u/.cache/ltview/"},
      {nullptr, "/home/u", "/home/u/.cache/ltview/"},
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg), home("HOME", c.home);
    const std::string place = levels_file::cachePath(matrix);
    SCOPED_TRACE(place);
    // Handled apart because an empty prefix would match any path, and size() - 13 would wrap on an
    // empty one.
    if (c.starts.empty()) {
      EXPECT_EQ(place, "");
      continue;
    }
    EXPECT_EQ(place.compare(0, c.starts.size(), c.starts), 0);
    // The suffix is 13 characters long. What stands before it must tell apart matrices of the same
    // name in different folders.
    EXPECT_EQ(place.substr(place.size() - 13), "-T.npy.levels");
    // Named by the real path: a link to the matrix shares its entry, another matrix does not.
    EXPECT_EQ(levels_file::cachePath(dir.at("link.npy")), place);
    EXPECT_NE(levels_file::cachePath(dir.file("U.npy", "x")), place);
  }
}

// A folder that takes no new entry (a read-only mount: the superuser writes through permission bits).
TEST(LevelsFile, ReadOnlyFolderWritesToTheCache) {
  TempDir dir, cache;
  const std::string ro = dir.at("ro");
  ::mkdir(ro.c_str(), 0755);
  const std::string matrix = ro + "/T.npy";
  bool mounted = false;
  if (::geteuid() == 0) {
    if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "no tmpfs can be mounted here";
    // The matrix has to be written while the mount still takes writes, hence the remount as a
    // second step.
    std::ofstream(matrix) << "x";
    mounted = ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    if (!mounted) {
      ::umount(ro.c_str());
      // Skipping returns from the test at once, so the mount is undone first; otherwise it would
      // stay behind in the temporary directory.
      GTEST_SKIP() << "a tmpfs cannot be made read-only here";
    }
  } else {
    std::ofstream(matrix) << "x";
    ::chmod(ro.c_str(), 0555);
  }
  // Points the cache at a temporary directory, so the test leaves the user's own cache alone. From
  // the mount to the umount below only EXPECT is used, as an ASSERT would return and leave it
  // mounted.
  ScopedEnv xdg("XDG_CACHE_HOME", cache.path().c_str());
  EXPECT_FALSE(levels_file::besideWritable(matrix));
  const std::string place = levels_file::writePlace(matrix);
  EXPECT_EQ(place, levels_file::cachePath(matrix));
  EXPECT_EQ(place.compare(0, cache.path().size(), cache.path()), 0);
  // The cache's ltview folder is made on the way.
  Fixture f;
  std::string error;
  // write() takes just a place and contents, so those of an unrelated fixture will do.
  EXPECT_TRUE(levels_file::write(place, f.contents, &error)) << error;
  EXPECT_TRUE(fileExists(place + "/levels.txt"));
  if (mounted) ::umount(ro.c_str());
  // A writable folder is written beside.
  EXPECT_EQ(levels_file::writePlace(f.matrix), levels_file::besidePath(f.matrix));
}

TEST(LevelsFile, WriteWhereNoFolderCanBeMadeFailsAndLeavesNothing) {
  TempDir dir;
  dir.file("file", "x");
  Fixture f;
  std::string error;
  // The parent in this path is a plain file, so making a folder under it fails for every user, the
  // superuser included, with no need for permissions or mounts.
  EXPECT_FALSE(levels_file::write(dir.at("file/T.npy.levels"), f.contents, &error));
  EXPECT_NE(error.find("cannot make the levels folder"), std::string::npos) << error;
}

}  // namespace
