/*
 * Reads PNG and EXR images into interleaved floats, row by row. Both public functions go through
 * readImage, which checks the path, chooses the reader by the file's first bytes rather than its
 * extension, and passes on whether pixels are wanted. A header read fills in sides, channels and
 * kind but leaves the values alone. Each reader turns its library's way of failing, a jump for
 * libpng and an exception for OpenEXR, into false with one error line.
 */
#include "formats/camera_image.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace formats {

namespace {

// Runs before the file is opened, because opening a named pipe for reading could block until
// something writes to it. stat follows symbolic links, so a link to a regular file passes.
bool checkRegular(const std::string& path, std::string* error) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return false;
  }
  return true;
}

// Both readers call this before they size a buffer, so a header with huge sides ends in an error
// line instead of a huge allocation.
bool checkSides(const std::string& path, long width, long height, std::string* error) {
  if (width < 1 || height < 1 || width > kMaxCameraSide || height > kMaxCameraSide) {
    *error = path + ": image of " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels; sides must be 1 to " + std::to_string(kMaxCameraSide);
    return false;
  }
  return true;
}

// ---- PNG ----

struct PngErrors {
  // The handler reaches this through libpng's error pointer: the jump leads back into readPng, and
  // the message waits here for the error line.
  std::jmp_buf jump;
  std::string message;
};

void pngError(png_structp png, png_const_charp message) {
  PngErrors* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  // libpng requires that its error handler does not return, so the text is stored before the jump
  // leaves this frame.
  errors->message = message ? message : "unknown error";
  std::longjmp(errors->jump, 1);
}
// Replaces libpng's default handler, which would print warnings to stderr.
void pngWarning(png_structp, png_const_charp) {}

