// Every form ltscene writes the matrix in (.h5, .mat v5 and v7.3, PNG and EXR scans) opens through the
// matrix-file door and rearranges into the native layout as exactly the values written; a scan's images
// follow the pixel order, and a scan of the wrong image count is named by its folder; ltscene convert turns
// each into the native T.npy with the mask beside it.
#include "ltscene/capture_forms.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "formats/npy.h"
#include "formats/rearrange.h"
#include "ltscene/convert.h"
#include "test_files.h"

using namespace test_files;

namespace {

const ltscene::DataSetSizes kSizes = {{4, 3}, {5, 2}};  // 12 projector pixels, 10 camera pixels

// T(i, o, c), distinct for every entry and exact in 16-bit PNG samples (k / 65535) and in float EXR.
float entry(int c, long n) { return float((n * 3 + c) * 97 % 65536) / 65535.0f; }

void writeForm(const std::string& dir, ltscene::DataForm form) {
  std::string error;
  ASSERT_TRUE(ltscene::writeMatrixFile(
      dir, [](int k) { return k % 2 ? 1.0f : 0.5f; },
      [](int c, long first, long count, float* out) {
        for (long n = 0; n < count; ++n) out[n] = entry(c, first + n);
      },
      form, kSizes, &error))
      << error;
}

// The native matrix the form opens as, or empty with the error.
std::vector<float> openNative(const std::string& dir, ltscene::DataForm format,
                              formats::MatrixFileOptions options, std::string* error) {
  std::unique_ptr<formats::ArraySource> source;
  formats::MatrixLayout layout;
  options.input = {4, 3};
  options.output = {5, 2};
  const bool scan = format == ltscene::DataForm::png_scan || format == ltscene::DataForm::exr_scan;
  const std::string file = dir + (format == ltscene::DataForm::h5 ? "/T.h5" : "/T.mat");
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
    ltscene::DataForm format;
  } forms[] = {{"h5", ltscene::DataForm::h5},
               {"mat v5", ltscene::DataForm::mat},
               {"mat v7.3", ltscene::DataForm::mat73},
               {"png scan", ltscene::DataForm::png_scan},
               {"exr scan", ltscene::DataForm::exr_scan}};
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
  writeForm(dir.path, ltscene::DataForm::png_scan);
  // Read in image order, image n is projector pixel (x, y) with n = y·4 + x, which ltview counts as
  // i = x·3 + y: the columns come back permuted so.
  formats::MatrixFileOptions yx;
  yx.pixel_order = formats::PixelOrder::yx;
  std::string error;
  const std::vector<float> native = openNative(dir.path, ltscene::DataForm::png_scan, yx, &error);
  ASSERT_FALSE(native.empty()) << error;
  for (long n = 0; n < 12; ++n) {
    const long x = n % 4, y = n / 4, i = x * 3 + y;
    for (long o = 0; o < 10; ++o)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(native[(i * 10 + o) * 3 + c], entry(c, n * 10 + o)) << n;
  }
  // One image gone: the folder is named with its count.
  std::remove(dir.file("img_11.png").c_str());
  EXPECT_TRUE(openNative(dir.path, ltscene::DataForm::png_scan, {}, &error).empty());
  EXPECT_EQ(error,
            dir.path + ": 11 camera images, but the projector grid 4 x 3 has 12 pixels (one image each)");
}

TEST(CaptureForms, ConvertWritesTheNativeOneFileMatrixAndTheMask) {
  for (ltscene::DataForm form : {ltscene::DataForm::exr_scan, ltscene::DataForm::mat}) {
    TempDir src, dst;
    writeForm(src.path, form);
    ltscene::ConvertRequest request;
    request.scan = form == ltscene::DataForm::exr_scan;
    request.source = request.scan ? src.path : src.file("T.mat");
    request.destination = dst.path + "/out";
    request.sizes = kSizes;
    request.input_given = request.output_given = true;
    ltscene::ConvertResult result;
    std::string error;
    ASSERT_TRUE(ltscene::convertMatrix(request, "", "xy", ltscene::DataForm::one_file, &result, &error))
        << error;
    auto native = formats::openMatrixFile(dst.path + "/out/T.npy", {}, &error);
    ASSERT_TRUE(native) << error;
    EXPECT_EQ(native->shape(), (std::vector<long>{4, 3, 5, 2, 3}));
    std::vector<float> values(360), mask(12);
    ASSERT_TRUE(native->read(0, 360, values.data(), &error)) << error;
    for (long n = 0; n < 120; ++n)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(values[n * 3 + c], entry(c, n)) << n;
    auto mask_file = formats::openMatrixFile(dst.path + "/out/mask.npy", {}, &error);
    ASSERT_TRUE(mask_file) << error;
    ASSERT_TRUE(mask_file->read(0, 12, mask.data(), &error)) << error;
    for (int k = 0; k < 12; ++k) EXPECT_EQ(mask[k], k % 2 ? 1.0f : 0.5f) << k;
  }
}

}  // namespace

namespace {

// The camera-first form is in image order throughout, its mask (H_in, W_in) too: read with --pixel-order
// yx, the mask comes back in ltview's order; a mask of ltview's (W_in, H_in) shape beside it fits only
// transposed and is refused so.
TEST(CaptureForms, AMatrixInImageOrderReadsItsMaskInImageOrder) {
  TempDir src, dst;
  writeForm(src.path, ltscene::DataForm::camera_first);
  ltscene::ConvertRequest request;
  request.source = src.file("T.npy");
  request.destination = dst.path + "/out";
  request.sizes = kSizes;
  request.input_given = request.output_given = true;
  ltscene::ConvertResult result;
  std::string error;
  ASSERT_TRUE(ltscene::convertMatrix(request, "oc,i", "yx", ltscene::DataForm::one_file, &result, &error))
      << error;
  std::vector<float> mask(12);
  auto mask_file = formats::openMatrixFile(dst.path + "/out/mask.npy", {}, &error);
  ASSERT_TRUE(mask_file) << error;
  EXPECT_EQ(mask_file->shape(), (std::vector<long>{4, 3}));
  ASSERT_TRUE(mask_file->read(0, 12, mask.data(), &error)) << error;
  for (int k = 0; k < 12; ++k) EXPECT_EQ(mask[k], k % 2 ? 1.0f : 0.5f) << k;

  ASSERT_TRUE(writeNpyFloat32(src.file("mask.npy"), {4, 3}, mask.data(), 1, &error)) << error;
  request.destination = dst.path + "/again";
  EXPECT_FALSE(ltscene::convertMatrix(request, "oc,i", "yx", ltscene::DataForm::one_file, &result, &error));
  EXPECT_EQ(error, src.file("mask.npy") +
                       ": shape (4, 3) fits the projector grid only transposed; the matrix was read in image "
                       "order, so it is (3, 4), row y first: save a.swapaxes(0, 1)");
}

}  // namespace
