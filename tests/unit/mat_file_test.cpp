// MATLAB files: version 5 and 7.3 arrays presented with their axes reversed (MATLAB's T(a, b, c) is
// value (c, b, a) in C order), single and double, and the variables that are not the matrix.
#include "formats/mat_file.h"

#include <gtest/gtest.h>
#include <matio.h>

#include <complex>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "formats/rearrange.h"
#include "temp_dir.h"

namespace {

struct Variable {
  const char* name;
  matio_classes class_type;
  std::vector<std::size_t> dims;  // MATLAB's size
  bool complex = false;
};

// Column-major value of MATLAB element (a, b, c) (0-based), distinct for every element.
double matlabValue(std::size_t a, std::size_t b, std::size_t c) { return double(a) + 10.0 * b + 100.5 * c; }

// Writes the variables with libmatio itself, each filled with matlabValue in MATLAB's own order.
void writeMat(const std::string& path, mat_ft version, const std::vector<Variable>& variables,
              matio_compression compression = MAT_COMPRESSION_ZLIB) {
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, version);
  ASSERT_TRUE(mat);
  for (const Variable& v : variables) {
    std::vector<std::size_t> dims = v.dims;
    while (dims.size() < 3) dims.push_back(1);
    const std::size_t count = dims[0] * dims[1] * dims[2];
    std::vector<double> d(count);
    std::vector<float> f(count);
    std::vector<int> ints(count);
    for (std::size_t c = 0, n = 0; c < dims[2]; ++c)
      for (std::size_t b = 0; b < dims[1]; ++b)
        for (std::size_t a = 0; a < dims[0]; ++a, ++n) {
          d[n] = matlabValue(a, b, c);
          f[n] = float(d[n]);
          ints[n] = int(n);
        }
    std::vector<std::size_t> matlab_dims = v.dims;
    mat_complex_split_t split = {d.data(), d.data()};
    void* data = v.complex                      ? static_cast<void*>(&split)
                 : v.class_type == MAT_C_DOUBLE ? static_cast<void*>(d.data())
                 : v.class_type == MAT_C_SINGLE ? static_cast<void*>(f.data())
                                                : static_cast<void*>(ints.data());
    const matio_types type = v.class_type == MAT_C_DOUBLE   ? MAT_T_DOUBLE
                             : v.class_type == MAT_C_SINGLE ? MAT_T_SINGLE
                                                            : MAT_T_INT32;
    matvar_t* var = Mat_VarCreate(v.name, v.class_type, type, int(matlab_dims.size()), matlab_dims.data(),
                                  data, v.complex ? MAT_F_COMPLEX : 0);
    ASSERT_TRUE(var);
    ASSERT_EQ(Mat_VarWrite(mat, var, compression), 0);
    Mat_VarFree(var);
  }
  Mat_Close(mat);
}

TEST(MatFile, ArraysComeWithTheirAxesReversedInBothVersions) {
  for (mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    for (matio_classes class_type : {MAT_C_SINGLE, MAT_C_DOUBLE}) {
      SCOPED_TRACE(std::string(version == MAT_FT_MAT5 ? "v5 " : "v7.3 ") +
                   (class_type == MAT_C_SINGLE ? "single" : "double"));
      TempDir dir;
      const std::string path = dir.at("t.mat");
      writeMat(path, version, {{"T", class_type, {5, 7, 3}}});
      std::string error;
      auto array = formats::openMatFile(path, "", &error);
      ASSERT_TRUE(array) << error;
      EXPECT_EQ(array->name(), path + ":T");
      ASSERT_EQ(array->shape(), (std::vector<long>{3, 7, 5}));
      std::vector<float> values(105, -1.0f);
      // In two pieces, the cut inside a row.
      ASSERT_TRUE(array->read(0, 40, values.data(), &error)) << error;
      ASSERT_TRUE(array->read(40, 65, values.data() + 40, &error)) << error;
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t b = 0; b < 7; ++b)
          for (std::size_t a = 0; a < 5; ++a)
            ASSERT_EQ(values[(c * 7 + b) * 5 + a], float(matlabValue(a, b, c))) << a << " " << b << " " << c;
    }
  }
}

