// The .npy reader and writer: a table of good and bad files built byte by byte here, strided and
// converted reads against a plain loop, and the writer's bytes against a header written out by hand.
#include "formats/npy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "formats/rearrange.h"
#include "test_files.h"

using namespace test_files;

namespace {

// The magic, format version `major`.0, the header length in 2 (version 1) or 4 bytes, little-endian,
// then `header` exactly as given and `data`.
std::string npyFile(int major, const std::string& header, const std::string& data = "") {
  // The escape \x93 ends at the N, which is no hex digit, so the magic is 6 bytes. The version
  // then sits at offsets 6 and 7 and the length field starts at offset 8, offsets that later tests
  // patch directly.
  std::string bytes = "\x93NUMPY";
  bytes += char(major);
  bytes += char(0);
  // The length field counts the header text alone, without the prefix before it. A text of 118
  // bytes gives 0x76 0x00 in version 1.
  const std::size_t length = header.size();
  bytes += char(length & 0xff);
  bytes += char((length >> 8) & 0xff);
  // Only versions above 1 get the two high length bytes, so the text starts at byte 12 there and
  // at byte 10 otherwise. Version 0, used for a refused file, is laid out like version 1.
  if (major > 1) {
    bytes += char((length >> 16) & 0xff);
    bytes += char((length >> 24) & 0xff);
  }
  return bytes + header + data;
}

// Copies the values' memory as it stands, in the byte order of the machine running the test. The
// files built from it say '<f4' or '<f8', so the tests hold on a little-endian host. T must be a
// plain number type for the raw bytes to mean anything.
template <typename T>
std::string bytesOf(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Parses a header held in memory and folds the result into one string, "ok" or the error text, so
// a table can compare both outcomes the same way. The file's length is passed apart from the
// bytes, which lets a test claim 64 MiB of data without making any.
std::string headerError(const std::string& bytes, uint64_t file_bytes, NpyHeader* header = nullptr) {
  // Takes the parsed header when the caller wants only the error text, as the parser is always
  // given somewhere to write.
  NpyHeader unused;
  std::string error;
  const bool ok = parseNpyHeader("TR.npy", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 file_bytes, header ? header : &unused, &error);
  return ok ? "ok" : error;
}

// The dictionary is 57 characters long with no line end. The byte positions and lengths expected
// in the table of bad files rest on that 57, so changing this text changes them too.
const char* const kF4Dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (4,), }";

}  // namespace

// Each case goes through a real file twice, first for the header and then for the values, since
// the value reader takes the header that the first call filled in. The cases vary how the header
// is spelled, while the data stays at four values.
TEST(NpyRead, GoodFilesGiveTheirShapeAndValues) {
  // Four values 1, 0.5, -2, 3 as little-endian float32 bytes, written out by hand.
  const std::string f4("\x00\x00\x80\x3f\x00\x00\x00\x3f\x00\x00\x00\xc0\x00\x00\x40\x40", 16);
  // 1.0 and -0.25 as float64, then two doubles that are not floats.
  const std::string f8 = std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f\x00\x00\x00\x00\x00\x00\xd0\xbf", 16) +
                         bytesOf(std::vector<double>{0.1, 1.0 / 3.0});
  const std::vector<float> f4_values = {1.0f, 0.5f, -2.0f, 3.0f};
  // The last two doubles have no exact float, so the expected values are the compiler's own double
  // to float conversions, and the reader has to round in the same way.
  const std::vector<float> f8_values = {1.0f, -0.25f, float(0.1), float(1.0 / 3.0)};
  const struct {
    const char* what;
    int major;
    std::string header;
    // A reference keeps the table from copying the shared data. The case that appends "extra"
    // binds it to a temporary, which lives as long as the array because the array is initialized
    // with braces.
    const std::string& data;
    std::vector<long> shape;
    const std::vector<float>& values;
  } cases[] = {
      {"as np.save writes it", 1, std::string(kF4Dict) + std::string(5, ' ') + "\n", f4, {4}, f4_values},
      {"unprefixed dtype", 1, "{'descr': 'f4', 'fortran_order': False, 'shape': (4,)}\n", f4, {4}, f4_values},
      {"native dtype", 1, "{'descr': '=f4', 'fortran_order': False, 'shape': (4,)}\n", f4, {4}, f4_values},
      {"dtype by name",
       1,
       "{'descr': 'float32', 'fortran_order': False, 'shape': (4,)}\n",
       f4,
       {4},
       f4_values},
      {"keys in another order, double quotes, odd blanks",
       1,
       "{ \"shape\" :( 2 ,2 , ) ,\n\t'fortran_order':False,'descr':\"<f4\"}   \n",
       f4,
       {2, 2},
       f4_values},
      {"Python 2 long integers",
       1,
       "{'descr': '<f4', 'fortran_order': False, 'shape': (2L, 2L), }\n",
       f4,
       {2, 2},
       f4_values},
      {"no line end after the padding", 1, std::string(kF4Dict) + "    ", f4, {4}, f4_values},
      {"bytes after the data are ignored", 1, std::string(kF4Dict) + "\n", f4 + "extra", {4}, f4_values},
      {"version 2.0",
       2,
       "{'descr': '<f4', 'fortran_order': False, 'shape': (1, 4), }\n",
       f4,
       {1, 4},
       f4_values},
      {"version 3.0",
       3,
       "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 1, 1), }\n",
       f4,
       {4, 1, 1},
       f4_values},
      {"float64", 1, "{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }\n", f8, {4}, f8_values},
      {"float64 by name, version 2.0",
       2,
       "{'descr': 'float64', 'fortran_order': False, 'shape': (2, 2)}\n",
       f8,
       {2, 2},
       f8_values},
  };
  // The cases share one directory and one file name, so each iteration overwrites the file of the
  // one before.
  TempDir dir("npy_test");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("TR.npy");
    writeFile(path, npyFile(c.major, c.header, c.data));
    NpyHeader header;
    std::string error;
    ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
    EXPECT_EQ(header.shape, c.shape);
    EXPECT_EQ(header.count, 4);
    EXPECT_EQ(header.major, c.major);
    // No expected value is -99, so an element the reader left alone shows up as a mismatch.
    std::vector<float> values(4, -99.0f);
    // The null pointer stands where the other tests pass a maximum: a caller that needs none may
    // leave it out.
    ASSERT_TRUE(readNpyFloats(path.c_str(), header, values.data(), 1, nullptr, &error)) << error;
    // Comparing bits rather than floats tells -0 from +0 and would let equal NaNs match.
    for (int n = 0; n < 4; ++n) EXPECT_EQ(bitsOf(values[n]), bitsOf(c.values[n])) << n;
  }
}

