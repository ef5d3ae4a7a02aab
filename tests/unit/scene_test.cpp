// The demo scene's physics: ray casting, the devices, shadows, the direct spot, colour bleeding, scale,
// the mask and determinism.
#include "ltscene/scene.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ltscene/presets.h"

using namespace ltscene;

namespace {

// Each matrix is computed at most once per test process.
const SceneData& fullScene() {
  static SceneData d = [] {
    SceneData s;
    computeScene(&s);
    return s;
  }();
  return d;
}
const SceneData& directOnly() {
  static SceneData d = [] {
    SceneData s;
    SceneOptions o;
    o.interreflection = false;
    computeScene(&s, o);
    return s;
  }();
  return d;
}
const SceneData& bounceOnly() {
  static SceneData d = [] {
    SceneData s;
    SceneOptions o;
    o.direct = false;
    computeScene(&s, o);
    return s;
  }();
  return d;
}

// The camera image under the full mask pattern: sum over i of mask(i)·T(i, o, c).
std::vector<double> fullyLit(const SceneData& d, int c) {
  std::vector<double> img(4096, 0.0);
  for (int i = 0; i < 4096; ++i)
    for (int o = 0; o < 4096; ++o) img[o] += double(d.mask[i]) * d.at(i, o, c);
  return img;
}

int pixelIndex(int x, int y) { return x * 64 + y; }

bool near(Vec3 a, Vec3 b, double tol) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < tol;
}

}  // namespace

TEST(SceneGeometry, RaysFindTheNearestSurface) {
  // Hand-placed rays into the diorama (floor y = 0, back wall z = -1, red wall x = -1, green wall x = 1).
  const struct {
    Vec3 origin, dir;
    int surface;
    double t;
  } cases[] = {
      {{0.9, 1, 0.9}, {0, -1, 0}, kFloor, 1.0},             // straight down onto the floor
      {{0.9, 0.5, 0.5}, {0, 0, -1}, kBackWall, 1.5},        // along -z to the back wall
      {{0.5, 1.0, 0.5}, {-1, 0, 0}, kRedWall, 1.5},         // to the left wall
      {{-0.5, 1.0, 0.5}, {1, 0, 0}, kGreenWall, 1.5},       // to the right wall
      {{-0.4, 1.0, -0.2}, {0, -1, 0}, kBox, 1.0 - 0.45},    // onto the box's top (y = 0.45)
      {{0.42, 1.0, 0.05}, {0, -1, 0}, kSphere, 1.0 - 0.6},  // onto the sphere's top (y = 0.6)
      {{0.0, 2.0, 0.0}, {0, 1, 0}, kNoSurface, 0.0},        // up into the open sky
      {{0.0, 0.5, 2.0}, {0, 0, 1}, kNoSurface, 0.0},        // out through the open front
      {{0.0, 1.5, 0.0}, {0, 0, -1}, kNoSurface, 0.0},       // over the back wall (height 1.3)
      {{0.0, 0.2, 0.5}, {-1, 0, 0}, kRedWall, 1.0},         // past the box's front (z = 0)
      {{0.0, 0.2, -0.2}, {-1, 0, 0}, kBox, 0.2},            // into the box's right face (x = -0.2)
  };
  for (const auto& c : cases) {
    Hit h = traceScene(c.origin, normalize(c.dir));
    EXPECT_EQ(h.surface, c.surface) << c.origin.x << " " << c.origin.y << " " << c.origin.z;
    if (c.surface != kNoSurface) {
      EXPECT_NEAR(h.t, c.t, 1e-9);
      // The normal faces back towards the ray.
      EXPECT_LT(dot(h.normal, c.dir), 0.0);
    }
  }
}

TEST(SceneGeometry, OnlyTheBoxAndTheSphereBlockSegments) {
  const struct {
    Vec3 a, b;
    bool blocked;
  } cases[] = {
      {{-0.9, 0.2, -0.2}, {0.0, 0.2, -0.2}, true},     // through the box (x from -0.65 to -0.2)
      {{0.42, 0.3, 0.6}, {0.42, 0.3, -0.6}, true},     // through the sphere's centre
      {{-0.9, 0.8, -0.2}, {0.9, 0.8, -0.2}, false},    // above both objects
      {{-0.4, 0.45, -0.2}, {-0.4, 1.0, -0.2}, false},  // leaving the box's top face
      {{0.42, 0.6, 0.05}, {0.42, 1.2, 0.05}, false},   // leaving the sphere's top
      {{0.0, 0.0, 0.5}, {0.0, 1.0, -1.0}, false},      // floor to back wall, in front of the objects
  };
  for (const auto& c : cases) {
    EXPECT_EQ(segmentBlocked(c.a, c.b), c.blocked) << c.a.x << " " << c.a.y << " " << c.a.z;
    EXPECT_EQ(segmentBlocked(c.b, c.a), c.blocked) << "reversed";
  }
}

