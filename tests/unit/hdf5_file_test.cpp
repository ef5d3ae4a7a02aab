// The HDF5 reader: every storage form (contiguous, chunked with and without the filters it undoes itself,
// filters it leaves to the library, another byte order, chunks never written, a user block) read back in
// uneven pieces from several threads against the values written, and the choice of the dataset.
#include "formats/hdf5_file.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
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
  bool fixed_largest = false;  // the dataspace records its shape as the largest it may grow to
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
  const hid_t space =
      H5Screate_simple(int(shape.size()), shape.data(), storage.fixed_largest ? shape.data() : nullptr);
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

// The whole array of `path` (as openHdf5File picks it, or `dataset`), or an empty vector with the one
// line in `error`.
std::vector<float> readAll(const std::string& path, std::string* error, const std::string& dataset = "") {
  auto array = formats::openHdf5File(path, dataset, error);
  if (!array) return {};
  std::vector<float> all(std::size_t(array->values()));
  if (!array->read(0, long(all.size()), all.data(), error)) return {};
  return all;
}

// Where key `key` of the first chunk B-tree node of the file starts: the node is "TREE", type 1 (raw
// data), keys of 8 bytes of size and mask and rank + 1 offsets, each key followed by a child's address.
std::size_t chunkKeyAt(const std::string& bytes, int rank, int key) {
  std::size_t at = 0;
  while ((at = bytes.find("TREE", at)) != std::string::npos && bytes[at + 4] != 1) ++at;
  EXPECT_NE(at, std::string::npos);
  return at + 24 + std::size_t(key) * (8 + 8 * (rank + 1) + 8);
}

// `bytes` with `value` written over `width` bytes at `place`, least significant first.
std::string patched(const std::string& bytes, std::size_t place, std::uint64_t value, int width) {
  std::string changed = bytes;
  for (int b = 0; b < width; ++b) changed[place + b] = char((value >> (8 * b)) & 0xff);
  return changed;
}

// Changes the chunk offset along the first axis in key `key` of the first chunk B-tree node of the file.
std::string moveChunkKey(const std::string& bytes, int rank, int key, std::uint64_t offset) {
  return patched(bytes, chunkKeyAt(bytes, rank, key) + 8, offset, 8);
}

// Where the first message of `type` starts in the version 1 object header at `header` (0 when none): the
// messages follow a 16-byte prefix, each a type and size of 2 bytes, flags and 3 bytes, then the body.
std::size_t messageAt(const std::string& bytes, haddr_t header, unsigned type) {
  for (std::size_t at = std::size_t(header) + 16; at + 8 < bytes.size();) {
    const unsigned found = std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8,
                   size = std::uint8_t(bytes[at + 2]) | std::uint8_t(bytes[at + 3]) << 8;
    if (found == type) return at;
    if (size == 0 && found == 0) return 0;
    at += 8 + size;
  }
  return 0;
}

// `bytes` with the one run `from` replaced by `to` (of its length).
std::string replacedOnce(const std::string& bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(bytes.find(from, at + 1), std::string::npos);
  std::string changed = bytes;
  if (at != std::string::npos) changed.replace(at, from.size(), to);
  return changed;
}

// Numbers as the file stores them: `width` bytes each, least significant first.
std::string stored(const std::vector<std::uint64_t>& numbers, int width) {
  std::string text;
  for (std::uint64_t n : numbers) text += patched(std::string(std::size_t(width), '\0'), 0, n, width);
  return text;
}

// A filter that stores the bytes as they are, registered under the number of a filter this libhdf5
// does not have (lzf) while the file is written.
std::size_t storeAsIs(unsigned, std::size_t, const unsigned[], std::size_t nbytes, std::size_t*, void**) {
  return nbytes;
}

