#include "transport/levels_at_start.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "state/state.h"
#include "transport/levels_file.h"

namespace {

// What the open of the data set found of its levels file. Written and read on the thread that loads
// (start-up, before the windows draw); the writer gets a copy of what it needs.
struct LevelsAtStart {
  bool used = false;
  long gain_sample_most = 0;  // a matrix of more floats has a gain sample of this many
  std::string matrix_path;    // the matrix file keyed, or "" (channel files, a scan, no key)
  std::string key;
  bool from_file = false;      // the kept levels came from the file
  levels_file::Contents read;  // what the file gave (its gain sample and start image)
  bool start_from_file = false;
  std::vector<float> pass_input, pass_image;  // the lit first pass's start image and its input
  std::vector<float> gain_sample;  // the start gain's, kept for the writer (keepGainSample)
};
LevelsAtStart state;

// The writer in flight, waited for at exit.
struct WriterInFlight {
  std::mutex lock;
  std::condition_variable done;
  int running = 0;
  bool waits_at_exit = false;
};
WriterInFlight& inFlight() {
  static WriterInFlight* w = new WriterInFlight;  // never destroyed: a writer may outlive static teardown
  return *w;
}
void waitForWriters() {
  WriterInFlight& w = inFlight();
  std::unique_lock<std::mutex> held(w.lock);
  w.done.wait(held, [&] { return w.running == 0; });
}

bool isMatrixFile(const std::string& path, const formats::MatrixFileOptions& options) {
  return !options.scan && formats::isMatrixFileName(path);
}

}  // namespace

void useLevelsFile(bool used, long gain_sample_most) {
  state.used = used;
  state.gain_sample_most = gain_sample_most;
}

void forgetLevelsFile() {
  const bool used = state.used;
  const long most = state.gain_sample_most;
  state = LevelsAtStart();
  state.used = used;
  state.gain_sample_most = most;
}

bool levelsFromFile(const std::string& path, const formats::MatrixFileOptions& options,
                    const formats::MatrixLayout& layout, float start_max, std::vector<std::string>* notes,
                    MatrixSummary* summary) {
  forgetLevelsFile();
  if (!state.used || !isMatrixFile(path, options)) return false;
  std::string error;
  if (!levels_file::matrixKey(path, options, layout, &state.key, &error)) return false;
  state.matrix_path = path;
  // The file's maximum was found from 0, as every start finds it: from another start it would differ.
  if (start_max != 0.0f) return false;
  const long n_in = long(layout.input.w) * layout.input.h, n_out = long(layout.output.w) * layout.output.h;
  const long floats = n_in * n_out * layout.channels;
  levels_file::Expected expected{state.key, pyramidExtent(n_in, n_out, layout.channels, kCoarseSide),
                                 std::min(floats, state.gain_sample_most)};
  // Beside the matrix first, then in the cache (a read-only folder's, or one written before it was).
  for (const std::string& folder : {levels_file::besidePath(path), levels_file::cachePath(path)}) {
    if (folder.empty()) continue;
    std::string reason;
    const levels_file::Found found = levels_file::read(folder, expected, n_out, &state.read, &reason);
    if (found == levels_file::Found::absent) continue;
    if (found == levels_file::Found::ignored) {
      if (notes) notes->push_back(reason + " (its levels file is ignored and made anew)");
      break;
    }
    auto levels = std::make_shared<MatrixLevels>();
    levels->matrix = T;
    levels->summary = state.read.summary;
    levels->pyramid = std::move(state.read.pyramid);
    state.read.pyramid = LevelPyramid();
    *summary = levels->summary;
    setMatrixLevels(levels);
    state.from_file = true;
    return true;
  }
  return false;
}

const std::vector<float>* keptGainSample() { return state.from_file ? &state.read.gain_sample : nullptr; }

void keepPassStartImage(std::vector<float> input, std::vector<float> image) {
  state.pass_input = std::move(input);
  state.pass_image = std::move(image);
}

bool startImageAtOpen(const float* input, long n_in, float* output, long n_out) {
  state.start_from_file = false;
  const std::vector<float> pass_input = std::move(state.pass_input), pass_image = std::move(state.pass_image);
  state.pass_input.clear(), state.pass_image.clear();
  // Either is of the values T holds only while T's levels are the ones the open kept.
  if (!matrixLevelsOf(T)) return false;
  const std::vector<float>* image = nullptr;
  if (state.from_file && !state.read.start_key.empty() &&
      state.read.start_key == levels_file::startKey(input, n_in))
    image = &state.read.start_image;
  else if (!state.from_file && pass_input.size() == std::size_t(3 * n_in) &&
           std::memcmp(pass_input.data(), input, pass_input.size() * sizeof(float)) == 0)
    image = &pass_image;
  if (!image || image->size() != std::size_t(3 * n_out)) return false;
  std::copy(image->begin(), image->end(), output);
  state.start_from_file = state.from_file;
  return true;
}

void keepGainSample(std::vector<float> gain_sample) {
  if (state.used && !state.matrix_path.empty() && !state.from_file)
    state.gain_sample = std::move(gain_sample);
}

LevelsWriter levelsFileWriter(const float* input, long n_in, const float* output, long n_out) {
  if (!state.used || state.matrix_path.empty() || (state.from_file && state.start_from_file)) return {};
  const std::shared_ptr<const MatrixLevels> levels = matrixLevelsOf(T);
  if (!levels || levels->pyramid.empty()) return {};
  auto contents = std::make_shared<levels_file::Contents>();
  contents->key = state.key;
  contents->gain_sample = state.from_file ? state.read.gain_sample : state.gain_sample;
  contents->start_key = levels_file::startKey(input, n_in);
  contents->start_image.assign(output, output + 3 * n_out);
  const std::string path = state.matrix_path;
  return [levels, contents, path](std::string* place, std::string* error) {
    // The kept levels are shared and never change: the writer reads them as they are.
    contents->summary = levels->summary;
    contents->pyramid = levels->pyramid;
    // Beside the matrix, else in the cache.
    *place = levels_file::writePlace(path);
    if (!place->empty() && levels_file::write(*place, *contents, error)) return true;
    const std::string cache = levels_file::cachePath(path);
    if (cache.empty() || cache == *place) return false;
    *place = cache;
    return levels_file::write(cache, *contents, error);
  };
}

void writeLevelsFileAside(LevelsWriter writer) {
  if (!writer) return;
  WriterInFlight& w = inFlight();
  {
    std::lock_guard<std::mutex> held(w.lock);
    ++w.running;
    if (!w.waits_at_exit) {
      w.waits_at_exit = true;
      std::atexit(waitForWriters);
    }
  }
  const auto run = [writer] {
    // A folder that takes neither is left without one, unsaid: the viewer works as it did without.
    std::string place, error;
    writer(&place, &error);
    WriterInFlight& f = inFlight();
    std::lock_guard<std::mutex> held(f.lock);
    --f.running;
    f.done.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: written here, after the first frame all the same
  }
}
