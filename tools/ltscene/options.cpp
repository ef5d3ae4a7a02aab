/*
 * Turns the words of the command line into an Arguments in two stages. One loop sorts them into
 * options, option values and positional names, and a chain of checks then decides whether the
 * options given suit the preset. Because the cross-checks wait for the end of the loop, options
 * may stand before, between or after the names. The small parsers write their result only when the
 * whole text is acceptable, and the first problem met ends the run with its message in error.
 */
#include "ltscene/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ltscene {

// The numbers in this text are typed out, not computed: 4096 and 16,777,216 follow from kRes,
// 65536 from kMaxSide and 1,073,741,824 from kMaxEntries. Changing one of those constants, or the
// option, form or preset names accepted below, means editing this text too.
const char* const kUsage =
    "usage: ltscene PRESET DIR [options]\n"
    "       ltscene convert SRC_DIR DST_DIR [--input WxH] [--output WxH] [--format npy|txt]\n"
    "       ltscene convert SRC DST_DIR --form one-file [--axes LIST] [--pixel-order yx] [--input ..]\n"
    "       ltscene convert --scan DIR DST_DIR --form one-file [--black FILE] [--input ..]\n"
    "       ltscene levels FILE [--axes LIST] [--pixel-order yx] [--dataset NAME] [--input ..]\n"
    "\n"
    "Writes a data set from a projector grid of W_in x H_in = N_in pixels (the input, --input, default\n"
    "64x64) to a camera grid of W_out x H_out = N_out pixels (the output, --output, default 64x64) into\n"
    "DIR, creating it when missing: mask.txt (N_in lines, 4096 by default) and TR.txt, TG.txt, TB.txt\n"
    "(N_in * N_out lines each, 16,777,216 by default). Line n = i*N_out + o of a channel file is the light\n"
    "camera pixel o receives from projector pixel i; pixel index k = x*H + y, column x from the left, row\n"
    "y from the top, H the grid's height. With --format npy it writes mask.npy (shape (W_in, H_in)) and\n"
    "TR.npy, TG.npy, TB.npy, little-endian float32 in the same order, of shape (N_in, N_out) when both\n"
    "grids are square (64x64: (4096, 4096)) and (W_in, H_in, W_out, H_out) otherwise.\n"
    "\n"
    "Presets:\n"
    "  zeros                 mask 1 everywhere, every matrix value 0\n"
    "  identity [--value V]  mask 1, value V (default 1) where input pixel (x, y) lands on output pixel\n"
    "                        (x*W_out/W_in, y*H_out/H_in), rounded down (o = i for equal grids), 0\n"
    "                        elsewhere; a larger output grid is lit at one pixel per input pixel\n"
    "  random [--seed S]     mask 1, deterministic non-negative values with realistic digit counts and\n"
    "                        about 10% exact zeros; the same seed (default 1) gives the same bytes\n"
    "  scene                 a projector and a camera looking into a diorama (floor, back wall, red and\n"
    "                        green side walls, a white box and a blue sphere): direct light with shadows\n"
    "                        and one bounce of diffuse interreflection; mask 0 where the projector misses;\n"
    "                        the projector renders at the input grid and the camera at the output grid,\n"
    "                        with square pixels: the longer side keeps the field of view\n"
    "\n"
    "convert reads the data set in SRC_DIR (each of mask, TR, TG, TB as NAME.txt or NAME.npy; NAME.npy\n"
    "when both exist) and writes it into DST_DIR in the other format, or in the one --format names.\n"
    "Every value comes back exactly: text holds the shortest form that reads back to the same float.\n"
    "The sizes come from --input and --output, else from the .npy shapes (a matrix (W_in, H_in, W_out,\n"
    "H_out), or (N_in, N_out) for square grids; a mask (W_in, H_in)); text files are 64x64 unless the\n"
    "options say otherwise.\n"
    "With --form, or from a source holding one matrix file (SRC may name the file itself), convert reads\n"
    "the matrix as the viewer does (--axes, --pixel-order, --input, --output describe it) and writes it\n"
    "in that form: 'ltscene convert SRC DST_DIR --form one-file' gives a T.npy the viewer maps.\n"
    "levels opens the matrix FILE as the viewer does (the same options describe it) and writes its levels\n"
    "file (FILE.levels, else in the cache), which the viewer writes itself after a first open: a later\n"
    "open draws its first frame from it without reading the matrix.\n"
    "\n"
    "Options:\n"
    "  --input WxH   the projector grid, W columns and H rows, each 1 to 65536 (default 64x64)\n"
    "  --output WxH  the camera grid (default 64x64); N_in * N_out at most 1,073,741,824\n"
    "  --format F    txt (default) or npy\n"
    "  --form F      how the matrix is written (always .npy with mask.npy): channels (TR, TG, TB, the\n"
    "                default), one-file (T.npy (W_in, H_in, W_out, H_out, 3), the viewer's own layout),\n"
    "                grey (T.npy (W_in, H_in, W_out, H_out) of the red channel's values), camera-first\n"
    "                (T.npy (N_out*3, N_in), camera pixel and channel merged as o*3 + c, both grids in\n"
    "                image order k = y*W + x, mask.npy (H_in, W_in) likewise: ltview --axes oc,i\n"
    "                --pixel-order yx --input .. --output ..)\n"
    "                or the matrix as capture code leaves it: h5 (T.h5, dataset /T (N_in, N_out, 3)\n"
    "                float32, chunked, shuffled and deflated), mat or mat73 (T.mat, MATLAB 5 or 7.3,\n"
    "                T of MATLAB size [3, N_out, N_in]), png-scan or exr-scan (img_0 .. img_<N_in - 1>,\n"
    "                the camera image of projector pixel n: 16-bit RGB PNG, values clipped to 0 .. 1,\n"
    "                or float RGB OpenEXR)\n"
    "  --axes LIST, --pixel-order xy|yx, --dataset NAME\n"
    "                convert: how the viewer reads a one-file source (as ltview's options)\n"
    "  --scan, --black FILE\n"
    "                convert: SRC is a scan folder (ltview --scan), with this dark frame\n"
    "  --value V     the identity preset's lit value (a finite number)\n"
    "  --seed S      the random preset's seed (a non-negative integer)\n"
    "  --help        show this text\n"
    "\n"
    "Exit status: 0 written, 1 the files could not be read or written, 2 bad arguments.\n";

