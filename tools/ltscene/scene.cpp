#include "ltscene/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>

#include "formats/teams.h"

namespace ltscene {

const Vec3 kBoxMin = {-0.65, 0.0, -0.45};
const Vec3 kBoxMax = {-0.2, 0.45, 0.0};
const Vec3 kSphereCentre = {0.42, 0.3, 0.05};
const double kSphereRadius = 0.3;
const Vec3 kAlbedo[kSurfaceCount] = {
    {0.70, 0.68, 0.62},  // floor: warm light grey
    {0.78, 0.78, 0.76},  // back wall: white
    {0.80, 0.12, 0.10},  // red wall
    {0.12, 0.70, 0.16},  // green wall
    {0.80, 0.80, 0.80},  // white box
    {0.10, 0.20, 0.80},  // blue sphere
};

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCameraSamplesSide = 4;        // jittered samples per camera pixel for the direct light: 4 x 4
constexpr int kLightSamples = 4;             // virtual point lights per projector pixel: 2 x 2 jittered
constexpr double kBeamSigma = 0.45;          // blur of a projector pixel's beam, in projector pixels
constexpr int kBeamReach = 2;                // beams reach this many pixels beyond the nearest one
constexpr double kMinDistance2 = 0.1 * 0.1;  // clamp of the squared bounce distance near corners
// The projector's radiant intensity in the units of the camera's pixel values: puts the fully lit
// camera image's brightest pixel near 1.
constexpr double kPower = 34.0;
constexpr double kEps = 1e-7;

Device makeDevice(Vec3 position, Vec3 target, double tanHalf, const GridSize& grid) {
  Device d;
  d.grid = grid;
  d.position = position;
  d.forward = normalize(target - position);
  Vec3 worldUp = {0, 1, 0};
  // right = forward × up, up = right × forward
  Vec3 r = {d.forward.y * worldUp.z - d.forward.z * worldUp.y,
            d.forward.z * worldUp.x - d.forward.x * worldUp.z,
            d.forward.x * worldUp.y - d.forward.y * worldUp.x};
  d.right = normalize(r);
  d.up = {d.right.y * d.forward.z - d.right.z * d.forward.y,
          d.right.z * d.forward.x - d.right.x * d.forward.z,
          d.right.x * d.forward.y - d.right.y * d.forward.x};
  d.tanHalf = tanHalf;
  return d;
}

// splitmix64's finaliser: the fixed random numbers of every pixel's samples.
uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

double uniform01(uint64_t key) { return double(mix64(key) >> 11) * (1.0 / 9007199254740992.0); }

// Jitter in [0, 1) for sample s of pixel k of a grid (grid 0 camera, 1 projector), axis 0 or 1.
double jitter(int grid, int k, int s, int axis) {
  return uniform01((uint64_t(grid) << 40) ^ (uint64_t(k) << 16) ^ (uint64_t(s) << 2) ^ uint64_t(axis));
}

// Ray against an axis-aligned rectangle on plane coordinate `axis` = value.
void hitRect(Vec3 o, Vec3 d, int axis, double value, double lo0, double hi0, double lo1, double hi1,
             Vec3 normal, int surface, Hit* best) {
  double oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
  if (std::fabs(dc[axis]) < 1e-12) return;
  double t = (value - oc[axis]) / dc[axis];
  if (t <= kEps || (best->surface != kNoSurface && t >= best->t)) return;
  int a0 = (axis + 1) % 3, a1 = (axis + 2) % 3;
  if (a0 > a1) std::swap(a0, a1);
  double p0 = oc[a0] + t * dc[a0], p1 = oc[a1] + t * dc[a1];
  if (p0 < lo0 || p0 > hi0 || p1 < lo1 || p1 > hi1) return;
  best->surface = surface;
  best->t = t;
  best->normal = normal;
}

// Slab test of the segment o + t·d, t in (t0, t1), against the box; returns the entry t or a negative.
double boxEntry(Vec3 o, Vec3 d, double t0, double t1, Vec3* normal) {
  double oc[3] = {o.x, o.y, o.z}, dc[3] = {d.x, d.y, d.z};
  double lo[3] = {kBoxMin.x, kBoxMin.y, kBoxMin.z}, hi[3] = {kBoxMax.x, kBoxMax.y, kBoxMax.z};
  double tin = -1e300, tout = 1e300;
  int axisIn = 0;
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(dc[a]) < 1e-15) {
      if (oc[a] < lo[a] || oc[a] > hi[a]) return -1;
      continue;
    }
    double ta = (lo[a] - oc[a]) / dc[a], tb = (hi[a] - oc[a]) / dc[a];
    if (ta > tb) std::swap(ta, tb);
    if (ta > tin) {
      tin = ta;
      axisIn = a;
    }
    if (tb < tout) tout = tb;
  }
  if (tin >= tout || tout <= t0 || tin >= t1) return -1;
  if (tin <= t0) return -1;  // starts inside or on the box: leaving it, nothing in between
  if (normal) {
    double n[3] = {0, 0, 0};
    n[axisIn] = dc[axisIn] > 0 ? -1 : 1;
    *normal = {n[0], n[1], n[2]};
  }
  return tin;
}