TEST(SceneGeometry, PixelDirectionsAndProjectionAreInverse) {
  for (const Device* d : {&projectorDevice(), &cameraDevice()}) {
    const double coords[][2] = {{32, 32}, {0.5, 0.5}, {63.5, 0.5}, {0.5, 63.5}, {10.25, 50.75}, {64, 0}};
    for (const auto& c : coords) {
      Vec3 p = d->position + 2.5 * pixelDirection(*d, c[0], c[1]);
      double u = -1, v = -1;
      ASSERT_TRUE(projectToPixel(*d, p, &u, &v));
      EXPECT_NEAR(u, c[0], 1e-9);
      EXPECT_NEAR(v, c[1], 1e-9);
    }
    // Column x grows to the right of the device and row y downwards.
    EXPECT_GT(dot(pixelDirection(*d, 60, 32), d->right), 0.0);
    EXPECT_LT(dot(pixelDirection(*d, 32, 60), d->up), 0.0);
    double u, v;
    EXPECT_FALSE(projectToPixel(*d, d->position - 1.0 * d->forward, &u, &v));  // behind the device
  }
  // The devices sit at different places.
  EXPECT_FALSE(near(projectorDevice().position, cameraDevice().position, 0.5));
}

TEST(SceneDirect, ShadowedCameraPixelsGetNoDirectLightFromABlockedBeam) {
  const SceneData& d = directOnly();
  const Device& proj = projectorDevice();
  int checkedBeams = 0, checkedPixels = 0;
  for (int i = 0; i < 4096; ++i) {
    int surface = projectorPixelHit(i).surface;
    if (surface != kBox && surface != kSphere) continue;
    double ui = i / 64 + 0.5, vi = i % 64 + 0.5;
    for (int x = 1; x < 63; ++x)
      for (int y = 1; y < 63; ++y) {
        // A camera pixel deep in the shadow: its centre and its eight neighbours' centres see points the
        // projector cannot reach, lying behind the blocking object along beam i.
        bool deep = true, inBeam = false;
        for (int a = -1; a <= 1 && deep; ++a)
          for (int b = -1; b <= 1 && deep; ++b) {
            Hit h = cameraPixelHit(pixelIndex(x + a, y + b));
            deep = h.surface != kNoSurface && h.surface != surface && !litByProjector(h);
            double u, v;
            if (deep && a == 0 && b == 0 && projectToPixel(proj, h.point, &u, &v))
              inBeam = std::fabs(u - ui) < 1.0 && std::fabs(v - vi) < 1.0;
          }
        if (!deep || !inBeam) continue;
        ++checkedPixels;
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(d.at(i, pixelIndex(x, y), c), 0.0f) << i << " " << x << " " << y;
      }
    ++checkedBeams;
  }
  // Both objects cast shadows the camera sees.
  EXPECT_GT(checkedBeams, 50);
  EXPECT_GT(checkedPixels, 20);
}