// Covers one to four axes, the empty tuple, which is a single value, sides of zero, which give no
// values, and digits grouped with underscores as Python allows.
TEST(NpyRead, ShapesOfEverySizeTheViewerMeets) {
  // Only the header is parsed; the file is said to be exactly as long as the shape needs.
  const struct {
    const char* text;
    std::vector<long> shape;
    long count;
  } cases[] = {
      {"(4096,)", {4096}, 4096},
      {"(64, 64)", {64, 64}, 4096},
      {"(16777216,)", {16777216}, 16777216},
      {"(4096, 4096)", {4096, 4096}, 16777216},
      {"(64, 64, 64, 64)", {64, 64, 64, 64}, 16777216},
      {"(64,64,64,64,)", {64, 64, 64, 64}, 16777216},
      {"(16_777_216,)", {16777216}, 16777216},
      {"()", {}, 1},
      {"(0,)", {0}, 0},
      {"(3, 0, 5)", {3, 0, 5}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string bytes =
        npyFile(1, std::string("{'descr': '<f4', 'fortran_order': False, 'shape': ") + c.text + ", }\n");
    NpyHeader header;
    // At 4 bytes a float32 value, the shape (4096, 4096) claims 67108864 bytes after the header.
    // The parser has only this number to judge by, as no data follows the text.
    EXPECT_EQ(headerError(bytes, bytes.size() + 4 * uint64_t(c.count), &header), "ok");
    EXPECT_EQ(header.shape, c.shape);
    EXPECT_EQ(header.count, c.count);
    // The values begin right after the header text, so with nothing else in the string the offset
    // equals its size.
    EXPECT_EQ(header.data_offset, bytes.size());
    // One byte less is short data.
    if (c.count > 0) {
      // Skipped for shapes with no values, where one byte less would cut into the header itself
      // and be a different fault. For (4096,) the message has to say 16383 bytes held and 16384
      // needed.
      EXPECT_EQ(headerError(bytes, bytes.size() + 4 * uint64_t(c.count) - 1),
                "TR.npy: data holds " + std::to_string(4 * c.count - 1) +
                    " bytes, the header's shape needs " + std::to_string(4 * c.count));
    }
  }
}

// Each row breaks one thing and gives the message a user would see. Where a file has more than one
// fault, the expected text also fixes which check comes first.
TEST(NpyRead, BadFilesGiveOneLineNamingTheFileAndTheFault) {
  // Sixteen zero bytes are exactly four float32 or two float64 values, so rows with shape (4,) or
  // (2,) of those types are not short of data and fail only for the fault they name.
  const std::string good_data(16, '\0');
  // Builds the dictionary from the three values as raw text, so a row can put something that is
  // not a string, a bool or a tuple in their place.
  const auto dict = [](const std::string& descr, const std::string& fortran, const std::string& shape) {
    return "{'descr': " + descr + ", 'fortran_order': " + fortran + ", 'shape': " + shape + ", }\n";
  };
  // The length field is overwritten after the file is built: 5000 is 0x1388, stored as 0x88 then
  // 0x13. It stays under the limit of 10000, so the end of the file, here 300 bytes, is the only
  // thing wrong with it.
  std::string past_end = npyFile(1, std::string(kF4Dict) + "\n");
  past_end[8] = char(5000 & 0xff);
  past_end[9] = char(5000 >> 8);
  past_end.resize(300, ' ');
  // Four 0xff bytes make the length 4294967295. It is also over the 10000 limit, but the expected
  // message is the one about the end of the file, so that check has to come first. The 86 bytes
  // are 12 of prefix, 58 of text and 16 of data.
  std::string huge_v2 = npyFile(2, std::string(kF4Dict) + "\n", good_data);
  huge_v2.replace(8, 4, "\xff\xff\xff\xff");
  // 57 characters of dictionary, 19942 blanks and the line end make exactly 20000. The bytes are
  // really there, so the limit is what refuses the file and not its end.
  const std::string over_limit =
      npyFile(2, std::string(kF4Dict) + std::string(20000 - 58, ' ') + "\n", good_data);
  const struct {
    const char* what;
    // Rows cut off inside the prefix give std::string an explicit length, since a literal read as
    // a C string would stop at its first zero byte and end the file earlier than meant.
    std::string bytes;
    std::string error;  // the whole line, or its start when it ends with "…"
  } cases[] = {
      {"empty file", "", "TR.npy: not a NumPy file (bad magic)"},
      {"a text file", "0.5\n0.25\n", "TR.npy: not a NumPy file (bad magic)"},
      {"one byte of the magic wrong", "\x93NUMPZ\x01\x00", "TR.npy: not a NumPy file (bad magic)"},
      {"ends after the magic", "\x93NUMPY", "TR.npy: file ends inside its header (6 bytes)"},
      {"ends inside the length", std::string("\x93NUMPY\x01\x00\x10", 9),
       "TR.npy: file ends inside its header (9 bytes)"},
      {"ends inside a 4-byte length", std::string("\x93NUMPY\x03\x00\x10\x00", 10),
       "TR.npy: file ends inside its header (10 bytes)"},
      {"version 4.0", npyFile(4, std::string(kF4Dict) + "\n", good_data),
       "TR.npy: unsupported format version 4.0"},
      {"version 1.1", npyFile(1, std::string(kF4Dict) + "\n", good_data).replace(7, 1, "\x01"),
       "TR.npy: unsupported format version 1.1"},
      {"version 0.0", npyFile(0, std::string(kF4Dict) + "\n", good_data),
       "TR.npy: unsupported format version 0.0"},
      {"header length past the end", past_end,
       "TR.npy: header length 5000 runs past the end of the file (300 bytes)"},
      {"4-byte header length past the end", huge_v2,
       "TR.npy: header length 4294967295 runs past the end of the file (86 bytes)"},
      {"header over NumPy's limit", over_limit,
       "TR.npy: header length 20000 is over the limit of 10000 bytes"},
      {"big-endian float32", npyFile(1, dict("'>f4'", "False", "(4,)"), good_data),
       "TR.npy: dtype '>f4' is not supported (little-endian float32 or float64)"},
      {"big-endian float64", npyFile(1, dict("'>f8'", "False", "(2,)"), good_data),
       "TR.npy: dtype '>f8' is not supported (little-endian float32 or float64)"},
      {"int32", npyFile(1, dict("'<i4'", "False", "(4,)"), good_data),
       "TR.npy: dtype '<i4' is not supported (little-endian float32 or float64)"},
      {"float16", npyFile(1, dict("'<f2'", "False", "(4,)"), good_data),
       "TR.npy: dtype '<f2' is not supported (little-endian float32 or float64)"},
      {"bytes", npyFile(1, dict("'|u1'", "False", "(4,)"), good_data),
       "TR.npy: dtype '|u1' is not supported (little-endian float32 or float64)"},
      {"structured", npyFile(1, dict("[('r', '<f4'), ('g', '<f4')]", "False", "(2,)"), good_data),
       "TR.npy: a structured dtype is not supported (little-endian float32 or float64)"},
      {"data shorter than the shape", npyFile(1, dict("'<f4'", "False", "(5,)"), good_data),
       "TR.npy: data holds 16 bytes, the header's shape needs 20"},
      {"float64 data shorter", npyFile(1, dict("'<f8'", "False", "(64, 64)"), good_data),
       "TR.npy: data holds 16 bytes, the header's shape needs 32768"},
      {"matrix with a mask's data",
       npyFile(1, dict("'<f4'", "False", "(4096, 4096)"), std::string(100, '\0')),
       "TR.npy: data holds 100 bytes, the header's shape needs 67108864"},
      {"shape product past 64 bits",
       npyFile(1, dict("'<f4'", "False", "(4294967296, 4294967296)"), good_data),
       "TR.npy: shape (4294967296, 4294967296) is too large"},
      {"shape entry past 64 bits",
       npyFile(1, dict("'<f4'", "False", "(99999999999999999999999,)"), good_data),
       "TR.npy: damaged header: 'shape' entry 99999999999999999999999... is too large"},
      {"negative shape", npyFile(1, dict("'<f4'", "False", "(-4, 1)"), good_data),
       "TR.npy: damaged header: 'shape' entry -4 is negative"},
      {"shape not a tuple", npyFile(1, dict("'<f4'", "False", "(4)"), good_data),
       "TR.npy: damaged header: 'shape' is not a tuple"},
      {"shape a list", npyFile(1, dict("'<f4'", "False", "[4]"), good_data),
       "TR.npy: damaged header: 'shape' is not a tuple"},
      {"float in the shape", npyFile(1, dict("'<f4'", "False", "(4.0,)"), good_data),
       "TR.npy: damaged header: a number that is not a plain integer at byte …"},
      {"bool in the shape", npyFile(1, dict("'<f4'", "False", "(True,)"), good_data),
       "TR.npy: damaged header: 'shape' holds something other than integers"},
      {"leading zero", npyFile(1, dict("'<f4'", "False", "(04,)"), good_data),
       "TR.npy: damaged header: an integer with a leading zero at byte …"},
      {"Python 2 suffix in version 3", npyFile(3, dict("'<f4'", "False", "(4L,)"), good_data),
       "TR.npy: damaged header: a number that is not a plain integer at byte …"},
      {"fortran_order not a bool", npyFile(1, dict("'<f4'", "0", "(4,)"), good_data),
       "TR.npy: damaged header: 'fortran_order' is not True or False"},
      {"descr not a string", npyFile(1, dict("4", "False", "(4,)"), good_data),
       "TR.npy: damaged header: 'descr' is not a string"},
      {"no shape", npyFile(1, "{'descr': '<f4', 'fortran_order': False}\n", good_data),
       "TR.npy: damaged header: no 'shape'"},
      {"no descr", npyFile(1, "{'fortran_order': False, 'shape': (4,)}\n", good_data),
       "TR.npy: damaged header: no 'descr'"},
      {"unknown key",
       npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (4,), 'x': 1}\n", good_data),
       "TR.npy: damaged header: unknown key 'x'"},
      {"key given twice",
       npyFile(1, "{'descr': '<f4', 'shape': (4,), 'fortran_order': False, 'shape': (4,)}\n", good_data),
       "TR.npy: damaged header: key 'shape' given twice"},
      {"no closing brace",
       npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (4,), \n", good_data),
       "TR.npy: damaged header: the header ends where a value belongs at byte …"},
      {"no dictionary", npyFile(1, "['<f4', False, (4,)]\n", good_data),
       "TR.npy: damaged header: '{' expected at byte 0"},
      {"missing colon", npyFile(1, "{'descr' '<f4', 'fortran_order': False, 'shape': (4,)}\n", good_data),
       "TR.npy: damaged header: ':' expected at byte 9"},
      {"string not closed", npyFile(1, "{'descr': '<f4, 'fortran_order': False, 'shape': (4,)}", good_data),
       "TR.npy: damaged header: …"},
      {"not a literal",
       npyFile(1, "{'descr': dtype('<f4'), 'fortran_order': False, 'shape': (4,)}\n", good_data),
       "TR.npy: damaged header: 'dtype' is not a literal at byte 10"},
      {"bytes after the dictionary", npyFile(1, std::string(kF4Dict) + " x\n", good_data),
       "TR.npy: damaged header: bytes after the dictionary at byte 58"},
      {"NUL padding", npyFile(1, std::string(kF4Dict) + std::string(4, '\0'), good_data),
       "TR.npy: damaged header: bytes after the dictionary at byte 57"},
      {"nested too deep",
       npyFile(1, dict(std::string(100, '[') + std::string(100, ']'), "False", "(4,)"), good_data),
       "TR.npy: damaged header: values nested too deep at byte …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = headerError(c.bytes, c.bytes.size());
    // The mark is several bytes long in UTF-8, so its size is taken from the string and not
    // counted as one character.
    const std::string ellipsis = "…";
    // The size test comes first because the subtraction is unsigned: an expected text shorter than
    // the mark would wrap round to a huge start position. When the mark is there, both sides are
    // cut to the length of the text before it; otherwise the whole line must match.
    if (c.error.size() > ellipsis.size() &&
        c.error.compare(c.error.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
      EXPECT_EQ(error.substr(0, c.error.size() - ellipsis.size()),
                c.error.substr(0, c.error.size() - ellipsis.size()))
          << error;
    else
      EXPECT_EQ(error, c.error);
    // Applies to every row, above all to those compared only by their start, whose remaining text
    // is not looked at otherwise.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(NpyRead, OnlyRegularFilesAreReadAndAFifoDoesNotBlock) {
  TempDir dir("npy_test");
  const std::string fifo = dir.file("TR.npy");
  // Asserted, because without the FIFO the next call would meet a missing file and fail with
  // another message.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  NpyHeader header;
  std::string error;
  // No writer ever opens the FIFO: a blocking open would hang here.
  EXPECT_FALSE(readNpyHeader(fifo.c_str(), &header, &error));
  EXPECT_EQ(error, fifo + ": not a regular file");
  // The directory exists and can be opened for reading on POSIX systems, so it needs a message of
  // its own.
  EXPECT_FALSE(readNpyHeader(dir.path.c_str(), &header, &error));
  EXPECT_EQ(error, dir.path + ": is a directory");
  const std::string missing = dir.file("TG.npy");
  EXPECT_FALSE(readNpyHeader(missing.c_str(), &header, &error));
  // The tail is the system's text for ENOENT, so the reader has to report the reason the open
  // itself failed.
  EXPECT_EQ(error, missing + ": cannot open: No such file or directory");
}

TEST(NpyRead, StridedAndConvertedReadsMatchAPlainLoop) {
  // Enough values for many parallel slices (each at least 1 MiB), in both dtypes, with a stride of 3
  // into an interleaved buffer and with a stride of 1.
  const long count = 3L << 20;
  std::vector<float> f4(count);
  std::vector<double> f8(count);
  for (long n = 0; n < count; ++n) {
    // The values stay close to ±1000, and the tiny second term is far below what a float holds at
    // that size, so the float64 file really has to be rounded. The float32 values are halved, so
    // reading the wrong file would show.
    f8[n] = std::sin(double(n) * 0.001) * 1e3 + double(n % 7) * 1e-9;
    f4[n] = float(f8[n] * 0.5);
  }
  TempDir dir("npy_test");
  const std::string path4 = dir.file("f4.npy"), path8 = dir.file("f8.npy");
  writeFile(path4,
            npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (3145728,), }\n", bytesOf(f4)));
  writeFile(path8,
            npyFile(2, "{'descr': '<f8', 'fortran_order': False, 'shape': (1024, 3072), }\n", bytesOf(f8)));
  for (const std::string& path : {path4, path8}) {
    const bool is_f8 = path == path8;
    for (int stride : {1, 3}) {
      SCOPED_TRACE(path + " stride " + std::to_string(stride));
      NpyHeader header;
      std::string error;
      ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
      ASSERT_EQ(header.count, count);
      const float sentinel = -12345.0f;
      // Filled with a value outside the range of the data, so that gaps the reader should skip can
      // be told from elements it wrote.
      std::vector<float> dst(std::size_t(count) * stride, sentinel);
      // The maximum is read as well as written: the reader raises it only for a larger value,
      // which lets one maximum run over several calls. This start is above the data and must come
      // back unchanged, the other start must give way.
      float max = 1e6f;  // above every value: stays
      float max_low = -std::numeric_limits<float>::infinity();
      // Starting at stride - 1 makes the values fill the last element of each group, indices 2, 5,
      // 8 and so on for stride 3. The last write then falls on the final element of dst, so a step
      // too far would leave the buffer.
      ASSERT_TRUE(readNpyFloats(path.c_str(), header, dst.data() + stride - 1, stride, &max, &error))
          << error;
      EXPECT_EQ(max, 1e6f);
      float reference_max = -std::numeric_limits<float>::infinity();
      long mismatches = 0, touched = 0;
      for (long n = 0; n < count; ++n) {
        const float v = is_f8 ? float(f8[n]) : f4[n];
        // Written as "less than" and not "less or equal", so the first of equal values stays, the
        // same rule the reader has to follow.
        if (reference_max < v) reference_max = v;
        // Counting mismatches and asserting once keeps a broken reader from printing millions of
        // failures.
        mismatches += bitsOf(dst[n * stride + stride - 1]) != bitsOf(v);
        // With stride 1 there are no gaps and this loop does nothing. With stride 3 it looks at
        // the two elements before each value.
        for (int other = 0; other < stride - 1; ++other) touched += dst[n * stride + other] != sentinel;
      }
      EXPECT_EQ(mismatches, 0);
      EXPECT_EQ(touched, 0);
      // Comes after the checks above because it overwrites dst from its first element, where the
      // sentinels were. Only the maximum of this second read is looked at.
      ASSERT_TRUE(readNpyFloats(path.c_str(), header, dst.data(), stride, &max_low, &error)) << error;
      EXPECT_EQ(bitsOf(max_low), bitsOf(reference_max));
    }
  }
}

TEST(NpyRead, MaximumKeepsTheFirstOfEqualValuesAsOnePassDoes) {
  // -0 in the first half, +0 in the second, which starts slices of its own whatever the thread count:
  // -0 < +0 is false, so one pass keeps -0.
  const long count = 2L << 20;
  std::vector<float> values(count, -0.0f);
  std::fill(values.begin() + count / 2, values.end(), 0.0f);
  TempDir dir("npy_test");
  const std::string path = dir.file("zeros.npy");
  writeFile(path,
            npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (2097152,), }\n", bytesOf(values)));
  NpyHeader header;
  std::string error;
  ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
  std::vector<float> dst(count);
  // Minus infinity is below -0, so the first value read replaces it, and from then on nothing in
  // the file is larger.
  float max = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(readNpyFloats(path.c_str(), header, dst.data(), 1, &max, &error)) << error;
  // As floats -0 and +0 are equal, and a plain comparison would pass with either. Their sign bits
  // differ, which is what this looks at.
  EXPECT_EQ(bitsOf(max), bitsOf(-0.0f));
}

TEST(NpyRead, MaximumCountsFiniteValuesOnlyAndKeepsEveryValue) {
  // +inf, -inf, NaN and a double too large for a float (which becomes +inf) are kept as read but give no
  // maximum: the largest finite value is 3.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The finite values are 1, 3 and 2, with an infinity just before the 3 and a NaN just after it.
  // A maximum that let the infinity in, or that lost its place at the NaN, would not come out as
  // 3.
  const std::vector<float> f4 = {1.0f, inf, 3.0f, nan, -inf, 2.0f};
  const std::vector<double> f8 = {1.0, 1e300, 3.0, double(nan), -double(inf), 2.0};
  TempDir dir("npy_test");
  const std::string path4 = dir.file("f4.npy"), path8 = dir.file("f8.npy");
  writeFile(path4, npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (6,), }\n", bytesOf(f4)));
  writeFile(path8, npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (6,), }\n", bytesOf(f8)));
  for (const std::string& path : {path4, path8})
    for (int stride : {1, 3}) {  // stride 1 of float32 reads straight into place, the others convert
      SCOPED_TRACE(path + " stride " + std::to_string(stride));
      NpyHeader header;
      std::string error;
      ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
      std::vector<float> dst(6 * std::size_t(stride));
      // A start at minus infinity also shows that the -inf in the data does no harm, and that the
      // result comes from the file.
      float max = -inf;
      ASSERT_TRUE(readNpyFloats(path.c_str(), header, dst.data(), stride, &max, &error)) << error;
      EXPECT_EQ(max, 3.0f);
      // In the float32 file this element is stored as infinity, in the float64 file it is 1e300,
      // which becomes infinity only when converted.
      EXPECT_EQ(dst[1 * stride], inf);
      // A NaN is unequal to itself, so it is tested by kind and not by comparison.
      EXPECT_TRUE(std::isnan(dst[3 * stride]));
      EXPECT_EQ(dst[4 * stride], -inf);
    }
}

TEST(NpyRead, ThreeChannelsAtOnceFillTheInterleavedMatrixAsThreeReadsDo) {
  // Red as float32, green as float64 in version 2, blue as float32 in (W, H, W, H) form: each value
  // lands at n·3 + c, and the maximum is the one reading red, green and blue in turn gives.
  const long count = 1L << 20;
  std::vector<float> red(count), blue(count);
  std::vector<double> green(count);
  for (long n = 0; n < count; ++n) {
    // Over the full count red reaches 249.75, green 776/3 or about 258.67, and blue never rises
    // above zero. The maximum therefore comes from the second file, and taking it from the first
    // or last alone would fail.
    red[n] = float(n % 1000) * 0.25f;
    green[n] = double(n % 777) / 3.0;
    blue[n] = -float(n % 13);
  }
  TempDir dir("npy_test");
  const std::string paths[3] = {dir.file("TR.npy"), dir.file("TG.npy"), dir.file("TB.npy")};
  // The three shapes differ but hold 1048576 values each, which is what reading them together
  // needs: 1024 · 1024 and 32 · 32 · 32 · 32 give the same count.
  writeFile(paths[0],
            npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (1024, 1024), }\n", bytesOf(red)));
  writeFile(paths[1],
            npyFile(2, "{'descr': '<f8', 'fortran_order': False, 'shape': (1048576,), }\n", bytesOf(green)));
  writeFile(paths[2], npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (32, 32, 32, 32), }\n",
                              bytesOf(blue)));
  // These point into the strings of paths, which must stay unchanged for as long as names is used.
  // The files behind them are rewritten further down under the same names.
  const char* names[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
  NpyHeader headers[3];
  std::string error;
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(readNpyHeader(names[c], &headers[c], &error)) << error;
  std::vector<float> rgb(std::size_t(count) * 3, -1.0f);
  float max = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(readNpyChannels(names, headers, 3, rgb.data(), 3, &max, &error)) << error;
  long mismatches = 0;
  float reference_max = -std::numeric_limits<float>::infinity();
  // Channels run in the outer loop, so the reference visits all of red, then green, then blue.
  // That order decides which of several equal values is kept.
  for (int c = 0; c < 3; ++c)
    for (long n = 0; n < count; ++n) {
      const float v = c == 0 ? red[n] : c == 1 ? float(green[n]) : blue[n];
      mismatches += bitsOf(rgb[n * 3 + c]) != bitsOf(v);
      if (reference_max < v) reference_max = v;
    }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(bitsOf(max), bitsOf(reference_max));

  // Red -1 then -0 in its second half, blue all +0: one pass over red, then blue, keeps red's -0, though
  // blue's +0 comes first in file position.
  std::fill(red.begin(), red.begin() + count / 2, -1.0f);
  std::fill(red.begin() + count / 2, red.end(), -0.0f);
  std::fill(blue.begin(), blue.end(), 0.0f);
  writeFile(paths[0],
            npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (1024, 1024), }\n", bytesOf(red)));
  writeFile(paths[2], npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (32, 32, 32, 32), }\n",
                              bytesOf(blue)));
  const char* red_blue[2] = {names[0], names[2]};
  // The headers read earlier still serve, since the rewritten files have the same dictionary text
  // and length. Had the header changed, the read would be refused, as the test of a changed file
  // shows.
  const NpyHeader red_blue_headers[2] = {headers[0], headers[2]};
  // Reset because the maximum carries over from call to call: the 258.67 left from the first read
  // would hide both zeros.
  max = -std::numeric_limits<float>::infinity();
  ASSERT_TRUE(readNpyChannels(red_blue, red_blue_headers, 2, rgb.data(), 3, &max, &error)) << error;
  EXPECT_EQ(bitsOf(max), bitsOf(-0.0f));

  // Files of different lengths are refused.
  writeFile(paths[2],
            npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (1024,), }\n", bytesOf(blue)));
  // Reading this header succeeds although blue's full data follows it, because bytes beyond the
  // shape's need are ignored. The fault appears only when the three counts are compared.
  ASSERT_TRUE(readNpyHeader(names[2], &headers[2], &error)) << error;
  EXPECT_FALSE(readNpyChannels(names, headers, 3, rgb.data(), 3, &max, &error));
  // The message sets the file that differs against the first one, each with its own count.
  EXPECT_EQ(error, paths[2] + ": holds 1024 values, " + paths[0] + " 1048576");
}

TEST(NpyRead, AFileChangedAfterItsHeaderWasReadIsRefused) {
  TempDir dir("npy_test");
  const std::string path = dir.file("TB.npy");
  const std::string data(64, '\0');
  writeFile(path, npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 4), }\n", data));
  NpyHeader header;
  std::string error;
  ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
  // Sized for the 16 values of the first header, which is also what both rewritten files claim to
  // hold.
  std::vector<float> dst(16);
  // The count and the data bytes are the same as before, only the shape is written differently.
  // The reader has to notice the changed header and not merely a changed number of values.
  writeFile(path, npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (16,), }\n", data));
  EXPECT_FALSE(readNpyFloats(path.c_str(), header, dst.data(), 1, nullptr, &error));
  EXPECT_EQ(error, path + ": changed while it was read");
  // Here the header is the same text again, so it matches what was read before. Dropping 8 of the
  // 64 data bytes leaves 56, and the fault is short data and not a changed file.
  writeFile(path,
            npyFile(1, "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 4), }\n", data.substr(8)));
  EXPECT_FALSE(readNpyFloats(path.c_str(), header, dst.data(), 1, nullptr, &error));
  EXPECT_EQ(error, path + ": data holds 56 bytes, the header's shape needs 64");
}

