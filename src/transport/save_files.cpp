#include "transport/save_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "transport/display_map.h"
#include "transport/output_check.h"

namespace {

// Save numbers stay below this so that parsing a name can never overflow.
constexpr long kMaxSaveNumber = 999999999;
// How often a save moves on to the next number when its names are taken while it writes.
constexpr int kSaveAttempts = 100;

std::string shownFolder(const std::string& folder) { return folder.empty() ? "." : folder; }

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string folderError(const std::string& folder, int error_number) {
  return shownFolder(folder) + ": cannot save here: " + std::strerror(error_number);
}

std::string fileError(const std::string& path, int error_number) {
  return path + ": cannot save: " + std::strerror(error_number);
}

// A writer's message names the temporary file; the user knows only the final one.
std::string renamed(std::string message, const std::string& temp, const std::string& final_path) {
  for (std::size_t at = message.find(temp); at != std::string::npos; at = message.find(temp, at)) {
    message.replace(at, temp.size(), final_path);
    at += final_path.size();
  }
  if (message.find(final_path) == std::string::npos) message = final_path + ": " + message;
  return message;
}

// Six characters that differ between calls and processes; the exclusive create settles any collision.
std::string tempTag() {
  static std::atomic<unsigned long> counter{0};
  unsigned long h = (unsigned long)::getpid() * 2654435761ul;
  h ^= (unsigned long)std::chrono::steady_clock::now().time_since_epoch().count();
  h ^= counter.fetch_add(1) * 40503ul;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 36) tag += digits[h % 36];
  return tag;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(shownFolder(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file is in place; only its survival of a power cut is less certain
  ::fsync(fd);
  ::close(fd);
}

// A file written in full under a temporary name beside its final name. Placing gives it its final name too;
// only committing drops the temporary name, so a placed file can still be withdrawn. The destructor
// withdraws and removes whatever was not committed.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile() {
    withdraw();
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

  // Creates the temporary name (exclusively, so nothing else is ever truncated), runs the writer on it and
  // flushes the result to disk.
  bool write(const std::string& final_path, const FileWriter& writer, std::string* error) {
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      const std::string candidate = final_path + ".partial-" + tempTag();
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        temp_ = candidate;
      } else if (errno != EEXIST) {
        *error = folderError(folderOf(final_path), errno);
        return false;
      }
    }
    if (fd < 0) {
      *error = fileError(final_path, EEXIST);
      return false;
    }
    ::close(fd);
    if (!writer(temp_, error)) {
      *error = renamed(*error, temp_, final_path);
      return false;
    }
    fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
      *error = fileError(final_path, errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    return true;
  }

  // Gives the file the name `path` unless that name exists. On failure *error_number is set.
  bool place(const std::string& path, int* error_number) {
    if (::link(temp_.c_str(), path.c_str()) == 0) {
      placed_ = path, linked_ = true;
      return true;
    }
    *error_number = errno;
    // A filesystem without hard links may still offer the non-replacing rename.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = path, linked_ = false;
        return true;
      }
      if (errno != EINVAL && errno != ENOSYS) *error_number = errno;
    }
    return false;
  }

  // Takes the final name back; nothing can have replaced the file under it, as no name is ever replaced.
  void withdraw() {
    if (placed_.empty()) return;
    if (linked_)
      ::unlink(placed_.c_str());
    else
      ::rename(placed_.c_str(), temp_.c_str());
    placed_.clear();
  }

  // Leaves the file under its final name only.
  void commit() {
    if (linked_) ::unlink(temp_.c_str());
    temp_.clear(), placed_.clear();
  }

 private:
  std::string temp_;
  std::string placed_;  // the final name while placed and not committed
  bool linked_ = false;
};

// The save number an entry name carries, or 0 when it is not a part of a save of `stem`.
long numberInName(const char* name, const std::string& stem) {
  if (std::strncmp(name, stem.c_str(), stem.size()) != 0 || name[stem.size()] != '-') return 0;
  long number = 0;
  const char* p = name + stem.size() + 1;
  if (*p < '0' || *p > '9') return 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    if (number > kMaxSaveNumber) return 0;  // no name this program makes can have so many digits
  }
  return number;
}

}  // namespace