// Nearest sphere entry of o + t·d in (t0, t1), or a negative.
double sphereEntry(Vec3 o, Vec3 d, double t0, double t1) {
  Vec3 f = o - kSphereCentre;
  double a = dot(d, d), b = dot(f, d), c = dot(f, f) - kSphereRadius * kSphereRadius;
  double disc = b * b - a * c;
  if (disc <= 0) return -1;
  // Only the near root counts: a segment that starts on the sphere's surface and faces away from it
  // leaves the sphere and cannot meet it again.
  double tn = (-b - std::sqrt(disc)) / a;
  if (tn > t0 && tn < t1) return tn;
  return -1;
}

}  // namespace

Vec3 normalize(Vec3 a) {
  double l = std::sqrt(dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

Hit traceScene(Vec3 o, Vec3 d) {
  Hit best;
  const double h = kWallHeight;
  hitRect(o, d, 1, 0.0, -1, 1, -1, 1, {0, 1, 0}, kFloor, &best);      // x, z
  hitRect(o, d, 2, -1.0, -1, 1, 0, h, {0, 0, 1}, kBackWall, &best);   // x, y
  hitRect(o, d, 0, -1.0, 0, h, -1, 1, {1, 0, 0}, kRedWall, &best);    // y, z
  hitRect(o, d, 0, 1.0, 0, h, -1, 1, {-1, 0, 0}, kGreenWall, &best);  // y, z
  double tMax = best.surface == kNoSurface ? 1e300 : best.t;
  Vec3 boxNormal;
  double tb = boxEntry(o, d, kEps, tMax, &boxNormal);
  if (tb > 0) {
    best.surface = kBox;
    best.t = tb;
    best.normal = boxNormal;
    tMax = tb;
  }
  double ts = sphereEntry(o, d, kEps, tMax);
  if (ts > 0) {
    best.surface = kSphere;
    best.t = ts;
    best.normal = normalize(o + ts * d - kSphereCentre);
  }
  if (best.surface != kNoSurface) best.point = o + best.t * d;
  return best;
}

bool segmentBlocked(Vec3 a, Vec3 b) {
  Vec3 d = b - a;
  const double lo = 1e-6, hi = 1 - 1e-6;
  return boxEntry(a, d, lo, hi, nullptr) > 0 || sphereEntry(a, d, lo, hi) > 0;
}

Device projectorDevice(const GridSize& grid) {
  return makeDevice({-0.6, 1.5, 3.0}, {-0.05, 0.55, -0.3}, 0.3, grid);
}

Device cameraDevice(const GridSize& grid) {
  return makeDevice({0.3, 1.2, 3.2}, {0.0, 0.45, -0.3}, 0.3, grid);
}

const Device& projectorDevice() {
  static const Device d = projectorDevice(GridSize());
  return d;
}

const Device& cameraDevice() {
  static const Device d = cameraDevice(GridSize());
  return d;
}

namespace {

// The longer side, which spans the field of view, and its half: pixels are square.
double longSide(const Device& d) { return double(std::max(d.grid.w, d.grid.h)); }

}  // namespace

// At 64 x 64 these are (u / 32 - 1) and (1 - v / 32), operation for operation.
Vec3 pixelDirection(const Device& d, double u, double v) {
  const double side = longSide(d), half = side / 2;
  double sx = (u / half - d.grid.w / side) * d.tanHalf, sy = (d.grid.h / side - v / half) * d.tanHalf;
  return normalize(d.forward + sx * d.right + sy * d.up);
}

bool projectToPixel(const Device& d, Vec3 p, double* u, double* v) {
  Vec3 q = p - d.position;
  double z = dot(q, d.forward);
  if (z <= 1e-9) return false;
  const double side = longSide(d), half = side / 2;
  *u = (dot(q, d.right) / (z * d.tanHalf) + d.grid.w / side) * half;
  *v = (d.grid.h / side - dot(q, d.up) / (z * d.tanHalf)) * half;
  return true;
}

namespace {

// The surface point through the centre of pixel k of a device's grid.
Hit pixelCentreHit(const Device& d, int k) {
  return traceScene(d.position, pixelDirection(d, k / d.grid.h + 0.5, k % d.grid.h + 0.5));
}

}  // namespace

Hit cameraPixelHit(int o, const Device& camera) { return pixelCentreHit(camera, o); }

Hit projectorPixelHit(int i, const Device& projector) { return pixelCentreHit(projector, i); }

bool litByProjector(const Hit& h) {
  if (h.surface == kNoSurface) return false;
  Vec3 toProjector = projectorDevice().position - h.point;
  if (dot(toProjector, h.normal) <= 0) return false;
  return !segmentBlocked(h.point, projectorDevice().position);
}

namespace {

// Direct light: every jittered sample of camera pixel o that the projector reaches takes its share of
// each nearby projector pixel's blurred beam. The shares of one projector pixel are summed in float in the
// order of the samples, as a matrix entry starting at 0 takes them, into `lit`: one entry per projector
// pixel the camera pixel sees, in the order first reached.
void addDirect(int o, const Device& cam, const Device& proj, std::vector<DirectLight>* lit) {
  const int samples = kCameraSamplesSide * kCameraSamplesSide;
  lit->clear();
  for (int s = 0; s < samples; ++s) {
    double u = o / cam.grid.h + (s % kCameraSamplesSide + jitter(0, o, s, 0)) / kCameraSamplesSide;
    double v = o % cam.grid.h + (s / kCameraSamplesSide + jitter(0, o, s, 1)) / kCameraSamplesSide;
    Hit h = traceScene(cam.position, pixelDirection(cam, u, v));
    if (!litByProjector(h)) continue;
    double pu, pv;
    if (!projectToPixel(proj, h.point, &pu, &pv)) continue;
    Vec3 toProjector = proj.position - h.point;
    double d2 = dot(toProjector, toProjector);
    double cosine = dot(toProjector, h.normal) / std::sqrt(d2);
    // Irradiance of the fully lit projector at this point, as radiance seen by the camera.
    double base = kPower * cosine / (d2 * kPi) / samples;
    int cu = int(std::floor(pu)), cv = int(std::floor(pv));
    double w[2 * kBeamReach + 1][2 * kBeamReach + 1];
    double total = 0;
    for (int a = -kBeamReach; a <= kBeamReach; ++a)
      for (int b = -kBeamReach; b <= kBeamReach; ++b) {
        double du = pu - (cu + a + 0.5), dv = pv - (cv + b + 0.5);
        double g = std::exp(-(du * du + dv * dv) / (2 * kBeamSigma * kBeamSigma));
        w[a + kBeamReach][b + kBeamReach] = g;
        total += g;
      }
    const Vec3& rho = kAlbedo[h.surface];
    for (int a = -kBeamReach; a <= kBeamReach; ++a) {
      int x = cu + a;
      if (x < 0 || x >= proj.grid.w) continue;
      for (int b = -kBeamReach; b <= kBeamReach; ++b) {
        int y = cv + b;
        if (y < 0 || y >= proj.grid.h) continue;
        double share = base * w[a + kBeamReach][b + kBeamReach] / total;
        const int i = x * proj.grid.h + y;
        auto entry = std::find_if(lit->begin(), lit->end(), [i](const DirectLight& d) { return d.i == i; });
        if (entry == lit->end()) entry = lit->insert(lit->end(), DirectLight{i, {0.0f, 0.0f, 0.0f}});
        entry->rgb[0] += float(share * rho.x);
        entry->rgb[1] += float(share * rho.y);
        entry->rgb[2] += float(share * rho.z);
      }
    }
  }
}

}  // namespace

SceneModel::SceneModel(const SceneOptions& options) : sizes_(options.sizes) {
  const int inputs = int(sizes_.input.pixels()), outputs = int(sizes_.output.pixels());
  const Device proj = projectorDevice(sizes_.input), cam = cameraDevice(sizes_.output);

  // Each camera pixel's direct light, by projector pixel in ascending order (a projector pixel's entry
  // sums its shares in the order of the samples, whatever its place in the list).
  direct_first_.assign(size_t(outputs) + 1, 0);
  std::vector<std::vector<DirectLight>> lit(static_cast<size_t>(outputs));
  if (options.direct) {
    // One thread below twice 64 Ki pixel pairs (about 50 us of direct light), 16 pixels traced, 64 masks.
#pragma omp parallel num_threads(teamFor(long(outputs) * inputs, 1L << 16))
    {
      std::vector<DirectLight> one;
#pragma omp for schedule(dynamic, 16)
      for (int o = 0; o < outputs; ++o) {
        addDirect(o, cam, proj, &one);
        std::sort(one.begin(), one.end(),
                  [](const DirectLight& a, const DirectLight& b) { return a.i < b.i; });
        lit[size_t(o)] = one;
      }
    }
  }
  for (int o = 0; o < outputs; ++o)
    direct_first_[size_t(o) + 1] = direct_first_[size_t(o)] + lit[size_t(o)].size();
  direct_.reserve(direct_first_.back());
  std::vector<char> direct_lit(size_t(inputs), 0);
  for (auto& one : lit) {
    for (const DirectLight& d : one)
      if (d.rgb[0] > 0 || d.rgb[1] > 0 || d.rgb[2] > 0) direct_lit[size_t(d.i)] = 1;
    direct_.insert(direct_.end(), one.begin(), one.end());
    std::vector<DirectLight>().swap(one);
  }

  // Virtual point lights of every projector pixel (2 x 2 jittered rays, each a quarter of its flux).
  lights_.resize(size_t(inputs) * kLightSamples);
  light_valid_.assign(lights_.size(), 0);
#pragma omp parallel for schedule(dynamic, 16) num_threads(teamFor(inputs, 16))
  for (int i = 0; i < inputs; ++i) {
    for (int s = 0; s < kLightSamples; ++s) {
      double u = i / proj.grid.h + (s % 2 + jitter(1, i, s, 0)) / 2;
      double v = i % proj.grid.h + (s / 2 + jitter(1, i, s, 1)) / 2;
      Vec3 dir = pixelDirection(proj, u, v);
      Hit h = traceScene(proj.position, dir);
      if (h.surface == kNoSurface) continue;
      // The pixel's solid angle: (2·tanHalf/side)² foreshortened by cos³ of the angle off the axis.
      double pixel = 2 * proj.tanHalf / longSide(proj);
      double axis = dot(dir, proj.forward);
      double flux = kPower * pixel * pixel * axis * axis * axis / kLightSamples;
      PointLight& l = lights_[size_t(i) * kLightSamples + s];
      l.point = h.point;
      l.normal = h.normal;
      l.flux[0] = flux * kAlbedo[h.surface].x;
      l.flux[1] = flux * kAlbedo[h.surface].y;
      l.flux[2] = flux * kAlbedo[h.surface].z;
      light_valid_[size_t(i) * kLightSamples + s] = 1;
    }
  }

  interreflection_ = options.interreflection;
  seen_valid_.assign(size_t(outputs), 0);
  if (interreflection_) {
    seen_point_.resize(size_t(outputs));
    seen_normal_.resize(size_t(outputs));
    seen_albedo_.resize(size_t(outputs));
    for (int o = 0; o < outputs; ++o) {
      Hit h = cameraPixelHit(o, cam);
      if (h.surface == kNoSurface) continue;
      seen_point_[size_t(o)] = h.point;
      seen_normal_[size_t(o)] = h.normal;
      seen_albedo_[size_t(o)] = kAlbedo[h.surface];
      seen_valid_[size_t(o)] = 1;
    }
  }

  // A projector pixel lights the scene when one of its rays lands on a surface or its beam reaches a
  // camera pixel (an entry above 0: only direct light reaches a pixel none of whose rays land).
  mask_.assign(size_t(inputs), 0.0f);
#pragma omp parallel for schedule(static) num_threads(teamFor(inputs, 64))
  for (int i = 0; i < inputs; ++i) {
    bool lit_here = projectorPixelHit(i, proj).surface != kNoSurface || direct_lit[size_t(i)];
    for (int s = 0; s < kLightSamples; ++s)
      lit_here = lit_here || light_valid_[size_t(i) * kLightSamples + s];
    mask_[size_t(i)] = lit_here ? 1.0f : 0.0f;
  }
}

void SceneModel::entries(long first, long count, float* out) const {
  const long outputs = sizes_.output.pixels();
  for (long n = first; n < first + count; ++n, out += 3) {
    const long i = n / outputs, o = n % outputs;
    out[0] = out[1] = out[2] = 0.0f;
    // The direct light first, then the bounce added to it: the order the entry takes its terms in.
    const DirectLight* begin = direct_.data() + direct_first_[size_t(o)];
    const DirectLight* end = direct_.data() + direct_first_[size_t(o) + 1];
    const DirectLight* d =
        std::lower_bound(begin, end, i, [](const DirectLight& a, long key) { return a.i < key; });
    if (d != end && d->i == i) std::copy(d->rgb, d->rgb + 3, out);
    if (!interreflection_ || !seen_valid_[size_t(o)]) continue;
    // One bounce: light leaving each virtual point light diffusely, received at the camera pixel's
    // point through cosθ1·cosθ2 / (π d²) and reflected towards the camera (albedo / π).
    const PointLight* li = &lights_[size_t(i) * kLightSamples];
    const char* vi = &light_valid_[size_t(i) * kLightSamples];
    bool any = false;
    for (int s = 0; s < kLightSamples; ++s) any = any || vi[s];
    if (!any) continue;
    const Vec3 &point = seen_point_[size_t(o)], &normal = seen_normal_[size_t(o)];
    double sum[3] = {0, 0, 0};
    for (int s = 0; s < kLightSamples; ++s) {
      if (!vi[s]) continue;
      Vec3 to = point - li[s].point;
      double d2 = dot(to, to);
      double c1 = dot(li[s].normal, to), c2 = -dot(normal, to);
      if (c1 <= 0 || c2 <= 0) continue;
      if (segmentBlocked(li[s].point, point)) continue;
      double ff = c1 * c2 / (d2 * kPi * std::fmax(d2, kMinDistance2));
      sum[0] += ff * li[s].flux[0];
      sum[1] += ff * li[s].flux[1];
      sum[2] += ff * li[s].flux[2];
    }
    const Vec3& albedo = seen_albedo_[size_t(o)];
    out[0] += float(sum[0] * albedo.x / kPi);
    out[1] += float(sum[1] * albedo.y / kPi);
    out[2] += float(sum[2] * albedo.z / kPi);
  }
}

ValueFn sceneValues(std::shared_ptr<const SceneModel> model) {
  // The run a thread made last, named by the source it was made for: a model freed and another made in
  // its place is never taken for it.
  static std::atomic<long> sources{0};
  const long source = ++sources;
  return [model, source](int c, long first, long count, float* out) {
    thread_local long made_for = 0, made_first = -1, made_count = -1;
    thread_local std::vector<float> made;
    if (made_for != source || made_first != first || made_count != count) {
      made.resize(3 * std::size_t(count));
      model->entries(first, count, made.data());
      made_for = source, made_first = first, made_count = count;
    }
    for (long n = 0; n < count; ++n) out[n] = made[std::size_t(3 * n + c)];
  };
}

void computeScene(SceneData* data, const SceneOptions& options) {
  data->sizes = options.sizes;
  const long inputs = options.sizes.input.pixels(), outputs = options.sizes.output.pixels();
  for (int c = 0; c < 3; ++c) data->T[c].assign(size_t(options.sizes.entries()), 0.0f);
  const SceneModel model(options);
  data->mask = model.mask();
#pragma omp parallel num_threads(teamFor(inputs * outputs, 1L << 14))  // one below twice 16 Ki entries
  {
    std::vector<float> row(3 * size_t(outputs));
#pragma omp for schedule(dynamic, 8)
    for (long i = 0; i < inputs; ++i) {
      model.entries(i * outputs, outputs, row.data());
      for (long o = 0; o < outputs; ++o)
        for (int c = 0; c < 3; ++c) data->T[c][size_t(i * outputs + o)] = row[size_t(3 * o + c)];
    }
  }
}

}  // namespace ltscene
