/*
 * Turns the command line into an Options value, or into one line saying why it is refused, and
 * builds the usage and version texts. parseOptions walks the arguments once: data folder and
 * window system options are picked out first, the rest go through findRow to a row of kOptionRows,
 * whose apply checks and stores the value. Rules that join several options are tested after the
 * walk, so they hold whatever order the options come in. usage() prints the same table, so a new
 * row is both parsed and listed, while the window system's options and the longer notes are
 * written there by hand.
 */
#include "app/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/typing.h"
#include "app/keys.h"

#ifndef LTVIEW_VERSION
// Has to be a quoted string when the build defines it, since versionLine appends it to a
// std::string.
#define LTVIEW_VERSION "unknown"
#endif

namespace {

// One option of the viewer's own. `apply` stores it, or returns false with the reason in `error`;
// `value_name` is null for a switch.
struct OptionRow {
  const char* short_name;  // "-h", or null
  // Never null: findRow compares it without a check, unlike short_name.
  const char* long_name;   // "--help"
  // Also decides the parsing: with a name here parseOptions takes the next argument when no '='
  // value was given, and with null it refuses a value.
  const char* value_name;  // "DIR" for an option taking a value, else null
  const char* help;        // one line for the usage text
  // Called with a non-empty value for an option that takes one and with null for a switch, so a
  // switch's apply must not read it. The reason in `error` leaves out the option's name, which
  // parseOptions puts in front.
  bool (*apply)(Options* options, const char* value, std::string* error);
};

// "16x12": both sides 1 to kMaxGridSide, digits only.
bool parseSides(const char* value, GridSides* sides, std::string* error) {
  long parts[2] = {0, 0};
  // 0 while the width is read, 1 after the 'x' for the height, 2 once the text is refused. "16x12"
  // builds 1, 16, moves to part 1, builds 1, 12 and ends with part at 1.
  int part = 0;
  bool digits[2] = {false, false};
  // Once a side is past kMaxGridSide, its further digits match none of the branches and are
  // skipped. The side stays too large, so the test after the loop refuses it, and a long run of
  // digits cannot overflow.
  for (const char* c = value; *c; ++c) {
    if (*c == 'x' && part == 0) {
      part = 1;
    } else if (*c >= '0' && *c <= '9' && parts[part] <= kMaxGridSide) {
      parts[part] = parts[part] * 10 + (*c - '0');
      digits[part] = true;
    } else if (!(*c >= '0' && *c <= '9')) {
      // Reached by a second 'x' as well as by any other character. The loop must end here, because
      // 2 is no index into parts or digits.
      part = 2;
      break;
    }
  }
  // "16" ends with part 0, "16x" has no digit for the height, "4x4x4" ends with part 2, and "0x8"
  // has a side below 1; each is refused.
  if (part != 1 || !digits[0] || !digits[1] || parts[0] < 1 || parts[1] < 1 || parts[0] > kMaxGridSide ||
      parts[1] > kMaxGridSide) {
    *error = "'" + std::string(value) + "' is not a grid size WxH with sides 1 to " +
             std::to_string(kMaxGridSide) + ", such as 64x64";
    return false;
  }
  *sides = {int(parts[0]), int(parts[1])};
  return true;
}

// "256": a whole number of MiB from 1 up to a size that fits in memory's byte count.
bool parseMebibytes(const char* value, long* mib, std::string* error) {
  constexpr long kMost = 1L << 30;  // a PiB: more than any machine's memory, far from overflowing bytes
  long n = 0;
  // An empty value is refused here, as the loop would not run for it.
  bool ok = *value != '\0';
  for (const char* c = value; *c && ok; ++c) {
    // The bound is tested before the multiplication, so n can pass kMost by one digit at most and
    // the next digit ends the loop. 1073741825 is 107374182 before its last digit, is read in
    // full, and is refused below for being one past 1073741824.
    ok = *c >= '0' && *c <= '9' && n <= kMost;
    if (ok) n = n * 10 + (*c - '0');
  }
  if (!ok || n < 1 || n > kMost) {
    *error = "'" + std::string(value) + "' is not a texture budget in MiB (a whole number from 1 to " +
             std::to_string(kMost) + "), such as 256";
    return false;
  }
  *mib = n;
  return true;
}

// Returns false so that a caller can store the message and leave in one return statement.
bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// A number for a solver option: the whole value read, finite and within [low, high].
bool parseNumber(const char* value, double low, double high, double* number, std::string* error) {
  char* end = nullptr;
  const double v = std::strtod(value, &end);
  // Each test catches something strtod lets through: end == value is text without a number, *end
  // is text left over as in "5x", and isfinite stops "inf", "nan" and an overflow such as 1e400.
  // NaN needs that test, since it compares false against both bounds. The bounds themselves are
  // allowed.
  if (end == value || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
    char range[96];
    std::snprintf(range, sizeof range, "a number from %g to %g", low, high);
    *error = "'" + std::string(value) + "' is not " + range;
    return false;
  }
  *number = v;
  return true;
}

// Rows are listed by usage() in this order, and a repeated option runs its apply again, so the
// last value stored stands. The lambdas capture nothing, which lets them convert to the plain
// function pointer in OptionRow. A switch that returns its assignment returns the true it stored.
const OptionRow kOptionRows[] = {
    {"-h", "--help", nullptr, "show this text and exit",
     [](Options* o, const char*, std::string*) { return o->help = true; }},
    {nullptr, "--version", nullptr, "show the version and exit",
     [](Options* o, const char*, std::string*) { return o->version = true; }},
    {nullptr, "--save-dir", "DIR", "the folder 's' saves into (default: the working directory)",
     [](Options* o, const char* v, std::string*) {
       o->save_dir = v;
       return true;
     }},
    {nullptr, "--pattern", "FILE", "the input pattern at start (.npy or .png), times the mask",
     [](Options* o, const char* v, std::string*) {
       o->pattern = v;
       return true;
     }},
    {nullptr, "--relight", "PATTERN", "relight with PATTERN, write the output to --out, open no window",
     [](Options* o, const char* v, std::string*) {
       o->relight = v;
       return true;
     }},
    {nullptr, "--out", "FILE.npy", "where --relight writes the output image, --solve the pattern",
     [](Options* o, const char* v, std::string*) {
       o->out = v;
       return true;
     }},
    {nullptr, "--input", "WxH", "the projector grid's columns and rows (default: from the files, else 64x64)",
     [](Options* o, const char* v, std::string* e) { return parseSides(v, &o->input, e); }},
    {nullptr, "--output", "WxH", "the camera grid's columns and rows (default: from the files, else 64x64)",
     [](Options* o, const char* v, std::string* e) { return parseSides(v, &o->output, e); }},
    {nullptr, "--dual", nullptr, "with --relight: PATTERN is the camera light, --out gets the dual image",
     [](Options* o, const char*, std::string*) { return o->dual = true; }},
    {nullptr, "--texture-budget", "MIB", "the MiB of matrix texels the views keep (default 256)",
     [](Options* o, const char* v, std::string* e) { return parseMebibytes(v, &o->texture_budget_mib, e); }},
    {nullptr, "--gain", "G", "the matrix gain at start, 0.001 to 1000000 (default: 1000, or from the values)",
     [](Options* o, const char* v, std::string* e) {
       if (parseTypedGain(v, &o->gain)) return true;
       return fail(e, "'" + std::string(v) + "' is not a gain from 0.001 to 1000000, such as 1000");
     }},
    {nullptr, "--solve", "TARGET", "solve for the pattern whose relit image is TARGET, write it to --out",
     [](Options* o, const char* v, std::string*) {
       o->solve = v;
       return true;
     }},
    {nullptr, "--target", "FILE", "the target solve mode ('c') starts with (.npy or .png)",
     [](Options* o, const char* v, std::string*) {
       o->target = v;
       return true;
     }},
    {nullptr, "--iterations", "N", "most solver iterations (default 500)",
     [](Options* o, const char* v, std::string* e) {
       double n = 0;
       // The upper bound keeps the conversion to int below in range. The value is read as a
       // floating-point number, so "1e3" means 1000 iterations, while "2.5" passes this test and
       // is refused by the next.
       if (!parseNumber(v, 1, 1e8, &n, e)) return false;
       if (n != std::floor(n)) return fail(e, "'" + std::string(v) + "' is not a whole number of iterations");
       o->solve_settings.iterations = int(n);
       return true;
     }},
    {nullptr, "--tolerance", "R", "the relative residual at which the solver stops (default 1e-5)",
     [](Options* o, const char* v, std::string* e) {
       // 0 is allowed, and 1e300 as the upper bound leaves the finite check in parseNumber as the
       // main limit.
       return parseNumber(v, 0, 1e300, &o->solve_settings.tolerance, e);
     }},
    {nullptr, "--lambda", "L", "the solver's weight on the pattern's size, L |p|^2 (default 0)",
     [](Options* o, const char* v, std::string* e) { return parseNumber(v, 0, 1e300, &o->lambda, e); }},
    {nullptr, "--axes", "LIST", "the matrix file's axes in order, from i o ix iy ox oy c ic oc (see below)",
     [](Options* o, const char* v, std::string* e) {
       // Parsed only to refuse a bad list while the option's name is still at hand for the
       // message; the list is dropped and the text is what gets stored.
       std::vector<formats::Axis> axes;
       if (!formats::parseAxes(v, &axes, e)) return false;
       o->matrix.axes = v;
       return true;
     }},
    {nullptr, "--pixel-order", "xy|yx",
     "a flat pixel index of the matrix file: xy k = x*H + y, yx k = y*W + x",
     [](Options* o, const char* v, std::string* e) {
       if (std::strcmp(v, "xy") != 0 && std::strcmp(v, "yx") != 0) {
         *e = "'" + std::string(v) + "' is not a pixel order: xy (k = x*H + y) or yx (k = y*W + x)";
         return false;
       }
       // The test above leaves only "xy" and "yx", so the first letter tells them apart.
       o->matrix.pixel_order = v[0] == 'x' ? formats::PixelOrder::xy : formats::PixelOrder::yx;
       return true;
     }},
    {nullptr, "--dataset", "NAME", "the array to read from an .h5 or .mat matrix file holding several",
     [](Options* o, const char* v, std::string*) {
       o->matrix.dataset = v;
       return true;
     }},
    {nullptr, "--scan", "DIR", "read the matrix from a scan folder, one camera image per projector pixel",
     [](Options* o, const char* v, std::string*) {
       o->scan = v;
       return true;
     }},
    {nullptr, "--black", "FILE", "with --scan: a dark frame (.png, .exr) subtracted from every image",
     [](Options* o, const char* v, std::string*) {
       o->matrix.black = v;
       return true;
     }},
    {nullptr, "--no-levels-file", nullptr, "neither read nor write the matrix file's levels (FILE.levels)",
     [](Options* o, const char*, std::string*) {
       // The stored value is false, so returning the assignment as the other switches do would
       // report a failure.
       o->levels_file = false;
       return true;
     }},
};

// The window system's own options: -display and -geometry take a value, the rest are flags for glutInit.
const char* const kWindowSystemFlags[] = {"-iconic", "-direct", "-indirect", "-gldebug", "-sync"};

// The row that `arg` names, with the value written after '=' (or null), or null for no row.
const OptionRow* findRow(const std::string& arg, const char** inline_value, std::string* storage) {
  // Only names starting with "--" are split at '=', and at the first one, so "--out=a=b.npy" gives
  // the value "a=b.npy". "-h=1" stays whole and matches no row.
  const std::size_t eq = arg.compare(0, 2, "--") == 0 ? arg.find('=') : std::string::npos;
  // Without an '=' eq is npos, and substr then takes the whole argument.
  const std::string name = arg.substr(0, eq);
  *inline_value = nullptr;
  // The value points into the caller's `storage`, which must stay alive and unchanged while the
  // value is used. "--out=" gives an empty value, not null, so parseOptions can tell it from
  // "--out" with its value in the next argument.
  if (eq != std::string::npos) {
    *storage = arg.substr(eq + 1);
    *inline_value = storage->c_str();
  }
  for (const OptionRow& row : kOptionRows)
    if (name == row.long_name || (row.short_name && name == row.short_name)) return &row;
  return nullptr;
}

}  // namespace