// The decoded rows, their row pointers (returned, to be deleted) and the image's values, allocated
// together: nullptr when memory runs out, rather than an exception through the reader's jumps.
png_bytep* pngBuffers(std::vector<unsigned char>* raw, std::size_t row_bytes, png_uint_32 height,
                      std::vector<float>* values, std::size_t samples) noexcept {
  png_bytep* rows = nullptr;
  try {
    // Whatever was allocated before a failure stays in the caller's vectors and is released with
    // them. The row pointers come last, so nothing is left to delete in the handler.
    raw->resize(row_bytes * height);
    values->resize(samples);
    rows = new png_bytep[height];
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The rows lie back to back in one buffer, which lets the conversion run over all samples with a
  // single index.
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw->data() + y * row_bytes;
  return rows;
}

// Reads the PNG header, and with `pixels` the pixels too. Kept free of C++ objects with destructors
// between setjmp and the jumps, as longjmp requires.
bool readPng(const std::string& path, bool pixels, CameraImage* image, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  PngErrors errors;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Changed after setjmp and read after a jump, hence volatile.
  png_bytep* volatile rows = nullptr;
  // Held through a pointer that is set before setjmp and not changed later, so it is still valid
  // after a jump and the vector can be deleted at the end.
  std::vector<unsigned char>* const raw = new std::vector<unsigned char>();
  volatile bool ok = false;
  // setjmp gives 0 on the direct call. An error in a libpng call below returns here a second time
  // with 1, and control moves to the branch that reports the stored message.
  if (png && info && setjmp(errors.jump) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    // These requests take effect at png_read_update_info; the depth, channel count and row size
    // are therefore asked for after it, when they describe the converted rows. A palette image
    // then reports 3 channels, and 4-bit grey a depth of 8.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_strip_alpha(png);            // also the alpha a palette's transparency would expand to
    if (depth == 16) png_set_swap(png);  // native little-endian 16-bit samples
    png_read_update_info(png, info);
    depth = png_get_bit_depth(png, info);
    const int channels = png_get_channels(png, info);
    image->width = int(width);
    image->height = int(height);
    image->channels = channels == 1 ? 1 : 3;
    image->kind = std::to_string(depth) + "-bit PNG " + (channels == 1 ? "grey" : "RGB");
    // The sides are checked after the header fields are filled in, so image may hold refused sides
    // when this returns false.
    ok = checkSides(path, width, height, error);
    if (ok && pixels) {
      const std::size_t row_bytes = png_get_rowbytes(png, info);
      const std::size_t samples = std::size_t(width) * height * image->channels;
      rows = pngBuffers(raw, row_bytes, height, &image->values, samples);
      if (!rows) {
        ok = false;
        *error = path + ": out of memory decoding the PNG image";
      }
    }
    if (ok && pixels) {
      png_read_image(png, rows);
      png_read_end(png, nullptr);
      const std::size_t samples = image->values.size();
      if (depth == 16) {
        for (std::size_t s = 0; s < samples; ++s) {
          unsigned short v;
          // The buffer holds plain bytes, so each sample is copied out instead of being read
          // through a cast pointer. The full value 65535 becomes 1.0.
          std::memcpy(&v, raw->data() + 2 * s, 2);
          image->values[s] = float(v) / 65535.0f;
        }
      } else {
        for (std::size_t s = 0; s < samples; ++s) image->values[s] = float((*raw)[s]) / 255.0f;
      }
    }
  } else if (png && info) {
    ok = false;
    *error = path + ": not a readable PNG file: " + errors.message;
  } else {
    *error = path + ": out of memory for the PNG reader";
  }
  // Success, failed checks and jumps all meet here, so each resource is released in one place. A
  // null rows is fine for delete[].
  png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
  delete[] rows;
  delete raw;
  std::fclose(file);
  return ok;
}

// ---- OpenEXR ----

// The channels read from an EXR file: R, G, B, or the single grey one.
std::vector<std::string> exrChannels(const Imf::Header& header, std::string* kind) {
  const Imf::ChannelList& list = header.channels();
  std::vector<std::string> names;
  // R, G and B win over Y, and Y over a lone channel of some other name. Further channels beside
  // the chosen ones, such as alpha, are ignored.
  if (list.findChannel("R") && list.findChannel("G") && list.findChannel("B")) {
    names = {"R", "G", "B"};
  } else if (list.findChannel("Y")) {
    names = {"Y"};
  } else {
    int count = 0;
    for (Imf::ChannelList::ConstIterator c = list.begin(); c != list.end(); ++c) ++count;
    if (count == 1) names = {list.begin().name()};
  }
  if (names.empty()) return names;
  const Imf::PixelType type = list.findChannel(names[0].c_str())->type;
  // The chosen channels must share one type, half or float, because kind names a single type.
  // Mixed or integer channels give an empty list, which the caller reports as an error.
  for (const std::string& n : names)
    if (list.findChannel(n.c_str())->type != type || type == Imf::UINT) return {};
  *kind = std::string(type == Imf::HALF ? "half" : "float") + " EXR " + (names.size() == 1 ? "grey" : "RGB");
  return names;
}

bool readExr(const std::string& path, bool pixels, CameraImage* image, std::string* error) {
  try {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    // The data window includes both ends: x from 10 to 19 is 10 columns. The sums are done in long
    // so that extreme corners do not overflow an int.
    const long width = long(window.max.x) - window.min.x + 1, height = long(window.max.y) - window.min.y + 1;
    if (!checkSides(path, width, height, error)) return false;
    std::string kind;
    const std::vector<std::string> names = exrChannels(file.header(), &kind);
    if (names.empty()) {
      *error = path + ": an EXR image needs the half or float channels R, G and B, or Y (grey)";
      return false;
    }
    image->width = int(width);
    image->height = int(height);
    image->channels = int(names.size());
    image->kind = kind;
    if (!pixels) return true;
    image->values.assign(std::size_t(width * height * image->channels), 0.0f);
    // Strides are in bytes: an RGB image 640 wide has 12 and 7680. OpenEXR puts sample (x, y) at
    // base + x·x_stride + y·y_stride in window coordinates, so the origin below is shifted back by
    // the window's corner.
    const std::size_t x_stride = sizeof(float) * image->channels, y_stride = x_stride * width;
    // The frame buffer's origin is the data window's, which need not be (0, 0).
    char* origin = reinterpret_cast<char*>(image->values.data()) - long(window.min.x) * long(x_stride) -
                   long(window.min.y) * long(y_stride);
    Imf::FrameBuffer frame;
    // Each channel starts one float after the previous, which interleaves them. Asking for FLOAT
    // slices makes the library convert half samples.
    for (int c = 0; c < image->channels; ++c)
      frame.insert(names[c].c_str(), Imf::Slice(Imf::FLOAT, origin + c * sizeof(float), x_stride, y_stride));
    file.setFrameBuffer(frame);
    if (!file.isComplete()) {
      *error = path + ": the EXR file is truncated (not all its pixels are there)";
      return false;
    }
    file.readPixels(window.min.y, window.max.y);
    return true;
  } catch (const std::exception& e) {
    // Only the text up to the first line break is kept, since error must be one line. Without a
    // break, find gives npos and the whole text stays.
    std::string what = e.what();
    what = what.substr(0, what.find('\n'));
    *error = path + ": not a readable EXR file: " + what;
    return false;
  }
}

bool readImage(const std::string& path, bool pixels, CameraImage* image, std::string* error) {
  if (!checkRegular(path, error)) return false;
  unsigned char magic[8] = {0};
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  // A file shorter than 8 bytes is no read error here: it fails the length tests below and gets
  // the message that it is neither format.
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  if (got == sizeof magic && png_sig_cmp(magic, 0, 8) == 0) return readPng(path, pixels, image, error);
  if (got >= 4 && magic[0] == 0x76 && magic[1] == 0x2f && magic[2] == 0x31 && magic[3] == 0x01)
    return readExr(path, pixels, image, error);
  *error = path + ": neither a PNG nor an OpenEXR file";
  return false;
}

}  // namespace

std::string imageText(const CameraImage& image) {
  return std::to_string(image.width) + " x " + std::to_string(image.height) + " " + image.kind;
}

bool readCameraImageHeader(const std::string& path, CameraImage* image, std::string* error) {
  return readImage(path, false, image, error);
}

bool readCameraImage(const std::string& path, CameraImage* image, std::string* error) {
  return readImage(path, true, image, error);
}

}  // namespace formats
