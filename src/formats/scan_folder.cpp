/*
 * Opens a folder of equally sized camera images and serves their values as one four-axis array.
 * openScanFolder lists the images in natural order, checks every header against the first and
 * decodes the dark frame once; only then does it build the array source. Pixels are decoded later,
 * when read() asks for values: it maps the requested range onto image numbers, gets each image
 * through a shared cache whose misses go to decode(), and copies out the part wanted. Failures are
 * collected inside the parallel loops and reported after them.
 */
#include "formats/scan_folder.h"

#include <dirent.h>
#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "formats/block_cache.h"
#include "formats/camera_image.h"
#include "formats/progress.h"
#include "formats/teams.h"

namespace formats {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isImageName(const std::string& name) {
  // The length check also keeps size() - 4 from wrapping below zero on a short name.
  if (name.empty() || name[0] == '.' || name.size() < 5) return false;
  std::string end = name.substr(name.size() - 4);
  // Through unsigned char, since tolower must not be given the negative value a plain char may
  // hold.
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return end == ".png" || end == ".exr";
}

// Empty when the two agree in size and kind, else the description of `a`, ready for the caller's
// error line.
std::string sameAs(const CameraImage& a, const CameraImage& b) {
  return a.width == b.width && a.height == b.height && a.kind == b.kind ? "" : imageText(a);
}

class ScanFolder : public ArraySource {
 public:
  // The base is initialised before the members, so paths.size() is taken before paths is moved
  // from.
  ScanFolder(const std::string& dir, std::vector<std::string> paths, const CameraImage& first,
             CameraImage black)
      : ArraySource(dir, {long(paths.size()), first.height, first.width, first.channels}),
        paths_(std::move(paths)),
        first_(first),
        black_(std::move(black)),
        image_values_(long(first.width) * first.height * first.channels),
        cache_(2 * omp_get_max_threads()) {}

  bool read(long first, long count, float* out, std::string* error) const override {
    if (count <= 0) return true;
    const long last = first + count;
    // The range covers images image_first to image_last, both included, and may start and end
    // inside an image. With 6 values an image, first 4 and count 10 touch images 0 to 2: values
    // 4-5 go to out[0], 6-11 to out[2] and 12-13 to out[8].
    const long image_first = first / image_values_, image_last = (last - 1) / image_values_;
    // Read by every thread while one may set it: the images after a failure are skipped.
    std::atomic<bool> ok{true};
    std::string first_error;
    long failed = -1;
    bool failed_for_memory = false;
    // One thread below twice 8 Ki values (each about 50 us of decoding).
#pragma omp parallel for schedule(dynamic) num_threads(teamFor(count, 1L << 13))
    for (long n = image_first; n <= image_last; ++n) {
      // An OpenMP loop cannot be left with break, so the remaining images are passed over one by
      // one.
      if (!ok) continue;
      std::string problem;
      BlockCache::Block image;
      // An exception may not leave a parallel loop (it would abort): memory running out while an image
      // is decoded is that image's failure, named after the loop (building a line may need memory too).
      bool out_of_memory = false;
      try {
        image = cache_.get(
            n, [this](long k, std::vector<float>* o, std::string* e) { return decode(k, o, e); }, &problem);
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
      }
      // Empty when decode failed and also when bad_alloc cut the assignment short; out_of_memory
      // tells the two apart.
      if (!image) {
#pragma omp critical(scan_read_error)
        if (failed < 0 || n < failed) {  // the first failing file, whichever thread met it first
          failed = n;
          // A swap allocates nothing, so it cannot throw inside the critical section even when
          // memory has run out.
          first_error.swap(problem);
          failed_for_memory = out_of_memory;
          ok = false;
        }
        continue;
      }
      const long start = n * image_values_;
      const long from = std::max(first, start), to = std::min(last, start + image_values_);
      std::copy(image->data() + (from - start), image->data() + (to - start), out + (from - first));
    }
    if (!ok)
      *error = failed_for_memory ? paths_[std::size_t(failed)] + ": out of memory decoding the camera image"
                                 : first_error;
    return ok;
  }
  long blockValues() const override { return image_values_; }

 private:
  // Runs on the threads of read(), so it changes only its own locals and outputs.
  bool decode(long n, std::vector<float>* out, std::string* error) const {
    CameraImage image;
    if (!readCameraImage(paths_[n], &image, error)) return false;
    const std::string differs = sameAs(image, first_);
    if (!differs.empty()) {  // changed since the folder was opened
      *error = paths_[n] + ": " + differs + ", not " + imageText(first_) + " as " + paths_[0];
      return false;
    }
    // No values means no dark frame. Otherwise the sizes agree: openScanFolder checked the dark
    // frame against the first image, and this image has just been checked against it too.
    if (!black_.values.empty())
      for (std::size_t s = 0; s < image.values.size(); ++s) image.values[s] -= black_.values[s];
    out->swap(image.values);
    return true;
  }

  std::vector<std::string> paths_;
  CameraImage first_, black_;
  long image_values_;
  // Mutable because read() is const yet fills the cache.
  mutable BlockCache cache_;
};

}  // namespace

