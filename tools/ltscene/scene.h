// The demo scene: a projector and a camera looking into a small diorama, and the transport between them.
//
// - the diorama: a floor, a back wall, a red wall on the left, a green wall on the right, a white box and
//   a blue sphere, all diffuse with per-channel albedos; open at the front and at the top;
// - the projector (the input grid, 64 x 64 by default) and the camera (the output grid) are pinhole
//   devices at different places with square pixels; pixel index k = x*H + y, column x from the left, row
//   y from the top; a grid of other sizes sees the same view, sampled finer or coarser, and a
//   non-square one keeps the field of view on its longer side;
// - T(i, o, c) = direct light (projector pixel i's slightly blurred beam on the surface camera pixel o
//   sees, shadowed by the box and the sphere, averaged over jittered samples of the camera pixel) plus
//   one bounce of diffuse interreflection (virtual point lights where projector pixel i's rays land,
//   seen through form factors and mutual visibility);
// - deterministic: fixed samples per pixel, and every matrix entry is summed by one thread in one order.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "ltscene/presets.h"

namespace ltscene {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 normalize(Vec3 a);

// The diorama's surfaces.
enum Surface { kNoSurface = -1, kFloor, kBackWall, kRedWall, kGreenWall, kBox, kSphere, kSurfaceCount };

// Geometry of the diorama, in metres: floor y = 0 over x, z in [-1, 1], walls up to kWallHeight.
constexpr double kWallHeight = 1.3;
extern const Vec3 kBoxMin, kBoxMax;  // the white box, axis-aligned, standing on the floor
extern const Vec3 kSphereCentre;     // the blue sphere, resting on the floor
extern const double kSphereRadius;
extern const Vec3 kAlbedo[kSurfaceCount];  // red, green, blue reflectance of each surface

struct Hit {
  int surface = kNoSurface;  // kNoSurface when the ray leaves the diorama
  double t = 0;              // distance along the (unit) ray direction
  Vec3 point, normal;        // unit normal on the side the ray came from
};

// Nearest surface along origin + t·dir, t > 0; dir must be unit length.
Hit traceScene(Vec3 origin, Vec3 dir);
// True when the box or the sphere cuts the open segment between a and b (the walls never can: both
// devices and every surface point lie where a straight line to the diorama crosses no wall).
bool segmentBlocked(Vec3 a, Vec3 b);

// A pinhole device of a grid. Continuous pixel coordinates (u, v): u from 0 at the left edge to W at the
// right, v from 0 at the top to H at the bottom; pixel (x, y) covers [x, x+1] × [y, y+1].
struct Device {
  Vec3 position, forward, right, up;  // orthonormal frame
  double tanHalf = 0;                 // tangent of half the field of view along the longer side
  GridSize grid;
};
// The devices at the default 64 x 64, and at any grid: the same place and view, only the pixels differ.
const Device& projectorDevice();
const Device& cameraDevice();
Device projectorDevice(const GridSize& grid);
Device cameraDevice(const GridSize& grid);
Vec3 pixelDirection(const Device& d, double u, double v);  // unit direction through (u, v)
// Continuous pixel coordinates of point p; false when p is not in front of the device.
bool projectToPixel(const Device& d, Vec3 p, double* u, double* v);

// The surface point seen through the centre of camera pixel o (index x*H + y of the camera's grid).
Hit cameraPixelHit(int o, const Device& camera = cameraDevice());
// The surface point lit through the centre of projector pixel i.
Hit projectorPixelHit(int i, const Device& projector = projectorDevice());
// True when the projector's light reaches surface point h (faces the projector, not shadowed).
bool litByProjector(const Hit& h);

struct SceneOptions {
  bool direct = true;
  bool interreflection = true;
  DataSetSizes sizes;  // the projector's grid (input) and the camera's (output)
};

// The scene's data set in memory: mask[i] and T[c][i*N_out + o], the layout of the channel files.
struct SceneData {
  DataSetSizes sizes;
  std::vector<float> mask;
  std::vector<float> T[3];
  float at(int i, int o, int c) const {
    return T[c][std::size_t(i) * std::size_t(sizes.output.pixels()) + std::size_t(o)];
  }
};

// The scene entry by entry: what the entries share is worked out once (each camera pixel's direct light
// from the projector pixels it sees, the virtual point lights, the camera pixels' surface points, the
// mask), then any run of entries is made on its own, so a camera-sized scene is written as it is made
// instead of held whole. Every entry gets the same bits whichever run it is made in.
struct DirectLight {
  int i;         // projector pixel
  float rgb[3];  // its direct light at the camera pixel
};
struct PointLight {
  Vec3 point, normal;
  double flux[3];
};
class SceneModel {
 public:
  // Parallel; throws std::bad_alloc when what it keeps does not fit.
  explicit SceneModel(const SceneOptions& options);
  const std::vector<float>& mask() const { return mask_; }
  // Entries n = first .. first + count - 1 (n = i·N_out + o), three channels each: out[3·k + c] is
  // T(i, o, c) of entry first + k.
  void entries(long first, long count, float* out) const;

 private:
  DataSetSizes sizes_;
  std::vector<std::size_t> direct_first_;  // camera pixel o's direct lights: [first[o], first[o + 1])
  std::vector<DirectLight> direct_;        // by camera pixel, each by projector pixel ascending
  std::vector<PointLight> lights_;         // kLightSamples per projector pixel
  std::vector<char> light_valid_;
  bool interreflection_ = true;
  std::vector<Vec3> seen_point_, seen_normal_, seen_albedo_;  // camera pixel centres' surfaces
  std::vector<char> seen_valid_;
  std::vector<float> mask_;
};

// The model's values one channel at a time, as the writers ask for them. A writer of one matrix file asks
// for the channels of one run one after the other on one thread: the run is made once for the three.
ValueFn sceneValues(std::shared_ptr<const SceneModel> model);

// Computes the scene's mask and transport at options.sizes (parallel, same result for any thread count).
// Throws std::bad_alloc when 3 * N_in * N_out floats do not fit in memory.
void computeScene(SceneData* data, const SceneOptions& options = SceneOptions());

}  // namespace ltscene
