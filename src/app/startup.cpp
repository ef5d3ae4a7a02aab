#include "app/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/environment.h"
#include "app/geometry.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/save.h"
#include "app/save_pattern.h"
#include "app/solve_command.h"
#include "app/windows.h"
#include "panel/calls.h"
#include "pointer/layout.h"
#include "render/exposure.h"
#include "render/gl_api.h"
#include "render/ramps.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_paths.h"
#include "transport/data_set.h"
#include "transport/levels_at_start.h"
#include "transport/output_check.h"
#include "transport/relight.h"
#include "views/solve_mode.h"

namespace {
// Start-up cannot go on: one line on standard error, no window, status 2.
int refuseStart(const std::string& error) {
  reportLine(error);
  releaseBuffers();
  return 2;
}

// Every file the command line has the run read: no output may replace one.
FilesRead filesReadBy(const Options& options) {
  FilesRead read;
  addDataSetFiles(&read, options.data_dir, options.matrix);
  for (const std::string* pattern : {&options.pattern, &options.relight})
    if (!pattern->empty()) read.add(*pattern, "the pattern being read");
  for (const std::string* target : {&options.solve, &options.target})
    if (!target->empty()) read.add(*target, "the target being read");
  return read;
}

// The data set as the start gain's note names it: the matrix file, else its folder.
std::string matrixName(const std::string& data_dir) {
  const DataSetPlace place = placeDataSet(data_dir);
  if (!place.matrix_file.empty()) return place.matrix_file;
  return place.dir.empty() ? std::string("the data set") : place.dir;
}
}  // namespace

int runViewer(int argc, char** argv) {
  openClosedStandardStreams();  // before anything opens a file or a connection
  ignoreBrokenPipes();
  // Bad options end here, before any window.
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) return refuseStart(error);
  if (options.help || options.version) {
    std::fputs(options.help ? usage().c_str() : (versionLine() + "\n").c_str(), stdout);
    return 0;
  }
  describeMatrixFile(options.matrix);
  // The pass's start image is the mask's: of use only to a start relit under it.
  relightInFirstPass(options.solve.empty() &&
                     (options.relight.empty() ? options.pattern.empty() : options.dual));
  files_read = filesReadBy(options);
  if (!options.solve.empty())
    return solveWithoutWindow({options.solve, options.out, options.pattern, options.data_dir, options.input,
                               options.output, options.solve_settings, options.lambda, files_read});
  if (!options.relight.empty())
    return relightWithoutWindow(options.relight, options.out, options.data_dir, options.input, options.output,
                                files_read, options.dual);
  save_folder = options.save_dir;
  setTextureBudget(std::size_t(options.texture_budget_mib) << 20);
  // Without a display the run stops before any window: nothing beside the data set is counted.
  if (!displayName(options.window_system).empty())
    setMemoryBeside(windowAddressSpace(), double(options.texture_budget_mib) * 1048576.0);
  useLevelsFile(options.levels_file, kGainSampleRuns * kGainSampleRun);
  // The sizes come first: the pattern, the buffers and every view follow them.
  if (!sizeDataSet(options.data_dir, options.input, options.output, &error)) return refuseStart(error);
  std::vector<float> pattern, target;
  if (!options.pattern.empty() && !readPatternFile(options.pattern, &pattern, &error))
    return refuseStart(error);
  if (!options.target.empty() && !readTargetFile(options.target, &target, &error)) return refuseStart(error);
  setStartTarget(target);
  setSolveSettings(options.solve_settings, options.lambda);

  // No window shows while the data set loads or when it fails. Where a second team of threads fits, the
  // window system starts meanwhile (connecting and loading the GL driver, no window yet), so a load from a
  // levels file costs next to nothing beside it; its display error waits for the load's own.
  allocateBuffers();
  const bool second_team = checkThreadsFit();
  std::vector<std::string> notes;
  bool read = false;
  const auto readFiles = [&] { read = readDataSetFiles(options.data_dir, &error, &notes); };
  std::optional<WindowSystemStart> window_start;
  if (second_team && !displayName(options.window_system).empty()) {
    std::thread reading(readFiles);
    window_start = startWindowSystem(options.window_system);
    reading.join();
  } else {
    readFiles();
  }
  // The one line names the file that was read, so the notes about which file that was are not needed.
  if (!read) return refuseStart(error);
  for (const std::string& note : notes) reportLine(note);
  // The levels file kept the sample, so a matrix it describes is not read for it.
  const std::vector<float>* kept_sample = keptGainSample();
  std::vector<float> gain_sample = kept_sample ? *kept_sample : matrixGainSample(T, matrixFloats());
  const StartGain start = chooseStartGain(options.gain, channelsFromText(), gain_sample, matrixRangeTop());
  keepGainSample(std::move(gain_sample));  // for the levels file's writer, or let go before the windows
  if (start.automatic) {
    char note[256];
    std::snprintf(
        note, sizeof note,
        "%s: the default gain %g would show most entries white; starting at gain %g (press e over the "
        "matrix to set it again, --gain G to choose)",
        matrixName(options.data_dir).c_str(), kWrittenStartGain, start.gain);
    reportLine(note);
  }
  // The texture levels of the whole matrix (four bytes a texel and a third for the pooled levels), at
  // most the budget.
  const double textures =
      std::min(double(options.texture_budget_mib) * 1048576.0, 16.0 / 3.0 * double(N_in) * double(N_out));
  if (!displayName(options.window_system).empty() && !checkWindowMemoryFits(textures, &error))
    return refuseStart(error);
  panel_calls.update_T = extractAndRemember;  // a save holds the sub-matrix of the last "Update"

  // A matrix file's folder is the data folder: the shader files are looked for there.
  if (!openViewerWindows(options.window_system, placeDataSet(options.data_dir).dir, pattern, second_team,
                         &error, start.gain, window_start ? &*window_start : nullptr))
    return refuseStart(error);
  writeLevelsFileAside(levelsFileWriter(input, N_in, output, N_out));
  glutMainLoop();
  return 0;
}