// Walks both names together. Numbers are compared as text, never converted, so a run of digits of
// any length cannot overflow.
bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  int zeros = 0;  // the tie-break: fewer leading zeros first
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t i0 = i, j0 = j;
      while (i0 < a.size() && a[i0] == '0') ++i0;
      while (j0 < b.size() && b[j0] == '0') ++j0;
      std::size_t i1 = i0, j1 = j0;
      while (i1 < a.size() && isDigit(a[i1])) ++i1;
      while (j1 < b.size() && isDigit(b[j1])) ++j1;
      // Without leading zeros the longer run is the larger number: 2 against 10 is one digit
      // against two, so img_2 comes first.
      if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0;
      const int digits = a.compare(i0, i1 - i0, b, j0, j1 - j0);
      if (digits != 0) return digits < 0;
      // Only the first difference in zeros is kept, and it decides only if the names are otherwise
      // equal: img_2 comes before img_02, but img_02a before img_2b.
      if (zeros == 0 && (i0 - i) != (j0 - j)) zeros = (i0 - i) < (j0 - j) ? -1 : 1;
      i = i1, j = j1;
      continue;
    }
    // Compared as unsigned so that bytes above 127 sort after ASCII whatever the sign of char.
    if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j];
    ++i, ++j;
  }
  // When one name is the start of the other, the shorter comes first; the zeros count only when
  // both ended together.
  if (i < a.size() || j < b.size()) return j < b.size();
  return zeros < 0;
}

bool listScanImages(const std::string& dir, const std::string& black, std::vector<std::string>* paths,
                    std::string* error) {
  struct stat black_info;
  const bool have_black = !black.empty() && ::stat(black.c_str(), &black_info) == 0;
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) {
    *error = dir + ": cannot open the scan folder: " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (!isImageName(name)) continue;
    struct stat info;
    const std::string path = dir + "/" + name;
    // stat follows symbolic links, so a link to an image counts as one, while a dangling link is
    // skipped.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
    // Compared by device and inode, so the dark frame is recognised under another spelling of its
    // path or through a link.
    if (have_black && info.st_dev == black_info.st_dev && info.st_ino == black_info.st_ino) continue;
    names.push_back(name);
  }
  ::closedir(folder);
  std::sort(names.begin(), names.end(), naturalLess);
  paths->clear();
  for (const std::string& name : names) paths->push_back(dir + "/" + name);
  return true;
}

std::unique_ptr<ArraySource> openScanFolder(const std::string& dir, const std::string& black,
                                            std::string* error) {
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) {
    *error = dir + ": cannot open the scan folder: " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = dir + ": not a folder (a scan folder holds one camera image per projector pixel)";
    return nullptr;
  }
  std::vector<std::string> paths;
  if (!listScanImages(dir, black, &paths, error)) return nullptr;
  if (paths.empty()) {
    *error = dir + ": no camera images (.png or .exr files) in the scan folder";
    return nullptr;
  }
  // Every header, in parallel; the first bad or differing file in name order is the one named. Thousands
  // of files not yet in the page cache take a while: "checking scans  37%".
  std::vector<CameraImage> headers(paths.size());
  std::vector<std::string> problems(paths.size());
  // char and not bool: vector<bool> packs its elements into shared words, which threads could not
  // set independently.
  std::vector<char> out_of_memory(paths.size(), 0);  // named after the loop: an exception may not leave it
  {
    // Without trailing slashes the last component can be cut out: "/data/scan/" shows as "scan". A
    // name with no slash stays whole, since npos + 1 is 0.
    std::string name = dir;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    Progress progress(defaultProgressStream(), "checking " + name.substr(name.rfind('/') + 1),
                      long(paths.size()));
#pragma omp parallel for schedule(dynamic, 16) num_threads(teamFor(long(paths.size()), 16))
    for (long n = 0; n < long(paths.size()); ++n) {
      try {
        readCameraImageHeader(paths[n], &headers[n], &problems[n]);
      } catch (const std::bad_alloc&) {
        out_of_memory[std::size_t(n)] = 1;
      }
      // Files that failed count too, so the total is still reached.
      progress.add(1);
    }
  }
  for (std::size_t n = 0; n < paths.size(); ++n) {
    if (out_of_memory[n]) {
      *error = paths[n] + ": out of memory reading the camera image's header";
      return nullptr;
    }
    if (!problems[n].empty()) {
      *error = problems[n];
      return nullptr;
    }
    // At n = 0 the first header is compared with itself, after its own failures were ruled out, so
    // later files are measured against a header that was read.
    const std::string differs = sameAs(headers[n], headers[0]);
    if (!differs.empty()) {
      *error = paths[n] + ": " + differs + ", not " + imageText(headers[0]) + " as " + paths[0];
      return nullptr;
    }
  }
  // Stays without values when no dark frame is given, which decode() takes as nothing to subtract.
  CameraImage dark;
  if (!black.empty()) {
    if (!readCameraImage(black, &dark, error)) return nullptr;
    const std::string differs = sameAs(dark, headers[0]);
    if (!differs.empty()) {
      *error = black + ": the dark frame is " + differs + ", not " + imageText(headers[0]) +
               " as the scan's " + paths[0];
      return nullptr;
    }
  }
  return std::make_unique<ScanFolder>(dir, std::move(paths), headers[0], std::move(dark));
}

}  // namespace formats
