// PNG files written with libpng directly, in any of its pixel formats, independent of the code under test.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// A PNG as libpng stores it: rows packed in the file's own format, before any transform.
struct RawPng {
  int width, height, color_type, bit_depth;
  Bytes packed;  // height rows of equal length
  std::vector<png_color> palette;
  Bytes transparency;  // palette alphas
  int interlace = PNG_INTERLACE_NONE;
};

inline RawPng raw(int width, int height, int color_type, int bit_depth, Bytes packed) {
  RawPng r;
  r.width = width, r.height = height, r.color_type = color_type, r.bit_depth = bit_depth;
  r.packed = std::move(packed);
  return r;
}

// Writes the raw PNG with libpng directly, independent of the code under test.
inline bool writeRawPng(const std::string& path, const RawPng& raw) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows(raw.height);
  const std::size_t stride = raw.packed.size() / raw.height;
  for (int y = 0; y < raw.height; ++y) rows[y] = const_cast<png_bytep>(raw.packed.data() + y * stride);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, raw.width, raw.height, raw.bit_depth, raw.color_type, raw.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!raw.palette.empty()) png_set_PLTE(png, info, raw.palette.data(), int(raw.palette.size()));
  if (!raw.transparency.empty())
    png_set_tRNS(png, info, raw.transparency.data(), int(raw.transparency.size()), nullptr);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}