TEST(SceneDirect, AFloorBeamPeaksAtTheCameraPixelSeeingItsSpot) {
  const SceneData& d = directOnly();
  const Device& cam = cameraDevice();
  int checked = 0;
  for (int i = 0; i < 4096; i += 7) {
    Hit h = projectorPixelHit(i);
    // Only beams whose whole reach lands on open, lit floor: near a silhouette part of the blur lands
    // on another object, which the camera sees elsewhere.
    bool open = true;
    for (int a = -3; a <= 3 && open; ++a)
      for (int b = -3; b <= 3 && open; ++b) {
        int px = i / 64 + a, py = i % 64 + b;
        if (px < 0 || px > 63 || py < 0 || py > 63) {
          open = false;
          break;
        }
        Hit n = projectorPixelHit(pixelIndex(px, py));
        open = n.surface == kFloor && litByProjector(n);
      }
    if (!open) continue;
    double u, v;
    ASSERT_TRUE(projectToPixel(cam, h.point, &u, &v));
    int x = int(u), y = int(v);
    // Only spots well inside one camera pixel, which the camera really sees.
    if (x < 2 || x > 61 || y < 2 || y > 61) continue;
    if (std::fabs(u - x - 0.5) > 0.25 || std::fabs(v - y - 0.5) > 0.25) continue;
    if (!near(cameraPixelHit(pixelIndex(x, y)).point, h.point, 0.1)) continue;
    int best = 0, lit = 0;
    for (int o = 0; o < 4096; ++o)
      if (d.at(i, o, 0) > d.at(i, best, 0)) best = o;
    float peak = d.at(i, best, 0);
    EXPECT_EQ(best, pixelIndex(x, y)) << "projector pixel " << i;
    // A small smooth spot: a few camera pixels, all close to the peak.
    for (int o = 0; o < 4096; ++o) {
      if (d.at(i, o, 0) <= 0.01f * peak) continue;
      ++lit;
      EXPECT_LE(std::abs(o / 64 - x) + std::abs(o % 64 - y), 4) << "projector pixel " << i;
    }
    EXPECT_GE(lit, 2) << "projector pixel " << i;
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

TEST(SceneBounce, FloorNearTheRedWallIsRedderThanNearTheGreenWall) {
  const SceneData& d = bounceOnly();
  std::vector<double> red = fullyLit(d, 0), green = fullyLit(d, 1);
  double nearRed[2] = {0, 0}, nearGreen[2] = {0, 0};
  int countRed = 0, countGreen = 0;
  for (int o = 0; o < 4096; ++o) {
    Hit h = cameraPixelHit(o);
    if (h.surface != kFloor) continue;
    if (h.point.x < -0.8) {
      nearRed[0] += red[o], nearRed[1] += green[o], ++countRed;
    } else if (h.point.x > 0.8) {
      nearGreen[0] += red[o], nearGreen[1] += green[o], ++countGreen;
    }
  }
  ASSERT_GT(countRed, 5);
  ASSERT_GT(countGreen, 5);
  // Same floor albedo on both sides: the red-to-green ratio of the bounced light tells where it came from.
  EXPECT_GT(nearRed[0] / nearRed[1], 1.2 * (nearGreen[0] / nearGreen[1]));
  EXPECT_GT(nearGreen[1] / nearGreen[0], 1.2 * (nearRed[1] / nearRed[0]));
}

TEST(SceneBounce, EntriesAreSmallButVisibleAtGainThousand) {
  const SceneData& d = bounceOnly();
  // Bounced light spreads one projector pixel over the whole camera image: entries far below the direct
  // spot, mostly between 1e-6 and 1e-3, and none near a direct entry.
  long positive = 0, inRange = 0;
  float largest = 0;
  for (int c = 0; c < 3; ++c)
    for (float v : d.T[c]) {
      if (v <= 0) continue;
      ++positive;
      inRange += v >= 1e-6f && v <= 1e-3f;
      largest = std::max(largest, v);
    }
  EXPECT_GT(positive, 4096L * 4096L / 2);
  EXPECT_GT(inRange, positive * 3 / 4);
  EXPECT_GT(largest, 1e-4f);
  EXPECT_LT(largest, 0.05f);
  // A glow, not a spot: the light of one projector pixel on the back wall reaches a large part of the
  // camera pixels that see the floor, the box, the sphere or the side walls (not the faces turned away).
  int i = pixelIndex(32, 16);
  ASSERT_EQ(projectorPixelHit(i).surface, kBackWall);
  int seen = 0, reached = 0;
  for (int o = 0; o < 4096; ++o) {
    int s = cameraPixelHit(o).surface;
    if (s == kNoSurface || s == kBackWall) continue;
    ++seen;
    reached += d.at(i, o, 0) > 0;
  }
  EXPECT_GT(reached, seen / 3);
}

TEST(SceneFull, ValuesAreFiniteNonNegativeAndScaledForTheDisplay) {
  const SceneData& d = fullScene();
  float largest = 0;
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(d.T[c].size(), size_t(4096) * 4096);
    for (float v : d.T[c]) {
      ASSERT_TRUE(std::isfinite(v));
      ASSERT_GE(v, 0.0f);
      largest = std::max(largest, v);
    }
  }
  // Direct entries reach about 0.5; the fully lit image peaks near 1.
  EXPECT_GT(largest, 0.3f);
  EXPECT_LT(largest, 0.7f);
  double peak = 0;
  for (int c = 0; c < 3; ++c)
    for (double v : fullyLit(d, c)) peak = std::max(peak, v);
  EXPECT_GT(peak, 0.8);
  EXPECT_LT(peak, 1.2);
}

TEST(SceneFull, FullyLitImageIsBrightestWhereSurfacesFaceBothDevices) {
  const SceneData& d = fullScene();
  std::vector<double> img[3] = {fullyLit(d, 0), fullyLit(d, 1), fullyLit(d, 2)};
  int best = 0;
  double bestValue = 0;
  for (int o = 0; o < 4096; ++o)
    for (int c = 0; c < 3; ++c)
      if (img[c][o] > bestValue) bestValue = img[c][o], best = o;
  Hit h = cameraPixelHit(best);
  ASSERT_NE(h.surface, kNoSurface);
  Vec3 toProjector = normalize(projectorDevice().position - h.point);
  Vec3 toCamera = normalize(cameraDevice().position - h.point);
  EXPECT_GT(dot(h.normal, toProjector), 0.7);
  EXPECT_GT(dot(h.normal, toCamera), 0.5);

  // Per unit albedo, the back wall (facing both devices) is brighter than the red wall, which the
  // projector only grazes.
  double back = 0, side = 0;
  int nBack = 0, nSide = 0;
  for (int o = 0; o < 4096; ++o) {
    Hit s = cameraPixelHit(o);
    if (s.surface == kBackWall && litByProjector(s)) {
      back += img[0][o] / kAlbedo[kBackWall].x;
      ++nBack;
    }
    if (s.surface == kRedWall) {
      side += img[0][o] / kAlbedo[kRedWall].x;
      ++nSide;
    }
  }
  ASSERT_GT(nBack, 100);
  ASSERT_GT(nSide, 20);
  EXPECT_GT(back / nBack, 1.5 * side / nSide);
  // Where nothing is seen through a camera pixel (its centre and corners), the image stays black.
  const Device& cam = cameraDevice();
  int empty = 0;
  for (int o = 0; o < 4096; ++o) {
    bool any = cameraPixelHit(o).surface != kNoSurface;
    for (int a = 0; a <= 1 && !any; ++a)
      for (int b = 0; b <= 1 && !any; ++b)
        any = traceScene(cam.position, pixelDirection(cam, o / 64 + a, o % 64 + b)).surface != kNoSurface;
    if (any) continue;
    ++empty;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(img[c][o], 0.0) << o;
  }
  EXPECT_GT(empty, 64);
}

TEST(SceneFull, MaskMarksTheProjectorPixelsThatLightTheScene) {
  const SceneData& d = fullScene();
  int zeros = 0;
  for (int i = 0; i < 4096; ++i) {
    ASSERT_TRUE(d.mask[i] == 0.0f || d.mask[i] == 1.0f);
    if (projectorPixelHit(i).surface != kNoSurface) {
      EXPECT_EQ(d.mask[i], 1.0f) << i;
    }
    if (d.mask[i] != 0.0f) continue;
    ++zeros;
    for (int c = 0; c < 3; ++c)
      for (int o = 0; o < 4096; ++o) ASSERT_EQ(d.at(i, o, c), 0.0f) << i << " " << o;
  }
  // The top rows of the projector shine over the back wall into the open.
  EXPECT_GT(zeros, 64);
  EXPECT_LT(zeros, 4096 / 2);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(d.mask[pixelIndex(x, 0)], 0.0f) << x;
  EXPECT_EQ(d.mask[pixelIndex(32, 32)], 1.0f);
}

TEST(SceneFull, SameBytesWhateverTheThreadCount) {
  const SceneData& a = fullScene();
  SceneData b;
  int threads = omp_get_max_threads();
  omp_set_num_threads(threads > 3 ? 3 : threads + 1);
  computeScene(&b);
  omp_set_num_threads(threads);
  EXPECT_EQ(a.mask, b.mask);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(std::memcmp(a.T[c].data(), b.T[c].data(), a.T[c].size() * sizeof(float)), 0) << "channel " << c;
}

namespace {

SceneData sceneAt(const DataSetSizes& sizes, bool interreflection = true) {
  SceneData d;
  SceneOptions o;
  o.sizes = sizes;
  o.interreflection = interreflection;
  computeScene(&d, o);
  return d;
}

// The tangents of a direction in a device's frame: (right, up) over forward.
void tangents(const Device& d, Vec3 dir, double* right, double* up) {
  *right = dot(dir, d.right) / dot(dir, d.forward);
  *up = dot(dir, d.up) / dot(dir, d.forward);
}

}  // namespace

TEST(SceneSizes, DevicesKeepTheirViewWithSquarePixels) {
  // The longer side spans the field of view (tangent 0.3 each way), the shorter one its share of it.
  const struct {
    GridSize grid;
    double halfRight, halfUp;
  } cases[] = {
      {{64, 64}, 0.3, 0.3}, {{40, 30}, 0.3, 0.3 * 30 / 40}, {{12, 16}, 0.3 * 12 / 16, 0.3},
      {{1, 1}, 0.3, 0.3},   {{7, 1}, 0.3, 0.3 / 7},
  };
  for (const auto& c : cases) {
    for (const Device& d : {projectorDevice(c.grid), cameraDevice(c.grid)}) {
      const double w = c.grid.w, h = c.grid.h;
      double r, u;
      tangents(d, pixelDirection(d, w / 2, h / 2), &r, &u);
      EXPECT_NEAR(r, 0.0, 1e-12);
      EXPECT_NEAR(u, 0.0, 1e-12);
      tangents(d, pixelDirection(d, 0, 0), &r, &u);  // top left corner
      EXPECT_NEAR(r, -c.halfRight, 1e-12) << c.grid.w << "x" << c.grid.h;
      EXPECT_NEAR(u, c.halfUp, 1e-12) << c.grid.w << "x" << c.grid.h;
      tangents(d, pixelDirection(d, w, h), &r, &u);  // bottom right corner
      EXPECT_NEAR(r, c.halfRight, 1e-12);
      EXPECT_NEAR(u, -c.halfUp, 1e-12);
      // Square pixels: one pixel step is the same tangent step across and down.
      EXPECT_NEAR(2 * c.halfRight / w, 2 * c.halfUp / h, 1e-12);
      double pu, pv;
      ASSERT_TRUE(projectToPixel(d, d.position + 2.0 * pixelDirection(d, 0.3 * w, 0.8 * h), &pu, &pv));
      EXPECT_NEAR(pu, 0.3 * w, 1e-9);
      EXPECT_NEAR(pv, 0.8 * h, 1e-9);
    }
  }
  // Same place and view as the default devices.
  EXPECT_TRUE(near(projectorDevice(GridSize{40, 30}).forward, projectorDevice().forward, 1e-15));
  EXPECT_TRUE(near(cameraDevice(GridSize{40, 30}).position, cameraDevice().position, 1e-15));
}

TEST(SceneSizes, ADirectSpotLandsWhereTheGeometrySaysAtTwoResolutions) {
  // A coarse projector on a fine camera (its spot spans a few camera pixels) and the other way round.
  for (const DataSetSizes& sizes : {DataSetSizes{{16, 12}, {40, 30}}, DataSetSizes{{48, 40}, {24, 18}}}) {
    const SceneData d = sceneAt(sizes, false);
    const Device proj = projectorDevice(sizes.input), cam = cameraDevice(sizes.output);
    const int w = sizes.input.w, h = sizes.input.h, wo = sizes.output.w, ho = sizes.output.h;
    int checked = 0;
    for (int i = 0; i < w * h; ++i) {
      // Only beams whose neighbours land lit on the same surface (the blur's weight past them is tiny).
      const int surface = projectorPixelHit(i, proj).surface;
      bool open = surface != kNoSurface;
      for (int a = -1; a <= 1 && open; ++a)
        for (int b = -1; b <= 1 && open; ++b) {
          int px = i / h + a, py = i % h + b;
          open = px >= 0 && px < w && py >= 0 && py < h;
          if (!open) break;
          Hit n = projectorPixelHit(px * h + py, proj);
          open = n.surface == surface && litByProjector(n);
        }
      if (!open) continue;
      // Where the beam's centre lands, seen by the camera.
      Hit spot = traceScene(proj.position, pixelDirection(proj, i / h + 0.5, i % h + 0.5));
      double u, v;
      ASSERT_TRUE(projectToPixel(cam, spot.point, &u, &v));
      int x = int(u), y = int(v);
      if (x < 1 || x > wo - 2 || y < 1 || y > ho - 2) continue;
      if (std::fabs(u - x - 0.5) > 0.25 || std::fabs(v - y - 0.5) > 0.25) continue;
      if (!near(cameraPixelHit(x * ho + y, cam).point, spot.point, 0.1)) continue;
      int best = 0;
      for (int o = 0; o < wo * ho; ++o)
        if (d.at(i, o, 0) > d.at(i, best, 0)) best = o;
      EXPECT_EQ(best, x * ho + y) << sizesText(sizes) << " projector pixel " << i;
      EXPECT_GT(d.at(i, best, 0), 0.0f);
      ++checked;
    }
    EXPECT_GE(checked, 5) << sizesText(sizes);
  }
}

TEST(SceneSizes, TheImageIsAsBrightAtAnyResolution) {
  // Pixel values are radiance: the fully lit camera image's mean over the same view does not depend on
  // how finely the projector or the camera samples it, direct light and bounce alike.
  const SceneData& full = fullScene();
  const SceneData other = sceneAt({{32, 32}, {48, 48}});
  for (int c = 0; c < 3; ++c) {
    double mean64 = 0, meanOther = 0;
    for (int o = 0; o < 4096; ++o)
      for (int i = 0; i < 4096; ++i) mean64 += double(full.mask[i]) * full.at(i, o, c);
    for (int o = 0; o < 48 * 48; ++o)
      for (int i = 0; i < 32 * 32; ++i) meanOther += double(other.mask[i]) * other.at(i, o, c);
    mean64 /= 4096;
    meanOther /= 48 * 48;
    EXPECT_NEAR(meanOther / mean64, 1.0, 0.02) << "channel " << c;
  }
}

TEST(SceneSizes, OtherSizesHaveTheirLengthsAndTheSameBytesWhateverTheThreadCount) {
  const DataSetSizes sizes{{16, 12}, {40, 30}};
  const SceneData a = sceneAt(sizes);
  const int threads = omp_get_max_threads();
  omp_set_num_threads(threads > 3 ? 3 : threads + 1);
  const SceneData b = sceneAt(sizes);
  omp_set_num_threads(threads);
  ASSERT_EQ(a.mask.size(), 192u);
  EXPECT_EQ(a.mask, b.mask);
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(a.T[c].size(), 192u * 1200u);
    EXPECT_EQ(std::memcmp(a.T[c].data(), b.T[c].data(), a.T[c].size() * sizeof(float)), 0) << "channel " << c;
  }
  // The mask follows the projector's own pixels: 1 where the centre's ray lands, 0 where no ray of the
  // pixel or of its neighbours within the beam's reach (2 pixels) can: all their corners look into the
  // open. At 16 x 12 the projector's shorter side sees no sky; 8 x 64 sees it above the back wall.
  const auto expectMaskFollowsRays = [](const SceneData& d, int minLit, int minDark) {
    const Device proj = projectorDevice(d.sizes.input);
    const int w = d.sizes.input.w, h = d.sizes.input.h;
    const auto cornersMiss = [&proj](int x, int y) {
      for (int a = 0; a <= 1; ++a)
        for (int b = 0; b <= 1; ++b)
          if (traceScene(proj.position, pixelDirection(proj, x + a, y + b)).surface != kNoSurface)
            return false;
      return true;
    };
    int lit = 0, dark = 0;
    for (int i = 0; i < w * h; ++i) {
      if (projectorPixelHit(i, proj).surface != kNoSurface) {
        EXPECT_EQ(d.mask[i], 1.0f) << i;
        ++lit;
      }
      bool open = true;
      for (int x = i / h - 2; x <= i / h + 2; ++x)
        for (int y = i % h - 2; y <= i % h + 2; ++y)
          open = open && (x < 0 || x >= w || y < 0 || y >= h || cornersMiss(x, y));
      if (!open) continue;
      EXPECT_EQ(d.mask[i], 0.0f) << i;
      ++dark;
    }
    EXPECT_GE(lit, minLit) << sizesText(d.sizes);
    EXPECT_GE(dark, minDark) << sizesText(d.sizes);
  };
  expectMaskFollowsRays(a, 192, 0);
  expectMaskFollowsRays(sceneAt({{8, 64}, {8, 8}}), 256, 8);
  // A single pixel each way: the projector's one pixel lights the whole view and the camera sees it.
  const SceneData dot = sceneAt({{1, 1}, {1, 1}});
  ASSERT_EQ(dot.mask.size(), 1u);
  EXPECT_EQ(dot.mask[0], 1.0f);
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(dot.T[c].size(), 1u);
    EXPECT_TRUE(std::isfinite(dot.T[c][0]));
    EXPECT_GT(dot.T[c][0], 0.0f);
  }
}
