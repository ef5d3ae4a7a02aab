// Camera-sized matrices (64 × 48 → 640 × 480: 11 GiB of floats, made here in memory; skipped with a line
// when the machine lacks the memory; 16 × 12 → 160 × 120 in check mode): one stroke step of a radius-5
// brush against a 60 Hz frame, the whole relight against the memory floor, a tile made against reading its
// entries, the coarse levels against one pass over the matrix. Each first checks its result.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_run.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "render/tile_levels.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/relight.h"

namespace {

// True only once fillData has returned; each benchmark tests it before touching T.
bool have_data = false;
std::string why_not;

void fillData() {
#pragma omp parallel for schedule(static)
  // Each block seeds its own generator from its index, so T comes out the same whatever the thread
  // count or schedule.
  for (long block = 0; block < matrixFloats() / 4096; ++block) {
    uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(block + 1);
    for (long k = block * 4096; k < std::min(matrixFloats(), (block + 1) * 4096); ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Keeps the generator's top 24 bits, the better mixed ones. The low 3 make one value in
      // eight zero; the other 21 give a fraction below 1, so entries lie in [0, 0.01).
      const uint32_t bits = uint32_t(state >> 40);
      T[k] = (bits & 7) == 0 ? 0.0f : float(bits >> 3) / float(1 << 21) * 0.01f;
    }
  }
  // The parallel loop covers whole blocks only, so a remainder is filled here. Both grid sizes set
  // in main leave none: 192 · 19200 · 3 = 11059200 = 2700 · 4096.
  for (long k = matrixFloats() / 4096 * 4096; k < matrixFloats(); ++k) T[k] = 0.001f;
  for (int k = 0; k < N_in; ++k) input_mask[k] = 1.0f;
  init_input();
  // 0.01 bounds every value generated above, so the maximum is known without a scan of T.
  maxTvalue = 0.01f, Tfactor = 1000.0f;
}

// The radius-5 round brush's cells around the grid's centre: the stroke's changed pixels.
std::vector<int> brushPixels(int step) {
  std::vector<int> pixels;
  // The centre moves by -1, 0 or 1 column with step; step 0 on a 64 x 48 grid gives (31, 24).
  const int cx = W_in / 2 + step % 3 - 1, cy = H_in / 2;
  // Visits each cell once, so no pixel is listed twice and no change is added twice. Unclipped,
  // the disc has 81 cells. Indices run down columns: x · H_in + y.
  for (int x = cx - 5; x <= cx + 5; ++x)
    for (int y = cy - 5; y <= cy + 5; ++y)
      if (x >= 0 && y >= 0 && x < W_in && y < H_in && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 25)
        pixels.push_back(x * H_in + y);
  return pixels;
}

void BM_StrokeStep(benchmark::State& state) {
  if (!have_data) return bench::fail(state, why_not);
  // addInputChanges adds onto the output it is given, so that must first be the full relight of
  // the current input.
  getLout();
  std::vector<int> pixels = brushPixels(0);
  std::vector<float> deltas;
  for (int p : pixels)
    for (int c = 0; c < 3; ++c) {
      // The delta is taken before the input is overwritten, since it needs the old value.
      deltas.push_back(0.5f - input[3 * p + c]);
      input[3 * p + c] = 0.5f;
    }
  addInputChanges(pixels.data(), deltas.data(), int(pixels.size()), output);
  // Copied because the getLout below overwrites output with the image to compare against.
  const std::vector<float> live(output, output + imageFloatsOut());
  getLout();
  // Relative error, with 1e-3 added to the divisor so that outputs near zero don't inflate it.
  double worst = 0;
  for (int k = 0; k < imageFloatsOut(); ++k)
    worst = std::max(worst,
                     std::fabs(double(live[k]) - double(output[k])) / (std::fabs(double(output[k])) + 1e-3));
  bench::check(state, "a stroke step agrees with the whole relight to float rounding", worst < 1e-4);
  // The same change and back, in turn, so the picture stays where it is.
  std::vector<float> back(deltas.size());
  for (std::size_t k = 0; k < deltas.size(); ++k) back[k] = -deltas[k];
  // Output already contains the stroke here, so the first timed step takes it away and the next
  // puts it back. The loop itself leaves input alone.
  bool forth = true;
  double fastest = 1e30;
  for (auto _ : state) {
    const double start = bench::nowSeconds();
    addInputChanges(pixels.data(), (forth ? back : deltas).data(), int(pixels.size()), output);
    const double ms = (bench::nowSeconds() - start) * 1e3;
    state.SetIterationTime(ms / 1e3);
    fastest = std::min(fastest, ms);
    forth = !forth;
  }
  bench::reportTime(state,
                    "one stroke step, radius-5 brush (" + std::to_string(pixels.size()) + " pixels), ms",
                    fastest, bench::atMost(16));
}

// getLout computes output afresh from input, so whatever the stroke steps left in output doesn't
// matter here.
void BM_WholeRelight(benchmark::State& state) {
  if (!have_data) return bench::fail(state, why_not);
  bench::timeAgainst(
      state, "whole relight vs memory floor (one pass over T)", [] { getLout(); },
      [] { benchmark::DoNotOptimize(bench::streamFloats(T, matrixFloats())); }, bench::Ratio::kTimePerReference,
      bench::atMost(1.5));
}

// BM_Tile's check passes the same maximum, factor and cap to textureLevel; a change here must be
// made there too.
TileSource source() { return {T, N_in, N_out, 3, maxTvalue, Tfactor, kTransportTextureCap, {1, 1, 1}}; }

void BM_Tile(benchmark::State& state) {
  if (!have_data) return bench::fail(state, why_not);
  // A level-0 tile in the middle of the matrix: 512 × 512 entries.
  const long rows = std::min(512, N_in), cols = std::min(512, N_out);
  // On the full grid the corner is (3072 - 512) / 2 = 1280 and (307200 - 512) / 2 = 153344. In
  // check mode N_in is 192, so the tile has 192 rows starting at 0.
  const LevelRect r{0, 0, (N_in - rows) / 2, (N_out - cols) / 2, rows, cols};
  // Static, so repeated calls reuse one buffer; its size stays right because the grid is fixed
  // before any benchmark runs.
  static std::vector<unsigned char> rgba(r.bytes());
  makeLevelRect(source(), r, rgba.data());
  // Samples every 37th row and 41st column. A tile entry takes 4 bytes and a matrix entry 3
  // floats, hence the two strides; the fourth byte is not compared.
  bool same = true;
  for (long a = 0; a < rows; a += 37)
    for (long b = 0; b < cols; b += 41)
      for (int c = 0; c < 3; ++c)
        same = same && rgba[std::size_t((a * cols + b) * 4 + c)] ==
                           textureLevel(T[((r.a0 + a) * N_out + r.b0 + b) * 3 + c], maxTvalue, Tfactor,
                                        kTransportTextureCap, 1);
  bench::check(state, "a tile holds the levels of its entries", same);
  bench::timeAgainst(
      state, "a 512 x 512 tile vs reading its entries", [&] { makeLevelRect(source(), r, rgba.data()); },
      [&] {
        // The entries' rows read one after the other, as the tile maker reads them.
        float lanes[16] = {};
        for (long a = 0; a < rows; ++a) {
          const float* row = T + ((r.a0 + a) * N_out + r.b0) * 3;
          // A full row is 512 · 3 = 1536 floats, exactly 96 groups of 16, so nothing is left over.
          for (long k = 0; k + 16 <= cols * 3; k += 16)
            for (int j = 0; j < 16; ++j) lanes[j] += row[k + j];
        }
        // Makes the sums count as used, so the compiler can't drop the reading loop.
        benchmark::DoNotOptimize(lanes);
      },
      bench::Ratio::kTimePerReference, bench::atMost(16));
}

void BM_CoarseLevels(benchmark::State& state) {
  if (!have_data) return bench::fail(state, why_not);
  // Shares T's memory rather than copying it, and is set before the timing starts.
  outputT = T;
  bench::timeAgainst(
      state, "coarse levels of the whole matrix vs memory floor (one pass over T)",
      [] { buildCoarseLevels(); }, [] { benchmark::DoNotOptimize(bench::streamFloats(T, matrixFloats())); },
      bench::Ratio::kTimePerReference, bench::atMost(4));
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  if (bench::checkMode())
    setGridSizes(16, 12, 160, 120);
  else
    setGridSizes(64, 48, 640, 480);
  // Needs the grid sizes set above. The full matrix is 10800 MiB, so with 2048 MiB of headroom it
  // asks for 12848.
  const long need_mib = long(double(matrixFloats()) * 4 / (1 << 20)) + 2048;
  if (bench::meminfoMib("MemAvailable:") < need_mib) {
    why_not = "skipped: the 64 x 48 -> 640 x 480 matrix needs " + std::to_string(need_mib) +
              " MiB of memory, the machine has " + std::to_string(bench::meminfoMib("MemAvailable:")) +
              " MiB available";
    std::printf("%s\n", why_not.c_str());
    // Leaves before anything is allocated, with status 0, so a machine with too little memory
    // counts as skipped, not failed.
    return 0;
  }
  allocateBuffers();
  fillData();
  have_data = true;
  bench::add("BM_StrokeStep", BM_StrokeStep, 50);
  bench::add("BM_WholeRelight", BM_WholeRelight, 5);
  bench::add("BM_Tile", BM_Tile, 20);
  bench::add("BM_CoarseLevels", BM_CoarseLevels, 3);
  return bench::runAll();
}