TEST(NpyRead, AFloat64ArrayOfManyPiecesReadsEachFromItsOwnPlace) {
  // What np.save writes by default: float64, here 3 pieces of the reader's 8,192-value buffer and a few
  // more, every value distinct, read whole and from an offset that is not a piece's start.
  const long count = 3 * 8192 + 5;
  std::vector<double> f8(count);
  // Values up to 24580.25 with a quarter added fit a float exactly, so they stay distinct after
  // conversion and a piece read from the wrong place cannot match by chance.
  for (long n = 0; n < count; ++n) f8[n] = double(n) + 0.25;
  TempDir dir("npy_test");
  const std::string path = dir.file("T.npy");
  writeFile(
      path,
      npyFile(1, "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(count) + ",), }\n",
              bytesOf(f8)));
  std::string error;
  std::unique_ptr<formats::ArraySource> array = openNpyArray(path, &error);
  ASSERT_TRUE(array) << error;
  // Starting at 3 shifts the pieces against multiples of 8192, and 8191 starts on the last value
  // before such a multiple. Both go wrong if a piece's place is worked out from 0 and not from the
  // first value asked for.
  for (long first : {0L, 3L, 8191L}) {
    SCOPED_TRACE("from " + std::to_string(first));
    // Holds only the values from first to the end. None of them is negative, so -1 marks an
    // element that was not filled.
    std::vector<float> out(count - first, -1.0f);
    ASSERT_TRUE(array->read(first, count - first, out.data(), &error)) << error;
    long wrong = 0;
    // The output starts at 0 whatever the start in the array, so array value n is found at n -
    // first.
    for (long n = first; n < count; ++n) wrong += bitsOf(out[n - first]) != bitsOf(float(f8[n]));
    EXPECT_EQ(wrong, 0);
  }
}

