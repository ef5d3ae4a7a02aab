// Typed values: the gain and go-to texts, the field's editing keys, and what Enter does with them.
#include "app/typing.h"

#include <gtest/gtest.h>

#include "app/keys.h"
#include "state/state.h"
#include "views/main_view.h"

namespace {

TEST(TypedGain, OneFiniteNumberWithinTheKnobsRange) {
  struct Case {
    const char* text;
    bool ok;
    double gain;
  } cases[] = {
      {"2.5", true, 2.5}, {"1e4", true, 1e4},  {" 1000 ", true, 1000}, {"0.001", true, 0.001},
      {"1e6", true, 1e6}, {"1e-4", false, 0},  {"2e6", false, 0},      {"-5", false, 0},
      {"", false, 0},     {"12 34", false, 0}, {"1e", false, 0},       {"inf", false, 0},
      {"nan", false, 0},  {"5,5", false, 0},
  };
  for (const auto& c : cases) {
    double gain = -1;
    EXPECT_EQ(parseTypedGain(c.text, &gain), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(gain, c.gain) << c.text;
    }
  }
}

TEST(TypedGoTo, AColumnARowOrAnEntryInsideTheGrids) {
  setGridSizes(16, 12, 40, 30);  // 192 columns, 1200 rows
  struct Case {
    const char* text;
    int mode;
    bool ok;
    long first, second;
  } cases[] = {
      {"191", 2, true, 191, 0},
      {"192", 2, false, 0, 0},
      {"1199", 3, true, 1199, 0},
      {"1200", 3, false, 0, 0},
      {"7 1199", 1, true, 7, 1199},
      {"7,8", 1, true, 7, 8},
      {" 7 , 8 ", 1, true, 7, 8},
      {"7", 1, false, 0, 0},
      {"7 8 9", 1, false, 0, 0},
      {"-1", 2, false, 0, 0},
      {"3", 4, false, 0, 0},
      {"x", 2, false, 0, 0},
      {"99999999999999999999", 3, false, 0, 0},
  };
  for (const auto& c : cases) {
    long first = -1, second = -1;
    EXPECT_EQ(parseTypedGoTo(c.text, c.mode, &first, &second), c.ok) << c.text << " in mode " << c.mode;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(second, c.second) << c.text;
    }
  }
  setGridSizes(64, 64, 64, 64);
}

// "x y" names a pixel by its coordinates in either order; one index counts as the file does: under yx
// n = y·W + x. The answer is ltview's k = x·H + y.
TEST(TypedGoTo, CoordinatesOrTheFilesIndex) {
  setGridSizes(16, 12, 40, 30);
  struct Case {
    const char* text;
    int mode;
    PixelOrder order;
    bool ok;
    long first, second;
  } cases[] = {
      {"3 5", 2, PixelOrder::xy, true, 3 * 12 + 5, 0},
      {"3, 5", 2, PixelOrder::yx, true, 3 * 12 + 5, 0},
      {"15 11", 2, PixelOrder::yx, true, 191, 0},
      {"16 0", 2, PixelOrder::yx, false, 0, 0},  // x past the grid
      {"0 12", 2, PixelOrder::yx, false, 0, 0},  // y past the grid
      {"41", 2, PixelOrder::yx, true, 9 * 12 + 2, 0},   // n = 2·16 + 9: (9, 2)
      {"41", 2, PixelOrder::xy, true, 41, 0},
      {"39 29", 3, PixelOrder::yx, true, 39 * 30 + 29, 0},
      {"41", 3, PixelOrder::yx, true, 1 * 30 + 1, 0},   // n = 1·40 + 1: (1, 1)
      {"41 41", 1, PixelOrder::yx, true, 9 * 12 + 2, 1 * 30 + 1},
      {"3 5 39 29", 1, PixelOrder::yx, true, 3 * 12 + 5, 39 * 30 + 29},
      {"3 5, 39 29", 1, PixelOrder::xy, true, 3 * 12 + 5, 39 * 30 + 29},
      {"3 5 40 0", 1, PixelOrder::yx, false, 0, 0},
      {"1 2 3", 2, PixelOrder::yx, false, 0, 0},
      {"1 2 3 4 5", 1, PixelOrder::yx, false, 0, 0},
      {"3 5,", 2, PixelOrder::yx, false, 0, 0},
  };
  for (const auto& c : cases) {
    pixel_order_in = pixel_order_out = c.order;
    long first = -1, second = -1;
    EXPECT_EQ(parseTypedGoTo(c.text, c.mode, &first, &second), c.ok) << c.text << " in mode " << c.mode;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.text;
      EXPECT_EQ(second, c.second) << c.text;
    }
  }
  setGridSizes(64, 64, 64, 64);
}

