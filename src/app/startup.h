// Start-up: load the data set, open the windows, build the first textures, run the frame loop.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"

// The whole program: never returns normally (the GLUT main loop does not), exits with status 2 and one
// line on standard error when the data set cannot be loaded.
int runViewer(int argc, char** argv);

// The window system started ahead of the windows (GLUT initialised, the driver loaded, nothing shown):
// whether the display can be used, else its one-line error, and the note on where the window goes.
// openViewerWindows starts it itself unless it is given one already started.
struct WindowSystemStart {
  bool usable = false;
  std::string error;
  std::string place_note;
};
WindowSystemStart startWindowSystem(const WindowSystemOptions& window_system);

// Start-up from the data files read to the windows ready for their first frame. The loaded data set is
// prepared (prepareLoadedDataSet, with the input from `pattern` when it is not empty) and its texture
// levels converted, on a thread of its own while the display is checked (unless `started` was), the
// windows open and the shader program builds when `alongside` (a second team of threads fits), before
// that otherwise; then the textures and the ramps are uploaded. GLUT gets the window system's options and
// nothing else, and the window opens where -geometry says. False with the one-line message in `error`,
// and no window, when the display cannot be used; the preparation has finished either way. The matrix
// gain starts at `start_gain` (the written 1000 unless the data or --gain chose another).
bool openViewerWindows(const WindowSystemOptions& window_system, const std::string& data_dir,
                       const std::vector<float>& pattern, bool alongside, std::string* error,
                       double start_gain = 1000.0, const WindowSystemStart* started = nullptr);

// `ltscene levels FILE`: opens the matrix file as the viewer would (its --axes and the like in `options`,
// the grid sides `input` and `output` when given), without a window, and writes its levels file for the
// start the viewer makes without --pattern. True with the folder written in `place`, or "" when the one
// there already fits; false with one line in `error`. The load's notes go to `notes`.
bool writeLevelsFileAhead(const std::string& path, const formats::MatrixFileOptions& options,
                          const GridSides& input, const GridSides& output, std::vector<std::string>* notes,
                          std::string* place, std::string* error);