TEST(NpyWrite, BytesAreTheHeaderNumPyDescribesThenTheValues) {
  // The dictionary is 59 characters; with the 10-byte prefix and the '\n' that is 70, padded with 58
  // blanks to 128, so the header length field holds 118 (0x76).
  const std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 3), }";
  // The explicit length of 10 keeps the zero bytes of the version and the length field, at which a
  // C string would end.
  const std::string expected_header =
      std::string("\x93NUMPY\x01\x00\x76\x00", 10) + dict + std::string(58, ' ') + "\n";
  ASSERT_EQ(expected_header.size(), 128u);
  EXPECT_EQ(npyFloat32Header({2, 3}), expected_header);
  // 1, 0.5, -2, 3, 0, -0 as little-endian float32 bytes.
  const std::string expected_data(
      "\x00\x00\x80\x3f\x00\x00\x00\x3f\x00\x00\x00\xc0\x00\x00\x40\x40\x00\x00\x00\x00\x00\x00\x00\x80", 24);
  TempDir dir("npy_test");
  const std::string path = dir.file("out.npy");
  const float values[] = {1.0f, 0.5f, -2.0f, 3.0f, 0.0f, -0.0f};
  std::string error;
  // The same file is then read back as raw bytes and not through the reader, so a mistake shared
  // by reader and writer cannot hide here.
  ASSERT_TRUE(writeNpyFloat32(path, {2, 3}, values, 1, &error)) << error;
  EXPECT_EQ(readFile(path), expected_header + expected_data);
  // access gives 0 when the name exists, so anything else means no file named out.npy.partial is
  // left beside the finished one.
  EXPECT_NE(access((path + ".partial").c_str(), F_OK), 0);
}

