// The HDF5 reader: every storage form (contiguous, chunked with and without the filters it undoes itself,
// filters it leaves to the library, another byte order, chunks never written, a user block) read back in
// uneven pieces from several threads against the values written, and the choice of the dataset.
#include "formats/hdf5_file.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <omp.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

// One way of storing a dataset.
struct Storage {
  const char* label;
  hid_t type;                  // the stored number type
  std::vector<hsize_t> chunk;  // empty: contiguous
  bool shuffle = false, deflate = false, fletcher = false;
  bool skip_some = false;  // leave every third chunk unwritten (the fill value is 7)
  hsize_t user_block = 0;
};

// The test values: distinct, not all representable in few bits, float32 exactly.
float valueAt(long n) { return float(n % 977) * 0.25f - 3.0f + float(n / 977); }

// Writes the dataset `name` of `shape` in `storage` into `path` (creating the file when `create`).
void writeDataset(const std::string& path, const std::string& name, const std::vector<hsize_t>& shape,
                  const Storage& storage, bool create = true) {
  hid_t fcpl = H5Pcreate(H5P_FILE_CREATE);
  if (storage.user_block) H5Pset_userblock(fcpl, storage.user_block);
  const hid_t file = create ? H5Fcreate(path.c_str(), H5F_ACC_TRUNC, fcpl, H5P_DEFAULT)
                            : H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const hid_t space = H5Screate_simple(int(shape.size()), shape.data(), nullptr);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  if (!storage.chunk.empty()) {
    H5Pset_chunk(dcpl, int(shape.size()), storage.chunk.data());
    if (storage.shuffle) H5Pset_shuffle(dcpl);
    if (storage.deflate) H5Pset_deflate(dcpl, 6);
    if (storage.fletcher) H5Pset_fletcher32(dcpl);
    const float fill = 7.0f;
    H5Pset_fill_value(dcpl, H5T_NATIVE_FLOAT, &fill);
  }
  const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
  H5Pset_create_intermediate_group(lcpl, 1);
  const hid_t dset = H5Dcreate2(file, name.c_str(), storage.type, space, lcpl, dcpl, H5P_DEFAULT);
  ASSERT_GE(dset, 0);
  long count = 1;
  for (hsize_t side : shape) count *= long(side);
  std::vector<float> values(count);
  for (long n = 0; n < count; ++n) values[n] = valueAt(n);
  if (!storage.skip_some) {
    ASSERT_GE(H5Dwrite(dset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
  } else {
    // Chunks along the first axis only; every third one stays unwritten.
    const hsize_t rows = storage.chunk[0];
    long row = count / long(shape[0]);
    for (hsize_t r = 0, k = 0; r < shape[0]; r += rows, ++k) {
      if (k % 3 == 1) continue;
      std::vector<hsize_t> start(shape.size(), 0), extent(shape);
      start[0] = r;
      extent[0] = std::min(rows, shape[0] - r);
      const hid_t file_space = H5Dget_space(dset);
      H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start.data(), nullptr, extent.data(), nullptr);
      const hid_t memory = H5Screate_simple(int(shape.size()), extent.data(), nullptr);
      H5Dwrite(dset, H5T_NATIVE_FLOAT, memory, file_space, H5P_DEFAULT, values.data() + long(r) * row);
      H5Sclose(memory);
      H5Sclose(file_space);
    }
  }
  H5Dclose(dset);
  H5Pclose(lcpl);
  H5Pclose(dcpl);
  H5Sclose(space);
  H5Pclose(fcpl);
  H5Fclose(file);
}

float expectedAt(const Storage& storage, const std::vector<hsize_t>& shape, long n) {
  if (storage.skip_some) {
    const long row = n / (long(shape[1]) * long(shape[2]));
    if ((row / long(storage.chunk[0])) % 3 == 1) return 7.0f;
  }
  const float v = valueAt(n);
  return storage.type == H5T_IEEE_F64LE ? float(double(v)) : v;
}

TEST(Hdf5File, EveryStorageFormReadsBackInPiecesFromSeveralThreads) {
  const std::vector<hsize_t> shape = {23, 17, 3};  // no chunk side divides these: partial edge chunks
  const Storage storages[] = {
      {"contiguous float32", H5T_IEEE_F32LE, {}},
      {"contiguous float64", H5T_IEEE_F64LE, {}},
      {"contiguous big-endian", H5T_IEEE_F32BE, {}},
      {"chunked", H5T_IEEE_F32LE, {5, 4, 3}},
      {"deflate", H5T_IEEE_F32LE, {5, 17, 3}, false, true},
      {"shuffle and deflate", H5T_IEEE_F32LE, {4, 6, 2}, true, true},
      {"shuffle and deflate, float64", H5T_IEEE_F64LE, {3, 17, 3}, true, true},
      {"big-endian deflate (library)", H5T_IEEE_F32BE, {5, 5, 3}, false, true},
      {"fletcher32 (library)", H5T_IEEE_F32LE, {5, 17, 3}, true, true, true},
      {"chunks never written", H5T_IEEE_F32LE, {4, 17, 3}, false, true, false, true},
      {"user block", H5T_IEEE_F32LE, {5, 17, 3}, true, true, false, false, 512},
  };
  const long count = 23 * 17 * 3;
  for (const Storage& storage : storages) {
    SCOPED_TRACE(storage.label);
    TempDir dir;
    const std::string path = dir.at("t.h5");
    writeDataset(path, "T", shape, storage);
    std::string error;
    auto array = formats::openHdf5File(path, "", &error);
    ASSERT_TRUE(array) << error;
    EXPECT_EQ(array->shape(), (std::vector<long>{23, 17, 3}));
    EXPECT_EQ(array->name(), path + ":/T");
    // Whole, then in uneven pieces that cut through chunks and rows, read by several threads at once.
    std::vector<float> whole(count, -1.0f), pieces(count, -1.0f);
    ASSERT_TRUE(array->read(0, count, whole.data(), &error)) << error;
    const long cut = 37;
    bool ok = true;
#pragma omp parallel for num_threads(4) reduction(&& : ok)
    for (long first = 0; first < count; first += cut) {
      std::string e;
      ok = array->read(first, std::min(cut, count - first), pieces.data() + first, &e) && ok;
    }
    EXPECT_TRUE(ok);
    for (long n = 0; n < count; ++n) {
      ASSERT_EQ(whole[n], expectedAt(storage, shape, n)) << "value " << n;
      ASSERT_EQ(pieces[n], whole[n]) << "value " << n;
    }
  }
}

TEST(Hdf5File, TwoDimensionsAndOneValueAtTheEnd) {
  TempDir dir;
  const std::string path = dir.at("t.h5");
  writeDataset(path, "grid/T", {9, 1000}, {"", H5T_IEEE_F32LE, {2, 300}, true, true});
  std::string error;
  auto array = formats::openHdf5File(path, "grid/T", &error);
  ASSERT_TRUE(array) << error;
  float v = 0;
  ASSERT_TRUE(array->read(8999, 1, &v, &error)) << error;
  EXPECT_EQ(v, valueAt(8999));
  ASSERT_TRUE(array->read(1234, 1, &v, &error)) << error;
  EXPECT_EQ(v, valueAt(1234));
}

TEST(Hdf5File, TheDatasetIsChosenOrEachProblemNamed) {
  TempDir dir;
  const std::string path = dir.at("t.h5");
  const Storage plain = {"", H5T_IEEE_F32LE, {}};
  const Storage ints = {"", H5T_STD_I32LE, {}};
  writeDataset(path, "T", {4, 6, 3}, plain);
  writeDataset(path, "labels", {4, 6}, ints, false);
  writeDataset(path, "line", {24}, plain, false);
  struct Case {
    const char* wanted;
    const char* shape_or_error;  // the shape opened, or the error line after the path
  } cases[] = {
      {"", "(4, 6, 3)"},  // /labels is not floating point, /line has one dimension
      {"/T", "(4, 6, 3)"},
      {"line", "(24,)"},
      {"nope",
       ": no array named 'nope' (the file holds /T (4, 6, 3) float32, /labels (4, 6) int32, "
       "/line (24,) float32)"},
      {"labels", ": array /labels holds int32 values, not floating point (float32 or float64)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    std::string error;
    auto array = formats::openHdf5File(path, c.wanted, &error);
    if (c.shape_or_error[0] == '(') {
      ASSERT_TRUE(array) << error;
      EXPECT_EQ(formats::shapeText(array->shape()), c.shape_or_error);
    } else {
      EXPECT_FALSE(array);
      EXPECT_EQ(error, path + c.shape_or_error);
    }
  }
  writeDataset(path, "T2", {2, 2}, {"", H5T_IEEE_F64LE, {}}, false);
  std::string error;
  EXPECT_FALSE(formats::openHdf5File(path, "", &error));
  EXPECT_EQ(error, path +
                       ": 2 floating-point arrays could be the matrix: /T (4, 6, 3) float32, /T2 (2, 2) "
                       "float64; pick one with --dataset NAME");
}

TEST(Hdf5File, DamagedAndForeignFilesAreOneLine) {
  TempDir dir;
  const std::string path = dir.at("t.h5");
  writeDataset(path, "T", {40, 50, 3}, {"", H5T_IEEE_F32LE, {10, 50, 3}, false, true});
  const std::string bytes = readFile(path);
  std::string error;
  // Cut before the end: the last chunks are gone.
  const std::string cut = dir.file("cut.h5", bytes.substr(0, bytes.size() * 3 / 4));
  auto array = formats::openHdf5File(cut, "", &error);
  if (array) {
    std::vector<float> all(40 * 50 * 3);
    EXPECT_FALSE(array->read(0, long(all.size()), all.data(), &error));
  }
  EXPECT_EQ(error.rfind(cut + ":", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  // A deflated chunk with its bytes scrambled: found by the inflation, not returned as values.
  haddr_t address = 0;
  hsize_t stored = 0;
  {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t dset = H5Dopen2(file, "T", H5P_DEFAULT);
    const hid_t space = H5Dget_space(dset);
    ASSERT_GE(H5Dget_chunk_info(dset, space, 2, nullptr, nullptr, &address, &stored), 0);
    H5Sclose(space);
    H5Dclose(dset);
    H5Fclose(file);
  }
  ASSERT_GT(stored, 16u);
  std::string scrambled = bytes;
  for (hsize_t k = 8; k < stored; ++k) scrambled[address + k] = char(k * 7);
  const std::string bad = dir.file("bad.h5", scrambled);
  array = formats::openHdf5File(bad, "", &error);
  ASSERT_TRUE(array) << error;
  std::vector<float> all(40 * 50 * 3);
  EXPECT_FALSE(array->read(0, long(all.size()), all.data(), &error));
  EXPECT_EQ(error.rfind(bad + ":/T: ", 0), 0u) << error;
  // Not HDF5 at all.
  const std::string text = dir.file("text.h5", "just text\n");
  EXPECT_FALSE(formats::openHdf5File(text, "", &error));
  EXPECT_EQ(error, text + ": not an HDF5 file");
}

}  // namespace
