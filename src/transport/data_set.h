// The data set: mask.txt, TR.txt, TG.txt and TB.txt in the working directory, and what the viewer makes
// of them before its first frame.
#pragma once

#include <string>

// The whole start-up load from the working directory into the allocated buffers: input_mask, T and
// maxTvalue from the files, then prepareLoadedDataSet. On failure returns false with the one-line
// message in `error`.
bool loadDataSet(std::string* error);

// Everything after the files are in (input_mask, T and maxTvalue set): outputT becomes an exact copy of T,
// the input comes from the mask, the scene is relit, the ramps hold the identity and the gain follows the
// gain knob. Start-up, the GL tests and the benchmarks all prepare their data sets with it.
void prepareLoadedDataSet();