TEST(NpyWrite, HeadersAlignTheDataTo64BytesAndReadBack) {
  // The empty shape, a side of zero and eight axes stand at the edges. Longer shape texts need
  // different amounts of padding to reach a multiple of 64.
  const std::vector<std::vector<long>> shapes = {
      {}, {0}, {4096}, {64, 64}, {16777216}, {4096, 4096}, {64, 64, 64, 64}, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const auto& shape : shapes) {
    SCOPED_TRACE(npyShapeText(shape));
    const std::string header = npyFloat32Header(shape);
    EXPECT_EQ(header.size() % 64, 0u);
    EXPECT_EQ(header.back(), '\n');
    // Starting from 1 gives the empty shape its single value; {1, ..., 8} gives 40320.
    long count = 1;
    for (long side : shape) count *= side;
    NpyHeader parsed;
    // The writer's header goes straight to the parser with only the length of the data claimed, so
    // even the shape with 16777216 values needs no memory for them.
    EXPECT_EQ(headerError(header, header.size() + 4 * uint64_t(count), &parsed), "ok");
    EXPECT_EQ(parsed.shape, shape);
    EXPECT_EQ(parsed.data_offset, header.size());
    EXPECT_EQ(parsed.dtype, NpyDtype::float32);
  }
  // A single side keeps its trailing comma, as in Python, where (4096) would be a plain number.
  // The reader refuses a shape written that way.
  EXPECT_EQ(npyShapeText({4096}), "(4096,)");
  EXPECT_EQ(npyShapeText({64, 64}), "(64, 64)");
  EXPECT_EQ(npyShapeText({}), "()");
}

