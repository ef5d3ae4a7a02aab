#include "render/textures.h"

#include <cstdlib>

#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "state/state.h"

int displayDecades() { return log_display ? log_decades : 0; }

int pooledLevelFor(double texels, double pixels, int max_level) {
  int level = 0;
  while (level < max_level && texels > pixels * double(1L << level)) ++level;
  return level;
}

namespace {
int max_texture_side_for_test = 0;
}  // namespace

int maxTextureSide() {
  if (max_texture_side_for_test > 0) return max_texture_side_for_test;
  // Tests lower the limit so that small matrices are drawn from many tiles.
  if (const char* limit = std::getenv("LTVIEW_TEXTURE_LIMIT")) {
    const int side = std::atoi(limit);
    if (side > 0) return side;
  }
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  return side;
}

void setMaxTextureSideForTest(int side) { max_texture_side_for_test = side; }

void genTex() { rebuildMatrixTiles(); }
