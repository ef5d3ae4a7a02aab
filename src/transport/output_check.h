// The one check every writer makes before its work: an output never replaces a file the run reads.
//
// - the run lists what it reads (FilesRead): the data set's files, the pattern, the target, the scan's
//   images and dark frame; and the names the data set would read were they there (the mask beside a
//   matrix file, the parts of a folder), since a file created under such a name changes the data set;
// - the output is followed through every symbolic link to the file the bytes would go to; that file is
//   compared with each file read by device and inode where both exist (hard links and links included),
//   and by canonical path (every folder's links resolved) where either does not exist yet;
// - only a regular file, or a name not taken yet, is replaced; a FIFO or a device is written where it is
//   (writeOutputFile); a folder, a socket, or a name whose folder cannot take a new file, is refused;
// - a refusal is one line naming the output and why, such as "T.npy: --out names the data set's file
//   T.npy; give another name".
#pragma once

#include <string>
#include <vector>

#include "formats/matrix_file.h"

// Every file one run reads, each with the words that name it in a refusal.
struct FilesRead {
  struct File {
    std::string path;
    std::string role;  // "the pattern being read", "the data set's file d/TR.npy"
  };
  std::vector<File> files;
  void add(const std::string& path, const std::string& role) { files.push_back({path, role}); }
  // Those that are there now: for a writer of data sets, whose new files may take the names a data set
  // would read.
  FilesRead present() const;
};

// Adds the files the data set at `path` is read from, as sizeDataSet and readDataSetFiles place it: a
// folder's parts (mask, TR, TG, TB in both forms, whether there or not) and its T.* matrix files; a matrix
// file named instead of a folder, and the mask names beside it; with options.scan the scan folder's images,
// its mask names and options.black.
void addDataSetFiles(FilesRead* read, const std::string& path, const formats::MatrixFileOptions& options);

// What an output path names once every symbolic link is followed.
struct OutputTarget {
  std::string path;     // the file the bytes go to
  bool exists = false;  // something is there (then `mode` is its type and permissions)
  unsigned mode = 0;
};
// Follows the links of `path`; false with errno set when a link cannot be read or they run in a loop.
bool findOutputTarget(const std::string& path, OutputTarget* target);

// The check itself: true when `out_path` may be written, else false with one line in `error` naming it.
// `writer` names what writes it in that line ("--out").
bool checkOutputPath(const std::string& out_path, const FilesRead& read, std::string* error,
                     const std::string& writer = "--out");
