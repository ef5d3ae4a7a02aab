// The one pass at first open against the separate passes it replaces: its summary holds the very bits
// summariseValues, the count of negative values and the largest finite magnitude find; its pyramid's
// floats are each block's largest value by a plain loop; and the texels converted from them are the bytes
// makeLevelRect makes from the matrix, at every level, for many gains, caps, show flags and decades.
#include "transport/level_pyramid.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "formats/rearrange.h"
#include "render/textures.h"
#include "render/tile_levels.h"
#include "state/state.h"
#include "transport/relight.h"

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

unsigned bitsOf(float v) {
  unsigned u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Values of the kinds a capture holds: mostly in 0 .. 1, some negative noise, zeros of both signs, a few
// NaN and infinities, a rare outlier; `bad_every` 0 leaves out the values that are not finite.
std::vector<float> capture(long floats, unsigned seed, int bad_every) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> m(static_cast<std::size_t>(floats));
  for (long n = 0; n < floats; ++n) {
    const float u = unit(random);
    float v = unit(random) * unit(random);
    if (u < 0.1f) v = -v * 0.01f;
    else if (u < 0.15f) v = (u < 0.125f) ? 0.0f : -0.0f;
    else if (u > 0.9999f) v = 1e30f;
    if (bad_every && n % bad_every == bad_every / 2) v = (n / bad_every) % 3 == 0 ? kNaN : (n / bad_every) % 3 == 1 ? kInf : -kInf;
    m[std::size_t(n)] = v;
  }
  return m;
}

struct Case {
  const char* what;
  long n_in, n_out;
  int channels;
  long most;  // the finest level's most texels a side
  int bad_every;
};
const Case kCases[] = {
    {"colour, square, power of two", 64, 64, 3, 16, 97},
    {"grey, odd sides", 37, 53, 1, 8, 41},
    {"colour, one input pixel", 1, 300, 3, 16, 0},
    {"grey, one output pixel", 301, 1, 1, 16, 13},
    {"colour, blocks wider than a run", 5, 40000, 3, 4, 1001},
    {"grey, blocks wider than a run", 3, 70001, 1, 2, 0},
    {"colour, the finest level is the matrix", 9, 11, 3, 512, 7},
    {"grey, a matrix of one entry", 1, 1, 1, 512, 0},
    {"colour, short blocks at both ends", 100, 130, 3, 7, 59},
};

// The separate passes of before: the maximum and the values not finite, then the negatives of each channel
// and the largest finite magnitude, each a literal loop.
MatrixSummary separatePasses(const std::vector<float>& m, int channels, float start) {
  MatrixSummary s;
  s.max_value = start;
  formats::summariseValues(m.data(), long(m.size()), &s.max_value, &s.non_finite);
  for (std::size_t n = 0; n < m.size(); ++n) {
    const float v = m[n];
    if (v < 0.0f && std::isfinite(v)) ++s.channel_negatives[n % std::size_t(channels)];
    if (std::isfinite(v) && std::fabs(v) > s.largest_magnitude) s.largest_magnitude = std::fabs(v);
  }
  s.negatives = s.channel_negatives[0] + s.channel_negatives[1] + s.channel_negatives[2];
  return s;
}

void expectSameSummary(const MatrixSummary& want, const MatrixSummary& got, const std::string& what) {
  EXPECT_EQ(bitsOf(want.max_value), bitsOf(got.max_value)) << what << ": " << want.max_value << " " << got.max_value;
  EXPECT_EQ(bitsOf(want.largest_magnitude), bitsOf(got.largest_magnitude)) << what;
  EXPECT_EQ(want.non_finite.count, got.non_finite.count) << what;
  EXPECT_EQ(want.non_finite.first, got.non_finite.first) << what;
  EXPECT_EQ(want.negatives, got.negatives) << what;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(want.channel_negatives[c], got.channel_negatives[c]) << what << " c " << c;
}

// Texel (a, b) of level (di, d_o), channel c: the largest value of its block by the plain loop, NaN
// ignored, −inf for a block without any other.
float blockMax(const std::vector<float>& m, const Case& k, int di, int d_o, long a, long b, int c) {
  float most = -kInf;
  for (long i = a << di; i < std::min(k.n_in, (a + 1) << di); ++i)
    for (long o = b << d_o; o < std::min(k.n_out, (b + 1) << d_o); ++o) {
      const float v = m[std::size_t((i * k.n_out + o) * k.channels + c)];
      if (v > most) most = v;
    }
  return most;
}

