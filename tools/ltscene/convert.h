// Converting a data set between text files and .npy files, value for value.
//
// - each part (mask, TR, TG, TB) is read with the viewer's own readers, from NAME.npy or NAME.txt by the
//   viewer's rule (NAME.npy when both exist, with a note), so a converted data set shows what the
//   viewer showed;
// - the other format is written by writeDataSet: text in shortest round-trip form, .npy as float32, so
//   every value reads back bit for bit (float64 sources come back as the floats the viewer used);
// - a source folder with neither file for a part is refused.
#pragma once

#include <string>
#include <vector>

#include "ltscene/presets.h"

namespace ltscene {

struct ConvertRequest {
  std::string source, destination;
  DataFormat format = DataFormat::npy;
  bool format_given = false;   // else the other format than the source's; a mixed source needs one
  long lines = kChannelLines;  // values per channel: fewer only in quick tests, as for writeDataSet
};

struct ConvertResult {
  DataFormat from = DataFormat::txt;  // the source's format (the first part's when mixed)
  DataFormat to = DataFormat::npy;
  std::vector<std::string> notes;  // "TR: both TR.npy and TR.txt exist, using TR.npy"
};

// Reads the source data set and writes the destination. On failure returns false with one line in
// `error` naming the file.
bool convertDataSet(const ConvertRequest& request, ConvertResult* result, std::string* error);

}  // namespace ltscene
