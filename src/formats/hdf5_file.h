// HDF5 files (.h5, and MATLAB v7.3 files, which are HDF5 inside) through libhdf5.
//
// - an array is float32 or float64 of any byte order, stored contiguously, compactly or in chunks;
//   values come back as floats, float64 rounded as a C cast rounds it;
// - chunked arrays are read chunk by chunk on all cores: the library itself is serial, so only the raw
//   read of a chunk (H5Dread_chunk) runs under one lock, while its deflate and shuffle filters are undone
//   by this reader on the calling threads; a chunk with other filters (or of another number type) is read
//   through the library (H5Dread) under the lock instead, and so is a chunk never written (its fill value);
// - at open the chunk index is checked against the chunk grid (each chunk once, none outside, none twice)
//   and each chunk's stored size kept, so no read searches the index by a pass over it; a virtual
//   dataset's sources, external raw storage and every filter must be there, or the line names what lacks;
// - what libhdf5 would take from a damaged file unchecked is checked against the file first, and the
//   file refused in one line: object headers and a group's symbol table inside the file, a group's links
//   no more than it counts, the shape within the largest the dataspace records, chunks within a fixed
//   axis, a float type's bits within its bytes, each chunk's index entry inside the file and of a size
//   its values (or their deflation) can have, compact or contiguous storage of the shape's size;
// - an external link is followed, a soft link can be named with --dataset;
// - every library call is made under one process-wide lock, since the serial library is not thread-safe;
// - errors are one line naming the file and the array.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "formats/array_choice.h"
#include "formats/array_source.h"

namespace formats {

// The lock every libhdf5 call of the program is made under (libmatio's v7.3 calls included).
std::mutex& hdf5Mutex();
// Turns off the library's printing of its error stack for the calling thread (ltview prints one line).
void quietHdf5OnThisThread();

// Whether the file at `path` starts as an HDF5 file does (at offset 0 or after a user block).
bool isHdf5File(const std::string& path);

// Every dataset of the HDF5 file at `path`, in name order, with its shape in C order (as stored).
bool listHdf5Arrays(const std::string& path, std::vector<ArrayEntry>* entries, std::string* error);

// Opens the array of the HDF5 file at `path` that `dataset` names (a path such as "/T" or "T"), or, with
// `dataset` empty, the only floating-point dataset of two or more dimensions (chooseArray).
std::unique_ptr<ArraySource> openHdf5File(const std::string& path, const std::string& dataset,
                                          std::string* error);

// Opens the dataset at `dataset_path` of the HDF5 file at `path` as the array `name` (for messages), in
// its stored shape. A MATLAB v7.3 variable is stored with MATLAB's dimensions reversed, so its stored
// shape is already the MATLAB array with its axes reversed, values in C order.
std::unique_ptr<ArraySource> openHdf5Dataset(const std::string& path, const std::string& dataset_path,
                                             const std::string& name, std::string* error);

}  // namespace formats