TEST(NpyWrite, RoundTripKeepsEveryBitFromAStridedSource) {
  // Interleaved RGB as the viewer holds its matrices; the green channel goes out and comes back.
  const long count = 1L << 20;
  std::vector<float> rgb(std::size_t(count) * 3);
  for (long n = 0; n < count; ++n) {
    // The product wraps modulo 2^32. The factor is odd, so different n give different bits, spread
    // over the whole range.
    uint32_t bits = uint32_t(n) * 2654435761u;
    std::memcpy(&rgb[n * 3 + 1], &bits, 4);  // every kind of float: NaN payloads, infinities, subnormals
    // Red and blue hold a constant, so a writer that used the wrong offset or stride would bring
    // back sevens.
    rgb[n * 3] = rgb[n * 3 + 2] = 7.0f;
  }
  TempDir dir("npy_test");
  const std::string path = dir.file("TG.npy");
  std::string error;
  // The pointer starts at the first green value and the stride counts floats, so the values are
  // taken from indices 1, 4, 7 and so on.
  ASSERT_TRUE(writeNpyFloat32(path, {1024, 1024}, rgb.data() + 1, 3, &error)) << error;
  NpyHeader header;
  ASSERT_TRUE(readNpyHeader(path.c_str(), &header, &error)) << error;
  EXPECT_EQ(header.shape, (std::vector<long>{1024, 1024}));
  // The file ends exactly with its last value: nothing may follow the 4 MiB of data.
  EXPECT_EQ(header.file_bytes, header.data_offset + 4 * uint64_t(count));
  std::vector<float> back(count);
  ASSERT_TRUE(readNpyFloats(path.c_str(), header, back.data(), 1, nullptr, &error)) << error;
  long mismatches = 0;
  // Many of these patterns are NaNs, which compare unequal as floats, so the test has to be on the
  // bits.
  for (long n = 0; n < count; ++n) mismatches += bitsOf(back[n]) != bitsOf(rgb[n * 3 + 1]);
  EXPECT_EQ(mismatches, 0);
}

TEST(NpyWrite, AFailedWriteLeavesNoFile) {
  TempDir dir("npy_test");
  // The directory "missing" is not created, so the failure comes from creating the file and not
  // from writing to it.
  const std::string path = dir.file("missing/TR.npy");
  const float v = 1.0f;
  std::string error;
  EXPECT_FALSE(writeNpyFloat32(path, {1}, &v, 1, &error));
  EXPECT_EQ(error, path + ": cannot create: No such file or directory");
  // A negative side is refused with a message that shows the shape in NumPy's form, and no partial
  // file may be left under that name.
  EXPECT_FALSE(writeNpyFloat32(dir.file("neg.npy"), {-1}, &v, 1, &error));
  EXPECT_EQ(error, dir.file("neg.npy") + ": shape (-1,) cannot be written");
  EXPECT_NE(access(dir.file("neg.npy.partial").c_str(), F_OK), 0);
}

namespace {

// The values of an array of `shape` in C order, value n at C index n: distinct, a NaN at `nan_at`.
std::vector<float> cOrderValues(long count, long nan_at = -1) {
  std::vector<float> values(static_cast<std::size_t>(count));
  // 7 and 97 share no factor, so the first 97 values differ while jumping up and down, and the
  // largest is seldom last. For n = 14, 98 % 97 is 1 and the value is -2.75. Being multiples of
  // 0.25, the values are exact floats.
  for (long n = 0; n < count; ++n) values[std::size_t(n)] = float(n * 7 % 97) * 0.25f - 3.0f;
  // The default of -1 leaves the array without a NaN.
  if (nan_at >= 0) values[std::size_t(nan_at)] = std::numeric_limits<float>::quiet_NaN();
  return values;
}

// The same array stored in Fortran order, the first axis fastest, as np.save writes np.asfortranarray(a):
// the element at C index n goes to Σ index_k · (the product of the sides before k).
std::vector<float> fortranCopy(const std::vector<float>& c_order, const std::vector<long>& shape) {
  // Takes n apart into one index per axis, last axis first, then adds the indices up again with
  // the first axis fastest. In shape (3, 4), n = 5 is row 1, column 1, and goes to 1 + 1 · 3 = 4.
  std::vector<float> out(c_order.size());
  for (long n = 0; n < long(c_order.size()); ++n) {
    long rest = n, f = 0, step = 1;
    std::vector<long> index(shape.size());
    // The test comes before the decrement takes effect, so the unsigned k runs down to 0 and stops
    // there without wrapping. The last axis must come first because it is the fastest in C order.
    for (std::size_t k = shape.size(); k-- > 0;) {
      index[k] = rest % shape[k];
      rest /= shape[k];
    }
    for (std::size_t k = 0; k < shape.size(); ++k) {
      // The step is used before it grows, so axis k is weighted with the product of the sides
      // before it and the first axis with 1.
      f += index[k] * step;
      step *= shape[k];
    }
    out[std::size_t(f)] = c_order[std::size_t(n)];
  }
  return out;
}

// Padded as np.save pads, so the values start at a multiple of 64 bytes (and a float32 file maps).
std::string npyOf(const std::vector<long>& shape, bool fortran, const std::vector<float>& stored) {
  std::string dict = "{'descr': '<f4', 'fortran_order': " + std::string(fortran ? "True" : "False") +
                     ", 'shape': " + npyShapeText(shape) + ", }";
  // The 10 is the version 1 prefix and the 1 is the line end. With a 57-character dictionary 68 %
  // 64 is 4, and 60 blanks bring the total to 128. The outer remainder turns a full 64 into 0 when
  // the size already fits.
  dict.append((64 - (10 + dict.size() + 1) % 64) % 64, ' ');
  return npyFile(1, dict + "\n", bytesOf(stored));
}

}  // namespace

