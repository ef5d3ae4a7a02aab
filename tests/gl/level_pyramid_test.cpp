// The first picture of a data set opened from its files, its coarse levels converted from the one pass's
// pyramid, against the picture of the same data set whose coarse levels are made from the matrix as
// before: the main view and the overview pixel for pixel, for every form the pass reads (mapped,
// rearranged, a folder of channels, grey) and every display setting a user turns to (gain, show flags, the
// log display, the signed display).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/matrix_file.h"
#include "gl_harness.h"
#include "ltscene/presets.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "state/state.h"
#include "../unit/temp_dir.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/level_pyramid.h"
#include "views/main_render.h"
#include "views/overview.h"

namespace {

struct Setting {
  const char* what;
  float gain;
  int shows[3];
  int log, decades, signed_display;
};
const Setting kSettings[] = {
    {"gain 1", 1.0f, {1, 1, 1}, 0, 3, 0},
    {"gain 1000", 1000.0f, {1, 1, 1}, 0, 3, 0},
    {"green hidden", 3.0f, {1, 0, 1}, 0, 3, 0},
    {"log, 3 decades", 1.0f, {1, 1, 1}, 1, 3, 0},
    {"log, 6 decades, blue alone", 20.0f, {0, 0, 1}, 1, 6, 0},
    {"signed", 2.0f, {1, 1, 1}, 0, 3, 1},
};

void apply(const Setting& s) {
  Tfactor = s.gain;
  red_show = s.shows[0], green_show = s.shows[1], blue_show = s.shows[2];
  log_display = s.log, log_decades = s.decades, signed_display = s.signed_display;
}

struct Pictures {
  Pixels main, overview;
};
Pictures draw() {
  renderScenemain();
  renderScene1();
  return {readWindowFromScreen(mainView), readWindowFromScreen(subWindow1)};
}

bool windows_open = false;

TEST(FirstPass, TheFirstPictureIsThePictureOfTheCoarseLevelsMadeFromTheMatrix) {
  // 768 × 1200 entries: the coarse levels start a level down along both axes.
  const ltscene::DataSetSizes sizes = {{32, 24}, {40, 30}};
  const struct {
    ltscene::DataForm form;
    const char* file;  // "" for the folder of channels
    bool negative;     // every value at most 0: the signed display takes the largest magnitude
  } forms[] = {{ltscene::DataForm::one_file, "/T.npy", false},
               {ltscene::DataForm::grey, "/T.npy", false},
               {ltscene::DataForm::camera_first, "/T.npy", false},
               {ltscene::DataForm::channels, "", false},
               {ltscene::DataForm::grey, "/T.npy", true}};
  for (const auto& f : forms) {
    TempDir dir;
    std::string error;
    const ltscene::ValueFn values = [&](int c, long first, long count, float* out) {
      for (long n = first; n < first + count; ++n) {
        const long k = (n * 37 + c * 101) % 4099;
        const float v = k % 11 == 0 ? -float(k) / 4099.0f : float(k * k % 4099) / 4099.0f * 1e-3f;
        out[n - first] = f.negative ? -std::fabs(v) : k == 17 ? std::nanf("") : v;
      }
    };
    if (f.form == ltscene::DataForm::channels)
      ASSERT_TRUE(ltscene::writeDataSet(dir.path(), [](int) { return 1.0f; }, values, &error, sizes.entries(),
                                        ltscene::DataFormat::npy, sizes))
          << error;
    else
      ASSERT_TRUE(ltscene::writeMatrixFile(dir.path(), [](int) { return 1.0f; }, values, f.form, sizes, &error))
          << error;
    formats::MatrixFileOptions options;
    if (f.form == ltscene::DataForm::camera_first)
      options.axes = "oc,i", options.pixel_order = formats::PixelOrder::yx;
    describeMatrixFile(options);
    const std::string path = dir.path() + f.file;
    if (T) releaseBuffers();
    ASSERT_TRUE(sizeDataSet(path, {32, 24}, {40, 30}, &error)) << error;
    allocateBuffers();
    resetViewerState();
    std::vector<std::string> notes;
    ASSERT_TRUE(loadDataSet(path, &error, &notes)) << error;
    ASSERT_NE(matrixLevelsOf(T), nullptr) << path << ": the pass kept no levels";
    if (!windows_open) openTestWindows();
    windows_open = true;
    mode = 1;
    fade = 1.0f;
    for (const Setting& s : kSettings) {
      const std::string what = path + (f.negative ? " (negative)" : "") + ", " + s.what;
      apply(s);
      genTex();
      const Pictures from_pyramid = draw();
      // The same setting with the coarse levels made from the matrix, as before the pass kept its levels.
      const std::shared_ptr<const MatrixLevels> kept = matrixLevelsOf(T);
      setMatrixLevels(nullptr);
      genTex();
      const Pictures from_matrix = draw();
      setMatrixLevels(kept);
      ASSERT_EQ(from_pyramid.main.rgb.size(), from_matrix.main.rgb.size());
      EXPECT_TRUE(from_pyramid.main.rgb == from_matrix.main.rgb) << what << ": main view";
      EXPECT_TRUE(from_pyramid.overview.rgb == from_matrix.overview.rgb) << what << ": overview";
      // The picture shows the matrix: some pixel of the main view is lit (a matrix without a positive
      // value only in the signed display).
      int lit = 0;
      for (unsigned char byte : from_matrix.main.rgb) lit += byte != 0 && byte != 255;
      if (!f.negative || s.signed_display) {
        EXPECT_GT(lit, 100) << what;
      }
    }
  }
  describeMatrixFile(formats::MatrixFileOptions());
  apply(kSettings[0]);
}

}  // namespace