namespace {

// Returns false in every case, so a caller can store its message and leave in a single return
// statement. The pointer must not be null.
bool fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

// Accepts a text only when strtof consumes all of it: an empty text or a plain word stops at the
// first test, "1.5x" at the second. The finite test refuses "inf" and "nan", and also "1e99",
// which strtof turns into infinity.
bool parseFloat(const char* text, float* value) {
  char* end = nullptr;
  errno = 0;
  float v = std::strtof(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// "16x12": two decimal sides of 1 to kMaxSide.
bool parseGrid(const std::string& text, GridSize* grid) {
  // Splits at the first x, so "16x12x3" leaves "12x3" as the second part, which the digit test
  // below refuses.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  long sides[2];
  const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
  for (int s = 0; s < 2; ++s) {
    // Six digits leave room for 65536 and keep strtol far from overflow. Leading zeros count
    // towards the length: "000064" is 64, "0000064" is refused.
    if (parts[s].empty() || parts[s].size() > 6) return false;
    // strtol would also take leading spaces and a sign, so the digits are tested first.
    for (char c : parts[s])
      if (c < '0' || c > '9') return false;
    sides[s] = std::strtol(parts[s].c_str(), nullptr, 10);
    if (sides[s] < 1 || sides[s] > kMaxSide) return false;
  }
  // Reached only when both sides have passed, so a refused text leaves the grid as it was. Sides
  // of at most 65536 fit an int.
  grid->w = int(sides[0]);
  grid->h = int(sides[1]);
  return true;
}

bool parseSeed(const char* text, unsigned long long* value) {
  // strtoull skips leading spaces and wraps "-1" round to the largest value instead of failing, so
  // the first character must be a digit. This also turns away an empty text.
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtoull leaves errno alone on success; without this reset an ERANGE from an earlier call
  // would make a good seed fail below.
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (*end != '\0' || errno == ERANGE) return false;
  *value = v;
  return true;
}

}  // namespace

bool parseArguments(int argc, const char* const* argv, Arguments* args, std::string* error) {
  *args = Arguments();
  // A pass of its own, so that help wins over any mistake elsewhere on the line. It returns with
  // the preset and folder still empty, so the caller has to look at help before using the other
  // fields.
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
      args->help = true;
      return true;
    }
  }
  // The values alone cannot show whether an option was given, since "--value 1" and "--seed 1"
  // equal the defaults.
  bool haveValue = false, haveSeed = false;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    // Handled ahead of the other options because it takes no value. In "convert --scan A B" the
    // word A therefore stays a positional name and becomes the source.
    if (arg == "--scan") {  // convert's source is a scan folder
      args->scan = true;
      continue;
    }
    // A bare "--" or a word with a single dash falls through to the positional names.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg, text;
      bool inlineValue = false;
      // Only the first equals sign separates, so a value may contain more of them.
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        text = arg.substr(eq + 1);
        inlineValue = true;
      }
      // The name is checked before its value is fetched, so an unknown option in last place is
      // reported as unknown, not as lacking a value.
      if (name != "--value" && name != "--seed" && name != "--format" && name != "--input" &&
          name != "--output" && name != "--form" && name != "--axes" && name != "--pixel-order" &&
          name != "--dataset" && name != "--black")
        return fail(error, "unknown option " + name);
      // Tests the flag, not whether text is empty: "--axes=" has an empty value and must not
      // swallow the next word.
      if (!inlineValue) {
        if (a + 1 >= argc) return fail(error, name + " needs a value");
        // The next word is taken whatever it looks like, which lets "--value -3" work. Advancing a
        // keeps the loop from reading it again as a name.
        text = argv[++a];
      }
      if (name == "--form") {
        if (!dataFormNamed(text, &args->form))
          return fail(error,
                      "--form needs channels, one-file, grey, camera-first, h5, mat, mat73, png-scan or "
                      "exr-scan, not '" +
                          text + "'");
        args->form_given = true;
      } else if (name == "--axes") {
        args->axes = text;
      } else if (name == "--dataset") {
        args->dataset = text;
      } else if (name == "--black") {
        args->black = text;
      } else if (name == "--pixel-order") {
        if (text != "xy" && text != "yx")
          return fail(error, "--pixel-order needs xy or yx, not '" + text + "'");
        args->pixel_order = text;
      } else if (name == "--format") {
        if (text != "txt" && text != "npy")
          return fail(error, "--format needs npy or txt, not '" + text + "'");
        args->format = text == "npy" ? DataFormat::npy : DataFormat::txt;
        args->format_given = true;
      } else if (name == "--input" || name == "--output") {
        const bool input = name == "--input";
        // The grid is parsed straight into the chosen side of sizes; the other side keeps its
        // value or default.
        if (!parseGrid(text, input ? &args->sizes.input : &args->sizes.output))
          return fail(error, name + " needs WxH with each side 1 to " + std::to_string(kMaxSide) + ", not '" +
                                 text + "'");
        (input ? args->input_given : args->output_given) = true;
      } else if (name == "--value") {
        if (!parseFloat(text.c_str(), &args->value))
          return fail(error, "--value needs a finite number, not '" + text + "'");
        haveValue = true;
      } else {
        // Only --seed can arrive here, because the name list above admits nothing else without a
        // branch. A new option needs both a list entry and a branch, or its text would be read as
        // a seed.
        if (!parseSeed(text.c_str(), &args->seed))
          return fail(error, "--seed needs a non-negative integer, not '" + text + "'");
        haveSeed = true;
      }
    } else if (args->preset.empty()) {
      // Names fill the fields in order, and the preset decides what the second one means: "convert
      // A B" gives source A and dir B, while "zeros A" gives dir A and a further word is an error.
      args->preset = arg;
    } else if (args->preset == "convert" && args->source.empty()) {
      args->source = arg;
    } else if (args->dir.empty()) {
      args->dir = arg;
    } else {
      return fail(error, "unexpected argument '" + arg + "'");
    }
  }
  if (args->preset.empty()) return fail(error, "missing PRESET");
  // A preset name must be listed here to be accepted at all.
  if (args->preset != "zeros" && args->preset != "identity" && args->preset != "random" &&
      args->preset != "scene" && args->preset != "convert" && args->preset != "levels")
    return fail(error, "unknown preset '" + args->preset + "'");
  const bool levels = args->preset == "levels";  // FILE is in dir
  if (levels && args->dir.empty()) return fail(error, "missing matrix FILE");
  if (levels && (args->scan || !args->black.empty() || args->form_given || args->format_given))
    return fail(error,
                "levels takes a matrix file, read as the viewer reads it (--axes, --pixel-order, "
                "--dataset, --input, --output)");
  // These two come before the general folder test so that convert gets messages naming its own
  // arguments.
  if (args->preset == "convert" && args->source.empty()) return fail(error, "missing source folder SRC_DIR");
  if (args->preset == "convert" && args->dir.empty()) return fail(error, "missing output folder DST_DIR");
  if (args->dir.empty()) return fail(error, "missing output folder DIR");
  if (haveValue && args->preset != "identity")
    return fail(error, "--value applies only to the identity preset");
  if (haveSeed && args->preset != "random") return fail(error, "--seed applies only to the random preset");
  // Looks at format_given because format holds txt by default: "--form h5" alone passes, "--form
  // h5 --format txt" does not.
  if (args->form_given && args->form != DataForm::channels && args->format_given &&
      args->format != DataFormat::npy)
    return fail(error, "--form writes .npy files only; drop --format txt");
  if ((!args->axes.empty() || args->pixel_order != "xy") && args->preset != "convert" && !levels)
    return fail(error, "--axes and --pixel-order describe convert's source only");
  if ((args->scan || !args->black.empty() || !args->dataset.empty()) && args->preset != "convert" && !levels)
    return fail(error, "--scan, --black and --dataset describe convert's source only");
  // Concerns convert alone, as the other presets and levels have already been refused a dark frame
  // above.
  if (!args->black.empty() && !args->scan) return fail(error, "--black needs --scan");
  // parseGrid has bounded each side, so what is left to catch is the product. 256x256 to 128x128
  // is 65536 * 16384 = 1,073,741,824 and just passes; 256x256 to 256x256 is four times that and
  // fails.
  const std::string problem = sizesProblem(args->sizes);
  if (!problem.empty()) return fail(error, problem);

  return true;
}

}  // namespace ltscene