TEST(LevelPyramid, TheSummaryHoldsTheBitsOfTheSeparatePasses) {
  const float starts[] = {0.0f, -5.0f, 2.0f};
  for (const Case& k : kCases)
    for (const float start : starts)
      for (const bool with_pyramid : {true, false}) {
        const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 7, k.bad_every);
        MatrixSummary got;
        LevelPyramid pyramid;
        summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, start, k.most, &got,
                         with_pyramid ? &pyramid : nullptr);
        expectSameSummary(separatePasses(m, k.channels, start), got,
                          std::string(k.what) + ", start " + std::to_string(start) +
                              (with_pyramid ? ", with the pyramid" : ", alone"));
      }
}

TEST(LevelPyramid, TheSummaryOfValuesWithoutAPositiveOneKeepsTheFirstZerosSign) {
  // All negative but zeros: from a negative start the maximum is the first zero met, sign and all.
  const struct {
    std::vector<float> values;
    float start;
  } cases[] = {
      {{-1.0f, -0.0f, 0.0f, -2.0f}, -3.0f},
      {{-1.0f, 0.0f, -0.0f, -2.0f}, -3.0f},
      {{-1.0f, -2.0f, -0.5f}, -3.0f},
      {{kNaN, -kInf, kInf, -0.0f}, 0.0f},
      {{kNaN, kNaN, kNaN}, -1.0f},
  };
  for (const auto& c : cases) {
    MatrixSummary got;
    LevelPyramid pyramid;
    summariseAndPool({c.values.data(), 1, long(c.values.size()), 1}, c.start, 512, &got, &pyramid);
    expectSameSummary(separatePasses(c.values, 1, c.start), got, "small case");
  }
}

TEST(LevelPyramid, EveryLevelHoldsItsBlocksLargestValues) {
  for (const Case& k : kCases) {
    const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 11, k.bad_every);
    MatrixSummary s;
    LevelPyramid p;
    summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, 0.0f, k.most, &s, &p);
    ASSERT_EQ(p.di0, coarseAxisLevel(k.n_in, k.most)) << k.what;
    ASSERT_EQ(p.do0, coarseAxisLevel(k.n_out, k.most)) << k.what;
    ASSERT_EQ(p.di0 + p.di_count - 1, axisLevelCount(k.n_in)) << k.what;
    ASSERT_EQ(p.do0 + p.do_count - 1, axisLevelCount(k.n_out)) << k.what;
    for (int di = p.di0; di < p.di0 + p.di_count; ++di)
      for (int d_o = p.do0; d_o < p.do0 + p.do_count; ++d_o) {
        const std::vector<float>& level = p.at(di, d_o);
        ASSERT_EQ(level.size(), std::size_t(p.rows(di) * p.cols(d_o) * k.channels)) << k.what;
        for (long a = 0; a < p.rows(di); ++a)
          for (long b = 0; b < p.cols(d_o); ++b)
            for (int c = 0; c < k.channels; ++c)
              // Equal values (the two zeros alike: the order the block is read in picks one).
              ASSERT_EQ(blockMax(m, k, di, d_o, a, b, c), level[std::size_t((a * p.cols(d_o) + b) * k.channels + c)])
                  << k.what << " level " << di << "," << d_o << " texel " << a << "," << b << " c " << c;
      }
  }
}

// The check a levels file's pyramid passes: every coarser level is its finest pooled. One texel changed in
// any coarser level (the first or the last texel, along either axis) fails it.
TEST(LevelPyramid, APyramidIsPooledUnlessACoarserTexelDiffers) {
  for (const Case& k : kCases) {
    const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 5, k.bad_every);
    MatrixSummary s;
    LevelPyramid p;
    summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, 0.0f, k.most, &s, &p);
    EXPECT_TRUE(isPooledPyramid(p)) << k.what;
    for (std::size_t n = 1; n < p.levels.size(); ++n)
      for (bool last : {false, true}) {
        LevelPyramid changed = p;
        float& texel = last ? changed.levels[n].back() : changed.levels[n].front();
        texel = texel == 1e31f ? 2e31f : 1e31f;
        EXPECT_FALSE(isPooledPyramid(changed)) << k.what << ", level " << n << (last ? ", last" : ", first");
      }
  }
}

TEST(LevelPyramid, TheSameBitsWhateverTheThreadCount) {
  const Case k = kCases[4];
  const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 3, k.bad_every);
  const int threads = omp_get_max_threads();
  MatrixSummary one, many;
  LevelPyramid p_one, p_many;
  omp_set_num_threads(1);
  summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, 0.0f, k.most, &one, &p_one);
  omp_set_num_threads(std::max(4, threads));
  summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, 0.0f, k.most, &many, &p_many);
  omp_set_num_threads(threads);
  expectSameSummary(one, many, "one thread against many");
  ASSERT_EQ(p_one.levels.size(), p_many.levels.size());
  for (std::size_t l = 0; l < p_one.levels.size(); ++l)
    EXPECT_EQ(0, std::memcmp(p_one.levels[l].data(), p_many.levels[l].data(), p_one.levels[l].size() * 4))
        << "level " << l;
}