TEST(MatFile, OnlyARealFloatingArrayIsTheMatrix) {
  for (mat_ft version : {MAT_FT_MAT5, MAT_FT_MAT73}) {
    SCOPED_TRACE(version == MAT_FT_MAT5 ? "v5" : "v7.3");
    TempDir dir;
    const std::string path = dir.at("t.mat");
    // A mask vector and an integer label image beside the matrix: neither is taken without --dataset.
    writeMat(path, version,
             {{"mask", MAT_C_DOUBLE, {1, 12}}, {"labels", MAT_C_INT32, {4, 3}}, {"T", MAT_C_SINGLE, {2, 3}}});
    std::string error;
    auto array = formats::openMatFile(path, "", &error);
    ASSERT_TRUE(array) << error;
    EXPECT_EQ(array->shape(), (std::vector<long>{3, 2}));
    EXPECT_FALSE(formats::openMatFile(path, "labels", &error));
    EXPECT_EQ(error, path + ": array labels holds int32 values, not floating point (float32 or float64)");
    array = formats::openMatFile(path, "mask", &error);
    ASSERT_TRUE(array) << error;
    EXPECT_EQ(array->shape(), (std::vector<long>{12, 1}));
  }
  TempDir dir;
  const std::string path = dir.at("c.mat");
  writeMat(path, MAT_FT_MAT5,
           {{"Z", MAT_C_DOUBLE, {2, 2}, true}, {"A", MAT_C_DOUBLE, {2, 2}}, {"B", MAT_C_SINGLE, {3, 4, 2}}});
  std::string error;
  EXPECT_FALSE(formats::openMatFile(path, "Z", &error));
  EXPECT_EQ(error, path + ": array Z holds complex double values, not floating point (float32 or float64)");
  EXPECT_FALSE(formats::openMatFile(path, "", &error));
  EXPECT_EQ(error, path +
                       ": 2 floating-point arrays could be the matrix: A (2, 2) double, B (2, 4, 3) single; "
                       "pick one with --dataset NAME");
  const std::string text = dir.file("text.mat", "MATLAB 5.0 MAT-file, but nothing after it\n");
  EXPECT_FALSE(formats::openMatFile(text, "", &error));
  EXPECT_EQ(error.rfind(text + ": ", 0), 0u) << error;
}

// The README's MATLAB line: a stack of camera images T(y, x, c, i) of size [H_out, W_out, 3, N_in] opens
// with --axes i,c,ox,oy as the matrix T(i, o = x·H_out + y, c).
// The variable T of the file at `path` read whole, or an empty vector with the one line in `error`.
std::vector<float> readT(const std::string& path, std::string* error) {
  auto array = formats::openMatFile(path, "T", error);
  if (!array) return {};
  std::vector<float> all(std::size_t(array->values()));
  if (!array->read(0, long(all.size()), all.data(), error)) return {};
  return all;
}

// What becomes of each damaged copy: refused in one line naming the file, read equal to the intact
// file, or read wrong (a count that must stay 0).
struct Outcomes {
  int refused = 0, same = 0, wrong = 0;
  std::string first_wrong;
};

void tally(const std::string& path, const std::vector<float>& want, const std::string& label, Outcomes* o,
           const char* must_not_say = nullptr) {
  std::string error;
  const std::vector<float> got = readT(path, &error);
  if (got.empty() && error.rfind(path + ":", 0) == 0 && error.find('\n') == std::string::npos &&
      !(must_not_say && error.find(must_not_say) != std::string::npos)) {
    ++o->refused;
  } else if (got == want) {
    ++o->same;
  } else if (o->wrong++ == 0) {
    o->first_wrong = label + (got.empty() ? ": " + error : ": read other values");
  }
}

TEST(MatFile, EveryCutAndFlipOfAVersion5FileIsRefusedOrReadEqual) {
  TempDir dir;
  for (const matio_compression compression : {MAT_COMPRESSION_NONE, MAT_COMPRESSION_ZLIB}) {
    const bool zlib = compression == MAT_COMPRESSION_ZLIB;
    const std::string intact = dir.at(zlib ? "z.mat" : "u.mat");
    // T last, so that every cut of the file takes some of it; its values inflate to more than the reader
    // inflates to learn a variable's name and shape.
    writeMat(intact, MAT_FT_MAT5, {{"first", MAT_C_SINGLE, {3, 2}}, {"T", MAT_C_DOUBLE, {8, 10, 3}}},
             compression);
    std::string error;
    const std::vector<float> want = readT(intact, &error);
    ASSERT_EQ(want.size(), 240u) << error;
    const std::string bytes = readFile(intact), damaged = dir.at("damaged.mat");
    Outcomes cuts;
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      dir.file("damaged.mat", bytes.substr(0, n));
      tally(damaged, want, "cut at " + std::to_string(n), &cuts);
    }
    EXPECT_EQ(cuts.refused, int(bytes.size())) << (zlib ? "compressed: " : "") << cuts.first_wrong;
    if (zlib) {
      // Flips of one bit in every byte after the header: the stream's checksum and end find them.
      Outcomes flips;
      for (std::size_t n = 128; n < bytes.size(); ++n) {
        std::string flipped = bytes;
        flipped[n] = char(flipped[n] ^ (1 << (n % 8)));
        dir.file("damaged.mat", flipped);
        tally(damaged, want, "bit " + std::to_string(n % 8) + " of byte " + std::to_string(n), &flips);
      }
      EXPECT_EQ(flips.wrong, 0) << flips.first_wrong;
      EXPECT_GT(flips.refused, int(bytes.size() - 128) * 9 / 10);
    } else {
      // T's values declared 8 bytes short inside an element of the same length.
      const std::string tag("\x09\x00\x00\x00\x80\x07\x00\x00", 8);  // miDOUBLE, 1920 bytes
      ASSERT_NE(bytes.find(tag), std::string::npos);
      std::string short_values = bytes;
      short_values[bytes.find(tag) + 4] = char(0x78);
      dir.file("damaged.mat", short_values);
      EXPECT_TRUE(readT(damaged, &error).empty());
      EXPECT_EQ(
          error,
          damaged + ":T: holds 1912 bytes of values where its shape (3, 10, 8) needs 1920 (damaged file)");
    }
  }
}

