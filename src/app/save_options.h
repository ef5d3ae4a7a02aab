// The command-line options of saving and scripting: where saves go, a pattern to start from, and the
// relighting without a window.
//
//   --save-dir DIR           the folder the 's' key saves into (default: the working directory)
//   --pattern FILE           the input pattern at start, instead of the mask (times the mask)
//   --relight FILE --out OUT [DATA_DIR]
//                            relight the data set in DATA_DIR (default: the working directory) with the
//                            pattern FILE and write the output image to OUT, without a display
// Each takes its value as the next argument or after '=' (--out=x.npy).
#pragma once

#include <string>

struct SaveOptions {
  std::string save_dir;
  std::string pattern;
  std::string relight;
  std::string out;
  std::string data_dir;  // only with --relight
};

// Takes the options above out of argv (argc shrinks, the other arguments keep their order, argv[argc]
// stays null), and with --relight the one remaining argument as the data folder. False with one line in
// `error` for an option without a value, --relight without --out or the reverse, or a second folder.
bool takeSaveOptions(int* argc, char** argv, SaveOptions* options, std::string* error);
