// The value-file reader: the parallel block reader, the maximum, pipes, byte-order marks, non-finite values
// and every bad-input message.
#include "formats/value_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
#include "state/state.h"
#include "temp_dir.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

// Copies the raw bits out, so a comparison can tell -0 from +0 and find two identical NaNs equal;
// comparing the floats with == does neither.
unsigned bitsOf(float v) {
  unsigned u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Returns a fresh LoadOptions with no progress stream, so a test can set further fields on its own
// copy, as the progress, non-finite and regular-file tests do.
LoadOptions quiet(std::size_t block = kLoadBlockBytes) {
  LoadOptions options;
  options.block_bytes = block;
  options.progress = nullptr;
  return options;
}

// Block sizes from one byte up: every line end, CRLF pair and carried line lands on a block edge somewhere.
// Blocks of 2 MiB and more are read as several slices of at least 1 MiB.
const std::size_t kBlockSizes[] = {1, 2, 3, 7, 64, 1000, (std::size_t(2) << 20) + 5, kLoadBlockBytes};

// The destination starts one element in with stride 3, so 0-based line n belongs at element 1 +
// 3n: 1, 4, 7 and 10. The -9 filler in the other eight elements shows up a stray write, including
// one before the first value or after the last.
TEST(LoadValueFile, LineNLandsAtNTimesStrideAndNothingElseIsTouched) {
  TempDir dir;
  const std::string path = dir.file("v.txt", "1\n2\n3\n4\n");
  for (std::size_t block : kBlockSizes) {
    std::vector<float> dst(12, -9.0f);
    std::string error;
    ASSERT_TRUE(loadValueFile(path.c_str(), 4, dst.data() + 1, 3, nullptr, &error, quiet(block))) << error;
    const float want[12] = {-9, 1, -9, -9, 2, -9, -9, 3, -9, -9, 4, -9};
    for (int k = 0; k < 12; ++k) EXPECT_EQ(dst[k], want[k]) << "element " << k << ", block " << block;
  }
}

// The number of lines asked for is the size of want, so a case sets its own count. A value ends
// where its number ends: "7e1 8" reads as 70 and "-1x" as -1. In the last case only three lines
// are asked for, so neither "abc", nor the empty line, nor the 5000-character line may cause a
// failure.
TEST(LoadValueFile, LineEndsBlanksAndTrailingText) {
  struct Case {
    const char* name;
    std::string contents;
    std::vector<float> want;
  };
  // One digit and 997 blanks make the longest line still accepted. The case below ends it with LF,
  // with CRLF and with the end of the file, so none of those endings may count towards the length.
  const std::string line998 = "5" + std::string(997, ' ');  // exactly 998 characters
  const Case cases[] = {
      {"crlf", "1.5\r\n-2\r\n0.25\r\n", {1.5f, -2.0f, 0.25f}},
      {"mixed ends", "1\r\n2\n3\r\n", {1, 2, 3}},
      {"no final line end", "1\n2\n3", {1, 2, 3}},
      {"no final line end, crlf before", "1\r\n2\r\n3", {1, 2, 3}},
      {"final cr without lf", "1\n2\n3\r", {1, 2, 3}},
      {"trailing text", "3.25 apples\n-1x\n7e1 8\n", {3.25f, -1.0f, 70.0f}},
      {"leading blanks", "   4\n\t5\n \t 6\n", {4, 5, 6}},
      {"998 characters", line998 + "\n" + line998 + "\r\n" + line998, {5, 5, 5}},
      {"lines after the count are not checked", "1\n2\n3\nabc\n\n" + std::string(5000, 'x'), {1, 2, 3}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("v.txt", c.contents);
    for (std::size_t block : kBlockSizes) {
      std::vector<float> dst(c.want.size(), -9.0f);
      std::string error;
      ASSERT_TRUE(
          loadValueFile(path.c_str(), long(c.want.size()), dst.data(), 1, nullptr, &error, quiet(block)))
          << c.name << ", block " << block << ": " << error;
      for (std::size_t k = 0; k < c.want.size(); ++k)
        EXPECT_EQ(dst[k], c.want[k]) << c.name << ", line " << k + 1 << ", block " << block;
    }
  }
}

// The maximum is both input and output: it is replaced only when it is less than a finite value.
// Comparisons with NaN are false, so NaN cannot raise it, while +inf would pass the comparison and
// has to be left out separately.
TEST(LoadValueFile, MaximumByTheStrictlyLessRule) {
  struct Case {
    const char* name;
    std::string contents;
    float start, want;
  };
  const Case cases[] = {
      {"all zero or negative stays 0", "0\n-1\n-0.5\n0\n-3e9\n", 0.0f, 0.0f},
      {"NaN never raises", "nan\n0.5\n-nan\nnan(7)\n", 0.0f, 0.5f},
      {"only NaN leaves the start", "nan\nnan\n", 0.0f, 0.0f},
      {"largest value anywhere", "0.25\n3\n2.5\n", 0.0f, 3.0f},
      {"a larger start stays", "0.25\n3\n", 5.0f, 5.0f},
      // Infinities give no scale: the maximum is that of the finite values, which stay as read.
      {"+inf never raises", "1\ninf\n2\n", 0.0f, 2.0f},
      {"+inf after the largest", "4\n1\n+INFINITY\n", 0.0f, 4.0f},
      {"only infinities leave the start", "inf\n-inf\ninf\n", 0.5f, 0.5f},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("v.txt", c.contents);
    // Counts line feeds, so the contents of a case must end in one; otherwise its last line would
    // not be loaded.
    const long lines = long(std::count(c.contents.begin(), c.contents.end(), '\n'));
    for (std::size_t block : kBlockSizes) {
      std::vector<float> dst(lines);
      float max = c.start;
      std::string error;
      ASSERT_TRUE(loadValueFile(path.c_str(), lines, dst.data(), 1, &max, &error, quiet(block))) << error;
      // Comparing bits makes a result of -0 fail where +0 is wanted.
      EXPECT_EQ(bitsOf(max), bitsOf(c.want)) << c.name << ", block " << block;
    }
  }
  // -0 compares equal to the starting +0, so it never replaces it: the sign stays positive.
  const std::string path = dir.file("v.txt", "-0\n-0.0\n");
  std::vector<float> dst(2);
  float max = 0.0f;
  std::string error;
  ASSERT_TRUE(loadValueFile(path.c_str(), 2, dst.data(), 1, &max, &error, quiet()));
  // EXPECT_EQ against 0.0f would accept -0 as well, so the sign bit is asked for directly.
  EXPECT_FALSE(std::signbit(max));
}

// One maximum is passed through three loads and goes 0, 0.5, 0.5, 2. The files interleave into one
// array: with stride 3 and start offsets 0, 1 and 2, line n of a file lands at 3n plus its offset,
// and together the loads fill all six elements.
TEST(LoadValueFile, MaximumInALaterFileCounts) {
  TempDir dir;
  const std::string red = dir.file("TR.txt", "0.5\n0.25\n");
  const std::string green = dir.file("TG.txt", "0.125\n0.5\n");
  const std::string blue = dir.file("TB.txt", "0\n2\n");
  float t[6];
  float max = 0.0f;
  std::string error;
  ASSERT_TRUE(loadValueFile(red.c_str(), 2, t, 3, &max, &error, quiet()));
  EXPECT_EQ(max, 0.5f);
  ASSERT_TRUE(loadValueFile(green.c_str(), 2, t + 1, 3, &max, &error, quiet()));
  EXPECT_EQ(max, 0.5f);  // equal, not larger: stays
  ASSERT_TRUE(loadValueFile(blue.c_str(), 2, t + 2, 3, &max, &error, quiet()));
  EXPECT_EQ(max, 2.0f);
  const float want[6] = {0.5f, 0.125f, 0, 0.25f, 0.5f, 2};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], want[k]) << k;
}

