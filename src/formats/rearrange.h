// Rearranging a matrix file's values into the native layout: the one copy every format makes when its
// file's axes are not already in the viewer's order.
#pragma once

#include <string>
#include <vector>

#include "formats/array_source.h"
#include "formats/axes.h"
#include "formats/progress.h"
#include "formats/value_file.h"

namespace formats {

// Copies every value of `source` (its values in C order) to dst[Σ index_k · runs[k].stride], runs being
// the source's axes as formats/axes.h describes them. The copy goes in tiles of a few thousand values
// that are short runs on both sides, so both the reads and the writes use whole cache lines, on all
// cores. A source in memory (mapped()) is read where it lies; any other is read a slab of some 128 MiB at
// a time (`slab_values` values when not 0: tests cross slab ends with small arrays). False with one line
// in `error` when the source cannot be read. Each value copied counts one unit of `progress` (when not null).
bool rearrange(const ArraySource& source, const std::vector<RunAxis>& runs, float* dst, std::string* error,
               long slab_values = 0, Progress* progress = nullptr);

// rearrange into a dst of source.values() values, then summariseValues of them: the same results, found
// while each piece read is still in the cache when the file's values are already in the native order.
// `progress` counts source.values() units in all, one a value copied.
bool rearrange(const ArraySource& source, const std::vector<RunAxis>& runs, float* dst, float* maxValue,
               NonFiniteValues* nonFinite, std::string* error, Progress* progress = nullptr);

// The largest finite value of values[0 .. count) (at least `*maxValue` as given) and the values that are
// not finite (their count and the index of the first), on all cores; the very bits the loop over the
// values in order finds (of a zero maximum, the sign of the first zero). Each value looked at counts one
// unit of `progress` (when not null), as its pieces end.
void summariseValues(const float* values, long count, float* maxValue, NonFiniteValues* nonFinite,
                     Progress* progress = nullptr);

}  // namespace formats