WindowSystemStart startWindowSystem(const WindowSystemOptions& window_system) {
  WindowSystemStart start;
  // The window system ends the process with its own message and status 1, the status of 'q', when the
  // display is unusable: refuse it first in one line with status 2.
  start.usable = checkDisplay(window_system, &start.error);
  if (!start.usable) return start;
  int screen_width = 0, screen_height = 0;
  checkedScreenSize(&screen_width, &screen_height);
  const WindowRect place = placeWindow(window_system.geometry, window_system.geometry_text, topLevelRect(),
                                       screen_width, screen_height, &start.place_note);
  // GLUT's command line: the program's name and the window system's options the parser recognised.
  std::vector<std::string> words = {"ltview"};
  for (const std::string& word : glutArguments(window_system)) words.push_back(word);
  std::vector<char*> glut_argv;
  for (std::string& word : words) glut_argv.push_back(&word[0]);
  glut_argv.push_back(nullptr);
  int glut_argc = int(words.size());
  startWindowSystem(&glut_argc, glut_argv.data(), &place);
  return start;
}

bool openViewerWindows(const WindowSystemOptions& window_system, const std::string& data_dir,
                       const std::vector<float>& pattern, bool alongside, std::string* error,
                       double start_gain, const WindowSystemStart* started) {
  // Nothing here touches the window system, and nothing the windows' set-up does reads what this writes.
  const auto prepare = [&pattern, start_gain] {
    prepareLoadedDataSet(pattern.empty() ? nullptr : pattern.data());
    // The gain as a typed one sets it: the number itself, the knob where it lies on the rail.
    if (start_gain != kWrittenStartGain) {
      Tfactor = float(start_gain);
      scale_factor = knobForGain(start_gain);
    }
    buildCoarseLevels();
  };
  std::thread preparing;
  if (alongside)
    preparing = std::thread(prepare);
  else
    prepare();
  const WindowSystemStart start = started ? *started : startWindowSystem(window_system);
  if (start.usable) {
    if (!start.place_note.empty()) reportLine(start.place_note);
    createWindows(data_dir);
    closeCheckedDisplay();
  }
  if (preparing.joinable()) preparing.join();
  if (!start.usable) {
    *error = start.error;
    return false;
  }
  uploadCoarseLevels();
  const std::string budget_note = textureBudgetNote();
  if (!budget_note.empty()) reportLine(budget_note);
  genRAMP();
  return true;
}

bool writeLevelsFileAhead(const std::string& path, const formats::MatrixFileOptions& options,
                          const GridSides& input_sides, const GridSides& output_sides,
                          std::vector<std::string>* notes, std::string* place, std::string* error) {
  place->clear();
  describeMatrixFile(options);
  useLevelsFile(true, kGainSampleRuns * kGainSampleRun);
  // A data folder stands for the matrix file in it, as on the viewer's command line.
  const std::string matrix = options.scan ? std::string() : placeDataSet(path).matrix_file;
  const bool ok = [&] {
    if (matrix.empty()) {
      *error = path +
               ": not a matrix file (.npy, .h5, .mat, ...) nor a folder holding one: only a matrix file "
               "has a levels file";
      return false;
    }
    if (!sizeDataSet(matrix, input_sides, output_sides, error)) return false;
    allocateBuffers();
    maxTvalue = 0;  // as every start finds the maximum
    if (!readDataSetFiles(matrix, error, notes)) return false;
    prepareLoadedDataSet();
    const std::vector<float>* kept_sample = keptGainSample();
    keepGainSample(kept_sample ? *kept_sample : matrixGainSample(T, matrixFloats()));
    const LevelsWriter writer = levelsFileWriter(input, N_in, output, N_out);
    return !writer || writer(place, error);
  }();
  useLevelsFile(false, 0);
  releaseBuffers();
  return ok;
}