// Without the version and byte-order mark that end both versions' headers, the file is not taken for a
// version 4 one: those read the first bytes as a matrix's sides and allocate for them.
TEST(MatFile, AHeaderWithoutItsMarkIsNotTriedAsVersion4) {
  TempDir dir;
  const std::string intact = dir.at("t.mat"), damaged = dir.at("damaged.mat");
  writeMat(intact, MAT_FT_MAT5, {{"T", MAT_C_DOUBLE, {4, 3, 3}}});
  const std::string bytes = readFile(intact);
  ASSERT_EQ(bytes.substr(124, 4), std::string("\x00\x01IM", 4));
  // A version 4 head of 2^30 x 2^30 doubles, then the rest of the intact file.
  const std::string v4_head("\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x00\x02\x00\x00\x00", 20);
  const struct {
    const char* label;
    std::size_t at;
    std::string with;
  } damages[] = {{"mark swapped", 126, "MI"}, {"mark gone", 126, "xx"}, {"version 3", 124, std::string("\x00\x03", 2)},
                 {"a version 4 head", 0, v4_head}};
  for (const auto& d : damages) {
    std::string copy = bytes;
    copy.replace(d.at, d.with.size(), d.with);
    if (d.at == 0) copy.replace(124, 4, "\xff\xff\xff\xff");
    dir.file("damaged.mat", copy);
    std::string error;
    EXPECT_TRUE(readT(damaged, &error).empty()) << d.label;
    EXPECT_EQ(error, damaged + ": not a MATLAB file (version 5 or 7.3), or damaged") << d.label;
  }
}

TEST(MatFile, EveryCutOfAVersion73FileIsCalledDamaged) {
  TempDir dir;
  const std::string intact = dir.at("t.mat");
  writeMat(intact, MAT_FT_MAT73, {{"T", MAT_C_DOUBLE, {5, 4, 3}}});
  std::string error;
  const std::vector<float> want = readT(intact, &error);
  ASSERT_EQ(want.size(), 60u) << error;
  const std::string bytes = readFile(intact), damaged = dir.at("damaged.mat");
  Outcomes cuts;
  for (std::size_t n = 0; n < bytes.size(); n += 13) {
    dir.file("damaged.mat", bytes.substr(0, n));
    tally(damaged, want, "cut at " + std::to_string(n), &cuts, "no floating-point array");
  }
  EXPECT_EQ(cuts.wrong, 0) << cuts.first_wrong;
}

TEST(MatFile, AMatlabImageStackOpensWithTheDocumentedAxes) {
  const std::size_t h = 2, w = 3, n_in = 4;
  const auto value = [](std::size_t y, std::size_t x, std::size_t c, std::size_t i) {
    return float(y + 10 * x + 100 * c + 1000 * i);
  };
  std::vector<float> stack(h * w * 3 * n_in);
  for (std::size_t i = 0, n = 0; i < n_in; ++i)
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t x = 0; x < w; ++x)
        for (std::size_t y = 0; y < h; ++y) stack[n++] = value(y, x, c, i);  // column-major
  TempDir dir;
  const std::string path = dir.at("T.mat");
  mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT73);
  ASSERT_TRUE(mat);
  std::size_t dims[4] = {h, w, 3, n_in};
  matvar_t* var = Mat_VarCreate("T", MAT_C_SINGLE, MAT_T_SINGLE, 4, dims, stack.data(), MAT_F_DONT_COPY_DATA);
  ASSERT_EQ(Mat_VarWrite(mat, var, MAT_COMPRESSION_NONE), 0);
  Mat_VarFree(var);
  Mat_Close(mat);
  formats::MatrixFileOptions options;
  options.axes = "i,c,ox,oy";
  options.input = {2, 2};
  std::unique_ptr<formats::ArraySource> source;
  formats::MatrixLayout layout;
  std::string error;
  ASSERT_TRUE(formats::openMatrix(path, options, &source, &layout, &error)) << error;
  ASSERT_EQ(layout.output.w, int(w));
  ASSERT_EQ(layout.output.h, int(h));
  std::vector<float> native(n_in * w * h * 3);
  ASSERT_TRUE(formats::rearrange(*source, layout.runs, native.data(), &error)) << error;
  for (std::size_t i = 0; i < n_in; ++i)
    for (std::size_t x = 0; x < w; ++x)
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t c = 0; c < 3; ++c)
          ASSERT_EQ(native[(i * w * h + x * h + y) * 3 + c], value(y, x, c, i)) << i << x << y << c;
}

}  // namespace
