// ltscene: writes a light transport data set (mask, TR, TG, TB as .txt or .npy) for the viewer, or
// converts one between the two formats.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/startup.h"
#include "formats/teams.h"
#include "ltscene/convert.h"
#include "ltscene/options.h"
#include "ltscene/presets.h"
#include "ltscene/scene.h"

namespace {

// Old files of the other format that the viewer would read instead of the ones just written.
void warnReadInstead(const std::string& dir, ltscene::DataFormat format) {
  // Prints to stderr without changing the exit code, since the new files have been written by
  // then.
  for (const std::string& line : ltscene::filesReadInstead(dir, format))
    std::fprintf(stderr, "ltscene: %s\n", line.c_str());
}

}  // namespace

// Runs one of three jobs: convert a data set, prepare a levels file, or generate a preset. It
// returns 2 for bad arguments, 1 when a job fails and 0 on success. Errors and notes go to stderr,
// results and the help text to stdout.
int main(int argc, char** argv) {
  sleepWhileIdle();
  ltscene::Arguments args;
  std::string error;
  if (!ltscene::parseArguments(argc, argv, &args, &error)) {
    std::fprintf(stderr, "ltscene: %s (try ltscene --help)\n", error.c_str());
    return 2;
  }
  if (args.help) {
    std::fputs(ltscene::kUsage, stdout);
    return 0;
  }
  // The preset name doubles as a command: convert and levels return from their own blocks, and
  // other names go on to the generating code below.
  if (args.preset == "convert") {
    const auto start = std::chrono::steady_clock::now();
    ltscene::ConvertRequest request;
    request.source = args.source;
    request.destination = args.dir;
    request.format = args.format;
    request.format_given = args.format_given;
    request.sizes = args.sizes;
    request.input_given = args.input_given;
    request.output_given = args.output_given;
    ltscene::ConvertResult result;
    request.dataset = args.dataset;
    request.scan = args.scan;
    request.black = args.black;
    // convertMatrix is chosen when a one-file form is asked for, when the source is a scan, or
    // when it holds its matrix in one file. Otherwise convertDataSet reads the separate mask, TR,
    // TG and TB files. Asking for the channels form does not by itself select convertMatrix.
    const bool as_viewer = (args.form_given && args.form != ltscene::DataForm::channels) || args.scan ||
                           ltscene::holdsMatrixFile(args.source);
    const bool ok =
        as_viewer ? ltscene::convertMatrix(request, args.axes, args.pixel_order, args.form, &result, &error)
                  : ltscene::convertDataSet(request, &result, &error);
    // Notes are printed before the result is checked, so those gathered ahead of a failure are
    // shown too.
    for (const std::string& note : result.notes) std::fprintf(stderr, "ltscene: %s\n", note.c_str());
    if (!ok) {
      std::fprintf(stderr, "ltscene: %s\n", error.c_str());
      return 1;
    }
    // Uses result.to and not args.format, because convertDataSet picks the opposite of the
    // source's format when none was requested.
    if (!as_viewer) warnReadInstead(args.dir, result.to);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ltscene: converted %s into %s (%s files) in %.2f s\n", args.source.c_str(), args.dir.c_str(),
                result.to == ltscene::DataFormat::npy ? ".npy" : "text", seconds);
    return 0;
  }
  if (args.preset == "levels") {
    const auto start = std::chrono::steady_clock::now();
    formats::MatrixFileOptions options;
    options.axes = args.axes;
    // Any word other than yx means xy here, the same rule convertMatrix follows.
    options.pixel_order = args.pixel_order == "yx" ? formats::PixelOrder::yx : formats::PixelOrder::xy;
    options.dataset = args.dataset;
    // An empty GridSides stands for a grid the command line left open, so the 64 x 64 default in
    // args.sizes is not passed on as if it had been asked for.
    const GridSides input =
        args.input_given ? GridSides{args.sizes.input.w, args.sizes.input.h} : GridSides{};
    const GridSides output =
        args.output_given ? GridSides{args.sizes.output.w, args.sizes.output.h} : GridSides{};
    std::vector<std::string> notes;
    std::string place;
    const bool ok = writeLevelsFileAhead(args.dir, options, input, output, &notes, &place, &error);
    for (const std::string& note : notes) std::fprintf(stderr, "ltscene: %s\n", note.c_str());
    if (!ok) {
      std::fprintf(stderr, "ltscene: %s\n", error.c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An empty place after success means no file had to be written, so no time is reported.
    if (place.empty())
      std::printf("ltscene: the levels file of %s is up to date\n", args.dir.c_str());
    else
      std::printf("ltscene: wrote the levels of %s into %s in %.2f s\n", args.dir.c_str(), place.c_str(),
                  seconds);
    return 0;
  }
  const std::string& preset = args.preset;
  const std::string& dir = args.dir;
  const float value = args.value;
  const unsigned long long seed = args.seed;
  const ltscene::DataSetSizes sizes = args.sizes;

  // A generated data set reads nothing, but its files too are made only where a file may be replaced.
  if (!ltscene::checkDataSetOutputs(dir, args.form, args.format, FilesRead(), &error)) {
    std::fprintf(stderr, "ltscene: %s\n", error.c_str());
    return 1;
  }
  // The clock starts after the output check and covers making the scene as well as writing the
  // files.
  auto start = std::chrono::steady_clock::now();
  // The mask is 1 everywhere unless a scene branch below replaces it.
  ltscene::MaskFn mask = [](int) { return 1.0f; };
  ltscene::ValueFn values;
  if (preset == "zeros") {
    // The callback ignores channel and start, but still has to fill all count values, as the
    // caller's buffer may hold earlier data.
    values = [](int, long, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = 0.0f;
    };
  } else if (preset == "identity") {
    // first + n is the index within one channel, counted over the whole matrix, so the result does
    // not depend on how the writer splits its runs.
    values = [value, sizes](int, long first, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = ltscene::identityPresetValue(value, first + n, sizes);
    };
  } else if (preset == "scene" && args.form == ltscene::DataForm::channels) {
    // Three files, one channel each: the scene is made once, whole, in memory.
    auto scene = std::make_shared<ltscene::SceneData>();
    ltscene::SceneOptions options;
    options.sizes = sizes;
    try {
      ltscene::computeScene(scene.get(), options);
    } catch (const std::bad_alloc&) {
      // Three channels of 4-byte floats take 12 bytes an entry: two 64 x 64 grids have 16777216
      // entries, printed as 0.2 GiB.
      std::fprintf(stderr, "ltscene: the scene at %s needs %.1f GiB of memory and it does not fit\n",
                   ltscene::sizesText(sizes).c_str(), 12.0 * double(sizes.entries()) / double(1L << 30));
      return 1;
    }
    // Both callbacks hold the shared pointer, so the scene outlives this block and is freed when
    // the last of them goes.
    mask = [scene](int k) { return scene->mask[k]; };
    values = [scene](int c, long first, long count, float* out) {
      std::copy(scene->T[c].begin() + first, scene->T[c].begin() + first + count, out);
    };
  } else if (preset == "scene") {
    // One matrix file: made run by run as the file is written, never held whole.
    ltscene::SceneOptions options;
    options.sizes = sizes;
    std::shared_ptr<const ltscene::SceneModel> scene;
    try {
      // Building the model is inside the try, so running out of memory here ends with a message
      // and exit code 1. The mask and values callbacks then share the one model.
      scene = std::make_shared<const ltscene::SceneModel>(options);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "ltscene: the scene at %s does not fit in memory\n",
                   ltscene::sizesText(sizes).c_str());
      return 1;
    }
    mask = [scene](int k) { return scene->mask()[std::size_t(k)]; };
    values = ltscene::sceneValues(scene);
  } else {
    // This last branch takes any preset name not matched above, so a new preset needs its own
    // branch before it. Each value is requested by seed, channel and index, not by its place in a
    // run.
    values = [seed](int c, long first, long count, float* out) {
      for (long n = 0; n < count; ++n) out[n] = randomPresetValue(seed, c, first + n);
    };
  }

  // The channels form writes separate files in args.format. The other forms go to writeMatrixFile,
  // which is not given the format, so that setting has no effect on them.
  const bool written = args.form == ltscene::DataForm::channels
                           ? writeDataSet(dir, mask, values, &error, sizes.entries(), args.format, sizes)
                           : ltscene::writeMatrixFile(dir, mask, values, args.form, sizes, &error);
  if (!written) {
    std::fprintf(stderr, "ltscene: %s\n", error.c_str());
    return 1;
  }
  // This matters when, say, a new TR.txt lands beside an older TR.npy, because the .npy file is
  // preferred when both exist.
  if (args.form == ltscene::DataForm::channels) warnReadInstead(dir, args.format);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("ltscene: wrote the %s data set into %s in %.2f s\n", preset.c_str(), dir.c_str(), seconds);
  return 0;
}
