// PNG files through libpng: 8-bit RGB rasters, 3 bytes per pixel, rows from the top, each from the left.
//
// Writing goes through writeFileAtomically, so a PNG appears complete or not at all and never replaces a
// file. Reading accepts every PNG libpng reads (palette, grey, alpha, 1 to 16 bits, interlaced) and turns
// it into RGB with libpng's own transforms: alpha is dropped; readPng scales 16-bit samples to 8 bits,
// readPngLevels keeps them.
// Every error is one line naming the file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The largest width or height readPng accepts; a larger image is refused before its pixels are read.
constexpr int kMaxPngSide = 8192;

// Encodes the raster (3 · width · height bytes) as a PNG to an open stream; false with the reason on failure.
bool writePngStream(FILE* file, int width, int height, const unsigned char* rgb, std::string* error);
// Writes the raster as a PNG at `path`, which must not exist yet.
bool writePng(const std::string& path, int width, int height, const unsigned char* rgb, std::string* error);

// Reads only the header of the PNG at `path`: its sides, refused as readPng refuses them, before a single
// pixel is decoded (a caller that needs a certain size checks it here first).
bool readPngSize(const std::string& path, int* width, int* height, std::string* error);

// Reads the PNG at `path`. Anything but a regular file is refused without opening it for reading in
// earnest (a pipe never blocks). The outputs change only on success.
bool readPng(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb,
             std::string* error);
// Reads the PNG as readPng does, but keeps all the levels of a 16-bit file: 3 levels a pixel, each
// 0 .. *max_level, which is 65535 for a file of 16-bit samples and 255 for every other.
bool readPngLevels(const std::string& path, int* width, int* height, std::vector<unsigned short>* levels,
                   int* max_level, std::string* error);