// A failed load must give exactly one message, naming the path and the 1-based line, whatever the
// block size. The line reported is the first bad one in file order, even when a later slice holds
// bad lines too.
TEST(LoadValueFile, EveryBadInputGivesOneMessage) {
  TempDir dir;
  const std::string long999 = std::string(999, '1');
  const std::string dirpath = dir.path() + "/a_directory";
  ::mkdir(dirpath.c_str(), 0755);
  struct Case {
    const char* name;
    std::string contents;  // written to bad.txt unless path is set
    long count;
    std::string path;
    std::string want;  // message after "PATH: "
  };
  const Case cases[] = {
      {"missing file", "", 3, dir.path() + "/none.txt", "cannot open: No such file or directory"},
      {"directory", "", 3, dirpath, "is a directory"},
      {"empty file", "", 1, "", "line 1: file ends, 1 lines needed"},
      {"short file", "1\n2\n", 5, "", "line 3: file ends, 5 lines needed"},
      {"short file, no final line end", "1\n2", 3, "", "line 3: file ends, 3 lines needed"},
      {"empty line", "1\n\n3\n", 3, "", "line 2: no number"},
      {"blank-only line", "1\n2\n \t \n", 3, "", "line 3: no number"},
      {"cr-only line", "1\r\n\r\n", 2, "", "line 2: no number"},
      {"text", "0\nabc\n", 2, "", "line 2: no number"},
      {"empty final line without line end", "1\n\r", 2, "", "line 2: no number"},
      {"999 characters", "0\n1\n" + long999 + "\n", 3, "", "line 3: longer than 998 characters"},
      {"999 characters and crlf", "0\n" + long999 + "\r\n", 2, "", "line 2: longer than 998 characters"},
      {"999 characters at the end", "0\n" + long999, 2, "", "line 2: longer than 998 characters"},
      {"a huge line", "0\n" + std::string(100000, '2') + "\n", 2, "", "line 2: longer than 998 characters"},
      {"a line over whole slices", "0\n" + std::string(3 << 20, '2') + "\n1\n", 3, "",
       "line 2: longer than 998 characters"},
      {"first bad line in file order", "1\n2\nx\n4\n\n" + long999 + "\n", 6, "", "line 3: no number"},
      {"long line before a bad one", "1\n" + long999 + "\nx\n", 3, "", "line 2: longer than 998 characters"},
      {"bad line before the end of a short file", "1\nx\n", 9, "", "line 2: no number"},
  };
  for (const Case& c : cases) {
    const std::string path = c.path.empty() ? dir.file("bad.txt", c.contents) : c.path;
    for (std::size_t block : kBlockSizes) {
      std::vector<float> dst(c.count);
      // Several cases hold good values above 0.75 before their bad line, such as the 1 in
      // "1\n\n3\n", so a maximum stored before the whole load has succeeded would show.
      float max = 0.75f;
      std::string error;
      EXPECT_FALSE(loadValueFile(path.c_str(), c.count, dst.data(), 1, &max, &error, quiet(block)))
          << c.name << ", block " << block;
      EXPECT_EQ(error, path + ": " + c.want) << c.name << ", block " << block;
      EXPECT_EQ(max, 0.75f) << c.name << ": a failed load leaves the maximum alone";
    }
  }
}

