// Every form ltscene writes the matrix in (.h5, .mat v5 and v7.3, PNG and EXR scans) opens through the
// matrix-file door and rearranges into the native layout as exactly the values written; a scan's images
// follow the pixel order, and a scan of the wrong image count is named by its folder.
#include "ltscene/capture_forms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "formats/rearrange.h"
#include "test_files.h"

using namespace test_files;

namespace {

const ltscene::DataSetSizes kSizes = {{4, 3}, {5, 2}};  // 12 projector pixels, 10 camera pixels

// T(i, o, c), distinct for every entry and exact in 16-bit PNG samples (k / 65535) and in float EXR.
float entry(int c, long n) { return float((n * 3 + c) * 97 % 65536) / 65535.0f; }

void writeForm(const std::string& dir, ltscene::CaptureForm form) {
  std::string error;
  ASSERT_TRUE(ltscene::writeCaptureForm(
      dir, [](int k) { return k % 2 ? 1.0f : 0.5f; },
      [](int c, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = entry(c, first + n);
      },
      kSizes, form, &error, nullptr))
      << error;
}

// The native matrix the form opens as, or empty with the error.
std::vector<float> openNative(const std::string& dir, ltscene::CaptureForm format,
                              formats::MatrixFileOptions options, std::string* error) {
  std::unique_ptr<formats::ArraySource> source;
  formats::MatrixLayout layout;
  options.input = {4, 3};
  options.output = {5, 2};
  const bool scan = format == ltscene::CaptureForm::png_scan || format == ltscene::CaptureForm::exr_scan;
  const std::string file = dir + (format == ltscene::CaptureForm::h5 ? "/T.h5" : "/T.mat");
  const bool ok = scan ? formats::openScanMatrix(dir, "", options, &source, &layout, error)
                       : formats::openMatrix(file, options, &source, &layout, error);
  if (!ok) return {};
  EXPECT_EQ(layout.input.w * layout.input.h, 12);
  EXPECT_EQ(layout.output.w, 5);
  EXPECT_EQ(layout.output.h, 2);
  std::vector<float> native(12 * 10 * 3, -1.0f);
  if (!formats::rearrange(*source, layout.runs, native.data(), error)) return {};
  return native;
}

TEST(CaptureForms, EveryFormOpensAsTheMatrixWritten) {
  const struct {
    const char* label;
    ltscene::CaptureForm format;
  } forms[] = {{"h5", ltscene::CaptureForm::h5},
               {"mat v5", ltscene::CaptureForm::mat},
               {"mat v7.3", ltscene::CaptureForm::mat73},
               {"png scan", ltscene::CaptureForm::png_scan},
               {"exr scan", ltscene::CaptureForm::exr_scan}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.label);
    TempDir dir;
    writeForm(dir.path, form.format);
    EXPECT_EQ(::access(dir.file("mask.npy").c_str(), R_OK), 0);
    std::string error;
    const std::vector<float> native = openNative(dir.path, form.format, {}, &error);
    ASSERT_FALSE(native.empty()) << error;
    for (long i = 0; i < 12; ++i)
      for (long o = 0; o < 10; ++o)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(native[(i * 10 + o) * 3 + c], entry(c, i * 10 + o))
              << "i " << i << " o " << o << " c " << c;
  }
}

TEST(CaptureForms, AScanFollowsThePixelOrderAndItsImageCount) {
  TempDir dir;
  writeForm(dir.path, ltscene::CaptureForm::png_scan);
  // Read in image order, image n is projector pixel (x, y) with n = y·4 + x, which ltview counts as
  // i = x·3 + y: the columns come back permuted so.
  formats::MatrixFileOptions yx;
  yx.pixel_order = formats::PixelOrder::yx;
  std::string error;
  const std::vector<float> native = openNative(dir.path, ltscene::CaptureForm::png_scan, yx, &error);
  ASSERT_FALSE(native.empty()) << error;
  for (long n = 0; n < 12; ++n) {
    const long x = n % 4, y = n / 4, i = x * 3 + y;
    for (long o = 0; o < 10; ++o)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(native[(i * 10 + o) * 3 + c], entry(c, n * 10 + o)) << n;
  }
  // One image gone: the folder is named with its count.
  std::remove(dir.file("img_11.png").c_str());
  EXPECT_TRUE(openNative(dir.path, ltscene::CaptureForm::png_scan, {}, &error).empty());
  EXPECT_EQ(error,
            dir.path + ": 11 camera images, but the projector grid 4 x 3 has 12 pixels (one image each)");
}

}  // namespace
