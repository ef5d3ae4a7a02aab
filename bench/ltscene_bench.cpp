// Generation time of the random and scene data sets against the plain one-thread line-by-line loop, each
// writing into a folder of its own; afterwards both folders must hold the very same bytes.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_run.h"
#include "ltscene/presets.h"
#include "ltscene/scene.h"

namespace {

const char* const kFiles[4] = {"mask.txt", "TR.txt", "TG.txt", "TB.txt"};

// Lines per channel file: a whole data set for the timings; in check mode a few of the writer's chunks
// (2^18 lines each) and a short last one, which is where its ordering could go wrong.
long channelLines() { return bench::checkMode() ? 5 * (1L << 18) + 1234 : ltscene::kChannelLines; }

std::string newFolder() {
  char name[] = "/tmp/ltscene_bench_XXXXXX";
  return mkdtemp(name) ? std::string(name) : std::string();
}

void removeFolder(const std::string& dir) {
  for (const char* f : kFiles) std::remove((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

bool sameBytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa), nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::equal(ba.begin(), ba.begin() + long(na), bb.begin());
    if (na == 0) break;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same;
}

bool sameDataSets(const std::string& a, const std::string& b) {
  for (const char* f : kFiles)
    if (!sameBytes(a + "/" + f, b + "/" + f)) return false;
  return true;
}

// The literal loop: one value at a time, each line formatted and written before the next.
template <class Mask, class Value>
bool writeSequential(const std::string& dir, Mask mask, Value value, long lines) {
  char line[32];
  FILE* f = std::fopen((dir + "/mask.txt").c_str(), "wb");
  if (!f) return false;
  for (int k = 0; k < ltscene::kGridPixels; ++k) {
    char* end = std::to_chars(line, line + 31, mask(k)).ptr;
    *end++ = '\n';
    std::fwrite(line, 1, size_t(end - line), f);
  }
  std::fclose(f);
  for (int c = 0; c < 3; ++c) {
    f = std::fopen((dir + "/" + ltscene::kChannelFiles[c]).c_str(), "wb");
    if (!f) return false;
    for (long n = 0; n < lines; ++n) {
      char* end = std::to_chars(line, line + 31, value(c, n)).ptr;
      *end++ = '\n';
      std::fwrite(line, 1, size_t(end - line), f);
    }
    if (std::fclose(f) != 0) return false;
  }
  return true;
}

// Times the generator's writer against the literal loop, each into its own folder, then compares them.
template <class Reference, class Measured>
void timeWriters(benchmark::State& state, const char* name, Reference reference, Measured measured) {
  const std::string reference_dir = newFolder(), parallel_dir = newFolder();
  bool wrote = !reference_dir.empty() && !parallel_dir.empty();
  bench::timeAgainst(
      state, std::string(name) + " data set written vs one-thread line loop",
      [&] { wrote = measured(parallel_dir) && wrote; }, [&] { wrote = reference(reference_dir) && wrote; },
      bench::Ratio::kReferencePerTime);
  bench::check(state, std::string(name) + " data set: the writer's files equal the line loop's",
               wrote && sameDataSets(reference_dir, parallel_dir));
  removeFolder(reference_dir);
  removeFolder(parallel_dir);
}

float maskOne(int) { return 1.0f; }
float randomValue(int c, long n) { return ltscene::randomPresetValue(1, c, n); }

void BM_Random(benchmark::State& state) {
  const long lines = channelLines();
  timeWriters(
      state, "random",
      [lines](const std::string& dir) { return writeSequential(dir, maskOne, randomValue, lines); },
      [lines](const std::string& dir) {
        std::string error;
        return ltscene::writeDataSet(
            dir, maskOne,
            [](int c, long first, long count, float* out) {
              for (long n = 0; n < count; ++n) out[n] = randomValue(c, first + n);
            },
            &error, lines);
      });
}

// The reference computes the scene on one thread, then writes it with the literal loop.
void BM_Scene(benchmark::State& state) {
  const long lines = channelLines();
  timeWriters(
      state, "scene",
      [lines](const std::string& dir) {
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        ltscene::SceneData scene;
        ltscene::computeScene(&scene);
        omp_set_num_threads(threads);
        return writeSequential(
            dir, [&scene](int k) { return scene.mask[k]; },
            [&scene](int c, long n) { return scene.T[c][size_t(n)]; }, lines);
      },
      [lines](const std::string& dir) {
        ltscene::SceneData scene;
        ltscene::computeScene(&scene);
        std::string error;
        return ltscene::writeDataSet(
            dir, [&scene](int k) { return scene.mask[k]; },
            [&scene](int c, long first, long count, float* out) {
              std::copy(scene.T[c].begin() + first, scene.T[c].begin() + first + count, out);
            },
            &error, lines);
      });
}

// A camera-sized scene written as one T.npy, made run by run as it is written, against writing a matrix
// of zeros of the same size the same way: the disk's and the writer's floor (target: at most 1.5 of it).
// 32 x 24 -> 320 x 240 (707 MB); 8 x 6 -> 80 x 60 in check mode, whose file must hold the bytes of the
// scene made whole in memory.
void BM_SceneOneFile(benchmark::State& state) {
  ltscene::SceneOptions options;
  options.sizes = bench::checkMode() ? ltscene::DataSetSizes{{8, 6}, {80, 60}}
                                     : ltscene::DataSetSizes{{32, 24}, {320, 240}};
  const std::string scene_dir = newFolder(), zeros_dir = newFolder();
  std::string error;
  bool ok = !scene_dir.empty() && !zeros_dir.empty();
  bench::timeAgainst(
      state,
      "scene at " + ltscene::sizesText(options.sizes) + " as one T.npy, made as written vs zeros written so",
      [&] {
        const auto model = std::make_shared<const ltscene::SceneModel>(options);
        ok = ok && ltscene::writeMatrixFile(
                       scene_dir, [&model](int k) { return model->mask()[std::size_t(k)]; },
                       ltscene::sceneValues(model), ltscene::DataForm::one_file, options.sizes, &error);
      },
      [&] {
        ok = ok && ltscene::writeMatrixFile(
                       zeros_dir, maskOne,
                       [](int, long, long count, float* out) { std::fill(out, out + count, 0.0f); },
                       ltscene::DataForm::one_file, options.sizes, &error);
      },
      bench::Ratio::kTimePerReference, bench::atMost(1.5));
  if (!ok) bench::fail(state, error);
  // The file against the scene made whole: entry n's channel c is value 3n + c after the header.
  ltscene::SceneData whole;
  ltscene::computeScene(&whole, options);
  bool same = ok;
  FILE* f = std::fopen((scene_dir + "/T.npy").c_str(), "rb");
  std::vector<float> got(3 * std::size_t(options.sizes.entries()));
  same = same && f && std::fseek(f, -long(got.size() * sizeof(float)), SEEK_END) == 0 &&
         std::fread(got.data(), sizeof(float), got.size(), f) == got.size();
  if (f) std::fclose(f);
  for (long n = 0; same && n < options.sizes.entries(); ++n)
    for (int c = 0; c < 3; ++c) same = same && got[std::size_t(3 * n + c)] == whole.T[c][std::size_t(n)];
  bench::check(state, "the T.npy written run by run holds the scene made whole", same);
  std::system(("rm -rf '" + scene_dir + "' '" + zeros_dir + "'").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  bench::add("BM_Random", BM_Random, 2);
  bench::add("BM_Scene", BM_Scene, 2);
  bench::add("BM_SceneOneFile", BM_SceneOneFile, 2);
  return bench::runAll();
}
