/*
 * Turns RGB images held as cell grids into what a small view shows: corner geometry,
 * exposure-scaled colours, and GL drawing into the current GLUT window. drawImageCells is the main
 * path: it draws small grids as one quad per cell and large ones as a single max-pooled texture.
 * For a texture it first asks redrawImageTexture whether the window already holds the right one,
 * and only otherwise converts the image and calls drawCellTexture. The two stay in step through a
 * per-window upload count. Cells are stored column by column, cell (x, y) at x · h + y. The caches
 * are plain statics without locks.
 */
#include "views/view_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/teams.h"
#include "render/exposure.h"
#include "render/gl_api.h"
#include "render/text.h"
#include "render/textures.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/display_map.h"
#include "transport/save_files.h"
#include "views/solve_mode.h"

CellGrid inputGrid() { return {W_in, H_in}; }
CellGrid outputGrid() { return {W_out, H_out}; }

CellGrid modeGrid(int mode) { return mode == 2 || mode == 5 ? outputGrid() : inputGrid(); }

float cellSize(CellGrid grid) { return 1.9f / float(grid.side()); }

// Half the cells missing along the shorter side, in plane units. A 16 × 12 grid has cells of
// 0.11875 and lacks 4 rows, so its top edge lies 4 · 0.95 / 16 = 0.2375 lower, which is two cells.
double gridInsetX(CellGrid grid) { return double(grid.side() - grid.w) * 0.95 / grid.side(); }
double gridInsetY(CellGrid grid) { return double(grid.side() - grid.h) * 0.95 / grid.side(); }

void cellQuad(int x, int y, float c, float corners[4][2], CellGrid grid) {
  const float half = float(kImageHalfSide);
  // Zero for a square grid, so its corners are the plain products.
  const float dx = float(gridInsetX(grid)), dy = float(gridInsetY(grid));
  // The right edge uses the formula that gives the next cell its left edge, so neighbours meet
  // without a gap.
  const float left = float(x) * c - half + dx, right = float(x + 1) * c - half + dx;
  // Rows count downwards while the plane's y goes up, so row y + 1 gives the bottom edge.
  const float bottom = half - float(y + 1) * c - dy, top = half - float(y) * c - dy;
  corners[0][0] = left;
  corners[0][1] = bottom;
  corners[1][0] = right;
  corners[1][1] = bottom;
  corners[2][0] = right;
  corners[2][1] = top;
  corners[3][0] = left;
  corners[3][1] = top;
}

float shownExposure(const float* values, long count, float gain) {
  // With automatic exposure off the scale depends on the steps alone; neither the values nor the
  // gain are looked at.
  if (!exposure_auto) return exposureScale(0, exposure_steps, 1.0f);
  if (gain == 1.0f) return exposureScale(1, exposure_steps, autoExposureScale(values, count));
  // The automatic scale is measured on the values after the gain. They are multiplied in a copy,
  // so the caller's image stays as it is.
  std::vector<float> scaled(values, values + count);
  for (float& v : scaled) v *= gain;
  return exposureScale(1, exposure_steps, autoExposureScale(scaled.data(), count));
}

bool exposureShown() { return exposure_auto != 0 || exposure_steps != 0; }

void drawExposureLabel(float scale) {
  if (!exposureShown()) return;
  char text[32];
  exposureLabel(scale, text, sizeof text);
  void* const font = GLUT_BITMAP_HELVETICA_10;
  // Plane units per window pixel: the plane is 2 units wide, so a window of 154 pixels gives about
  // 0.013. The max keeps a width of 0 from dividing by zero.
  const float pixel = 2.0f / float(std::max(1, glutGet(GLUT_WINDOW_WIDTH)));
  const float left = -1.0f + 2.0f * pixel, top = 1.0f - 2.0f * pixel;
  // Six pixels more than the text: three on its left, where the string starts, and three on its
  // right.
  const float right = left + float(glutBitmapLength(font, (const unsigned char*)text) + 6) * pixel;
  const float bottom = top - 14.0f * pixel;
  glColor3f(0, 0, 0);
  glBegin(GL_QUADS);
  // Smaller depths lie in front here, so the box at −0.995 covers the image and the text at −1
  // covers the box.
  glVertex3f(left, bottom, -0.995f);
  glVertex3f(right, bottom, -0.995f);
  glVertex3f(right, top, -0.995f);
  glVertex3f(left, top, -0.995f);
  glEnd();
  glColor3f(1, 1, 1);
  renderBitmapString(left + 3.0f * pixel, bottom + 3.0f * pixel, -1.0f, font, text);
}

