/*
 * Writes a transport matrix and its mask into a folder as an HDF5 file, a MATLAB file or a set of
 * camera images. writeCaptureForm makes the folder, writes the mask, then hands the matrix to the
 * writer its form selects. The writers pull values through the ValueFn callback, and nativeRows
 * turns its per-channel runs into interleaved RGB rows. Matrix files and images are built under a
 * temporary name and renamed once complete. The callback is called from several OpenMP threads at
 * once, so it must allow concurrent calls.
 */
#include "ltscene/capture_forms.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <dirent.h>
#include <hdf5.h>
#include <libdeflate.h>
#include <matio.h>
#include <omp.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include "formats/npy.h"
#include "formats/teams.h"
#include "transport/data_paths.h"

namespace ltscene {

namespace {

// Fills out with the native rows first .. first + rows of the matrix: out[(r·N_out + o)·3 + c] is
// T(first + r, o, c).
void nativeRows(const ValueFn& values, const DataSetSizes& sizes, long first, long rows, float* out) {
  const long n_out = sizes.output.pixels();
  std::vector<float> line(n_out);
  for (long r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) {
      // A run starts at the row's index times N_out within one channel, so values is asked for one
      // whole row of one channel at a time. With N_out = 4096, row 2 starts at 8192.
      values(c, (first + r) * n_out, n_out, line.data());
      for (long o = 0; o < n_out; ++o) out[(r * n_out + o) * 3 + c] = line[o];
    }
}

// The whole matrix in that layout, filled in parallel over rows.
std::vector<float> nativeMatrix(const ValueFn& values, const DataSetSizes& sizes) {
  // Here row counts floats per input pixel, not pixels. For two 64 x 64 grids it is 3 · 4096 =
  // 12288, and the whole matrix takes 4096 · 12288 floats, or 192 MiB.
  const long n_in = sizes.input.pixels(), row = 3 * sizes.output.pixels();
  std::vector<float> all(std::size_t(n_in * row));
#pragma omp parallel for schedule(dynamic, 16) num_threads(teamFor(n_in * row, 1L << 14))
  for (long i = 0; i < n_in; ++i) nativeRows(values, sizes, i, 1, all.data() + i * row);
  return all;
}

// Moves a finished temporary file over its final name, replacing an older file there. The
// temporary sits in the same folder, which keeps the rename within one file system. The message is
// built before the unlink, since unlink may overwrite errno.
bool renameInto(const std::string& temp, const std::string& path, std::string* error) {
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot rename " + temp + " to it: " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// ---- HDF5 ----

bool writeH5(const std::string& dir, const ValueFn& values, const DataSetSizes& sizes, std::string* error) {
  const std::string path = dataFilePath(dir, "T.h5"), temp = path + ".partial";
  const long n_in = sizes.input.pixels(), row = 3 * sizes.output.pixels();
  const hsize_t dims[3] = {hsize_t(n_in), hsize_t(sizes.output.pixels()), 3};
  // With N_out = 4096 a row is 12288 floats, so 262144 / 12288 gives 21 rows a chunk. A row larger
  // than the budget still gets a chunk of its own, and a small matrix is capped at n_in rows. The
  // clamp needs n_in to be at least 1.
  const long rows = std::clamp((1L << 18) / row, 1L, n_in);  // about 1 MiB of floats a chunk
  const hsize_t chunk[3] = {hsize_t(rows), dims[1], 3};
  // Turns off HDF5's own printing of its error stack; failures are reported through the return
  // values and error instead.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file = H5Fcreate(temp.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  if (file < 0) {
    *error = temp + ": cannot create the HDF5 file";
    return false;
  }
  const hid_t space = H5Screate_simple(3, dims, nullptr);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  H5Pset_chunk(dcpl, 3, chunk);
  // The filter order is part of the file: shuffle, then deflate. The loop below applies both by
  // hand in this order, so changing the filters here without changing the loop would make the
  // chunks unreadable.
  H5Pset_shuffle(dcpl);
  H5Pset_deflate(dcpl, 4);
  const hid_t dset = H5Dcreate2(file, "T", H5T_IEEE_F32LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  bool ok = dset >= 0;
  // Chunks are made and compressed in parallel, a batch at a time, and written in order.
  const long chunks = (n_in + rows - 1) / rows, batch = 4L * omp_get_max_threads();
  std::vector<std::vector<unsigned char>> packed(batch);
  for (long first = 0; ok && first < chunks; first += batch) {
    const long count = std::min(batch, chunks - first);
    bool made = true;
#pragma omp parallel for schedule(dynamic) num_threads(teamFor(count, 1))
    for (long k = 0; k < count; ++k) {
      const long i0 = (first + k) * rows, real = std::min(rows, n_in - i0);
      // HDF5 stores edge chunks at full size, so the buffer covers all rows of the chunk even
      // where the matrix ends earlier.
      std::vector<float> floats(std::size_t(rows * row), 0.0f);  // the last chunk padded with zeros
      nativeRows(values, sizes, i0, real, floats.data());
      const std::size_t bytes = floats.size() * 4;
      std::vector<unsigned char> shuffled(bytes);
      const unsigned char* raw = reinterpret_cast<const unsigned char*>(floats.data());
      // This is HDF5's byte shuffle: byte b of value v goes to b · count + v, so the first bytes
      // of all values come first, then the second bytes, and so on. With 258048 values, byte 1 of
      // value 0 lands at 258048.
      for (std::size_t v = 0; v < floats.size(); ++v)
        for (int b = 0; b < 4; ++b) shuffled[b * floats.size() + v] = raw[4 * v + b];
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(4);
      // The buffer gets the worst-case compressed size and is cut to the real length afterwards. A
      // length of 0 is libdeflate's sign of failure.
      packed[k].resize(libdeflate_zlib_compress_bound(compressor, bytes));
      const std::size_t length =
          libdeflate_zlib_compress(compressor, shuffled.data(), bytes, packed[k].data(), packed[k].size());
      libdeflate_free_compressor(compressor);
      if (length == 0) made = false;
      packed[k].resize(length);
    }
    // HDF5 is called from this serial loop and not from the workers. The filter mask 0 in
    // H5Dwrite_chunk says that no filter was skipped, so a reader undoes both. The offset is given
    // in matrix rows, not in chunks.
    for (long k = 0; ok && k < count; ++k) {
      const hsize_t offset[3] = {hsize_t((first + k) * rows), 0, 0};
      ok = made && H5Dwrite_chunk(dset, H5P_DEFAULT, 0, offset, packed[k].size(), packed[k].data()) >= 0;
    }
  }
  if (dset >= 0) H5Dclose(dset);
  H5Pclose(dcpl);
  H5Sclose(space);
  // The dataset is closed before the file, because HDF5 keeps a file open while objects in it are.
  // Closing can flush data, so its failure counts as a failed write, and the rename waits until
  // after it.
  if (H5Fclose(file) < 0) ok = false;
  if (!ok) {
    *error = temp + ": cannot write the HDF5 dataset /T";
    ::unlink(temp.c_str());
    return false;
  }
  return renameInto(temp, path, error);
}

// ---- MATLAB ----

bool writeMat(const std::string& dir, const ValueFn& values, const DataSetSizes& sizes, bool version73,
              std::string* error) {
  const std::string path = dataFilePath(dir, "T.mat"), temp = path + ".partial";
  // Unlike the HDF5 path, this holds the whole matrix in memory for the single write call.
  std::vector<float> all = nativeMatrix(values, sizes);
  ::unlink(temp.c_str());
  mat_t* mat = Mat_CreateVer(temp.c_str(), nullptr, version73 ? MAT_FT_MAT73 : MAT_FT_MAT5);
  if (!mat) {
    *error = temp + ": cannot create the MATLAB file";
    return false;
  }
  // MATLAB's first dimension varies fastest, so element (c, o, i) lies at c + 3 · (o + N_out · i),
  // which is the layout nativeMatrix produces. No transposing is needed.
  std::size_t dims[3] = {3, std::size_t(sizes.output.pixels()), std::size_t(sizes.input.pixels())};
  // The variable borrows the buffer of all and does not own it, so all has to stay alive and
  // unresized until Mat_VarFree.
  matvar_t* var = Mat_VarCreate("T", MAT_C_SINGLE, MAT_T_SINGLE, 3, dims, all.data(), MAT_F_DONT_COPY_DATA);
  bool ok = var && Mat_VarWrite(mat, var, MAT_COMPRESSION_ZLIB) == 0;
  if (var) Mat_VarFree(var);
  if (Mat_Close(mat) != 0) ok = false;
  if (!ok) {
    *error = temp + ": cannot write the MATLAB variable T";
    ::unlink(temp.c_str());
    return false;
  }
  return renameInto(temp, path, error);
}

// ---- scans ----

bool isOldImage(const std::string& name) {
  if (name.compare(0, 4, "img_") != 0) return false;
  std::size_t k = 4;
  while (k < name.size() && name[k] >= '0' && name[k] <= '9') ++k;
  // At least one digit must follow the prefix and the suffix must match to the end: img_12.png
  // counts, while img_.png, img_1a.png and .img_3.png.partial do not.
  return k > 4 && (name.substr(k) == ".png" || name.substr(k) == ".exr");
}

// Appends the matching names, without the folder, to old. It returns false when the folder cannot
// be opened, which removeOldImages reports and oldScanImages treats as an empty list.
bool listOldImages(const std::string& dir, std::vector<std::string>* old) {
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) return false;
  while (dirent* entry = ::readdir(folder))
    if (isOldImage(entry->d_name)) old->push_back(entry->d_name);
  ::closedir(folder);
  return true;
}

// Collects the names first and deletes afterwards, so the folder does not change while it is being
// read. It stops at the first file that cannot be removed.
bool removeOldImages(const std::string& dir, std::string* error) {
  std::vector<std::string> old;
  if (!listOldImages(dir, &old)) {
    *error = dir + ": cannot list the folder: " + std::strerror(errno);
    return false;
  }
  for (const std::string& name : old)
    if (::unlink((dir + "/" + name).c_str()) != 0) {
      *error = dir + "/" + name + ": cannot remove the old image: " + std::strerror(errno);
      return false;
    }
  return true;
}

// libpng reports errors by a jump; the writer keeps no C++ objects across it.
struct PngJump {
  std::jmp_buf jump;
};
// libpng requires its error handler not to return, so this jumps back to the setjmp in writePng16,
// whose PngJump was registered as the error pointer.
void pngWriteError(png_structp png, png_const_charp) {
  std::longjmp(static_cast<PngJump*>(png_get_error_ptr(png))->jump, 1);
}
void pngWriteWarning(png_structp, png_const_charp) {}

bool writePng16(const std::string& path, int width, int height, const unsigned short* rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  PngJump jump;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, pngWriteError, pngWriteWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Volatile keeps the value defined after a longjmp. It turns true only after png_write_end, so
  // an error at an earlier step leaves it false and still reaches the cleanup below.
  volatile bool ok = false;
  if (png && info && setjmp(jump.jump) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 16, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_swap(png);  // the samples are native little-endian
    for (int y = 0; y < height; ++y)
      png_write_row(png, reinterpret_cast<png_const_bytep>(rgb + std::size_t(y) * width * 3));
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose flushes buffered data, so a full disk may show up only here.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

// Catches OpenEXR's exceptions here because writeScan calls this inside an OpenMP loop, and an
// exception leaving that loop body would end the program.
bool writeExrFloat(const std::string& path, int width, int height, const float* rgb, std::string* error) {
  try {
    Imf::Header header(width, height);
    header.compression() = Imf::ZIP_COMPRESSION;
    for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.c_str(), header);
    Imf::FrameBuffer frame;
    const char* names[3] = {"R", "G", "B"};
    // The three slices share one interleaved buffer: channel c starts c floats in, pixels are 12
    // bytes apart, and lines are width · 12 bytes apart. Slice takes a non-const pointer, hence
    // the cast, though writing just reads the samples.
    for (int c = 0; c < 3; ++c)
      frame.insert(names[c], Imf::Slice(Imf::FLOAT, (char*)(rgb + c), 3 * sizeof(float),
                                        std::size_t(width) * 3 * sizeof(float)));
    file.setFrameBuffer(frame);
    file.writePixels(height);
    return true;
  } catch (const std::exception& e) {
    *error = path + ": cannot write the EXR image: " + e.what();
    return false;
  }
}

bool writeScan(const std::string& dir, const ValueFn& values, const DataSetSizes& sizes, bool exr,
               std::string* error, std::vector<std::string>* notes) {
  // The old images go before the first new one is written, so the sweep cannot delete images of
  // this run.
  if (!removeOldImages(dir, error)) return false;
  const long n_in = sizes.input.pixels(), n_out = sizes.output.pixels();
  const int w = sizes.output.w, h = sizes.output.h;
  long clipped = 0;
  bool ok = true;
  std::string first_error;
#pragma omp parallel for schedule(dynamic) reduction(+ : clipped) num_threads(teamFor(n_in * n_out, 1L << 13))
  for (long n = 0; n < n_in; ++n) {
    // An OpenMP loop cannot be left with break, so after a failure the remaining iterations are
    // passed over.
    if (!ok) continue;
    std::vector<float> row(std::size_t(3 * n_out)), image(std::size_t(3 * n_out));
    nativeRows(values, sizes, n, 1, row.data());
    // Camera pixel o = x·H + y sits at row y, column x of the image.
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < h; ++y)
        for (int c = 0; c < 3; ++c)
          image[(std::size_t(y) * w + x) * 3 + c] = row[(std::size_t(x) * h + y) * 3 + c];
    const std::string path = dir + "/img_" + std::to_string(n) + (exr ? ".exr" : ".png");
    // The leading dot and the .partial ending keep an unfinished image from matching the img_<n>
    // names.
    const std::string temp = dir + "/.img_" + std::to_string(n) + (exr ? ".exr" : ".png") + ".partial";
    std::string problem;
    bool written;
    if (exr) {
      written = writeExrFloat(temp, w, h, image.data(), &problem);
    } else {
      std::vector<unsigned short> samples(image.size());
      for (std::size_t s = 0; s < image.size(); ++s) {
        const float v = image[s];
        // Written as a negation so that NaN counts as clipped too; NaN is then stored as 0. The
        // count is of samples, so one pixel can add three. For a value in range, 0.5 becomes
        // 32767.5 and rounds to 32768.
        if (!(v >= 0.0f && v <= 1.0f)) ++clipped;
        samples[s] = (unsigned short)std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535.0f);
      }
      written = writePng16(temp, w, h, samples.data());
      if (!written) problem = temp + ": cannot write the PNG image: " + std::strerror(errno);
    }
    if (written) written = renameInto(temp, path, &problem);
    if (!written) {
#pragma omp critical(scan_write_error)
      // Keeps the problem of the first failing image to enter; later ones do not replace it.
      if (ok) {
        ok = false;
        first_error = problem;
        ::unlink(temp.c_str());
      }
    }
  }
  if (!ok) {
    *error = first_error;
    return false;
  }
  if (clipped && notes)
    notes->push_back(dir + ": " + std::to_string(clipped) +
                     " values outside 0 .. 1 were clipped to fit the 16-bit PNG images");
  return true;
}

}  // namespace