// Stops at the first fault. The options are reset on entry and filled along the way, so after a
// false return they hold whatever was read up to that point and are no result to use.
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error) {
  *options = Options();
  bool have_dir = false, options_ended = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    // A lone "-" and an empty argument count as the data folder, as does everything after "--".
    const bool is_option = !options_ended && arg.size() > 1 && arg[0] == '-';
    if (!is_option) {
      // have_dir and not the text of data_dir tells whether a folder was given, so an empty
      // argument counts as one too.
      if (have_dir)
        return fail(error,
                    "a second data folder '" + arg + "' after '" + options->data_dir + "' (one folder only)");
      options->data_dir = arg;
      have_dir = true;
      continue;
    }
    // Tested before the table lookup, which knows no such name. A later "--" is no longer an
    // option and is taken as the data folder.
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    WindowSystemOptions& window = options->window_system;
    // These two take their value from the next argument only. It is read without looking for a
    // dash, because "-geometry -5-5" is a valid place counted from the right and bottom edges.
    if (arg == "-display" || arg == "-geometry") {
      if (++a >= argc) return fail(error, "option '" + arg + "' needs a value");
      if (arg == "-display") {
        if (!*argv[a]) return fail(error, "option '-display' needs a value");
        window.display = argv[a];
      } else {
        window.geometry_text = argv[a];
        // parseGeometry's messages already begin with "option '-geometry':", so its error is
        // passed on as it is. An empty value is refused there too.
        if (!parseGeometry(argv[a], &window.geometry, error)) return false;
      }
      continue;
    }
    if (std::find_if(std::begin(kWindowSystemFlags), std::end(kWindowSystemFlags),
                     [&](const char* flag) { return arg == flag; }) != std::end(kWindowSystemFlags)) {
      // Kept in the order given, for glutArguments and for the check of -direct against -indirect
      // after the loop.
      window.flags.push_back(arg);
      continue;
    }
    const char* value = nullptr;
    // `value` may point into this string, so it is declared outside findRow and lives until apply
    // has run.
    std::string storage;
    const OptionRow* row = findRow(arg, &value, &storage);
    if (!row) return fail(error, "unknown option '" + arg + "' (see ltview --help)");
    if (row->value_name && !value) {
      // Moves `a` on to the value, so the loop does not read it again as an argument of its own.
      if (++a >= argc) return fail(error, "option '" + arg + "' needs a value " + row->value_name);
      value = argv[a];
      // "--relight --dual CAM.npy": the value left out, the next option would be taken for it.
      const char* unused = nullptr;
      std::string ignored;
      // Only a value in its own argument is tested, so "--relight=--dual" does name a file. The
      // value must match a row: "--lambda -1" passes here and reaches parseNumber, which refuses
      // it with the allowed range.
      if (findRow(value, &unused, &ignored))
        return fail(error, "option '" + arg + "' needs a value " + row->value_name + " before '" + value +
                               "', which is an option (write " + arg + "=" + value +
                               " for a file of that name)");
    }
    if (!row->value_name && value)
      return fail(error, "option '" + arg.substr(0, arg.find('=')) + "' takes no value");
    // Reached by "--out=" and by an empty argument after the option. The rows that store plain
    // text rely on this, as they check nothing themselves.
    if (row->value_name && !*value)
      return fail(error, "option '" + std::string(row->long_name) + "' needs a value " + row->value_name);
    std::string problem;
    // For "--input 0x4" the parts join to "option '--input': '0x4' is not a grid size ...".
    // Cutting at '=' keeps an inline value from showing twice.
    if (!row->apply(options, value, &problem))
      return fail(error, "option '" + arg.substr(0, arg.find('=')) + "': " + problem);
  }
  // The combined rules start here, once every argument is known. They apply with --help and
  // --version as well, since neither ends the walk early.
  if (!options->solve.empty()) {
    if (!options->relight.empty()) return fail(error, "--solve and --relight cannot be given together");
    if (options->out.empty()) return fail(error, "--solve needs --out FILE.npy");
    if (!options->target.empty())
      return fail(error, "--target is for the viewer; --solve names its own target");
  } else if (options->relight.empty() != options->out.empty()) {
    // Without --solve, --relight and --out come as a pair: the branch is entered when exactly one
    // of them is empty, and the empty one picks the message.
    return fail(
        error, options->relight.empty() ? "--out needs --relight PATTERN" : "--relight needs --out FILE.npy");
  }
  // This refuses --dual together with --solve too, since --relight is empty whenever --solve got
  // this far.
  if (options->dual && options->relight.empty()) return fail(error, "--dual needs --relight PATTERN");
  // GLUT itself ends the process on the pair.
  if (options->window_system.has("-direct") && options->window_system.has("-indirect"))
    return fail(error, "options '-direct' and '-indirect' exclude each other");
  if (!options->matrix.black.empty() && options->scan.empty()) return fail(error, "--black needs --scan DIR");
  if (!options->scan.empty()) {
    // The scan folder is the data folder.
    if (have_dir)
      return fail(error, "a scan folder is the data folder: give --scan '" + options->scan + "' or '" +
                             options->data_dir + "', not both");
    // Done after the loop so that a data folder written before or after --scan is noticed either
    // way.
    options->data_dir = options->scan;
    options->matrix.scan = true;
  }
  return true;
}