FileWriter streamFileWriter(StreamWriter write) {
  return [write](const std::string& path, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      *error = fileError(path, errno);
      return false;
    }
    std::string reason;
    bool ok = write(file, &reason);
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
      ok = false;
      reason = std::string("cannot save: ") + std::strerror(errno);
    }
    if (std::fclose(file) != 0 && ok) {
      ok = false;
      reason = std::string("cannot save: ") + std::strerror(errno);
    }
    if (!ok) *error = path + ": " + reason;
    return ok;
  };
}

bool checkSaveFolder(const std::string& folder, std::string* error) {
  struct stat info;
  if (::stat(shownFolder(folder).c_str(), &info) != 0) {
    *error = folderError(folder, errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = folderError(folder, ENOTDIR);
    return false;
  }
  if (::access(shownFolder(folder).c_str(), W_OK | X_OK) != 0) {
    *error = folderError(folder, errno);
    return false;
  }
  return true;
}

bool writeFileAtomically(const std::string& final_path, const StreamWriter& write, std::string* error) {
  StagedFile staged;
  if (!staged.write(final_path, streamFileWriter(write), error)) return false;
  int error_number = 0;
  if (!staged.place(final_path, &error_number)) {
    *error = fileError(final_path, error_number);
    return false;
  }
  staged.commit();
  syncFolder(folderOf(final_path));
  return true;
}

namespace {

// Runs the writer on an open descriptor and closes it, checking every step; the reason on failure.
bool writeToDescriptor(int fd, const StreamWriter& write, bool sync, std::string* reason) {
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    *reason = std::string("cannot save: ") + std::strerror(errno);
    ::close(fd);
    return false;
  }
  bool ok = write(file, reason);
  if (ok && (std::fflush(file) != 0 || std::ferror(file))) {
    ok = false;
    *reason = std::string("cannot save: ") + std::strerror(errno);
  }
  if (ok && sync && ::fsync(::fileno(file)) != 0) {
    ok = false;
    *reason = std::string("cannot save: ") + std::strerror(errno);
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    *reason = std::string("cannot save: ") + std::strerror(errno);
  }
  return ok;
}

}  // namespace

bool writeOutputFile(const std::string& path, const StreamWriter& write, std::string* error) {
  OutputTarget found;
  if (!findOutputTarget(path, &found)) {
    *error = fileError(path, errno);
    return false;
  }
  const std::string& target = found.path;
  const bool exists = found.exists;
  const mode_t mode = mode_t(found.mode);
  std::string reason;
  if (exists && (S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode))) {
    // Written where it is: a pipe's reader or a device takes the bytes; nothing is created or replaced.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = fileError(path, errno);
      return false;
    }
    if (!writeToDescriptor(fd, write, false, &reason)) {
      *error = path + ": " + reason;
      return false;
    }
    return true;
  }
  if (exists && !S_ISREG(mode)) {
    *error = path + (S_ISDIR(mode) ? ": cannot save: Is a directory"
                                   : ": cannot save: not a regular file, a FIFO or a device");
    return false;
  }
  // The temporary file beside the target, so the rename stays on one file system.
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + ".partial-" + tempTag();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      *error = fileError(path, errno);
      return false;
    }
  }
  if (fd < 0) {
    *error = fileError(path, EEXIST);
    return false;
  }
  if (exists) ::fchmod(fd, mode & 07777);  // the replaced file's permissions; only a nicety
  bool ok = writeToDescriptor(fd, write, true, &reason);
  if (!ok) *error = path + ": " + reason;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    *error = fileError(path, errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  syncFolder(folderOf(target));
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string saveFileName(const std::string& stem, int number, const std::string& suffix) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return stem + "-" + digits + suffix;
}

