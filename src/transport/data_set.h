// The data set: mask, TR, TG and TB in the data folder, each NAME.npy or NAME.txt
// (transport/data_paths.h), and what the viewer makes of them before its first frame.
#pragma once

#include <string>
#include <vector>

// The whole start-up load from the folder `dir` ("" for the working directory) into the allocated
// buffers: input_mask, T and maxTvalue from the files, then prepareLoadedDataSet. Text files and .npy
// files may be mixed. On failure returns false with the one-line message in `error`. Lines worth telling
// the user that do not stop the load go to `notes` when it is not null: which file was used when both
// NAME.npy and NAME.txt exist, and one warning per file holding values that are not finite.
bool loadDataSet(const std::string& dir, std::string* error, std::vector<std::string>* notes);
// The files alone, as loadDataSet reads them: input_mask, T and maxTvalue, without the preparation.
bool readDataSetFiles(const std::string& dir, std::string* error, std::vector<std::string>* notes);
// The same from the working directory, without the notes.
bool loadDataSet(std::string* error);

// Everything after the files are in (input_mask, T and maxTvalue set): outputT becomes an exact copy of T,
// the input comes from the mask, the scene is relit, the ramps hold the identity and the gain follows the
// gain knob. Start-up, the GL tests and the benchmarks all prepare their data sets with it.
void prepareLoadedDataSet();