// The flags are compared by their text, so `flag` must be written with its dash, as on the command
// line.
bool WindowSystemOptions::has(const char* flag) const {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// Leaves out -geometry, whose parsed form placeWindow uses to work out the window's place and
// size. The list has no program name in front, which glutInit expects as the first entry of its
// argv.
std::vector<std::string> glutArguments(const WindowSystemOptions& window_system) {
  std::vector<std::string> arguments;
  if (!window_system.display.empty()) arguments = {"-display", window_system.display};
  arguments.insert(arguments.end(), window_system.flags.begin(), window_system.flags.end());
  return arguments;
}

std::string usage() {
  std::string text =
      "usage: ltview [OPTIONS] [DATA_DIR]\n"
      "       ltview [OPTIONS] MATRIX_FILE\n"
      "\n"
      "Shows the light transport data set in DATA_DIR (default: the working directory), or the matrix in\n"
      "MATRIX_FILE (.npy, .h5 or .mat; its folder is the data folder).\n"
      "\n"
      "Options:\n";
  for (const OptionRow& row : kOptionRows) {
    // A row without a short name gets four spaces, the width of "-h, ", so the long names line up.
    std::string names = std::string(row.short_name ? row.short_name : "   ") + (row.short_name ? ", " : " ") +
                        row.long_name + (row.value_name ? std::string(" ") + row.value_name : "");
    // Pads to 24 characters, which with the two in front starts the help in column 26, where the
    // handwritten lines below start theirs. A longer name keeps two spaces after it and pushes its
    // help right: "--texture-budget MIB" with its indent is 24 long and is padded to 26. Taking
    // the larger size also keeps resize from cutting a name.
    names.resize(std::max<std::size_t>(names.size() + 2, 24), ' ');
    text += "  " + names + row.help + "\n";
  }
  // Written by hand, so a change to kWindowSystemFlags, to the accepted file layouts or to the
  // exit statuses has to be made here as well.
  text +=
      "  -display, -geometry, -iconic, -direct, -indirect, -gldebug, -sync\n"
      "                          the window system's own options, passed on to it\n"
      "  -geometry [WxH][+X+Y]   the window's size and place; a place alone keeps the default size, a\n"
      "                          size larger than the screen is cut to it, a side of 0 is refused\n"
      "\n"
      "Data files in DATA_DIR, each as NAME.txt or NAME.npy (NAME.npy when both exist):\n"
      "  mask      4,096 values: the mask of projector pixel n\n"
      "  TR TG TB  16,777,216 values each: T(i, o) of the red, green, blue channel, n = i*4096 + o\n"
      "  Pixel index k = x*64 + y (column x from the left, row y from the top) in both grids.\n"
      "  NAME.txt: one number per line, read as C's %f reads it; lines past the needed count are ignored.\n"
      "  NAME.npy: NumPy format 1 to 3, little-endian float32 or float64, C order; shape (4096,) or\n"
      "            (64, 64) for the mask, (16777216,), (4096, 4096) or (64, 64, 64, 64) for a channel.\n"
      "  Those are the counts of 64 x 64 grids. Other grids: W_in x H_in projector pixels (N_in) and\n"
      "  W_out x H_out camera pixels (N_out), from the .npy shapes (N_in,) or (W_in, H_in) for the mask,\n"
      "  (N_in, N_out) or (W_in, H_in, W_out, H_out) for a channel, k = x*H + y in each grid; --input and\n"
      "  --output name the sides the shapes leave open and those of text files (N_in and N_in*N_out lines).\n"
      "One matrix file instead of TR, TG, TB: T.npy in DATA_DIR, or MATRIX_FILE; no mask file means a mask\n"
      "of ones. Its shape, C order: (N_in, N_out, 3) or (W_in, H_in, W_out, H_out, 3); grey (one value per\n"
      "entry): (N_in, N_out) or (W_in, H_in, W_out, H_out). A float32 file in that layout is mapped, not\n"
      "copied. Any other layout: --axes names the file's axes in order, from i, o (a projector / camera\n"
      "pixel index), ix iy ox oy (grid columns and rows), c (3 channels, or 1 for grey), ic, oc (pixel and\n"
      "channel merged as pixel*3 + c); --pixel-order yx for pixels counted row by row (k = y*W + x), as\n"
      "NumPy and OpenCV images are. The three layouts capture code most often writes:\n"
      "  projector first, per channel (today's files):\n"
      "    np.save('TR.npy', T[:, :, 0]) ...                   ltview DATA_DIR\n"
      "  camera first from least squares, c = T p, image order, shape (N_out*3, N_in):\n"
      "    np.save('T.npy', A)           ltview --axes oc,i --pixel-order yx --input WxH --output WxH T.npy\n"
      "  a scan stacked as camera images, shape (N_in, H_out, W_out, 3):\n"
      "    np.save('T.npy', np.stack(images))   ltview --axes i,oy,ox,c --pixel-order yx --input WxH T.npy\n"
      "  Read in image order (--pixel-order yx, or grid axes rows first such as i,oy,ox,c), a grid keeps it\n"
      "  everywhere: masks (H, W), patterns and targets (H, W) or (H, W, 3) (the (W, H) array is refused\n"
      "  as transposed), saved images (H, W, 3) and pixel lists, typed and read-out indices n = y*W + x.\n"
      "Matrix files from capture code, read as above: FILE.h5 (HDF5, float32 or float64, chunked and\n"
      "  compressed too) and FILE.mat (MATLAB 5 or 7.3); the only floating-point array of 2+ dimensions\n"
      "  is read, else the one --dataset names. MATLAB is column-major: an array of MATLAB size [A, B, C]\n"
      "  has the axes (C, B, A) here, so a stack of camera images\n"
      "    T = zeros(H_out, W_out, 3, N_in); save('T.mat', 'T', '-v7.3')\n"
      "    ltview --axes i,c,ox,oy --input WxH T.mat\n"
      "--scan DIR: one camera image per projector pixel, .png (8 or 16 bits, value/255 or /65535, linear)\n"
      "  or .exr (half or float), grey or RGB, all of one size and kind, sorted by name in natural order\n"
      "  (img_2 before img_10); image n is projector pixel n as --pixel-order counts it, and the count is\n"
      "  N_in (--input WxH, or a square count). DIR is the data folder (its mask file is optional).\n"
      "Shader files texture_blend.vp and texture_blend.fp: from the working directory, else DATA_DIR,\n"
      "else the copies built into ltview.\n"
      "\n"
      "Keys and mouse: see \"Controls\" in the README (installed as share/doc/ltview/README.md).\n"
      "Input and output views: the wheel zooms in and out about the pointer (twice a notch, up to 1024\n"
      "  times), Shift + drag pans, Shift + right press shows the whole image again; painting, selecting\n"
      "  and the read-out ('v') follow the zoom.\n"
      "Keys, in every window:\n";
  // Comes from the table the key dispatchers use, and its last row ends with a newline, so the
  // exit status starts on a line of its own.
  text += keyHelp();
  text +=
      "Exit status: 0 help or version shown, 1 quit with 'q', 2 bad options or a bad data set.\n";
  return text;
}

// The std::string is needed because two string pointers cannot be added with +.
std::string versionLine() { return std::string("ltview ") + LTVIEW_VERSION; }
