// Scan folders: natural name order, every image kind read as linear floats, the dark frame, reads split
// across images from several threads, and the one line for each bad folder.
#include "formats/scan_folder.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/camera_image.h"
#include "temp_dir.h"

namespace {

// One kind of camera image, written with the libraries themselves.
struct Kind {
  // Shown through SCOPED_TRACE when a check fails; tests that never trace leave it empty.
  const char* label;
  bool exr;
  int depth;     // 8 or 16 for PNG; 16 (half) or 32 (float) for EXR
  int channels;  // 1 or 3
};

// The stored sample s of image n; for PNG an integer, for EXR a value exact in half.
unsigned sampleAt(const Kind& kind, int n, std::size_t s) {
  // The largest sample. For PNG it is full scale, so values span 0 to 1. For EXR, 2048 becomes 2.0
  // in valueOf, and integers up to 2048 fit half's 11 significant bits.
  const unsigned top = kind.exr ? 2048 : kind.depth == 8 ? 255 : 65535;
  // Moving to the next image shifts each sample by 131 modulo top + 1, so a swapped image shows
  // up. Image 2, sample 3 gives 262 + 87 + 9 = 358, which is stored as 358 in EXR and as 358 % 256
  // = 102 in 8-bit PNG.
  return unsigned((n * 131 + s * 29 + (s * s) % 97) % (top + 1));
}
// What the reader must make of it.
float valueOf(const Kind& kind, unsigned sample) {
  // Dividing by a power of two is exact: 358 becomes 0.349609375. Samples above 1024 give values
  // above 1, so a reader that clamped to 1 would fail.
  if (kind.exr) return float(sample) / 1024.0f;
  // The tests compare with ASSERT_EQ, so the reader must round exactly as this single-precision
  // division does.
  return float(sample) / (kind.depth == 8 ? 255.0f : 65535.0f);
}

// Returns void because gtest's fatal assertions need it; a failed ASSERT leaves only this helper,
// and the calling test goes on.
void writePng(const std::string& path, const Kind& kind, int w, int h, int n) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, w, h, kind.depth, kind.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row_samples = std::size_t(w) * kind.channels;
  // One packed row, reused for every y: 5 RGB pixels at 16 bits are 15 samples in 30 bytes.
  std::vector<unsigned char> row(row_samples * (kind.depth / 8));
  for (int y = 0; y < h; ++y) {
    for (std::size_t s = 0; s < row_samples; ++s) {
      // Samples are numbered through the whole image, row by row with channels interleaved, as the
      // tests number them when comparing. At width 5 in RGB, the green of x = 1, y = 2 is 2 * 15 +
      // 4 = 34.
      const unsigned v = sampleAt(kind, n, y * row_samples + s);
      if (kind.depth == 8) {
        row[s] = (unsigned char)v;
      } else {  // big-endian, as PNG stores it
        row[2 * s] = (unsigned char)(v >> 8);
        row[2 * s + 1] = (unsigned char)(v & 255);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes the file, which the tests read back straight after this returns.
  std::fclose(file);
}

void writeExr(const std::string& path, const Kind& kind, int w, int h, int n) {
  // The order here is the interleaving order: names[c] is stored at offset c within each pixel.
  const std::vector<const char*> names =
      kind.channels == 1 ? std::vector<const char*>{"Y"} : std::vector<const char*>{"R", "G", "B"};
  const Imf::PixelType type = kind.depth == 16 ? Imf::HALF : Imf::FLOAT;
  Imf::Header header(w, h);
  // Channels have to be in the header before OutputFile is built, since the constructor writes the
  // header out.
  for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
  Imf::OutputFile file(path.c_str(), header);
  std::vector<float> values(std::size_t(w) * h * kind.channels);
  for (std::size_t s = 0; s < values.size(); ++s) values[s] = valueOf(kind, sampleAt(kind, n, s));
  // Loses nothing, because sampleAt keeps EXR values exact in half; the same expected floats
  // therefore serve both depths.
  std::vector<half> halves(values.begin(), values.end());
  Imf::FrameBuffer frame;
  for (int c = 0; c < kind.channels; ++c) {
    // The offset c is added before the cast, so it counts samples and not bytes.
    char* base = type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + c)
                                   : reinterpret_cast<char*>(values.data() + c);
    const std::size_t size = type == Imf::HALF ? sizeof(half) : sizeof(float);
    // The strides are in bytes, from pixel to pixel and from row to row: half RGB at width 5 gives
    // 6 and 30.
    frame.insert(names[c], Imf::Slice(type, base, size * kind.channels, size * kind.channels * w));
  }
  file.setFrameBuffer(frame);
  // Reads from halves or values through the frame buffer, so both must still be alive here. The
  // file is completed when its destructor runs on return.
  file.writePixels(h);
}

void writeImage(const std::string& path, const Kind& kind, int w, int h, int n) {
  if (kind.exr)
    writeExr(path, kind, w, h, n);
  else
    writePng(path, kind, w, h, n);
}

const char* extension(const Kind& kind) { return kind.exr ? ".exr" : ".png"; }

TEST(ScanFolder, NamesSortInNaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
  } before[] = {
      {"img_2.png", "img_10.png"},   {"img_9.png", "img_10.png"}, {"a1b2", "a1b10"},
      {"img_010.png", "img_11.png"}, {"img_1.png", "img_01.png"}, {"img.png", "img_0.png"},
      {"IMG_5.png", "img_5.png"},    {"scan99", "scan100"},       {"x00000000000000000000123", "x124"},
  };
  // Both directions are checked, so a comparison that calls a pair equal fails too. Digit runs
  // compare by value, and at equal value the one with fewer leading zeros comes first: img_1
  // before img_01.
  for (const Case& c : before) {
    EXPECT_TRUE(formats::naturalLess(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(formats::naturalLess(c.b, c.a)) << c.b << " !< " << c.a;
  }
  // A name is not less than itself, which std::sort requires of its comparison.
  EXPECT_FALSE(formats::naturalLess("img_7.png", "img_7.png"));
}

TEST(ScanFolder, EveryImageKindReadsAsLinearValuesInNameOrder) {
  const Kind kinds[] = {{"8-bit PNG grey", false, 8, 1},   {"8-bit PNG RGB", false, 8, 3},
                        {"16-bit PNG grey", false, 16, 1}, {"16-bit PNG RGB", false, 16, 3},
                        {"half EXR grey", true, 16, 1},    {"float EXR RGB", true, 32, 3}};
  // Twelve images make plain string order wrong, as it puts img_10 before img_2. Unequal width and
  // height expose swapped axes.
  const int w = 5, h = 4, images = 12;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.label);
    TempDir dir;
    for (int n = 0; n < images; ++n)
      writeImage(dir.at("img_" + std::to_string(n) + extension(kind)), kind, w, h, n);
    dir.file("mask.npy", "not an image");
    dir.file("notes.txt", "neither");
    std::string error;
    auto scan = formats::openScanFolder(dir.path(), "", &error);
    ASSERT_TRUE(scan) << error;
    // The order is image, row, column, channel; grey keeps a last dimension of 1.
    EXPECT_EQ(scan->shape(), (std::vector<long>{images, h, w, kind.channels}));
    const long per_image = long(w) * h * kind.channels, count = per_image * images;
    // Pieces that cut images in two, read by several threads at once.
    std::vector<float> values(count, -1.0f);
    // For RGB an image has 60 samples and cut is 21, so the piece starting at 42 runs on into the
    // next image. For grey the numbers are 20 and 7.
    const long cut = per_image / 3 + 1;
    bool ok = true;
#pragma omp parallel for num_threads(4) reduction(&& : ok)
    // The pieces don't overlap, so threads write to separate parts of values. The last one is
    // shorter: 720 RGB samples leave 6 after 34 pieces of 21.
    for (long first = 0; first < count; first += cut) {
      std::string e;
      // The read stands before && so that it still runs after an earlier failure. Each piece has
      // its own error string, and the result is asserted after the loop because an ASSERT cannot
      // return out of a parallel region.
      ok = scan->read(first, std::min(cut, count - first), values.data() + first, &e) && ok;
    }
    ASSERT_TRUE(ok);
    for (int n = 0; n < images; ++n)  // img_10 and img_11 after img_9
      for (long s = 0; s < per_image; ++s)
        ASSERT_EQ(values[n * per_image + s], valueOf(kind, sampleAt(kind, n, s)))
            << "image " << n << " sample " << s;
  }
}

TEST(ScanFolder, TheDarkFrameIsSubtracted) {
  const Kind kind = {"", false, 16, 3};
  TempDir dir, elsewhere;
  for (int n = 0; n < 3; ++n) writeImage(dir.at("img_" + std::to_string(n) + ".png"), kind, 6, 2, n);
  // The dark frame lies in the folder itself: it is not one of the images.
  const std::string black = dir.at("dark.png");
  // Pattern 7 exceeds the images at some samples: sample 0 of image 0 is 0 against 917 here. The
  // expected difference is negative, so clamping at zero would fail.
  writeImage(black, kind, 6, 2, 7);
  std::string error;
  auto scan = formats::openScanFolder(dir.path(), black, &error);
  ASSERT_TRUE(scan) << error;
  ASSERT_EQ(scan->shape()[0], 3);
  std::vector<float> values(3 * 36);
  ASSERT_TRUE(scan->read(0, long(values.size()), values.data(), &error)) << error;
  for (int n = 0; n < 3; ++n)
    for (int s = 0; s < 36; ++s)
      ASSERT_EQ(values[n * 36 + s],
                valueOf(kind, sampleAt(kind, n, s)) - valueOf(kind, sampleAt(kind, 7, s)));
  // A dark frame of another size is named.
  std::remove(black.c_str());
  // Kept outside the scan folder, so only the dark frame check can object to its size.
  const std::string small = elsewhere.at("small.png");
  writeImage(small, kind, 5, 2, 0);
  EXPECT_FALSE(formats::openScanFolder(dir.path(), small, &error));
  EXPECT_EQ(error, small +
                       ": the dark frame is 5 x 2 16-bit PNG RGB, not 6 x 2 16-bit PNG RGB as the scan's " +
                       dir.at("img_0.png"));
}

TEST(ScanFolder, EachBadFolderIsOneLineNamingTheFirstFileThatDiffers) {
  const Kind rgb16 = {"", false, 16, 3}, rgb8 = {"", false, 8, 3}, half_rgb = {"", true, 16, 3};
  struct Image {
    Kind kind;
    int w, h;
  };
  struct Case {
    const char* label;
    std::vector<Image> images;  // img_0, img_1, ...
    const char* cut;            // an image cut short: its name, or empty
    // The whole message is compared, so it also fixes which file is blamed: in the first case
    // img_3 differs as well, but img_2 comes first. That 3 x 4 image has as many pixels as a 4 x 3
    // one, so comparing totals would miss it.
    const char* expected;       // after the folder path and '/'; {f} stands for img_0's path
  } cases[] = {
      {"another size",
       {{rgb16, 4, 3}, {rgb16, 4, 3}, {rgb16, 3, 4}, {rgb16, 5, 5}},
       "",
       "img_2.png: 3 x 4 16-bit PNG RGB, not 4 x 3 16-bit PNG RGB as {f}"},
      {"another depth",
       {{rgb16, 4, 3}, {rgb8, 4, 3}},
       "",
       "img_1.png: 4 x 3 8-bit PNG RGB, not 4 x 3 16-bit PNG RGB as {f}"},
      {"PNG and EXR mixed",
       {{rgb16, 4, 3}, {rgb16, 4, 3}, {half_rgb, 4, 3}},
       "",
       "img_2.exr: 4 x 3 half EXR RGB, not 4 x 3 16-bit PNG RGB as {f}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (std::size_t n = 0; n < c.images.size(); ++n)
      writeImage(dir.at("img_" + std::to_string(n) + extension(c.images[n].kind)), c.images[n].kind,
                 c.images[n].w, c.images[n].h, int(n));
    std::string error;
    EXPECT_FALSE(formats::openScanFolder(dir.path(), "", &error));
    std::string expected = dir.path() + "/" + c.expected;
    // Every expected text must contain {f}: without it find returns npos and replace throws.
    expected.replace(expected.find("{f}"), 3, dir.at("img_0.png"));
    EXPECT_EQ(error, expected);
  }
  TempDir empty;
  empty.file("mask.npy", "");
  std::string error;
  EXPECT_FALSE(formats::openScanFolder(empty.path(), "", &error));
  EXPECT_EQ(error, empty.path() + ": no camera images (.png or .exr files) in the scan folder");
  EXPECT_FALSE(formats::openScanFolder(empty.at("mask.npy"), "", &error));
  EXPECT_EQ(error, empty.at("mask.npy") +
                       ": not a folder (a scan folder holds one camera image per projector pixel)");
}

TEST(ScanFolder, ATruncatedImageFailsTheReadWithItsName) {
  for (const Kind& kind : {Kind{"PNG", false, 16, 3}, Kind{"EXR", true, 32, 3}}) {
    SCOPED_TRACE(kind.label);
    TempDir dir;
    for (int n = 0; n < 4; ++n)
      writeImage(dir.at("img_" + std::to_string(n) + extension(kind)), kind, 64, 48, n);
    const std::string cut = dir.at(std::string("img_2") + extension(kind));
    const std::string bytes = readFile(cut);
    // Overwrites img_2 with its first two thirds; the other three images stay whole.
    dir.file(std::string("img_2") + extension(kind), bytes.substr(0, bytes.size() * 2 / 3));
    std::string error;
    auto scan = formats::openScanFolder(dir.path(), "", &error);
    // Either stage may report the damage, and both write to the same error string, which is
    // checked below.
    if (scan) {  // the header survived the cut: the pixels do not
      std::vector<float> values(4 * 64 * 48 * 3);
      EXPECT_FALSE(scan->read(0, long(values.size()), values.data(), &error));
    }
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the file's path.
    EXPECT_EQ(error.rfind(cut + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace

TEST(ScanFolder, AnExrWhoseDataWindowIsNotAtTheOriginReadsItsPixelsInPlace) {
  // Renderers crop to a data window inside the display window: the image is the data window's pixels,
  // row y from its top, wherever it lies.
  const int w = 5, h = 4;
  // Box bounds are inclusive: x from 6 to 10 is 5 columns and y from 9 to 12 is 4 rows, inside a
  // 20 x 16 display.
  const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(19, 15)),
      data(Imath::V2i(6, 9), Imath::V2i(10, 12));
  TempDir dir;
  const std::string path = dir.at("img_0.exr");
  std::vector<float> written(std::size_t(w) * h * 3);
  for (std::size_t s = 0; s < written.size(); ++s) written[s] = float(s) + 0.5f;
  {
    Imf::Header header(display, data);
    for (const char* name : {"R", "G", "B"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.c_str(), header);
    const std::size_t xs = 3 * sizeof(float), ys = xs * w;
    // OpenEXR finds a pixel at base + x * xs + y * ys using absolute window coordinates. Taking
    // off 6 * 12 + 9 * 60 = 612 bytes puts pixel (6, 9) on written[0].
    char* origin = reinterpret_cast<char*>(written.data()) - data.min.x * xs - data.min.y * ys;
    Imf::FrameBuffer frame;
    int c = 0;
    for (const char* name : {"R", "G", "B"})
      frame.insert(name, Imf::Slice(Imf::FLOAT, origin + sizeof(float) * c++, xs, ys));
    file.setFrameBuffer(frame);
    file.writePixels(h);
  }
  formats::CameraImage image;
  std::string error;
  ASSERT_TRUE(formats::readCameraImage(path, &image, &error)) << error;
  // The size must be the data window's 5 x 4, not the display window's 20 x 16.
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  EXPECT_EQ(image.values, written);
}