// A pattern of the kinds a start or a painting gives: mask values, zeros of both signs, negatives, odd
// fractions, tiny and large values, so products round and vanish (and, rarely, overflow: an infinite sum
// no longer shows the order it was added in).
std::vector<float> oddPattern(long n_in, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float kinds[] = {1.0f, 0.0f, -0.0f, 0.1f, 1.0f / 3.0f, -0.7f, 1e-40f, 1e6f, 0.999999f};
  std::vector<float> pattern(std::size_t(3 * n_in));
  for (float& v : pattern) {
    const float u = unit(random);
    v = u < 0.001f ? 3e38f : u < 0.5f ? kinds[std::size_t(unit(random) * 9) % 9] : unit(random) * 2.0f;
  }
  return pattern;
}

// The matrices the lit pass is held to: the pyramid's cases, and two big enough for a team of threads
// (one colour, one grey, camera sides that are not a multiple of 4).
std::vector<Case> litCases() {
  std::vector<Case> cases(std::begin(kCases), std::end(kCases));
  cases.push_back({"colour, a chunk a thread", 97, 701, 3, 16, 89});
  cases.push_back({"grey, a chunk a thread", 301, 457, 1, 16, 0});
  return cases;
}

TEST(LevelPyramid, TheLitPassRelightsWithTheBitsOfTheRelight) {
  const int threads = omp_get_max_threads();
  // Values that are not finite make most sums NaN or infinite: the finite matrix holds every sum's bits.
  for (const Case& k : litCases())
    for (const int bad_every : {0, k.bad_every})
      for (const int team : {1, std::max(4, threads)}) {
        const std::string what = std::string(k.what) + ", " + std::to_string(team) + " threads" +
                                 (bad_every ? ", values not finite" : "");
        const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 13, bad_every);
        const std::vector<float> pattern = oddPattern(k.n_in, 17);
        T_channels = k.channels;
        std::vector<float> want(std::size_t(3 * k.n_out), 7.0f);
        relightSum(m.data(), pattern.data(), want.data(), int(k.n_in), int(k.n_out));
        omp_set_num_threads(team);
        for (const bool with_pyramid : {true, false}) {
          std::vector<float> got(std::size_t(3 * k.n_out), 7.0f);  // every float written, none kept
          const PassLight light{pattern.data(), got.data()};
          MatrixSummary s;
          LevelPyramid p;
          summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, 0.0f, k.most, &s,
                           with_pyramid ? &p : nullptr, nullptr, &light);
          // The bits of every number; of a NaN its being one (the sign and payload of a sum of two NaN are
          // those of the operand the compiler put first, which an addition does not fix).
          for (long n = 0; n < 3 * k.n_out; ++n) {
            const float w = want[std::size_t(n)], g = got[std::size_t(n)];
            ASSERT_TRUE(std::isnan(w) ? std::isnan(g) : bitsOf(w) == bitsOf(g))
                << what << (with_pyramid ? "" : ", no pyramid") << ": output float " << n << ", " << w << " "
                << g;
          }
        }
        omp_set_num_threads(threads);
      }
  T_channels = 3;
}

TEST(LevelPyramid, TheLitPassKeepsTheSummaryAndThePyramidsBits) {
  for (const Case& k : litCases()) {
    const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 19, k.bad_every);
    const std::vector<float> pattern = oddPattern(k.n_in, 23);
    std::vector<float> image(std::size_t(3 * k.n_out));
    const PassLight light{pattern.data(), image.data()};
    MatrixSummary plain, lit, lit_alone;
    LevelPyramid p_plain, p_lit;
    summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, -5.0f, k.most, &plain, &p_plain);
    summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, -5.0f, k.most, &lit, &p_lit, nullptr, &light);
    summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, -5.0f, k.most, &lit_alone, nullptr, nullptr,
                     &light);
    expectSameSummary(plain, lit, std::string(k.what) + ", lit");
    expectSameSummary(plain, lit_alone, std::string(k.what) + ", lit without a pyramid");
    ASSERT_EQ(p_plain.levels.size(), p_lit.levels.size()) << k.what;
    EXPECT_EQ(p_plain.di0, p_lit.di0) << k.what;
    EXPECT_EQ(p_plain.do0, p_lit.do0) << k.what;
    for (std::size_t l = 0; l < p_plain.levels.size(); ++l) {
      ASSERT_EQ(p_plain.levels[l].size(), p_lit.levels[l].size()) << k.what << " level " << l;
      EXPECT_EQ(0,
                std::memcmp(p_plain.levels[l].data(), p_lit.levels[l].data(), p_plain.levels[l].size() * 4))
          << k.what << " level " << l;
    }
  }
}

