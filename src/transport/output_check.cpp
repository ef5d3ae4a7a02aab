#include "transport/output_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "formats/scan_folder.h"
#include "transport/data_paths.h"

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with every link of every folder resolved; a file not there yet keeps its own name, in its
// folder resolved as far as that exists.
std::string canonicalPath(const std::string& path) {
  if (char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    return resolved;
  }
  const std::string folder = folderOf(path), name = nameOf(path);
  if (folder == path || name.empty()) return path;  // "/" itself, or a name ending in '/'
  const std::string base = canonicalPath(folder.empty() ? "." : folder);
  return base == "/" ? "/" + name : base + "/" + name;
}

std::string cannotSave(const std::string& path, int error_number) {
  return path + ": cannot save: " + std::strerror(error_number);
}

}  // namespace

FilesRead FilesRead::present() const {
  FilesRead there;
  for (const File& file : files) {
    struct stat info;
    if (::stat(file.path.c_str(), &info) == 0) there.files.push_back(file);
  }
  return there;
}

void addDataSetFiles(FilesRead* read, const std::string& path, const formats::MatrixFileOptions& options) {
  const DataSetPlace place = options.scan ? DataSetPlace{path, "", ""} : placeDataSet(path);
  const auto add = [read](const std::string& file) { read->add(file, "the data set's file " + file); };
  // Every name the folder's data set is read from, there or not: a file made under one changes the data.
  for (const char* part : kDataPartNames)
    for (const char* ending : {".npy", ".txt"}) add(dataFilePath(place.dir, std::string(part) + ending));
  if (!place.matrix_file.empty()) add(place.matrix_file);
  for (const std::string& extension : formats::matrixFileExtensions())
    if (dataFilePath(place.dir, "T" + extension) != place.matrix_file)
      add(dataFilePath(place.dir, "T" + extension));
  if (!options.scan) return;
  std::vector<std::string> images;
  std::string unused;  // a folder that cannot be listed is named by the load that follows
  if (formats::listScanImages(path, options.black, &images, &unused))
    for (const std::string& image : images) read->add(image, "the scan image " + image);
  if (!options.black.empty()) read->add(options.black, "the dark frame " + options.black);
}

bool findOutputTarget(const std::string& path, OutputTarget* target) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(at.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      *target = {at, false, 0};
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      *target = {at, true, unsigned(info.st_mode)};
      return true;
    }
    std::string link(std::size_t(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), &link[0], link.size());
    if (n < 0) return false;
    link.resize(std::size_t(n));
    // A relative link is relative to the folder that holds it.
    const std::string folder = folderOf(at);
    at = link.front() == '/' || folder.empty() ? link : (folder == "/" ? "/" : folder + "/") + link;
  }
  errno = ELOOP;
  return false;
}

bool checkOutputPath(const std::string& out_path, const FilesRead& read, std::string* error,
                     const std::string& writer) {
  OutputTarget target;
  if (!findOutputTarget(out_path, &target)) {
    *error = cannotSave(out_path, errno);
    return false;
  }
  struct stat out_info;
  const bool out_exists = target.exists && ::stat(target.path.c_str(), &out_info) == 0;
  const std::string out_canonical = canonicalPath(target.path);
  for (const FilesRead::File& file : read.files) {
    struct stat info;
    const bool same = out_exists && ::stat(file.path.c_str(), &info) == 0
                          ? info.st_dev == out_info.st_dev && info.st_ino == out_info.st_ino
                          : canonicalPath(file.path) == out_canonical;
    if (same) {
      *error = out_path + ": " + writer + " names " + file.role + "; give another name";
      return false;
    }
  }
  if (target.exists && (S_ISFIFO(target.mode) || S_ISCHR(target.mode) || S_ISBLK(target.mode)))
    return true;  // written where it is: nothing is created or replaced
  if (target.exists && !S_ISREG(target.mode)) {
    *error = out_path + (S_ISDIR(target.mode) ? ": cannot save: Is a directory"
                                              : ": cannot save: not a regular file, a FIFO or a device");
    return false;
  }
  // The new file is made beside its final name and renamed over it: that folder must take a new file.
  const std::string folder = folderOf(target.path);
  if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) {
    *error = cannotSave(out_path, errno);
    return false;
  }
  return true;
}
