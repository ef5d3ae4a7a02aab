/*
 * Takes the options of one table out of argv in a single pass, closing the gaps in place, then
 * checks that the options found go together. Values gather in a local struct, so `options` and
 * `argc` are written only on success.
 */
#include "app/save_options.h"

#include <cstring>

namespace {

struct SaveOptionEntry {
  const char* name;
  // A pointer to member, so one loop can store into whichever field the row names.
  std::string SaveOptions::*value;
};

const SaveOptionEntry kSaveOptionTable[] = {
    {"--save-dir", &SaveOptions::save_dir},
    {"--pattern", &SaveOptions::pattern},
    {"--relight", &SaveOptions::relight},
    {"--out", &SaveOptions::out},
};

// The entry `arg` names, alone or as NAME=VALUE (then `inline_value` points after the '='); null for none.
const SaveOptionEntry* findOption(const char* arg, const char** inline_value) {
  for (const SaveOptionEntry& entry : kSaveOptionTable) {
    const std::size_t n = std::strlen(entry.name);
    if (std::strncmp(arg, entry.name, n) != 0) continue;
    // A matching prefix is not enough: "--outer" starts with "--out", but its next character is
    // neither the end nor '=', so the search goes on.
    if (arg[n] == '\0') {
      *inline_value = nullptr;
      return &entry;
    }
    if (arg[n] == '=') {
      *inline_value = arg + n + 1;
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

bool takeSaveOptions(int* argc, char** argv, SaveOptions* options, std::string* error) {
  SaveOptions found;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const char* value = nullptr;
    const SaveOptionEntry* entry = findOption(argv[i], &value);
    if (!entry) {
      argv[kept++] = argv[i];
      continue;
    }
    if (!value) {
      if (i + 1 >= *argc) {
        *error = std::string(entry->name) + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    // Catches "--out=" as well as an empty next argument; the checks below can therefore read an
    // empty field as "not given".
    if (*value == '\0') {
      *error = std::string(entry->name) + " needs a value";
      return false;
    }
    // An option given twice keeps its last value.
    found.*(entry->value) = value;
  }
  if (found.relight.empty() != found.out.empty()) {
    *error = found.relight.empty() ? "--out needs --relight PATTERN" : "--relight needs --out FILE.npy";
    return false;
  }
  if (!found.relight.empty()) {
    if (kept > 2) {
      *error = "--relight takes one data folder, not " + std::to_string(kept - 1);
      return false;
    }
    // `kept` counts argv[0], so 2 means one word is left.
    if (kept == 2) found.data_dir = argv[--kept];
  }
  *argc = kept;
  argv[kept] = nullptr;
  *options = found;
  return true;
}
