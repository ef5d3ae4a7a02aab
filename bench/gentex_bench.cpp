// The matrix texture conversion (50M values to levels) against the plain sequential loop: checks that
// both give the same bytes, then times them. A parallel pass that only reads the values and writes the
// bytes is the memory floor no conversion can beat.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_run.h"
#include "render/textures.h"
#include "state/state.h"

namespace {
const long kTexels = matrixElements();  // 4096 × 4096
constexpr float kMax = 1.0f;
const int kShows[3] = {1, 0, 1};
// The maximum and the show flags are run-time values in the viewer; read through volatiles here so the
// compiler cannot fold the division by 1 or the flags away in the reference loop.
volatile float runtime_max = kMax;
volatile int runtime_shows[3] = {kShows[0], kShows[1], kShows[2]};

std::vector<float>& source() {
  static std::vector<float> values = [] {
    std::vector<float> v(matrixFloats());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(0.0f, kMax);
    for (float& x : v) x = dist(rng);
    return v;
  }();
  return values;
}

// The conversion as written: one value after the other, level by truncation, then the cap, then the flag.
void literalConversion(const float* src, unsigned char* dst, float gain) {
  const float max_value = runtime_max;
  const int shows[3] = {runtime_shows[0], runtime_shows[1], runtime_shows[2]};
  for (long j = 0; j < kTexels; ++j)
    for (int c = 0; c < 3; ++c) {
      int n = int(src[3 * j + c] / max_value * gain * 255.0f);
      if (n >= 254) n = 254;
      dst[3 * j + c] = (unsigned char)(n * shows[c]);
    }
}

// Reads every value and writes every byte on all cores, converting nothing.
void memoryFloorPass(const float* src, unsigned char* dst) {
  constexpr long kChunk = 1 << 16;
#pragma omp parallel for schedule(static)
  for (long first = 0; first < matrixFloats(); first += kChunk) {
    const long last = first + kChunk < matrixFloats() ? first + kChunk : matrixFloats();
    float sum = 0;
    for (long n = first; n < last; ++n) sum += src[n];
    std::memset(dst + first, int(sum) & 1, size_t(last - first));
  }
}

std::vector<unsigned char> literal_out(matrixFloats()), parallel_out(matrixFloats());
std::vector<unsigned char> pooled_out(pooledLevelsBytes(4096));

void parallelConversion(float gain) {
  convertTransportTexture(source().data(), parallel_out.data(), kTexels, kMax, gain, 254, kShows);
  benchmark::DoNotOptimize(parallel_out.data());
}

// Gain 1 spreads the levels over 0..254; gain 1000 (the start-up gain) sends most of them to the cap.
void BM_AgainstLiteralLoop(benchmark::State& state) {
  const float gain = float(state.range(0));
  // Same bytes first: a fast conversion that differs is no conversion at all.
  std::memset(parallel_out.data(), 0xFF, parallel_out.size());
  literalConversion(source().data(), literal_out.data(), gain);
  parallelConversion(gain);
  bench::check(
      state,
      "gain " + std::to_string(state.range(0)) + ": parallel conversion bit-identical to the literal loop",
      std::memcmp(literal_out.data(), parallel_out.data(), literal_out.size()) == 0);
  bench::timeAgainst(
      state, "texture conversion, gain " + std::to_string(state.range(0)) + " vs literal loop",
      [gain] { parallelConversion(gain); },
      [gain] {
        literalConversion(source().data(), literal_out.data(), gain);
        benchmark::DoNotOptimize(literal_out.data());
      },
      bench::Ratio::kReferencePerTime, bench::atLeast(8));
}

void BM_AgainstMemoryFloor(benchmark::State& state) {
  bench::timeAgainst(
      state, "texture conversion, gain 1000 vs memory floor (read values, write bytes)",
      [] { parallelConversion(1000.0f); },
      [] {
        memoryFloorPass(source().data(), parallel_out.data());
        benchmark::DoNotOptimize(parallel_out.data());
      },
      bench::Ratio::kTimePerReference);
}
// The texture build as genTex runs it, the conversion and then its max-pooled levels, against the
// conversion alone: the levels may add at most half of it. Level 4 is checked against a plain loop over
// its 16 × 16 blocks of the converted bytes.
void BM_LevelsAgainstConversion(benchmark::State& state) {
  parallelConversion(1);
  buildPooledLevels(parallel_out.data(), 4096, pooled_out.data());
  const unsigned char* level4 = pooled_out.data() + pooledLevelOffset(4096, 4);
  bool same = true;
  for (long r = 0; r < 256 && same; r += 37)
    for (long q = 0; q < 256; ++q)
      for (int c = 0; c < 3; ++c) {
        unsigned char largest = 0;
        for (long i = 16 * r; i < 16 * r + 16; ++i)
          for (long o = 16 * q; o < 16 * q + 16; ++o)
            largest = std::max(largest, parallel_out[(i * 4096 + o) * 3 + c]);
        same = same && level4[(r * 256 + q) * 3 + c] == largest;
      }
  bench::check(state, "pooled level 4 holds the largest byte of each 16 x 16 block", same);
  bench::timeAgainst(
      state, "texture build with pooled levels, gain 1000 vs conversion alone",
      [] {
        parallelConversion(1000.0f);
        buildPooledLevels(parallel_out.data(), 4096, pooled_out.data());
        benchmark::DoNotOptimize(pooled_out.data());
      },
      [] { parallelConversion(1000.0f); }, bench::Ratio::kTimePerReference, bench::atMost(1.5));
}
}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  source();  // the values are made before any clock starts
  bench::add("BM_AgainstLiteralLoop", BM_AgainstLiteralLoop, 24)->Arg(1)->Arg(1000);
  bench::add("BM_AgainstMemoryFloor", BM_AgainstMemoryFloor, 40);
  bench::add("BM_LevelsAgainstConversion", BM_LevelsAgainstConversion, 40);
  return bench::runAll();
}