bool nextSaveNumber(const std::string& folder, const std::string& stem, int* number, std::string* error) {
  DIR* dir = ::opendir(shownFolder(folder).c_str());
  if (!dir) {
    *error = folderError(folder, errno);
    return false;
  }
  long highest = 0;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) highest = std::max(highest, numberInName(entry->d_name, stem));
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) {
    *error = folderError(folder, read_error);
    return false;
  }
  if (highest >= kMaxSaveNumber) {
    *error =
        shownFolder(folder) + ": cannot save here: no free number after " + saveFileName(stem, highest, "");
    return false;
  }
  *number = int(highest + 1);
  return true;
}

bool saveNumbered(const std::string& folder, const std::string& stem, const std::vector<SaveItem>& items,
                  std::vector<std::string>* paths, std::string* error, const FilesRead& read) {
  if (!checkSaveFolder(folder, error)) return false;
  int number = 0;
  if (!nextSaveNumber(folder, stem, &number, error)) return false;

  std::vector<StagedFile> staged(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!staged[i].write(joinPath(folder, saveFileName(stem, number, items[i].suffix)), items[i].write,
                         error))
      return false;

  for (int attempt = 0; attempt < kSaveAttempts; ++attempt) {
    std::vector<std::string> placed;
    int error_number = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string path = joinPath(folder, saveFileName(stem, number, items[i].suffix));
      if (!checkOutputPath(path, read, error, "the save")) {
        for (std::size_t k = 0; k < placed.size(); ++k) staged[k].withdraw();
        return false;
      }
      if (!staged[i].place(path, &error_number)) break;
      placed.push_back(path);
    }
    if (placed.size() == items.size()) {
      for (StagedFile& file : staged) file.commit();
      syncFolder(folder);
      *paths = placed;
      return true;
    }
    // All or none: the parts given names already are taken back and the whole save tries again under a
    // later number.
    const std::string failed = joinPath(folder, saveFileName(stem, number, items[placed.size()].suffix));
    for (std::size_t i = 0; i < placed.size(); ++i) staged[i].withdraw();
    if (error_number != EEXIST) {
      *error = fileError(failed, error_number);
      return false;
    }
    int next = 0;
    if (!nextSaveNumber(folder, stem, &next, error)) return false;
    number = std::max(number + 1, next);
    if (number > kMaxSaveNumber) break;
  }
  *error = folderError(folder, EEXIST);
  return false;
}

float displayChannel(int show, float value, float gamma, int decades) {
  if (decades > 0) return float(show) * logFraction(value, decades);
  const float c = float(double(show) * std::pow(double(value), double(gamma)));
  // NaN and infinities have no colour: GL would draw them white, so they show (and save) as black.
  return std::isfinite(c) ? c : 0.0f;
}

unsigned char displayLevel(float c) {
  // GL leaves NaN undefined (llvmpipe shows it white); the saved picture takes it as black.
  if (!(c > 0.0f)) return 0;
  if (c >= 1.0f) return 255;
  // As Mesa converts a colour to 8 bits: the product rounded to float, then to the nearest level, a tie to
  // the even one.
  return (unsigned char)std::nearbyint(c * 255.0f);
}

void imageToRgb8(const float* image, int width, int height, const int shows[3], float gamma,
                 std::vector<unsigned char>* out, float exposure, int decades) {
  out->assign(std::size_t(3) * std::size_t(width) * std::size_t(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t k = std::size_t(x) * std::size_t(height) + std::size_t(y);
      const std::size_t r = std::size_t(y) * std::size_t(width) + std::size_t(x);
      for (int c = 0; c < 3; ++c)
        (*out)[3 * r + c] =
            displayLevel(displayChannel(shows[c], image[3 * k + c] * exposure, gamma, decades));
    }
}

void patternFromLevels(const unsigned short* rgb, int width, int height, int max_level,
                       std::vector<float>* pattern) {
  const float levels = float(max_level);
  pattern->assign(std::size_t(3) * std::size_t(width) * std::size_t(height), 0.0f);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::size_t k = std::size_t(x) * std::size_t(height) + std::size_t(y);
      const std::size_t r = std::size_t(y) * std::size_t(width) + std::size_t(x);
      for (int c = 0; c < 3; ++c) (*pattern)[3 * k + c] = float(rgb[3 * r + c]) / levels;
    }
}