class Typing : public ::testing::Test {
 protected:
  void SetUp() override { resetViewerState(); }
  static void keys(const char* text) {
    for (const char* k = text; *k; ++k) processNormalKeys((unsigned char)*k, 0, 0);
  }
};

TEST_F(Typing, GoToColumnTakesEveryKeyUntilEnter) {
  mode = 2;
  keys("j");
  ASSERT_EQ(typing, kTypingGoTo);
  // While the field is open, 'q', 'v', 'd' and 'z' are no commands: no quit, no read-out, no dual mode.
  keys("1q2vd\b3z");
  EXPECT_STREQ(typed_text, "13");
  EXPECT_EQ(main_value, 0);
  EXPECT_EQ(dual_mode, 0);
  keys("\r");
  EXPECT_EQ(typing, kTypingNothing);
  EXPECT_EQ(col_count, 13);
}

TEST_F(Typing, RefusedTextStaysToBeMendedAndEscapeDropsIt) {
  mode = 3;
  keys("j5000\r");
  EXPECT_EQ(typing, kTypingGoTo);  // row 5000 is past the 4096 rows
  EXPECT_EQ(typed_refused, 1);
  EXPECT_EQ(row_count, 1000);
  keys("\b\b\b");
  EXPECT_EQ(typed_refused, 0);
  keys("\r");
  EXPECT_EQ(row_count, 5);
  keys("j42\x1b");
  EXPECT_EQ(typing, kTypingNothing);
  EXPECT_EQ(row_count, 5);
  // Modes without columns, rows or entries open no go-to field.
  mode = 4;
  keys("j");
  EXPECT_EQ(typing, kTypingNothing);
}

TEST_F(Typing, GoToEntryCentresTheViewAtItsSize) {
  mode = 1;
  target_main_x_min = -0.1f, target_main_x_max = 0.1f, target_main_y_min = 0.3f, target_main_y_max = 0.5f;
  keys("j2073 1234\r");
  EXPECT_EQ(typing, kTypingNothing);
  // Column 2073 and row 1234 of 4096 across the image square, by hand.
  const double x = -0.95 + 2073.5 / 4096 * 1.9, y = 0.95 - 1234.5 / 4096 * 1.9;
  EXPECT_NEAR(target_main_x_min, x - 0.1, 1e-6);
  EXPECT_NEAR(target_main_x_max, x + 0.1, 1e-6);
  EXPECT_NEAR(target_main_y_min, y - 0.1, 1e-6);
  EXPECT_NEAR(target_main_y_max, y + 0.1, 1e-6);
}

TEST_F(Typing, GoToEntryAfterAnExtractionFindsWhereThePackingPutIt) {
  // One input pixel, (10, 20), against the whole output grid: its column sits at position 2047.
  extracted_inputs = {10, 20, 1, 1, 2047};
  mode = 1;
  EXPECT_TRUE(centreMainViewOn(10 * 64 + 20, 0));
  EXPECT_NEAR((target_main_x_min + target_main_x_max) / 2, -0.95 + 2047.5 / 4096 * 1.9, 1e-6);
  const float before = target_main_x_min;
  EXPECT_FALSE(centreMainViewOn(5, 0));  // not among the extracted pixels: nothing moves
  EXPECT_EQ(target_main_x_min, before);
}

}  // namespace
