// The generator's command line: ltscene PRESET DIR [--input WxH] [--output WxH] [--format F] [--value V]
// [--seed S] [--help], or ltscene convert SRC_DIR DST_DIR [--input WxH] [--output WxH] [--format F].
#pragma once

#include <string>

#include "ltscene/presets.h"

namespace ltscene {

extern const char* const kUsage;  // the --help text

struct Arguments {
  bool help = false;        // --help or -h anywhere: show kUsage and do nothing else
  std::string preset, dir;  // for "convert": the preset field holds "convert" and dir the destination
  std::string source;       // convert's SRC_DIR
  DataFormat format = DataFormat::txt;
  bool format_given = false;                       // convert's default is the other format than the source's
  DataSetSizes sizes;                              // --input and --output, 64 x 64 each by default
  bool input_given = false, output_given = false;  // convert takes the sides it is not given from .npy shapes
  float value = 1.0f;                              // identity's lit value
  unsigned long long seed = 1;                     // random's seed
  DataForm form = DataForm::channels;              // --form: how the matrix is written
  bool form_given = false;
  std::string axes;                // convert: --axes of a one-file source
  std::string pixel_order = "xy";  // convert: --pixel-order of a one-file source
};

// Reads the command line (argv[0] is the program). Bad arguments return false with one line in `error`,
// for example "unknown preset 'foo'".
bool parseArguments(int argc, const char* const* argv, Arguments* args, std::string* error);

}  // namespace ltscene
