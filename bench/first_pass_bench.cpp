// The first open's one pass over the matrix: its summary (maximum, values not finite, negatives) and the
// coarse levels' pyramid, converted to texels, against one streaming pass over the matrix, at 64 × 64 →
// 64 × 64 and at 64 × 48 → 640 × 480 (11 GiB of floats, made here in memory; a size is skipped with a
// line when the machine lacks the memory; 8 × 8 → 8 × 8 and 16 × 12 → 160 × 120 in check mode). The
// separate passes of before (the summary, the count of negatives, the coarse levels from the matrix) are
// timed beside them, and the pass's results checked against theirs first.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench_run.h"
#include "formats/rearrange.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/level_pyramid.h"
#include "transport/relight.h"

namespace {

// A capture's values: mostly small and positive, an eighth zero, some negative noise, a NaN now and then.
void fillMatrix() {
#pragma omp parallel for schedule(static)
  for (long block = 0; block < (matrixFloats() + 4095) / 4096; ++block) {
    uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(block + 1);
    for (long k = block * 4096; k < std::min(matrixFloats(), (block + 1) * 4096); ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t bits = uint32_t(state >> 40);
      float v = (bits & 7) == 0 ? 0.0f : float(bits >> 3) / float(1 << 21) * 0.01f;
      if ((bits & 63) == 1) v = -v * 0.01f;
      if ((bits & 0xfffff) == 3) v = std::nanf("");
      T[k] = v;
    }
  }
  maxTvalue = 0.0f;
  Tfactor = 1000.0f;
}

// A row that cannot run here: said on its own line and as the row's label, without figures.
void skip(benchmark::State& state, const std::string& line) {
  std::printf("%s\n", line.c_str());
  state.SetLabel(line);
  for (auto _ : state) state.SetIterationTime(0);
}

// The first open's pass: the summary and the pyramid, then the coarse levels converted from it.
MatrixSummary onePass() {
  auto levels = std::make_shared<MatrixLevels>();
  levels->matrix = T;
  summariseAndPool({T, N_in, N_out, T_channels}, 0.0f, kCoarseSide, &levels->summary, &levels->pyramid);
  setMatrixLevels(levels);
  maxTvalue = levels->summary.max_value;
  buildCoarseLevels();
  return levels->summary;
}

// The first open's pass lit by the start input (the mask's, init_input): the start image on the way.
void onePassLit() {
  auto levels = std::make_shared<MatrixLevels>();
  levels->matrix = T;
  const PassLight light{input, output};
  summariseAndPool({T, N_in, N_out, T_channels}, 0.0f, kCoarseSide, &levels->summary, &levels->pyramid,
                   nullptr, &light);
  setMatrixLevels(levels);
  maxTvalue = levels->summary.max_value;
  buildCoarseLevels();
}

// The passes of before: the summary, the negatives, the coarse levels from the matrix.
MatrixSummary separatePasses() {
  MatrixSummary s;
  formats::summariseValues(T, matrixFloats(), &s.max_value, &s.non_finite);
  long negatives = 0;
  const long count = matrixFloats();
#pragma omp parallel for schedule(static) reduction(+ : negatives)
  for (long n = 0; n < count; ++n) negatives += T[n] < 0.0f && T[n] - T[n] == 0.0f;
  s.negatives = negatives;
  setMatrixLevels(nullptr);
  maxTvalue = s.max_value;
  buildCoarseLevels();
  return s;
}

struct Size {
  const char* name;
  int w_in, h_in, w_out, h_out;
};

void run(benchmark::State& state, const Size& size) {
  if (T) releaseBuffers();
  setGridSizes(size.w_in, size.h_in, size.w_out, size.h_out);
  const long need_mib = long(double(matrixFloats()) * 4 / (1 << 20)) + 2048;
  if (bench::meminfoMib("MemAvailable:") < need_mib) {
    const std::string line = std::string("skipped: ") + size.name + " needs " + std::to_string(need_mib) +
                             " MiB of memory, the machine has " +
                             std::to_string(bench::meminfoMib("MemAvailable:")) + " MiB available";
    return skip(state, line);
  }
  allocateBuffers();
  fillMatrix();
  // The pass's results are those of the separate passes, texel for texel.
  const MatrixSummary before = separatePasses();
  const std::vector<unsigned char> before_levels = coarseLevelBytesForTest();
  const MatrixSummary now = onePass();
  bench::check(state, std::string(size.name) + ": the summary and every coarse texel as before",
               std::memcmp(&before.max_value, &now.max_value, 4) == 0 &&
                   before.non_finite.count == now.non_finite.count &&
                   before.non_finite.first == now.non_finite.first && before.negatives == now.negatives &&
                   before_levels == coarseLevelBytesForTest());
  bench::timeAgainst(
      state,
      std::string(size.name) + ": coarse levels with the summary vs one streaming pass over the matrix",
      [] { onePass(); }, [] { benchmark::DoNotOptimize(bench::streamFloats(T, matrixFloats())); },
      bench::Ratio::kTimePerReference, bench::atMost(2));
}

// The pass alone, without the conversion to texels.
void runPassAlone(benchmark::State& state, const Size& size) {
  if (!T || W_in != size.w_in || W_out != size.w_out)
    return skip(state, std::string("skipped: ") + size.name + " did not run");
  MatrixSummary s;
  LevelPyramid p;
  bench::timeAgainst(
      state,
      std::string(size.name) + ": the summary and the pyramid alone vs one streaming pass over the matrix",
      [&] {
        summariseAndPool({T, N_in, N_out, T_channels}, 0.0f, kCoarseSide, &s, &p);
      },
      [] { benchmark::DoNotOptimize(bench::streamFloats(T, matrixFloats())); }, bench::Ratio::kTimePerReference);
}

// The pass lit by the start input against the pass and then the start relight, a second read of T.
void runLit(benchmark::State& state, const Size& size) {
  if (!T || W_in != size.w_in || W_out != size.w_out)
    return skip(state, std::string("skipped: ") + size.name + " did not run");
  std::fill(input_mask, input_mask + N_in, 1.0f);
  for (long p = 0; p < N_in; p += 7) input_mask[p] = 0.0f;  // a mask that leaves some pixels dark
  init_input();
  getLout();
  const std::vector<float> relit(output, output + imageFloatsOut());
  std::fill(output, output + imageFloatsOut(), -1.0f);
  onePassLit();
  bool same = true;
  for (long k = 0; k < imageFloatsOut(); ++k)
    same =
        same && (std::isnan(relit[std::size_t(k)]) ? std::isnan(output[k])
                                                   : std::memcmp(&relit[std::size_t(k)], output + k, 4) == 0);
  bench::check(state, std::string(size.name) + ": the lit pass's image is the relight's", same);
  bench::timeAgainst(
      state,
      std::string(size.name) +
          ": coarse levels with the summary and the start relight vs the pass and a separate relight",
      [] { onePassLit(); },
      [] {
        onePass();
        getLout();
      },
      bench::Ratio::kTimePerReference);
}

void runBefore(benchmark::State& state, const Size& size) {
  if (!T || W_in != size.w_in || W_out != size.w_out) {
    return skip(state, std::string("skipped: ") + size.name + " did not run");
  }
  bench::timeAgainst(
      state, std::string(size.name) + ": the separate passes of before vs one streaming pass over the matrix",
      [] { separatePasses(); }, [] { benchmark::DoNotOptimize(bench::streamFloats(T, matrixFloats())); },
      bench::Ratio::kTimePerReference);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  static const Size sizes[2] = {
      bench::checkMode() ? Size{"8x8 -> 8x8", 8, 8, 8, 8} : Size{"64x64 -> 64x64", 64, 64, 64, 64},
      bench::checkMode() ? Size{"16x12 -> 160x120", 16, 12, 160, 120}
                         : Size{"64x48 -> 640x480", 64, 48, 640, 480}};
  for (const Size& size : sizes) {
    bench::add(
        std::string("BM_FirstPass/") + size.name, [&size](benchmark::State& s) { run(s, size); }, 5);
    bench::add(
        std::string("BM_PassAlone/") + size.name, [&size](benchmark::State& s) { runPassAlone(s, size); }, 5);
    bench::add(
        std::string("BM_FirstPassLit/") + size.name, [&size](benchmark::State& s) { runLit(s, size); }, 5);
    bench::add(
        std::string("BM_SeparatePasses/") + size.name, [&size](benchmark::State& s) { runBefore(s, size); },
        3);
  }
  return bench::runAll();
}