TEST(Hdf5File, DamagedIndexesAndMissingStorageAreRefusedInOneLine) {
  TempDir dir;
  const std::vector<hsize_t> shape = {8, 6, 3};
  const std::string intact = dir.at("intact.h5");
  writeDataset(intact, "T", shape, {"", H5T_IEEE_F32LE, {2, 6, 3}});
  std::string error;
  const std::vector<float> want = readAll(intact, &error);
  ASSERT_EQ(want.size(), 8u * 6 * 3) << error;
  const std::string bytes = readFile(intact);

  // Virtual: the source file beside the file, then gone.
  const std::string source = dir.at("source.h5"), virt = dir.at("virtual.h5");
  writeDataset(source, "S", shape, {"", H5T_IEEE_F32LE, {}});
  {
    const hid_t space = H5Screate_simple(3, shape.data(), nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_virtual(dcpl, space, "source.h5", "/S", space), 0);
    const hid_t file = H5Fcreate(virt.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t dset = H5Dcreate2(file, "T", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(dset, 0);
    H5Dclose(dset);
    H5Fclose(file);
    H5Pclose(dcpl);
    H5Sclose(space);
  }
  EXPECT_EQ(readAll(virt, &error), want) << error;
  // External raw storage beside the file, then cut and gone.
  const std::string external = dir.at("external.h5");
  {
    const hid_t space = H5Screate_simple(3, shape.data(), nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_external(dcpl, "raw.bin", 0, want.size() * 4), 0);
    const hid_t dapl = H5Pcreate(H5P_DATASET_ACCESS);
    H5Pset_efile_prefix(dapl, dir.path().c_str());
    const hid_t file = H5Fcreate(external.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t dset = H5Dcreate2(file, "T", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, dapl);
    ASSERT_GE(dset, 0);
    ASSERT_GE(H5Dwrite(dset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, want.data()), 0);
    H5Dclose(dset);
    H5Fclose(file);
    H5Pclose(dapl);
    H5Pclose(dcpl);
    H5Sclose(space);
  }
  EXPECT_EQ(readAll(external, &error), want) << error;
  const std::string raw = readFile(dir.at("raw.bin"));
  // A filter the library lacks.
  const std::string lzf = dir.at("lzf.h5");
  {
    const H5Z_class2_t filter = {H5Z_CLASS_T_VERS, 32000, 1, 1, "lzf", nullptr, nullptr, storeAsIs};
    ASSERT_GE(H5Zregister(&filter), 0);
    const hid_t space = H5Screate_simple(3, shape.data(), nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk[] = {2, 6, 3};
    H5Pset_chunk(dcpl, 3, chunk);
    H5Pset_filter(dcpl, 32000, H5Z_FLAG_MANDATORY, 0, nullptr);
    const hid_t file = H5Fcreate(lzf.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t dset = H5Dcreate2(file, "T", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(dset, 0);
    ASSERT_GE(H5Dwrite(dset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, want.data()), 0);
    H5Dclose(dset);
    H5Fclose(file);
    H5Pclose(dcpl);
    H5Sclose(space);
    ASSERT_GE(H5Zunregister(32000), 0);
  }
  // The external link's target, then gone; a soft link to a dataset in a group.
  const std::string linked = dir.at("linked.h5"), soft = dir.at("soft.h5");
  {
    const hid_t file = H5Fcreate(linked.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(H5Lcreate_external("intact.h5", "/T", file, "T", H5P_DEFAULT, H5P_DEFAULT), 0);
    H5Fclose(file);
  }
  writeDataset(soft, "/group/T", shape, {"", H5T_IEEE_F32LE, {}});
  writeDataset(soft, "/mask", {8, 6}, {"", H5T_IEEE_F32LE, {}}, false);
  {
    const hid_t file = H5Fopen(soft.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(H5Lcreate_soft("/group/T", file, "S", H5P_DEFAULT, H5P_DEFAULT), 0);
    H5Fclose(file);
  }

  struct Case {
    const char* label;
    std::string path;
    const char* dataset;
    const char* says;  // a piece of the refusal, or null: read equal to the intact file
    std::function<void()> damage;
  };
  const std::string moved_out = dir.file("moved_out.h5", moveChunkKey(bytes, 3, 1, 100));
  const std::string moved_twice = dir.file("moved_twice.h5", moveChunkKey(bytes, 3, 1, 4));
  const std::string moved_inside = dir.file("moved_inside.h5", moveChunkKey(bytes, 3, 1, 3));
  const Case cases[] = {
      {"a chunk key moved outside the dataset", moved_out, "", "outside the dataset's chunk grid", nullptr},
      {"a chunk key moved onto another chunk", moved_twice, "", "outside the dataset's chunk grid or twice",
       nullptr},
      {"a chunk key moved inside its own chunk's span", moved_inside, "", nullptr, nullptr},
      {"a virtual dataset with its source", virt, "", nullptr, nullptr},
      {"a virtual dataset whose source file is gone", virt, "",
       "source source.h5:/S is in a file that is missing", [&] { std::remove(source.c_str()); }},
      {"external raw storage", external, "", nullptr, nullptr},
      {"external raw storage cut short", external, "",
       "external raw storage file 'raw.bin' holds 100 bytes, fewer than the 576",
       [&] { dir.file("raw.bin", raw.substr(0, 100)); }},
      {"external raw storage gone", external, "", "external raw storage file 'raw.bin' is missing",
       [&] { std::remove(dir.at("raw.bin").c_str()); }},
      {"a filter the library lacks", lzf, "", "filter 'lzf' (number 32000)", nullptr},
      {"an external link followed", linked, "", nullptr, nullptr},
      {"an external link named", linked, "T", nullptr, nullptr},
      {"an external link to a file gone", linked, "", "is behind an external link to intact.h5:/T",
       [&] { std::remove(intact.c_str()); }},
      {"a soft link named", soft, "S", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    if (c.damage) c.damage();
    error.clear();
    const std::vector<float> got = readAll(c.path, &error, c.dataset);
    if (!c.says) {
      EXPECT_EQ(got, want) << c.label << ": " << error;
      continue;
    }
    EXPECT_TRUE(got.empty()) << c.label;
    EXPECT_EQ(error.rfind(c.path + ":", 0), 0u) << c.label << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.label << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.label;
  }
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

TEST(Hdf5File, LengthsAndShapesPastWhatTheFileHoldsAreRefusedAtOpen) {
  TempDir dir;
  // 8 x 6 x 3 float32 values in four chunks of 2 x 6 x 3 (144 bytes each), the dataspace recording its
  // shape as the largest it may grow to.
  const std::string plain = dir.at("plain.h5");
  writeDataset(plain, "T", {8, 6, 3}, {"", H5T_IEEE_F32LE, {2, 6, 3}, false, false, false, false, 0, true});
  std::string error;
  const std::vector<float> want = readAll(plain, &error);
  ASSERT_EQ(want.size(), 8u * 6 * 3) << error;
  const std::string bytes = readFile(plain);
  haddr_t header = 0;  // the dataset's object header, version 1: its size is 4 bytes at byte 8
  {
    const hid_t file = H5Fopen(plain.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    H5O_info_t info;
    ASSERT_GE(H5Oget_info_by_name(file, "T", &info, H5P_DEFAULT), 0);
    header = info.addr;
    H5Fclose(file);
  }
  ASSERT_EQ(bytes[std::size_t(header)], 1);
  // 40 x 50 x 3 deflated in chunks of 10 x 50 x 3 (6000 bytes each).
  const std::string deflated = dir.at("deflated.h5");
  writeDataset(deflated, "T", {40, 50, 3}, {"", H5T_IEEE_F32LE, {10, 50, 3}, false, true});
  // The same values stored compactly, inside the layout message (version 3, class 0, 2 bytes of size).
  const std::string compact = dir.at("compact.h5");
  {
    const hsize_t shape[] = {8, 6, 3};
    const hid_t space = H5Screate_simple(3, shape, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_layout(dcpl, H5D_COMPACT);
    const hid_t file = H5Fcreate(compact.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t dset = H5Dcreate2(file, "T", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(dset, 0);
    ASSERT_GE(H5Dwrite(dset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, want.data()), 0);
    H5Dclose(dset);
    H5Fclose(file);
    H5Pclose(dcpl);
    H5Sclose(space);
  }
  // A group holding the array and a hard link back to the root: the root counts two links.
  const std::string loop = dir.at("loop.h5");
  writeDataset(loop, "/g/T", {8, 6, 3}, {"", H5T_IEEE_F32LE, {2, 6, 3}});
  haddr_t root = 0;
  {
    const hid_t file = H5Fopen(loop.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(H5Lcreate_hard(file, "/", file, "/g/back", H5P_DEFAULT, H5P_DEFAULT), 0);
    H5O_info_t info;
    ASSERT_GE(H5Oget_info_by_name(file, "/", &info, H5P_DEFAULT), 0);
    ASSERT_EQ(info.rc, 2u);
    root = info.addr;
    H5Fclose(file);
  }
  // The root group's symbol table message names its B-tree, then its local heap.
  const std::string loop_bytes = readFile(loop);
  const std::size_t table = messageAt(loop_bytes, root, 0x11), heap_at = table + 8 + 8;
  ASSERT_NE(table, 0u);
  // The dataset's modification time (8 bytes) made a continuation message: the library reads its
  // address there and its length from the 8 bytes after, where the next message starts.
  std::size_t time_at = messageAt(bytes, header, 0x12);
  ASSERT_NE(time_at, 0u);
  ASSERT_EQ(bytes[time_at + 2], 8);
  const std::string continued = patched(patched(bytes, time_at, 0x10, 2), time_at + 8, 0x1020202, 8);
  // The float32 type's fields: bit offset and precision, then the exponent's place and size, the
  // mantissa's, the exponent bias.
  const std::string float32 =
      stored({0, 32}, 2) + "\x17\x08" + std::string(1, '\0') + "\x17" + stored({127}, 4);
  const std::string exponent_out =
      stored({0, 32}, 2) + "\x1e\x08" + std::string(1, '\0') + "\x17" + stored({127}, 4);  // bits 30 to 37

  struct Case {
    const char* label;
    std::string path;
    const char* says;  // a piece of the refusal, or null: opened and read whole
  };
  const Case cases[] = {
      {"the intact file", plain, nullptr},
      {"a shape longer than the largest its dataspace records",
       dir.file("long.h5",
                replacedOnce(bytes, stored({8, 6, 3, 8, 6, 3}, 8), stored({16, 6, 3, 8, 6, 3}, 8))),
       "shape (16, 6, 3) is longer along axis 0 than the 8 the dataset may grow to (damaged file)"},
      {"chunks longer than a fixed axis",
       dir.file("chunks.h5", replacedOnce(bytes, stored({2, 6, 3, 4}, 4), stored({16, 6, 3, 4}, 4))),
       "its chunks (16, 6, 3) are longer than the dataset may grow along axis 0 (damaged file)"},
      {"a chunk the index says is shorter than its values",
       dir.file("short.h5", patched(bytes, chunkKeyAt(bytes, 3, 1), 100, 4)),
       "the chunk at (2, 0, 0) claims 100 stored bytes, not the 144 of its values (damaged file)"},
      {"a chunk the index places past the end of the file",
       dir.file("past.h5", patched(bytes, chunkKeyAt(bytes, 3, 1) + 8 + 8 * 4, 1ull << 40, 8)),
       "the chunk at (2, 0, 0) claims 144 stored bytes at byte 1099511627776, past the end of the file"},
      {"a deflated chunk too short to inflate to its values",
       dir.file("deflated_short.h5", patched(readFile(deflated), chunkKeyAt(readFile(deflated), 3, 1), 4, 4)),
       "the chunk at (10, 0, 0) claims 4 stored bytes, too few to inflate to the 6000 of its values"},
      {"a float32 whose exponent lies past its bytes",
       dir.file("exponent.h5", replacedOnce(bytes, float32, exponent_out)),
       "its float32 number type has bits outside its 4 bytes (damaged file)"},
      {"a dataset's object header longer than the file",
       dir.file("header.h5", patched(bytes, std::size_t(header) + 8, 0x7fffffffu, 4)),
       "an object header claims more bytes than the file holds (damaged file)"},
      {"a continuation message shorter than its address and length",
       dir.file("continued.h5", patched(continued, time_at + 16, 0x10000000, 8)),
       "an object header claims more bytes than the file holds (damaged file)"},
      {"compact storage", compact, nullptr},
      {"compact storage shorter than its shape",
       dir.file("compact_short.h5",
                replacedOnce(readFile(compact), std::string("\x03\0", 2) + stored({576}, 2),
                             std::string("\x03\0", 2) + stored({4}, 2))),
       "its compact storage of 4 bytes is not the 576 of its shape (damaged file)"},
      {"a group linked from inside itself, counted", loop, nullptr},
      {"a group linked from inside itself, counted once",
       dir.file("loop_once.h5", patched(loop_bytes, std::size_t(root) + 4, 1, 4)),
       "a group is reached by more links than the file counts for it (damaged file)"},
      {"the root group's local heap undefined",
       dir.file("no_heap.h5", patched(loop_bytes, heap_at, ~0ull, 8)),
       "a group's symbol table lies outside the file (damaged file)"},
      {"the root group's local heap past the end of the file",
       dir.file("heap_past.h5", patched(loop_bytes, heap_at, 1ull << 40, 8)),
       "a group's symbol table lies outside the file (damaged file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    error.clear();
    if (!c.says) {
      EXPECT_EQ(readAll(c.path, &error), want) << error;
      continue;
    }
    EXPECT_FALSE(formats::openHdf5File(c.path, "", &error));
    EXPECT_EQ(error.rfind(c.path + ":", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
