// Bitmap text as the real GL draws it: the multiplication sign of the size labels and the exposure scale
// ("64 × 8910 of 768 × 76800", "×0.148") is drawn, from its Latin-1 byte and from its UTF-8 pair alike.
#include "render/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {

float zeroMatrix(long, long, int) { return 0.0f; }

// The lit pixels of a text drawn alone in white on black in the main view, its baseline 20 pixels up and
// starting 10 pixels in: lit[y][x], rows bottom-up, over the whole window.
struct Lit {
  int width = 0, height = 0;
  std::vector<bool> on;
  bool at(int x, int y) const { return on[std::size_t(y) * width + x]; }
};

Lit drawText(void* font, const char* text) {
  glutSetWindow(mainView);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const int w = glutGet(GLUT_WINDOW_WIDTH), h = glutGet(GLUT_WINDOW_HEIGHT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, 0, h, 1, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glColor3f(1, 1, 1);
  renderBitmapString(10.0f, 20.0f, -1.0f, font, text);
  glutSwapBuffers();
  const Pixels p = readWindowFromScreen(mainView);
  glClearColor(1, 1, 1, 0);  // the main view's own clear colour
  Lit lit{p.width, p.height, std::vector<bool>(std::size_t(p.width) * p.height)};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) lit.on[std::size_t(y) * p.width + x] = p.at(x, y)[0] > 127;
  return lit;
}

// The columns holding a lit pixel, in order.
std::vector<int> litColumns(const Lit& lit) {
  std::vector<int> columns;
  for (int x = 0; x < lit.width; ++x)
    for (int y = 0; y < lit.height; ++y)
      if (lit.at(x, y)) {
        columns.push_back(x);
        break;
      }
  return columns;
}

class Text : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestData(zeroMatrix);
    openTestWindows();
  }
};

// The sign alone is an X: its box's four corners and its centre lit, the middles of its four sides dark,
// and each row lit where its mirror image is.
TEST_F(Text, MultiplicationSignIsDrawnAsAnX) {
  for (void* font : {GLUT_BITMAP_HELVETICA_10, GLUT_BITMAP_HELVETICA_12}) {
    const Lit lit = drawText(font, "\xD7");
    int x0 = lit.width, x1 = -1, y0 = lit.height, y1 = -1;
    for (int y = 0; y < lit.height; ++y)
      for (int x = 0; x < lit.width; ++x)
        if (lit.at(x, y))
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_GE(x1, 0) << "the sign sets no pixel";
    // A small square glyph beside the pen position, on or above the baseline.
    EXPECT_GE(x1 - x0, 3);
    EXPECT_EQ(x1 - x0, y1 - y0);
    EXPECT_GE(x0, 10);
    EXPECT_GE(y0, 20);
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}, {cx, cy}})
      EXPECT_TRUE(lit.at(x, y)) << "(" << x - x0 << ", " << y - y0 << ") of the sign's box";
    for (auto [x, y] : {std::pair{cx, y0}, {cx, y1}, {x0, cy}, {x1, cy}})
      EXPECT_FALSE(lit.at(x, y)) << "(" << x - x0 << ", " << y - y0 << ") of the sign's box";
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        EXPECT_EQ(lit.at(x, y), lit.at(x0 + x1 - x, y)) << x - x0 << ", " << y - y0;
  }
}

// The same sign written in UTF-8 sets the same pixels, and so does a text holding it among digits.
TEST_F(Text, Utf8SignDrawsTheLatin1Glyph) {
  void* const font = GLUT_BITMAP_HELVETICA_12;
  EXPECT_EQ(drawText(font, "\xC3\x97").on, drawText(font, "\xD7").on);
  EXPECT_EQ(drawText(font, "64 \xC3\x97 8910").on, drawText(font, "64 \xD7 8910").on);
}

// In a size label the sign fills the gap between the numbers: lit columns between "64 " and " 8910" that
// "64  8910" (the label without its sign) leaves dark.
TEST_F(Text, SizeLabelShowsItsSignBetweenTheNumbers) {
  void* const font = GLUT_BITMAP_HELVETICA_12;
  const std::vector<int> with_sign = litColumns(drawText(font, "64 \xD7 8910"));
  const std::vector<int> without = litColumns(drawText(font, "64  8910"));
  const int sign = glutBitmapWidth(font, 0xD7);
  ASSERT_GT(sign, 0);
  // Every column of "64" is the same; past it the sign's columns come, then "8910" one sign further on.
  const int digits = glutBitmapLength(font, reinterpret_cast<const unsigned char*>("64 "));
  int sign_columns = 0;
  for (int x : with_sign) sign_columns += x >= 10 + digits && x < 10 + digits + sign;
  EXPECT_GE(sign_columns, 4);
  for (int x : without)
    EXPECT_FALSE(x >= 10 + digits && x < 10 + digits + glutBitmapWidth(font, ' ') - 1) << x;
  EXPECT_EQ(with_sign.size(), without.size() + std::size_t(sign_columns));
}
}  // namespace
