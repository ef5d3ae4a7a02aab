#include "transport/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>

#include "transport/save_files.h"

namespace {

// libpng reports an error by calling back and never returning: the callback keeps the message and jumps
// back to the function that started the libpng call. Those functions hold only plain C values between
// setjmp and the jump, so the jump skips no destructor.
struct PngFailure {
  std::jmp_buf jump;
  char message[200];
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  PngFailure* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  std::longjmp(failure->jump, 1);
}

// Warnings (an unknown chunk, a bad ancillary checksum) leave the pixels usable.
void onPngWarning(png_structp, png_const_charp) {}

// libpng's own writer reports a failed write as "Write Error"; this one gives the system's reason, such as
// "No space left on device".
void writeChunk(png_structp png, png_bytep data, png_size_t length) {
  FILE* file = static_cast<FILE*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, file) != length) png_error(png, std::strerror(errno));
}
void flushChunks(png_structp png) {
  if (std::fflush(static_cast<FILE*>(png_get_io_ptr(png))) != 0) png_error(png, std::strerror(errno));
}

bool encode(FILE* file, int width, int height, const unsigned char* rgb, PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  if (setjmp(failure->jump)) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, file, writeChunk, flushChunks);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t(3) * std::size_t(width);
  for (int y = 0; y < height; ++y) png_write_row(png, rgb + std::size_t(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Reads the header chunk right after the checked signature (its length 13, "IHDR", width and height as
// big-endian 32-bit numbers): the image's sides, nothing else read. Decoding checks the chunk in full.
bool decodeSize(FILE* file, png_uint_32* width, png_uint_32* height, PngFailure* failure) {
  unsigned char chunk[16];
  if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) return false;  // the caller sees the end
  const auto number = [&](int at) {
    return png_uint_32(chunk[at]) << 24 | png_uint_32(chunk[at + 1]) << 16 | png_uint_32(chunk[at + 2]) << 8 |
           png_uint_32(chunk[at + 3]);
  };
  if (number(0) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) {
    std::snprintf(failure->message, sizeof failure->message, "IHDR: missing");
    return false;
  }
  *width = number(8), *height = number(12);
  return true;
}

// Reads the image after its checked signature into `pixels`, RGB samples of one byte, or with `keep_16` of
// two (host order) when the file has 16-bit samples; `*sample_bytes` says which. `pixels` belongs to the
// caller, so a jump out of libpng leaves it merely half-filled.
bool decode(FILE* file, bool keep_16, int* width, int* height, int* sample_bytes,
            std::vector<unsigned char>* pixels, PngFailure* failure) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, onPngError, onPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(failure->message, sizeof failure->message, "out of memory");
    return false;
  }
  if (setjmp(failure->jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w > png_uint_32(kMaxPngSide) || h > png_uint_32(kMaxPngSide)) {
    std::snprintf(failure->message, sizeof failure->message, "%u x %u pixels, more than %d on a side",
                  unsigned(w), unsigned(h), kMaxPngSide);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const int bytes = keep_16 && png_get_bit_depth(png, info) == 16 ? 2 : 1;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8 bits, transparency to alpha
  if (bytes == 1) png_set_scale_16(png);
  if (bytes == 2) {
    const unsigned short probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    if (first == 1) png_set_swap(png);  // the file is big-endian, this machine little-endian
  }
  png_set_gray_to_rgb(png);
  png_set_strip_alpha(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = std::size_t(3 * bytes) * w;
  if (png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8 * bytes ||
      png_get_rowbytes(png, info) != stride) {
    std::snprintf(failure->message, sizeof failure->message, "pixels not convertible to RGB");
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  pixels->assign(stride * h, 0);
  // Each pass of an interlaced image adds its pixels to the rows the earlier passes filled.
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels->data() + y * stride, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = int(w), *height = int(h);
  *sample_bytes = bytes;
  return true;
}

}  // namespace

bool writePngStream(FILE* file, int width, int height, const unsigned char* rgb, std::string* error) {
  if (width <= 0 || height <= 0 || !rgb) {
    *error = "cannot save: empty image";
    return false;
  }
  PngFailure failure;
  if (!encode(file, width, height, rgb, &failure)) {
    *error = std::string("cannot save PNG: ") + failure.message;
    return false;
  }
  return true;
}

bool writePng(const std::string& path, int width, int height, const unsigned char* rgb, std::string* error) {
  return writeFileAtomically(
      path, [&](FILE* file, std::string* reason) { return writePngStream(file, width, height, rgb, reason); },
      error);
}

namespace {
// Opens the regular file at `path` and checks its PNG signature; the stream is then past the signature.
FILE* openPng(const std::string& path, std::string* error) {
  // Non-blocking, so that opening a pipe or a device returns at once and is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *error = path + ": cannot read: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + (S_ISDIR(info.st_mode) ? ": is a directory" : ": not a regular file");
    ::close(fd);
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    *error = path + ": cannot read: " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  unsigned char signature[8];
  const std::size_t got = std::fread(signature, 1, sizeof signature, file);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    *error = path +
             (std::ferror(file) ? ": cannot read: " + std::string(std::strerror(errno)) : ": not a PNG file");
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::string badPng(const std::string& path, FILE* file, const PngFailure& failure) {
  return path + ": bad PNG file: " + (std::feof(file) ? "the file ends early" : failure.message);
}
}  // namespace

bool readPngSize(const std::string& path, int* width, int* height, std::string* error) {
  FILE* file = openPng(path, error);
  if (!file) return false;
  PngFailure failure;
  png_uint_32 w = 0, h = 0;
  const bool ok = decodeSize(file, &w, &h, &failure);
  if (!ok) *error = badPng(path, file, failure);
  std::fclose(file);
  if (!ok) return false;
  if (w > png_uint_32(kMaxPngSide) || h > png_uint_32(kMaxPngSide)) {
    *error = path + ": bad PNG file: " + std::to_string(w) + " x " + std::to_string(h) +
             " pixels, more than " + std::to_string(kMaxPngSide) + " on a side";
    return false;
  }
  *width = int(w), *height = int(h);
  return true;
}

namespace {
// readPng and readPngLevels: the file checked and decoded, samples of one byte or, with `keep_16`, of two
// where the file has 16 bits.
bool readPngFile(const std::string& path, bool keep_16, int* width, int* height, int* sample_bytes,
                 std::vector<unsigned char>* rgb, std::string* error) {
  FILE* file = openPng(path, error);
  if (!file) return false;
  PngFailure failure;
  std::vector<unsigned char> pixels;
  int w = 0, h = 0, bytes = 1;
  const bool ok = decode(file, keep_16, &w, &h, &bytes, &pixels, &failure);
  if (!ok) *error = badPng(path, file, failure);
  std::fclose(file);
  if (!ok) return false;
  *width = w, *height = h, *sample_bytes = bytes;
  rgb->swap(pixels);
  return true;
}
}  // namespace

bool readPng(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb,
             std::string* error) {
  int bytes = 0;
  return readPngFile(path, false, width, height, &bytes, rgb, error);
}

bool readPngLevels(const std::string& path, int* width, int* height, std::vector<unsigned short>* levels,
                   int* max_level, std::string* error) {
  int w = 0, h = 0, bytes = 0;
  std::vector<unsigned char> samples;
  if (!readPngFile(path, true, &w, &h, &bytes, &samples, error)) return false;
  std::vector<unsigned short> got(samples.size() / std::size_t(bytes));
  if (bytes == 2)
    std::memcpy(got.data(), samples.data(), samples.size());
  else
    std::copy(samples.begin(), samples.end(), got.begin());
  *width = w, *height = h;
  *max_level = bytes == 2 ? 65535 : 255;
  levels->swap(got);
  return true;
}