float drawImageCells(const float* image, CellGrid grid, int zoom_steps) {
  const float e = shownExposure(image, 3L * grid.pixels());
  const int pixels = imageSquarePixels(zoom_steps);
  // The size test comes first, so grids drawn as quads never touch the texture record. When
  // redrawImageTexture returns false it has already noted this image as the next upload, so the
  // conversion and drawCellTexture below have to follow.
  if (drawnAsTexture(grid, pixels) && redrawImageTexture(image, grid, e, zoom_steps)) return e;
  const int d = displayDecades();
  const int shows[3] = {red_show, green_show, blue_show};
  // The signed display's colour of pixel p.
  const auto signedPixel = [&](long p, float rgb[3]) {
    const float v[3] = {image[3 * p] * e, image[3 * p + 1] * e, image[3 * p + 2] * e};
    signedColour(signedValue(v, shows), d, rgb);
  };
  if (drawnAsTexture(grid, pixels)) {
    // Kept between calls so that a large image does not allocate its bytes anew each time.
    static std::vector<unsigned char> rgb;
    rgb.resize(3 * std::size_t(grid.pixels()));
    if (signed_display) {
      for (long p = 0; p < grid.pixels(); ++p) {
        float colour[3];
        signedPixel(p, colour);
        for (int c = 0; c < 3; ++c)
          rgb[std::size_t(3 * p + c)] = (unsigned char)std::lround(colour[c] * 255.0f);
      }
    } else {
      // Floats run red, green, blue within each pixel, so n % 3 picks the channel switch.
      for (long n = 0; n < 3L * grid.pixels(); ++n)
        rgb[std::size_t(n)] = displayLevel(displayChannel(shows[n % 3], image[n] * e, gamma_val, d));
    }
    drawCellTexture(rgb.data(), grid, pixels, 0.0f);
    return e;
  }
  const float c = cellSize(grid);
  for (int x = 0; x < grid.w; ++x)
    for (int y = 0; y < grid.h; ++y) {
      // An int is enough: grids of more than kMostCellQuads cells have returned above.
      const int p = x * grid.h + y;
      if (signed_display) {
        float rgb[3];
        signedPixel(p, rgb);
        glColor3f(rgb[0], rgb[1], rgb[2]);
      } else {
        glColor3f(displayChannel(red_show, image[3 * p] * e, gamma_val, d),
                  displayChannel(green_show, image[3 * p + 1] * e, gamma_val, d),
                  displayChannel(blue_show, image[3 * p + 2] * e, gamma_val, d));
      }
      float corners[4][2];
      cellQuad(x, y, c, corners, grid);
      glBegin(GL_QUADS);
      for (const auto& p : corners) glVertex3f(p[0], p[1], 0);
      glEnd();
    }
  return e;
}

void drawGridSurround(CellGrid grid, float pixel) {
  if (grid.w == grid.h) return;
  const float half = float(kImageHalfSide);
  // Far behind the cells (which lie at depth 0 or −0.5): the fill at 0.9, the frame in front of it at 0.8.
  glColor3f(kOutsideGridGrey, kOutsideGridGrey, kOutsideGridGrey);
  glBegin(GL_QUADS);
  glVertex3f(-half, -half, 0.9f);
  glVertex3f(half, -half, 0.9f);
  glVertex3f(half, half, 0.9f);
  glVertex3f(-half, half, 0.9f);
  glEnd();
  // The top left and bottom right cells together give the bounds of the whole grid.
  float first[4][2], last[4][2];
  const float c = cellSize(grid);
  cellQuad(0, 0, c, first, grid);
  cellQuad(grid.w - 1, grid.h - 1, c, last, grid);
  glColor3f(kGridFrameGrey, kGridFrameGrey, kGridFrameGrey);
  // Half a pixel beyond the cells' edges, so the line falls on the band's first pixels, not on the cells.
  const float out = 0.5f * pixel;
  drawOutline(first[0][0] - out, last[2][0] + out, last[0][1] - out, first[2][1] + out, 0.8f);
}

int imageSquarePixels(int zoom_steps) {
  // The square covers kImageHalfSide of the window's width, cut to whole pixels and at least 1, so
  // cellPoolFactor has a size it can reach. Each zoom step doubles it: 2 steps make 146 into 584.
  // zoom_steps must not be negative, as it is a shift count.
  return std::max(1, int(double(glutGet(GLUT_WINDOW_WIDTH)) * kImageHalfSide)) << zoom_steps;
}

bool drawnAsTexture(CellGrid grid, int view_pixels) {
  // 128 × 128 is exactly 16384 cells and still goes as quads if the view has 128 pixels for them;
  // 129 × 128 does not.
  return long(grid.pixels()) > kMostCellQuads || grid.side() > view_pixels;
}

