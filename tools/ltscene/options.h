// The generator's command line: ltscene PRESET DIR [--value V] [--seed S] [--help].
#pragma once

#include <string>

namespace ltscene {

extern const char* const kUsage;  // the --help text

struct Arguments {
  bool help = false;  // --help or -h anywhere: show kUsage and do nothing else
  std::string preset, dir;
  float value = 1.0f;           // identity's diagonal value
  unsigned long long seed = 1;  // random's seed
};

// Reads the command line (argv[0] is the program). Bad arguments return false with one line in `error`,
// for example "unknown preset 'foo'".
bool parseArguments(int argc, const char* const* argv, Arguments* args, std::string* error);

}  // namespace ltscene