TEST(NpyFortranOrder, ReadsGiveTheValuesOfTheirCOrderCopy) {
  // 1-D (the same bytes either way), 2-D, 3-D, a 5-D matrix, and axes of length 1 between: read plain
  // and strided, the values, the maximum and the first value that is not finite (counted in C order)
  // are those of the C-order file.
  const std::vector<std::vector<long>> shapes = {{6}, {3, 4}, {1, 5}, {2, 3, 4}, {2, 1, 3}, {2, 3, 2, 2, 3}};
  TempDir dir("npy_test");
  for (const auto& shape : shapes) {
    long count = 1;
    for (long side : shape) count *= side;
    // The NaN sits just past the middle, at 4 of 6 values or 7 of 12, so in most shapes its place
    // in the Fortran file is another one.
    const std::vector<float> values = cOrderValues(count, count / 2 + 1);
    const std::string c_path = dir.file("c.npy"), f_path = dir.file("f.npy");
    writeFile(c_path, npyOf(shape, false, values));
    writeFile(f_path, npyOf(shape, true, fortranCopy(values, shape)));
    NpyHeader c_header, f_header;
    std::string error;
    ASSERT_TRUE(readNpyHeader(c_path.c_str(), &c_header, &error)) << error;
    ASSERT_TRUE(readNpyHeader(f_path.c_str(), &f_header, &error)) << error;
    // Holds for the one-axis shape too, where the bytes would be the same either way: the flag is
    // what the header says.
    EXPECT_TRUE(f_header.fortran_order);
    EXPECT_EQ(f_header.shape, shape);
    for (int stride : {1, 3}) {
      // Both buffers start with the same fill, so the comparison below can run over the gaps of
      // stride 3 as well as the values.
      std::vector<float> from_c(std::size_t(count * stride), 9.0f), from_f(from_c);
      float c_max = -1.0f, f_max = -1.0f;
      NonFiniteValues c_bad, f_bad;
      ASSERT_TRUE(readNpyFloats(c_path.c_str(), c_header, from_c.data(), stride, &c_max, &error, &c_bad))
          << error;
      ASSERT_TRUE(readNpyFloats(f_path.c_str(), f_header, from_f.data(), stride, &f_max, &error, &f_bad))
          << error;
      const std::string what = npyShapeText(shape) + " stride " + std::to_string(stride);
      for (std::size_t k = 0; k < from_c.size(); ++k) ASSERT_EQ(bitsOf(from_f[k]), bitsOf(from_c[k])) << what;
      EXPECT_EQ(bitsOf(f_max), bitsOf(c_max)) << what;
      EXPECT_EQ(f_bad.count, 1) << what;
      // In shape (3, 4) the NaN is value 7, row 1 and column 3, but the Fortran file stores it at
      // 1 + 3 · 3 = 10. The reported index must be 7, so that it names the same element for both
      // files.
      EXPECT_EQ(f_bad.first, count / 2 + 1) << what;
      EXPECT_EQ(c_bad.first, f_bad.first) << what;
    }
  }
}

TEST(NpyFortranOrder, ThreeChannelsMixingOrdersFillTheInterleavedMatrix) {
  const std::vector<long> shape = {6, 10};
  // Red and green hold the same numbers except for green's NaN at 7, and blue is their negative. A
  // swap of red and green still shows, through that NaN and its count.
  const std::vector<float> red = cOrderValues(60), green = cOrderValues(60, 7);
  std::vector<float> blue = cOrderValues(60);
  for (float& v : blue) v = -v;
  TempDir dir("npy_test");
  const std::string paths[3] = {dir.file("TR.npy"), dir.file("TG.npy"), dir.file("TB.npy")};
  writeFile(paths[0], npyOf(shape, true, fortranCopy(red, shape)));
  writeFile(paths[1], npyOf(shape, false, green));
  writeFile(paths[2], npyOf(shape, true, fortranCopy(blue, shape)));
  const char* names[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
  NpyHeader headers[3];
  std::string error;
  for (int c = 0; c < 3; ++c) ASSERT_TRUE(readNpyHeader(names[c], &headers[c], &error)) << error;
  std::vector<float> rgb(180, -1.0f);
  float max = -10.0f;
  // One entry for each file, in the order of names, so a value that is not finite can be traced to
  // its channel.
  NonFiniteValues bad[3];
  ASSERT_TRUE(readNpyChannels(names, headers, 3, rgb.data(), 3, &max, &error, bad)) << error;
  for (long n = 0; n < 60; ++n) {
    EXPECT_EQ(bitsOf(rgb[std::size_t(n * 3)]), bitsOf(red[std::size_t(n)]));
    EXPECT_EQ(bitsOf(rgb[std::size_t(n * 3 + 1)]), bitsOf(green[std::size_t(n)]));
    EXPECT_EQ(bitsOf(rgb[std::size_t(n * 3 + 2)]), bitsOf(blue[std::size_t(n)]));
  }
  // Red can stand for the whole matrix: its largest value is 20.5, at n = 55, green has the same
  // one, and blue reaches only 3. Red has no NaN, which std::max_element could not order.
  EXPECT_EQ(max, *std::max_element(red.begin(), red.end()));
  EXPECT_EQ(bad[0].count, 0);
  EXPECT_EQ(bad[1].count, 1);
  EXPECT_EQ(bad[1].first, 7);
  EXPECT_EQ(bad[2].count, 0);
}

// The loading line's count: every value of every file once, whether read along the files in slices of a
// few values, interleaved or alone, or rearranged from Fortran order.
TEST(NpyFortranOrder, EveryValueReadCountsOnceTowardsTheLoadingLine) {
  const std::vector<long> shape = {6, 10};
  const std::vector<float> values = cOrderValues(60);
  TempDir dir("npy_test");
  const std::string c_path = dir.file("c.npy"), f_path = dir.file("f.npy");
  writeFile(c_path, npyOf(shape, false, values));
  writeFile(f_path, npyOf(shape, true, fortranCopy(values, shape)));
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    long slice;  // values per slice, 0: sized from the file
  };
  // With 60 values, slices of 7 give eight full ones and a last one of 4, so a count that assumes
  // full slices would come to 63.
  const Case cases[] = {
      {"one file", {c_path}, 0},
      {"one file in slices of 7", {c_path}, 7},
      {"three at once in slices of 7", {c_path, c_path, c_path}, 7},
      {"Fortran order", {f_path}, 0},
      {"three mixing orders", {c_path, f_path, c_path}, 0},
  };
  for (const Case& c : cases) {
    const int channels = int(c.paths.size());
    std::vector<const char*> names;
    std::vector<NpyHeader> headers(c.paths.size());
    std::string error;
    for (int k = 0; k < channels; ++k) {
      names.push_back(c.paths[std::size_t(k)].c_str());
      ASSERT_TRUE(readNpyHeader(names.back(), &headers[std::size_t(k)], &error)) << error;
    }
    // This is a setting outside the function, read during the call, so it has to be set before the
    // read and put back after it.
    npy_slice_values = c.slice;
    std::vector<float> out(std::size_t(60 * channels));
    float max = 0;
    // The total is values times files: three files of 60 make 180, even where the same file is
    // named three times.
    Progress progress(nullptr, "loading c.npy", 60L * channels);
    // Expected and not asserted, because an assertion would leave the test at once and the slice
    // size set here would carry over into later tests.
    EXPECT_TRUE(readNpyChannels(names.data(), headers.data(), channels, out.data(), channels, &max, &error,
                                nullptr, &progress))
        << c.what << ": " << error;
    npy_slice_values = 0;
    // An exact match catches both a value counted twice, as after reading and again after
    // rearranging, and a path that forgets to count.
    EXPECT_EQ(progress.done(), 60L * channels) << c.what;
  }
}