// The conversions a texel goes through: gains, caps, show flags and the log display's decades.
struct Conversion {
  float max_value, gain;
  int cap;
  int shows[3];
  int decades;
};
const Conversion kConversions[] = {
    {1.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 0},
    {0.9f, 1.3f, kTransportTextureCap, {1, 0, 1}, 0},
    {0.37f, 1000.0f, kOverviewTextureCap, {1, 1, 1}, 0},
    {2.0f, 0.001f, kTransportTextureCap, {0, 1, 0}, 0},
    {1.0f, 0.0f, kTransportTextureCap, {1, 1, 1}, 0},
    {0.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 0},
    {1e30f, 3.5f, 200, {1, 1, 1}, 0},
    {0.8f, 1.0f, kTransportTextureCap, {1, 1, 1}, 2},
    {1.0f, 7.0f, kOverviewTextureCap, {1, 0, 1}, 4},
    {1e-3f, 0.5f, kTransportTextureCap, {1, 1, 1}, 6},
    {1.0f, kInf, kTransportTextureCap, {1, 1, 1}, 3},
};

TEST(LevelPyramid, TexelsOfTheMaximaAreTheBytesMadeFromTheMatrix) {
  for (const Case& k : kCases) {
    const std::vector<float> m = capture(k.n_in * k.n_out * k.channels, 5, k.bad_every);
    MatrixSummary s;
    LevelPyramid p;
    summariseAndPool({m.data(), k.n_in, k.n_out, k.channels}, 0.0f, k.most, &s, &p);
    for (const Conversion& c : kConversions) {
      const TileSource src{m.data(), k.n_in, k.n_out, k.channels, c.max_value, c.gain, c.cap,
                           {c.shows[0], c.shows[1], c.shows[2]}, c.decades, false};
      ASSERT_TRUE(texelsFromMaxima(src));
      for (int di = p.di0; di < p.di0 + p.di_count; ++di)
        for (int d_o = p.do0; d_o < p.do0 + p.do_count; ++d_o) {
          const LevelRect whole{di, d_o, 0, 0, p.rows(di), p.cols(d_o)};
          std::vector<unsigned char> want(whole.bytes()), got(whole.bytes());
          makeLevelRect(src, whole, want.data());
          texelsOfMaxima(src, p.at(di, d_o).data(), whole.rows * whole.cols, got.data());
          ASSERT_EQ(want, got) << k.what << ", gain " << c.gain << ", range top " << c.max_value << ", cap "
                               << c.cap << ", decades " << c.decades << ", level " << di << "," << d_o;
        }
    }
  }
}

TEST(LevelPyramid, OnlyMonotonicConversionsTakeTheirTexelsFromTheMaxima) {
  const float one = 1.0f;
  const struct {
    TileSource src;
    bool from_maxima;
  } cases[] = {
      {{&one, 1, 1, 1, 1.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 0, false}, true},
      {{&one, 1, 1, 1, 1.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 3, false}, true},
      {{&one, 1, 1, 1, 1.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 0, true}, false},  // signed display
      {{&one, 1, 1, 1, -1.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 0, false}, false},
      {{&one, 1, 1, 1, -0.0f, 1.0f, kTransportTextureCap, {1, 1, 1}, 0, false}, false},
      {{&one, 1, 1, 1, 1.0f, -2.0f, kTransportTextureCap, {1, 1, 1}, 0, false}, false},
      {{&one, 1, 1, 1, 1.0f, 1.0f, 300, {1, 1, 1}, 0, false}, false},
      {{&one, 1, 1, 1, 1.0f, 1.0f, kTransportTextureCap, {1, 2, 1}, 0, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.from_maxima, texelsFromMaxima(c.src));
}

TEST(LevelPyramid, KeptLevelsBelongToTheirMatrixOnly) {
  const float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
  auto levels = std::make_shared<MatrixLevels>();
  levels->matrix = a;
  setMatrixLevels(levels);
  EXPECT_EQ(levels.get(), matrixLevelsOf(a).get());
  EXPECT_EQ(nullptr, matrixLevelsOf(b));
  EXPECT_EQ(nullptr, matrixLevelsOf(nullptr));
  setMatrixLevels(nullptr);
  EXPECT_EQ(nullptr, matrixLevelsOf(a));
}

}  // namespace
