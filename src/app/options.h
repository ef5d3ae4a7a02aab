// The viewer's command line: ltview [OPTIONS] [DATA_DIR | MATRIX_FILE].
//
// - the viewer's own options come from one table (options.cpp), one row per option, which also writes
//   the --help text; a row may take a value ("--name VALUE" or "--name=VALUE");
// - the window system's options (-display NAME, -geometry WxH+X+Y, -iconic, -direct, -indirect, -gldebug,
//   -sync) are collected into `window_system`: glutInit gets those and nothing else of the command line,
//   so a folder or an option's value that looks like one of them stays what it is; -geometry ltview
//   places itself (app/geometry.h), and of several -display the last counts, as for GLUT;
// - one word that is not an option is the data folder; "--" ends the options, so a folder may start with
//   '-';
// - an unknown option, an option without its value (or with an empty one, or with another of the viewer's
//   options where its value should be), a second folder, --relight
//   without --out (or the reverse), or --dual without --relight is one error line; so are --solve with
//   --relight or without --out, --target with --solve, --black without --scan, and --scan with a data
//   folder.
#pragma once

#include <string>
#include <vector>

#include "app/geometry.h"
#include "transport/data_set.h"
#include "transport/solve.h"

// The window system's options of the command line.
struct WindowSystemOptions {
  std::string display;               // -display NAME, the last one given; "" for $DISPLAY
  std::vector<std::string> flags;    // -iconic, -direct, -indirect, -gldebug, -sync, as given
  std::string geometry_text;         // -geometry's value as given, "" when none
  WindowGeometry geometry;           // and as read
  bool has(const char* flag) const;  // whether `flags` holds that one
};

struct Options {
  bool help = false;        // -h, --help: print usage() and exit 0
  bool version = false;     // --version: print versionLine() and exit 0
  std::string data_dir;     // where the data files are read from; empty for the working directory
  std::string save_dir;     // --save-dir: where 's' saves; empty for the working directory
  std::string pattern;      // --pattern: the input pattern at start instead of the mask
  std::string relight;      // --relight: relight with this pattern and write `out`, without a window
  std::string out;          // --out: the output image of --relight
  GridSides input, output;  // --input WxH, --output WxH: the grids' sides, 0 × 0 when not given
  bool dual = false;        // --dual: --relight lights the camera with the pattern, writes the dual image
  long texture_budget_mib = 256;  // --texture-budget: the MiB of matrix texels the views keep
  double gain = 0;                // --gain: the matrix gain at start; 0 leaves it to the data
  std::string solve;   // --solve: solve for the pattern giving this target, write it to `out`, no window
  std::string target;  // --target: the target the viewer's solve mode starts with
  SolveSettings solve_settings;  // --iterations, --tolerance: when the solver stops
  double lambda = 0;             // --lambda: the solver's Tikhonov weight
  WindowSystemOptions window_system;
  // --axes, --pixel-order and what else describes a one-file matrix (its grid sides are input and output)
  formats::MatrixFileOptions matrix;
  std::string scan;  // --scan: the scan folder, which becomes the data folder (matrix.scan is set)
  bool levels_file = true;  // --no-levels-file: neither read nor write the matrix file's levels file
};

// Reads argv[1 .. argc) into `options`. On failure returns false with one line in `error`, without the
// leading "ltview: ", such as "unknown option '--colour' (see ltview --help)".
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error);

// What glutInit gets after the program's name: "-display NAME" when one was given, then the flags.
std::vector<std::string> glutArguments(const WindowSystemOptions& window_system);

// The --help text: the command line, every option, the data files and their formats, and where the keys
// are described.
std::string usage();

// "ltview 1.2.0": the version the build was configured with.
std::string versionLine();