// One matrix is stored in three Fortran-order files, and opening and rearranging each has to give
// the same native array. Only the first file already holds its bytes in that order, so it alone
// may be called native.
TEST(NpyFortranOrder, AOneFileMatrixIsMappedWhereItsReversedAxesAreNativeElseRearranged) {
  // 4 x 3 projector, 5 x 2 camera: native[(i·10 + o)·3 + c].
  const long n_in = 12, n_out = 10;
  const std::vector<float> native = cOrderValues(n_in * n_out * 3);
  TempDir dir("npy_test");
  // np.asfortranarray of T.transpose(2, 1, 0): shape (3, N_out, N_in), its bytes the native array's.
  // The user names the axes as NumPy shows them: c,o,i.
  const std::string mapped_path = dir.file("mapped.npy");
  // In Fortran order element (c, o, i) lies at c + 3 · o + 30 · i, which equals (i · 10 + o) · 3 +
  // c, so native is written without moving a value.
  writeFile(mapped_path, npyOf({3, n_out, n_in}, true, native));
  // np.asfortranarray(T): shape (N_in, N_out, 3) with the default axes i,o,c, rearranged once.
  const std::string moved_path = dir.file("moved.npy");
  writeFile(moved_path, npyOf({n_in, n_out, 3}, true, fortranCopy(native, {n_in, n_out, 3})));
  // And the least-squares matrix A = X.T of shape (N_out·3, N_in), pixels in image order: F-contiguous.
  std::vector<float> a(native.size());  // A[(y·W_out + x)·3 + c, iy·W_in + ix] in C order
  // The native order counts pixels down the columns, x · 2 + y, while A counts along the rows, y ·
  // 5 + x, on both sides. For ix 1, iy 2, x 3, y 1, c 0, A's index is 24 · 12 + 9 = 297 and
  // native's is (5 · 10 + 7) · 3 = 171.
  for (long ix = 0; ix < 4; ++ix)
    for (long iy = 0; iy < 3; ++iy)
      for (long x = 0; x < 5; ++x)
        for (long y = 0; y < 2; ++y)
          for (long c = 0; c < 3; ++c)
            a[std::size_t(((y * 5 + x) * 3 + c) * n_in + iy * 4 + ix)] =
                native[std::size_t(((ix * 3 + iy) * n_out + x * 2 + y) * 3 + c)];
  const std::string camera_first = dir.file("camera_first.npy");
  writeFile(camera_first, npyOf({n_out * 3, n_in}, true, fortranCopy(a, {n_out * 3, n_in})));
  const struct {
    std::string path;
    const char* axes;
    formats::PixelOrder order;
    bool native;
  } cases[] = {
      {mapped_path, "c,o,i", formats::PixelOrder::xy, true},
      {moved_path, "", formats::PixelOrder::xy, false},
      {camera_first, "oc,i", formats::PixelOrder::yx, false},
  };
  for (const auto& c : cases) {
    formats::MatrixFileOptions options;
    options.axes = c.axes;
    options.pixel_order = c.order;
    // Width comes before height: 4 x 3 and 5 x 2. The products must be the 12 and 10 used above,
    // and the split into sides matters for the yx file, whose pixels have to be reordered.
    options.input = {4, 3};
    options.output = {5, 2};
    std::unique_ptr<formats::ArraySource> source;
    formats::MatrixLayout layout;
    std::string error;
    ASSERT_TRUE(formats::openMatrix(c.path, options, &source, &layout, &error)) << error;
    // Being stored in Fortran order and being native are separate answers: this one is true for
    // all three files, the next for the first alone.
    EXPECT_TRUE(source->fortranOrder()) << c.path;
    EXPECT_EQ(layout.native(), c.native) << c.path;
    if (c.native) {
      // Asserted before the loop that reads through the pointer. The mapped floats must already be
      // the native array, with no rearranging in between.
      ASSERT_NE(source->mapped(), nullptr) << c.path;
      for (std::size_t k = 0; k < native.size(); ++k) ASSERT_EQ(source->mapped()[k], native[k]) << c.path;
    }
    std::vector<float> out(native.size(), -100.0f);
    // The runs of the layout must also describe the native file, so rearranging it gives a plain
    // copy. The fill of -100 lies below every value and shows an element no run covers.
    ASSERT_TRUE(formats::rearrange(*source, layout.runs, out.data(), &error)) << error;
    for (std::size_t k = 0; k < native.size(); ++k) ASSERT_EQ(out[k], native[k]) << c.path << " at " << k;
  }
  // A wrong description names the array's own shape, as the header gives it.
  formats::MatrixFileOptions options;
  options.axes = "i,o";
  std::unique_ptr<formats::ArraySource> source;
  formats::MatrixLayout layout;
  std::string error;
  // The file itself is good and was opened above, so the refusal comes from the description: two
  // axis names for three axes. The shape is shown in the header's order, not in the reversed order
  // of the storage.
  EXPECT_FALSE(formats::openMatrix(moved_path, options, &source, &layout, &error));
  EXPECT_EQ(error, moved_path + ": --axes i,o names 2 axes, the array has 3: shape (12, 10, 3)");
}