TEST(LoadValueFile, UnreadableFileIsNamed) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // the folder is open to all: only the file's own mode refuses
  const std::string path = dir.file("locked.txt", "1\n");
  ::chmod(path.c_str(), 0);
  // Root reads every file, so the load runs in a child that is an unprivileged user (nobody) when the
  // test runs as root; the child's status carries the verdict back.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit: a return would carry on with the test program in a second
  // process and run destructors such as TempDir's twice. A failed expectation here would not reach
  // the parent either, so the exit status reports the result.
  if (child == 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or its group id. A run that is not root skips all three calls through the short
    // circuit.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(3);
    float v;
    std::string error;
    const bool loaded = loadValueFile(path.c_str(), 1, &v, 1, nullptr, &error, quiet());
    if (loaded) ::_exit(4);
    if (error != path + ": cannot open: Permission denied") {
      // The status only says that the message was wrong, so the text itself goes to standard
      // error, which is unbuffered and therefore loses nothing at _exit.
      std::fprintf(stderr, "got: %s\n", error.c_str());
      ::_exit(5);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not become nobody, 4: the file loaded, 5: wrong message";
}

TEST(LoadValueFile, ReadFailureIsNamed) {
  // /proc/self/mem is a regular file that opens for its owner, but reading at offset 0 (never mapped)
  // fails with EIO: both the one-slice and the many-slice read report it.
  for (std::size_t block : {std::size_t(4096), kLoadBlockBytes}) {
    // The 7 is a marker: it must still be there after the failed read, so nothing may be stored
    // for a line that was never read.
    float v = 7;
    std::string error;
    EXPECT_FALSE(loadValueFile("/proc/self/mem", 1, &v, 1, nullptr, &error, quiet(block))) << block;
    EXPECT_EQ(error, "/proc/self/mem: cannot read: Input/output error") << block;
    EXPECT_EQ(v, 7.0f) << block;
  }
}

// A pipe has no size to ask for and cannot be read at offsets, so the loader has to take the bytes
// in order as they come. Opening a FIFO blocks until the other end opens too, which is why the
// writer needs its own thread.
TEST(LoadValueFile, ReadsFromAPipe) {
  TempDir dir;
  const std::string path = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string contents;
  // Even numbers end in LF and odd ones in CRLF. The text comes to about 314 kB, many times the
  // 4096-byte block.
  for (int n = 0; n < 50000; ++n) contents += std::to_string(n) + (n % 2 ? "\r\n" : "\n");
  std::thread writer([&] {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(contents.data(), 1, contents.size(), f);
    std::fclose(f);
  });
  std::vector<float> dst(50000);
  std::string error;
  const bool ok = loadValueFile(path.c_str(), 50000, dst.data(), 1, nullptr, &error, quiet(4096));
  // The join comes before the assertion: a failed ASSERT returns at once, and destroying a thread
  // that is still joinable ends the whole program.
  writer.join();
  ASSERT_TRUE(ok) << error;
  // Whole numbers this small are exact in a float, so plain equality is enough; the step of 997
  // samples the file and the last line is checked separately.
  for (int n = 0; n < 50000; n += 997) EXPECT_EQ(dst[n], float(n));
  EXPECT_EQ(dst[49999], 49999.0f);
}

// Line-by-line reference: fgets into a 1000-byte buffer and strtof, one value at a time.
void referenceLoad(const std::string& path, long count, float* dst, int stride, float* max) {
  FILE* f = std::fopen(path.c_str(), "rt");
  // Room for 998 characters, a line feed and the terminating zero. The longest line generated
  // below has 993 characters, so it fits even with CRLF.
  char line[1000];
  for (long n = 0; n < count; ++n) {
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    char* stop;
    const float v = std::strtof(line, &stop);
    ASSERT_NE(stop, line) << "line " << n + 1;
    dst[n * stride] = v;
    // This skips NaN but not +inf, which the loader ignores. The two agree only as long as the
    // generated text holds no infinities.
    if (*max < v) *max = v;
  }
  std::fclose(f);
}

// Compares the loader with referenceLoad on random text, at block sizes that cut the same lines in
// different places. The values, the untouched gaps and the maximum must all come out the same.
TEST(LoadValueFile, ParallelBlocksMatchLineByLineReading) {
  // About 6 MB of varied lines: enough for several blocks, each split into slices parsed by several threads.
  std::mt19937 rng(777);
  // Cases 0 to 5 each take one twelfth of the lines and the default takes the other half.
  std::uniform_int_distribution<int> kind(0, 11);
  std::uniform_real_distribution<float> value(-1.0f, 2.0f);
  std::string contents;
  const long lines = 400000;
  char number[64];
  for (long n = 0; n < lines; ++n) {
    switch (kind(rng)) {
      case 0:
        contents += "0";
        break;
      // Leading blanks, a plus sign, a hexadecimal float and trailing text at once; the value is
      // 1.5 / 8 = 0.1875.
      case 1:
        contents += "  +0x1.8p-3 trailing";
        break;
      case 2:
        contents += "nan";
        break;
      // At most 990 blanks and the three characters of "0.5" stay below the 998-character limit,
      // so line length varies widely without a refusal.
      case 3:
        contents += std::string(std::uniform_int_distribution<int>(0, 990)(rng), ' ') + "0.5";
        break;
      case 4:
        std::snprintf(number, sizeof number, "%.9e", value(rng));
        contents += number;
        break;
      case 5:
        // The minus sign is part of the format, so the value must not bring its own: "--0.500"
        // would hold no number.
        std::snprintf(number, sizeof number, "-%.3f", std::fabs(value(rng)));
        contents += number;
        break;
      default:
        std::snprintf(number, sizeof number, "%.9f", value(rng) * 1e-3f);
        contents += number;
        break;
    }
    contents += (n % 5 == 0) ? "\r\n" : "\n";
  }
  // One line beyond the count that would be refused as "no number" if the loader checked it.
  contents += "not needed\n";
  TempDir dir;
  const std::string path = dir.file("big.txt", contents);

  const int stride = 3;
  std::vector<float> want(lines * stride, -9.0f);
  float want_max = 0.0f;
  referenceLoad(path, lines, want.data() + 1, stride, &want_max);

  // 2 and 3 MiB blocks: several blocks, each read as two or three slices; the default: one block.
  for (std::size_t block : {std::size_t(4096), std::size_t(100003), (std::size_t(2) << 20) + 3,
                            (std::size_t(3) << 20) + 7, kLoadBlockBytes}) {
    std::vector<float> got(lines * stride, -9.0f);
    float max = 0.0f;
    std::string error;
    ASSERT_TRUE(loadValueFile(path.c_str(), lines, got.data() + 1, stride, &max, &error, quiet(block)))
        << error;
    // Comparing bytes lets NaN match NaN, which == would not, and covers the -9 gaps between the
    // values as well.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0) << "block " << block;
    EXPECT_EQ(bitsOf(max), bitsOf(want_max)) << "block " << block;
  }
}

TEST(LoadValueFile, ProgressLineUpdatesAndClearsItself) {
  TempDir dir;
  std::string contents;
  for (int n = 0; n < 1000; ++n) contents += "1\n";
  const std::string path = dir.file("TR.txt", contents);
  FILE* sink = std::tmpfile();
  LoadOptions options = quiet(200);  // 100 lines a block: ten updates
  options.progress = sink;
  options.progress_timing = {0.0, 0.0, {}};  // every block's percentage shows, however fast the load
  std::vector<float> dst(1000);
  std::string error;
  ASSERT_TRUE(loadValueFile(path.c_str(), 1000, dst.data(), 1, nullptr, &error, options)) << error;
  // Besides going back to the start, this is the repositioning C requires between writing to a
  // stream and reading from it.
  std::rewind(sink);
  char text[4096] = {};
  const std::size_t size = std::fread(text, 1, sizeof text - 1, sink);
  std::fclose(sink);
  const std::string shown(text, size);
  // Two blanks stand before 10% and one before 100%: the percentage is padded to a fixed width, so
  // a later update fully covers an earlier one.
  EXPECT_NE(shown.find("\rloading TR.txt  10%"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\rloading TR.txt 100%"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "one updating line, no line ends";
  // It ends by blanking the line: a carriage return, blanks as wide as the line, a carriage return.
  const std::string clear = "\r" + std::string(std::strlen("loading TR.txt 100%"), ' ') + "\r";
  // If the output were shorter, the unsigned subtraction below would wrap round and substr would
  // throw.
  ASSERT_GE(shown.size(), clear.size());
  EXPECT_EQ(shown.substr(shown.size() - clear.size()), clear);
}

// Points descriptor 2 first at a terminal and then at /dev/null, and asks for the default stream
// each time. The assertions that can return early come before the first redirection, and the
// results are checked only once standard error is restored, so failure messages still reach the
// real one.
TEST(LoadValueFile, ProgressShowsOnlyWhenStandardErrorIsATerminal) {
  const int saved = ::dup(2);
  ASSERT_GE(saved, 0);
  // A pseudo-terminal stands in for the user's terminal.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The terminal side can be opened only after grantpt and unlockpt.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const int null = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);

  ::dup2(terminal, 2);
  // The answer depends on where descriptor 2 points at the moment of the call, so it is stored now
  // and compared later.
  FILE* on_terminal = defaultProgressStream();
  ::dup2(null, 2);
  FILE* on_file = defaultProgressStream();
  ::dup2(saved, 2);
  for (int fd : {saved, terminal, null, master}) ::close(fd);
  EXPECT_EQ(on_terminal, stderr);
  EXPECT_EQ(on_file, nullptr);
}

TEST(LoadValueFile, ByteOrderMarkAtTheStartIsSkipped) {
  struct Case {
    const char* name;
    std::string contents;
    bool ok;
    std::vector<float> want;  // when ok
    std::string error;        // when not: after the path
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"mark, then lines", bom + "1\n2\n", true, {1, 2}, ""},
      {"mark, crlf", bom + "0.5\r\n-3\r\n", true, {0.5f, -3}, ""},
      {"mark before a 998-character line", bom + "5" + std::string(997, ' ') + "\n7\n", true, {5, 7}, ""},
      {"mark alone", bom, false, {}, ": line 1: file ends, 2 lines needed"},
      {"mark on line 2 is not skipped", "1\n" + bom + "2\n", false, {}, ": line 2: no number"},
      {"two bytes of a mark",
       "\xEF\xBB"
       "1\n2\n",
       false,
       {},
       ": line 1: no number"},
      {"mark and a 999-character line",
       bom + "5" + std::string(998, ' ') + "\n7\n",
       false,
       {},
       ": line 1: longer than 998 characters"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("v.txt", c.contents);
    for (std::size_t block : kBlockSizes) {
      std::vector<float> dst(2, -9.0f);
      std::string error;
      ASSERT_EQ(loadValueFile(path.c_str(), 2, dst.data(), 1, nullptr, &error, quiet(block)), c.ok)
          << c.name << ", block " << block << ": " << error;
      if (c.ok) {
        EXPECT_EQ(dst, c.want) << c.name << ", block " << block;
      } else {
        EXPECT_EQ(error, path + c.error) << c.name << ", block " << block;
      }
    }
  }
}

TEST(LoadValueFile, NonFiniteValuesAreCountedAndKept) {
  struct Case {
    std::string contents;
    long count, first;  // first: 0-based line
  };
  const Case cases[] = {
      {"1\n2\n3\n4\n5\n", 0, -1},
      {"inf\n2\n3\n4\n5\n", 1, 0},
      {"1\n2\nnan\n-inf\n1e39\n", 3, 2},  // 1e39 overflows float to +inf
      {"1\n2\n3\n4\n-nan\nnan\n", 1, 4},  // the line past the count is not read
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("v.txt", c.contents);
    for (std::size_t block : kBlockSizes) {
      LoadOptions options = quiet(block);
      options.slice_bytes = 1;  // many pieces: the first in file order must win
      NonFiniteValues bad;
      // A leftover count must be overwritten and not added to; the case without non-finite values
      // expects 0.
      bad.count = 99;
      options.non_finite = &bad;
      std::vector<float> dst(5);
      float max = 0;
      std::string error;
      ASSERT_TRUE(loadValueFile(path.c_str(), 5, dst.data(), 1, &max, &error, options)) << error;
      EXPECT_EQ(bad.count, c.count) << c.contents << " block " << block;
      EXPECT_EQ(bad.first, c.first) << c.contents << " block " << block;
      if (c.first >= 0) {
        EXPECT_FALSE(std::isfinite(dst[std::size_t(c.first)]));
      }
    }
  }
}

// With regular_only set, a FIFO and a device are refused by their kind before any data is read,
// whereas the default options accept a FIFO, as ReadsFromAPipe shows. /dev/zero would open without
// trouble but never ends and holds no line feed.
TEST(LoadValueFile, OnlyRegularFilesWhenAsked) {
  TempDir dir;
  const std::string fifo = dir.path() + "/TR.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  LoadOptions options = quiet();
  options.regular_only = true;
  float v = 7;
  std::string error;
  // No writer ever opens the FIFO: a blocking open would hang here.
  EXPECT_FALSE(loadValueFile(fifo.c_str(), 1, &v, 1, nullptr, &error, options));
  EXPECT_EQ(error, fifo + ": not a regular file");
  EXPECT_FALSE(loadValueFile("/dev/zero", 1, &v, 1, nullptr, &error, options));
  EXPECT_EQ(error, "/dev/zero: not a regular file");
  // Neither refused load may have written to the destination.
  EXPECT_EQ(v, 7.0f);
}

}  // namespace
