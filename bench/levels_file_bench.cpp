// Opening a mapped one-file T.npy again with its levels file against the first open's full pass (the
// summary, the coarse levels' pyramid, the start relight), 64² -> 64² and 32 × 24 -> 320 × 240: from the
// files to the coarse levels' texels and the start image, no window (the GL upload and the frame are the
// same either way). The open from the levels file reads the matrix's key blocks and nothing else of it.
// Target: at most half the full pass (measured on a busy 15-core machine: 0.48 at 64², 0.12 at 320 × 240).
// The checks: the same maximum, coarse levels and start image. Check mode: 16² -> 32², one round.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "bench_run.h"
#include "ltscene/presets.h"
#include "render/exposure.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"
#include "transport/level_pyramid.h"
#include "transport/levels_at_start.h"

namespace {

struct Loaded {
  float max_value = 0;
  std::vector<float> output;
  std::shared_ptr<const MatrixLevels> levels;
};

// The start-up load of the matrix file, up to the texels of the coarse levels and the start image.
bool load(const std::string& matrix, bool levels_file, Loaded* loaded, std::string* error) {
  releaseBuffers();
  describeMatrixFile({});
  useLevelsFile(levels_file, kGainSampleRuns * kGainSampleRun);
  if (!sizeDataSet(matrix, {}, {}, error)) return false;
  allocateBuffers();
  maxTvalue = 0;
  if (!readDataSetFiles(matrix, error, nullptr)) return false;
  prepareLoadedDataSet();
  buildCoarseLevels();
  loaded->max_value = maxTvalue;
  loaded->output.assign(output, output + 3 * N_out);
  loaded->levels = matrixLevelsOf(T);
  return true;
}

bool samePyramid(const LevelPyramid& a, const LevelPyramid& b) {
  if (a.levels.size() != b.levels.size()) return false;
  for (std::size_t n = 0; n < a.levels.size(); ++n)
    if (a.levels[n].size() != b.levels[n].size() ||
        std::memcmp(a.levels[n].data(), b.levels[n].data(), a.levels[n].size() * sizeof(float)) != 0)
      return false;
  return true;
}

void BM_OpenFromLevelsFile(benchmark::State& state, std::string matrix, std::string sizes) {
  std::string error;
  // Made ahead, as the first open's worker or `ltscene levels` makes it.
  std::vector<std::string> notes;
  std::string place;
  if (!writeLevelsFileAhead(matrix, {}, {}, {}, &notes, &place, &error)) return bench::fail(state, error);
  Loaded kept, full;
  bool ok = true;
  bench::timeAgainst(
      state, "open " + sizes + " T.npy from its levels file vs the full pass",
      [&] { ok = ok && load(matrix, true, &kept, &error); },
      [&] { ok = ok && load(matrix, false, &full, &error); }, bench::Ratio::kTimePerReference,
      bench::atMost(0.5));
  if (!ok) return bench::fail(state, error);
  bench::check(state, sizes + ": the levels came from the file", keptGainSample() != nullptr);
  bench::check(state, sizes + ": the same maximum", kept.max_value == full.max_value);
  bench::check(
      state, sizes + ": the same start image",
      kept.output.size() == full.output.size() &&
          std::memcmp(kept.output.data(), full.output.data(), kept.output.size() * sizeof(float)) == 0);
  bench::check(state, sizes + ": the same coarse levels",
               kept.levels && full.levels && samePyramid(kept.levels->pyramid, full.levels->pyramid));
  useLevelsFile(false, 0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  char pattern[] = "/tmp/ltview_levels_file_bench_XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string root = pattern;
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  struct Size {
    ltscene::GridSize input, output;
  };
  const std::vector<Size> sizes = bench::checkMode()
                                      ? std::vector<Size>{{{16, 16}, {32, 32}}}
                                      : std::vector<Size>{{{64, 64}, {64, 64}}, {{32, 24}, {320, 240}}};
  const ltscene::MaskFn mask = [](int k) { return k % 7 == 0 ? 0.5f : 1.0f; };
  const ltscene::ValueFn values = [](int channel, long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = ltscene::randomPresetValue(1, channel, first + n);
  };
  for (const Size& s : sizes) {
    ltscene::DataSetSizes d;
    d.input = s.input;
    d.output = s.output;
    const std::string text = ltscene::sizesText(d), dir = root + "/" + text;
    std::string error;
    if (!ltscene::writeMatrixFile(dir, mask, values, ltscene::DataForm::one_file, d, &error)) {
      std::fprintf(stderr, "levels_file_bench: %s\n", error.c_str());
      return 2;
    }
    benchmark::RegisterBenchmark(("BM_OpenFromLevelsFile/" + text).c_str(), BM_OpenFromLevelsFile,
                                 dir + "/T.npy", text)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(bench::iterations(5));
  }
  const int status = bench::runAll();
  releaseBuffers();
  std::system(("rm -rf '" + root + "'").c_str());
  return status;
}
