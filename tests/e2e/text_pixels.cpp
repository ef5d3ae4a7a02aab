// Draws texts with the viewer's own bitmap-text code, each alone in white on black, and prints the pixels
// each one sets, so an end-to-end test can hold the texts of a screenshot against the texts it expects.
//
//   text_pixels FONT TEXT...    FONT: helvetica10, helvetica12 or helvetica18
//
// For each TEXT it prints a line "W H", then H rows of W characters, '#' for a lit pixel and '.' for a dark
// one, top row first, cropped to the lit pixels (a text with none prints "0 0"). Needs an X display.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/gl_api.h"
#include "render/text.h"

namespace {
constexpr int kWidth = 800, kHeight = 48;

void* fontNamed(const char* name) {
  if (std::strcmp(name, "helvetica10") == 0) return GLUT_BITMAP_HELVETICA_10;
  if (std::strcmp(name, "helvetica12") == 0) return GLUT_BITMAP_HELVETICA_12;
  if (std::strcmp(name, "helvetica18") == 0) return GLUT_BITMAP_HELVETICA_18;
  return nullptr;
}

// Draws the text at a whole pixel, baseline 16 pixels up, and prints its lit pixels.
void printText(void* font, const char* text) {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  renderBitmapString(8.0f, 16.0f, 0.0f, font, text);
  glFinish();
  // The back buffer, before any swap: llvmpipe under Xvfb reads the front buffer as black.
  std::vector<unsigned char> rgb(std::size_t(kWidth) * kHeight * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  auto lit = [&](int x, int y) { return rgb[(std::size_t(y) * kWidth + x) * 3] > 127; };
  int x0 = kWidth, x1 = -1, y0 = kHeight, y1 = -1;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (lit(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  if (x1 < 0) {
    std::printf("0 0\n");
    return;
  }
  std::printf("%d %d\n", x1 - x0 + 1, y1 - y0 + 1);
  for (int y = y1; y >= y0; --y) {  // GL's rows go up
    for (int x = x0; x <= x1; ++x) std::putchar(lit(x, y) ? '#' : '.');
    std::putchar('\n');
  }
}
}  // namespace

int main(int argc, char** argv) {
  glutInit(&argc, argv);
  void* font = argc >= 2 ? fontNamed(argv[1]) : nullptr;
  if (!font) {
    std::fprintf(stderr, "usage: text_pixels helvetica10|helvetica12|helvetica18 TEXT...\n");
    return 2;
  }
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
  glutInitWindowSize(kWidth, kHeight);
  glutInitWindowPosition(0, 4000);  // off the screen, never over a viewer's windows
  glutCreateWindow("text pixels");
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, kWidth, 0, kHeight, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int k = 2; k < argc; ++k) printText(font, argv[k]);
  return 0;
}