int cellPoolFactor(CellGrid grid, int view_pixels) {
  // Doubles until the side, counted in texels and rounded up, fits. For 1000 cells on 146 pixels
  // the counts are 1000, 500, 250 and 125, so the factor is 8. view_pixels has to be at least 1,
  // or the loop has no end.
  int factor = 1;
  while ((grid.side() + factor - 1) / factor > view_pixels) factor *= 2;
  return factor;
}

void poolCellColours(const unsigned char* rgb, CellGrid grid, int factor, std::vector<unsigned char>* pooled,
                     int* tw, int* th) {
  *tw = (grid.w + factor - 1) / factor, *th = (grid.h + factor - 1) / factor;
  // Zero is the neutral start for a maximum of bytes, and assign also clears what an earlier call
  // left in the buffer.
  pooled->assign(3 * std::size_t(*tw) * std::size_t(*th), 0);
  unsigned char* out = pooled->data();
  // The threads share out whole texel rows b, so no two of them write the same texel and the
  // maximum needs no lock.
  const int w = grid.w, h = grid.h, texels_across = *tw;
  // One thread below twice 32 Ki cells (each about 50 us of pooling).
#pragma omp parallel for schedule(static) if (long(w) * h >= 65536) \
    num_threads(teamFor(long(w) * h, 1L << 15))
  for (int b = 0; b < *th; ++b)
    for (int x = 0; x < w; ++x)
      for (int y = b * factor; y < std::min(h, (b + 1) * factor); ++y) {
        // Reads column by column and writes row by row, the order glTexImage2D expects.
        const unsigned char* cell = rgb + 3 * (std::size_t(x) * h + y);
        unsigned char* texel = out + 3 * (std::size_t(b) * texels_across + x / factor);
        for (int c = 0; c < 3; ++c) texel[c] = std::max(texel[c], cell[c]);
      }
}

namespace {
// Per GL context (each view's window has its own): the cell texture's name, made when first needed, and
// how many times drawCellTexture has filled it.
struct CellTexture {
  int window;
  unsigned int name;
  long uploads;
};
// Finds the current window's entry or makes it, which needs that window's GL context. The
// reference points into a vector: the first call for another window may move the entries, so don't
// keep it across one.
CellTexture& cellTexture() {
  static std::vector<CellTexture> textures;
  const int window = glutGetWindow();
  for (CellTexture& t : textures)
    if (t.window == window) return t;
  GLuint name = 0;
  glGenTextures(1, &name);
  textures.push_back({window, name, 0});
  return textures.back();
}

// The texture the window holds over exactly the grid's cells at depth z (the last texels may be short).
void drawBoundCellTexture(CellGrid grid, int factor, int tw, int th, float z) {
  glActiveTexture(GL_TEXTURE0);  // the main view's matrix drawing leaves another unit active
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, cellTexture().name);
  // REPLACE shows the texels as they are, whatever glColor was set last; MODULATE is put back at
  // the end for later drawing.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  float first[4][2], last[4][2];
  const float c = cellSize(grid);
  cellQuad(0, 0, c, first, grid);
  cellQuad(grid.w - 1, grid.h - 1, c, last, grid);
  // The last texel may cover fewer cells than the factor, so the quad stops short of the texture's
  // edge. 1001 cells at factor 8 take 126 texels, and s1 is 1001 / 1008, about 0.993.
  const float s1 = float(double(grid.w) / (double(tw) * factor)),
              t1 = float(double(grid.h) / (double(th) * factor));
  const float left = first[3][0], top = first[3][1], right = last[1][0], bottom = last[1][1];
  glBegin(GL_QUADS);
  // The first texture row holds the grid's top row, so t = 0 belongs to the top edge.
  glTexCoord2f(0, t1);
  glVertex3f(left, bottom, z);
  glTexCoord2f(s1, t1);
  glVertex3f(right, bottom, z);
  glTexCoord2f(s1, 0);
  glVertex3f(right, top, z);
  glTexCoord2f(0, 0);
  glVertex3f(left, top, z);
  glEnd();
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDisable(GL_TEXTURE_2D);
}

// What the image texture of a view was last made from: the image's values and everything its colours
// depend on. A frame that changes none of them draws the texture the window already holds, instead of
// converting and pooling a camera image of hundreds of thousands of pixels again.
struct ImageTextureSource {
  // A full copy of the values, because an image buffer can change in place while its address stays
  // the same.
  std::vector<float> image;
  int w = 0, h = 0, pixels = 0, decades = 0, signed_shown = 0, shows[3] = {0, 0, 0};
  float exposure = 0, gamma = 0;
  long uploads = -1;  // the window's upload that holds it
};
}  // namespace

