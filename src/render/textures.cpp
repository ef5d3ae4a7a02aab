#include "render/textures.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "formats/teams.h"
#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/level_pyramid.h"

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

namespace {
float largest_magnitude = 0.0f;  // of outputT's finite values, while the signed display needs it

float largestFiniteMagnitude(const float* values, long count) {
  float most = 0.0f;
  // One thread below twice 64 Ki values (each about 40 us of comparisons).
#pragma omp parallel for schedule(static) reduction(max : most) num_threads(teamFor(count, 1L << 16))
  for (long n = 0; n < count; ++n) {
    const float a = std::fabs(values[n]);
    if (a <= std::numeric_limits<float>::max() && a > most) most = a;
  }
  return most;
}
}  // namespace

float matrixRangeTop() { return signed_display && !(maxTvalue > 0.0f) ? largest_magnitude : maxTvalue; }

void genTex() {
  if (signed_display && !(maxTvalue > 0.0f)) {
    // The first open's pass found it already for the matrix as loaded.
    const std::shared_ptr<const MatrixLevels> kept = matrixLevelsOf(outputT);
    largest_magnitude =
        kept ? kept->summary.largest_magnitude : largestFiniteMagnitude(outputT, matrixFloats());
  }
  rebuildMatrixTiles();
}
