// Converting a data set between text files and .npy files, value for value.
//
// - each part (mask, TR, TG, TB) is read with the viewer's own readers, from NAME.npy or NAME.txt by the
//   viewer's rule (NAME.npy when both exist, with a note), so a converted data set shows what the
//   viewer showed;
// - the other format is written by writeDataSet: text in shortest round-trip form, .npy as float32, so
//   every value reads back bit for bit (float64 sources come back as the floats the viewer used);
// - the sizes are the request's where given, else those the .npy shapes name: a 4-D matrix names both
//   grids, a 2-D one (N_in, N_out) each grid whose N is a square (as √N x √N), a 2-D mask the input
//   grid; text files alone are 64 x 64; every part must then fit the sizes, or it is refused by name;
// - a source folder with neither file for a part is refused.
#pragma once

#include <string>
#include <vector>

#include "ltscene/presets.h"

namespace ltscene {

struct ConvertRequest {
  std::string source, destination;
  DataFormat format = DataFormat::npy;
  bool format_given = false;  // else the other format than the source's; a mixed source needs one
  DataSetSizes sizes;         // the grids the request names: 64 x 64 each unless given
  bool input_given = false, output_given = false;  // else each grid comes from the .npy shapes
  long lines = -1;  // values per channel: -1 the whole matrix; fewer only in quick tests, as for
                    // writeDataSet, whose grids are then the request's only
  std::string dataset;  // convertMatrix: the array of a source file holding several (--dataset)
  bool scan = false;    // convertMatrix: the source is a scan folder (--scan), with the dark frame `black`
  std::string black;
};

struct ConvertResult {
  DataFormat from = DataFormat::txt;  // the source's format (the first part's when mixed)
  DataFormat to = DataFormat::npy;
  DataSetSizes sizes;              // the data set's grids
  std::vector<std::string> notes;  // "TR: both TR.npy and TR.txt exist, using TR.npy"
};

// Reads the source as the viewer loads it (a one-file matrix with the viewer's --axes and --pixel-order
// words, or TR, TG and TB) and writes it into the destination in `form`: TR, TG, TB as .npy (a grey
// matrix in all three), or one T.npy (presets.h, DataForm). On failure returns false with one line.
bool convertMatrix(const ConvertRequest& request, const std::string& axes, const std::string& pixel_order,
                   DataForm form, ConvertResult* result, std::string* error);
// True when `source` holds the matrix as one file (or names one), so convert reads it as the viewer does.
bool holdsMatrixFile(const std::string& source);

// Reads the source data set and writes the destination. On failure returns false with one line in
// `error` naming the file.
bool convertDataSet(const ConvertRequest& request, ConvertResult* result, std::string* error);

}  // namespace ltscene