bool redrawImageTexture(const float* image, CellGrid grid, float exposure, int zoom_steps) {
  static std::vector<std::pair<int, ImageTextureSource>> sources;
  const int window = glutGetWindow();
  ImageTextureSource* last = nullptr;
  for (auto& entry : sources)
    if (entry.first == window) last = &entry.second;
  if (!last) {
    sources.push_back({window, ImageTextureSource()});
    // Taken only after the push, which may move the entries.
    last = &sources.back().second;
  }
  const int pixels = imageSquarePixels(zoom_steps);
  const std::size_t floats = 3 * std::size_t(grid.pixels());
  // The upload count comes first: any other drawCellTexture in this window has replaced the
  // texture, even if all settings match. The length is checked before memcmp reads the copy. The
  // values are compared by their bytes, so a change from 0 to −0 also counts as a change.
  const bool same = last->uploads == cellTexture().uploads && last->w == grid.w && last->h == grid.h &&
                    last->pixels == pixels && last->decades == displayDecades() &&
                    last->signed_shown == signed_display && last->shows[0] == red_show &&
                    last->shows[1] == green_show && last->shows[2] == blue_show &&
                    last->exposure == exposure && last->gamma == gamma_val && last->image.size() == floats &&
                    std::memcmp(image, last->image.data(), floats * sizeof(float)) == 0;
  if (same) {
    // The factor and texel counts follow the same formulas as the pooling, so they fit the stored
    // texture without pooling again.
    const int factor = cellPoolFactor(grid, pixels);
    drawBoundCellTexture(grid, factor, (grid.w + factor - 1) / factor, (grid.h + factor - 1) / factor, 0.0f);
    return true;
  }
  // The caller converts and uploads now: that upload holds these.
  last->image.assign(image, image + floats);
  last->w = grid.w, last->h = grid.h, last->pixels = pixels, last->decades = displayDecades();
  last->signed_shown = signed_display;
  last->shows[0] = red_show, last->shows[1] = green_show, last->shows[2] = blue_show;
  last->exposure = exposure, last->gamma = gamma_val;
  // Names the upload still to come: drawCellTexture raises the count to this number. For a new
  // window the count goes from 0 to 1, and 1 is noted here. Another upload in between would be
  // taken for this image.
  last->uploads = cellTexture().uploads + 1;
  return false;
}

void drawCellTexture(const unsigned char* rgb, CellGrid grid, int view_pixels, float z) {
  const int factor = cellPoolFactor(grid, view_pixels);
  static std::vector<unsigned char> pooled;
  int tw = 0, th = 0;
  poolCellColours(rgb, grid, factor, &pooled, &tw, &th);
  glActiveTexture(GL_TEXTURE0);
  CellTexture& texture = cellTexture();
  glBindTexture(GL_TEXTURE_2D, texture.name);
  // Rows are packed without padding. With GL's default alignment of 4, a row of 75 texels (225
  // bytes) would be read as 228 and the picture would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Nearest keeps the cells' edges sharp, and as a minifying filter it needs no mipmaps, of which
  // none are made.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, pooled.data());
  ++texture.uploads;
  drawBoundCellTexture(grid, factor, tw, th, z);
}

void drawPixelMarker(int k, CellGrid grid) {
  k = clampIndex(k, grid.pixels());
  float corners[4][2];
  // Undoes x · h + y: in a 16 × 12 grid, k = 25 is column 2, row 1.
  cellQuad(k / grid.h, k % grid.h, cellSize(grid), corners, grid);
  glColor3f(kPixelMarkerColour[0], kPixelMarkerColour[1], kPixelMarkerColour[2]);
  drawOutline(corners[0][0], corners[2][0], corners[0][1], corners[2][1], -1.0f);
}

// Solve mode is asked first, so it wins over dual mode. The pointer leads to the live buffer, not
// to a copy.
const float* shownInputImage() {
  if (solve_mode == 1) return solveInputShown();
  return dual_mode == 1 ? dual_image : input;
}
const float* shownOutputImage() {
  if (solve_mode == 1) return solve_target.data();
  return dual_mode == 1 ? camera_light : output;
}
const float* shownResultImage() { return solve_mode == 1 ? solveOutputShown() : shownOutputImage(); }

// Sets GL's current colour, which holds until the next glColor, so call it just before drawing the
// outline.
void setSelectionOutlineColour() {
  if (dual_mode == 1)
    glColor3f(1, 0, 1);
  else
    glColor3f(1, 0, 0);
}

int shown_matrix_level = 0, shown_matrix_row_level = 0;

// The mode is checked on reading, so a level still stored from mode 1 has no effect in other
// modes.
int shownMatrixLevel() { return mode == 1 ? shown_matrix_level : 0; }
int shownMatrixRowLevel() { return mode == 1 ? shown_matrix_row_level : 0; }