std::vector<std::string> oldScanImages(const std::string& dir) {
  std::vector<std::string> old;
  listOldImages(dir, &old);
  return old;
}

bool writeCaptureForm(const std::string& dir, const MaskFn& mask, const ValueFn& values,
                      const DataSetSizes& sizes, CaptureForm form, std::string* error,
                      std::vector<std::string>* notes) {
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = dir + ": cannot create the folder: " + std::strerror(errno);
    return false;
  }
  // Adapts the per-pixel mask callback to the run-based one the .npy writer takes. It holds mask
  // by reference, so it must not outlive this call.
  const auto maskValues = [&mask](long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = mask(int(first + n));
  };
  if (!writeNpyFloat32(dataFilePath(dir, "mask.npy"), npyMaskShape(sizes.input), maskValues, error))
    return false;
  switch (form) {
    case CaptureForm::h5:
      return writeH5(dir, values, sizes, error);
    case CaptureForm::mat:
    case CaptureForm::mat73:
      return writeMat(dir, values, sizes, form == CaptureForm::mat73, error);
    // Both scan forms arrive here, and the flag picks EXR over PNG. A form added to the enum would
    // also land here unless it gets its own case.
    default:
      return writeScan(dir, values, sizes, form == CaptureForm::exr_scan, error, notes);
  }
}

}  // namespace ltscene
