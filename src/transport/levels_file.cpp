/*
 * Keeps what one pass over a matrix yields (summary, pyramid, gain sample, start image) in a
 * folder of .npy arrays beside a levels.txt, so that a later open can take them from there.
 * matrixKey condenses the matrix file, its options and its layout into six lines of text; read
 * accepts a folder only when those lines equal the caller's key and every array has the shape the
 * matrix's sides call for. write fills a folder under a temporary name and renames it into place,
 * after clearing what ended writers left. besidePath, cachePath and writePlace choose where the
 * folder lies. Failures come back as one line of text.
 */
#include "transport/levels_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "formats/npy.h"
#include "formats/teams.h"
#include "transport/messages.h"

namespace levels_file {

namespace {

// Zero-padded to a fixed width, 255 giving 00000000000000ff: read() insists on exactly 16
// lowercase digits for the start key. The buffer is those 16 characters and the terminating NUL.
std::string hex16(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string sidesText(const GridSides& g) { return std::to_string(g.w) + "x" + std::to_string(g.h); }
const char* orderText(PixelOrder order) { return order == PixelOrder::yx ? "yx" : "xy"; }

// Reads [offset, offset + size) of the open file whole, or false.
bool readAt(int fd, std::int64_t offset, std::size_t size, unsigned char* out) {
  // pread may return fewer bytes than asked, so the loop goes on from what has arrived. A signal's
  // interruption is retried; the end of the file (0) counts as failure, since the caller needs all
  // `size` bytes. A size of 0 succeeds without reading.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, out + done, size - done, off_t(offset + std::int64_t(done)));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

// Level (3, 0) is level_3_0.npy. ownName parses this same form, so a change here must be made
// there too, or removeFolder would leave the files behind.
std::string levelName(int di, int d_o) {
  return "level_" + std::to_string(di) + "_" + std::to_string(d_o) + ".npy";
}

// The line "name rest" of the text, by its name; false when there is none.
bool lineValue(const std::vector<std::string>& lines, const std::string& name, std::string* value) {
  // The space is part of the comparison, so a search for "levels" does not stop at a longer name
  // that begins with it. The first matching line wins, the key's lines included, so a new entry
  // must not share a name with one of those.
  for (const std::string& line : lines)
    if (line.compare(0, name.size() + 1, name + " ") == 0) {
      *value = line.substr(name.size() + 1);
      return true;
    }
  return false;
}

// Whole decimal numbers of a line, as many as `count` and nothing else.
bool parseLongs(const std::string& text, int count, long* out) {
  // With count 4, "5 2 0 3" gives 5, 2, 0, 3; "5 2 0" and "5 2 0 3 x" are both refused. On failure
  // `out` may already hold the first numbers, so callers use it only after true.
  const char* p = text.c_str();
  for (int n = 0; n < count; ++n) {
    if (*p == ' ') ++p;
    // strtoll would itself skip further blanks and take a '+'; this check refuses both, so one
    // space at most stands before a number.
    if (!(*p == '-' || (*p >= '0' && *p <= '9'))) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // errno is set for a number beyond the range of long long, and end == p means no digits
    // followed, as with a lone '-'.
    if (errno || end == p) return false;
    out[n] = long(v);
    p = end;
  }
  return *p == '\0';
}

bool parseFloat(const std::string& text, float* out) {
  // On empty text strtof stops at once with *end already '\0' and returns 0, which would pass for
  // a value.
  if (text.empty()) return false;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // Trailing characters are refused, and so are "inf", "nan" and numbers too large for a float,
  // which strtof turns into infinity.
  if (*end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The float32 .npy at `path` of exactly `shape`, into `values`; false with the reader's line in `reason`.
bool readArray(const std::string& path, const std::vector<long>& shape, std::vector<float>* values,
               std::string* reason) {
  NpyHeader header;
  if (!readNpyHeader(path.c_str(), &header, reason)) return false;
  // Compared before anything is allocated, so the size of `values` follows from the caller's shape
  // and not from whatever the file's header claims.
  if (header.shape != shape) {
    *reason = path + ": shape " + npyShapeText(header.shape) + ", the matrix needs " + npyShapeText(shape);
    return false;
  }
  values->assign(std::size_t(header.count), 0.0f);
  if (header.dtype != NpyDtype::float32 || (header.fortran_order && npyOrderMatters(header.shape)))
    return readNpyFloats(path.c_str(), header, values->data(), 1, nullptr, reason);
  // The file as written here (float32, C order): one plain read, no team of threads woken for a few
  // hundred kilobytes, a hundred times over.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  const std::size_t bytes = values->size() * sizeof(float);
  // The size is compared with the one the header was read at, so a file replaced or cut between
  // the two opens is not taken for the one described.
  const bool ok =
      fd >= 0 && ::fstat(fd, &info) == 0 && std::uint64_t(info.st_size) == header.file_bytes &&
      readAt(fd, std::int64_t(header.data_offset), bytes, reinterpret_cast<unsigned char*>(values->data()));
  if (fd >= 0) ::close(fd);
  if (!ok) *reason = path + ": cannot read its values, or it changed while it was read";
  return ok;
}

// The names this module writes into a levels folder (and writeNpyFloat32's temporaries of them).
bool ownName(const std::string& name) {
  // A trailing ".partial" is dropped first, so level_1_2.npy.partial counts as level_1_2.npy does.
  // Only names accepted here are deleted by removeFolder.
  std::string base = name;
  const std::string partial = ".partial";
  if (base.size() > partial.size() &&
      base.compare(base.size() - partial.size(), partial.size(), partial) == 0)
    base.resize(base.size() - partial.size());
  if (base == "levels.txt" || base == "gain_sample.npy" || base == "start.npy") return true;
  // %n stores how many characters were matched and is not counted in sscanf's result, hence 2. It
  // stays 0 when ".npy" does not follow, and falls short of the length when more text comes after
  // it, so level_1_2.npy.bak is not ours.
  int di = 0, d_o = 0, end = 0;
  return std::sscanf(base.c_str(), "level_%d_%d.npy%n", &di, &d_o, &end) == 2 &&
         std::size_t(end) == base.size();
}

// Removes a levels folder this module wrote: its own files, then the folder when nothing else is left in
// it (a file someone put there keeps the folder, under the name it has).
void removeFolder(const std::string& folder) {
  // lstat does not follow a symbolic link, so a link under this name is left alone together with
  // the folder it points to.
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (ownName(entry->d_name)) ::unlink((folder + "/" + entry->d_name).c_str());
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

bool writeText(const std::string& path, const std::string& text, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  // errno is kept before fclose, which may change it. fclose is checked as well because it flushes
  // the buffer: a full disk may show only there.
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int saved = errno;
  if (std::fclose(file) != 0 || !written) {
    *error = path + ": cannot write: " + std::strerror(written ? errno : saved);
    return false;
  }
  return true;
}

// Makes the folders above `path` that are missing (the cache's ltview folder), for this user alone.
void makeParents(const std::string& path) {
  // The search starts at 1 to pass over a leading '/', and the last component is not made:
  // /a/b/c.levels makes /a and /a/b. Results are ignored, since a folder that exists fails here
  // too; one truly missing shows when write() makes its own folder.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

// "T.npy" gives ".", "/T.npy" gives "/" and "/a/T.npy" gives "/a", so the result can be opened or
// tested as a folder in each case.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes what a writer that ended mid-way (killed, or the machine stopped) left beside `folder`: its
// NAME.partial-PID-N and NAME.old-PID-N folders whose process is gone.
void removeLeftovers(const std::string& folder) {
  const std::string parent = folderOf(folder), name = nameOf(folder);
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return;
  // Paths are gathered first and removed once the listing is closed, so the folder is not changed
  // while it is being read.
  std::vector<std::string> gone;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string e = entry->d_name;
    for (const char* kind : {".partial-", ".old-"}) {
      const std::string prefix = name + kind;
      if (e.compare(0, prefix.size(), prefix) != 0) continue;
      // From T.npy.levels.partial-412-0 strtol reads 412 and stops at the '-'. The name must keep
      // the form write() gives it.
      const long pid = std::strtol(e.c_str() + prefix.size(), nullptr, 10);
      // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; EPERM means
      // it runs under another user, so its folder stays. The test pid > 0 matters because kill
      // takes 0 and negative numbers as process groups. This process's own folders stay too, as
      // another of its threads may be writing one.
      if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) gone.push_back(parent + "/" + e);
    }
  }
  ::closedir(dir);
  for (const std::string& path : gone) removeFolder(path);
}

}  // namespace

// FNV-1a: xor first, then multiply, wrapping modulo 2^64. Passing the last result as `hash`
// continues it, so hashing blocks one after another gives the hash of their bytes joined.
std::uint64_t fnv1a(const void* bytes, std::size_t size, std::uint64_t hash) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t n = 0; n < size; ++n) {
    hash ^= p[n];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

bool matrixKey(const std::string& path, const formats::MatrixFileOptions& options,
               const formats::MatrixLayout& layout, std::string* key, std::string* error) {
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the regular-file test
  // then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = path + ": cannot read it for its levels file" +
             (fd < 0 ? std::string(": ") + std::strerror(errno) : std::string(": not a regular file"));
    if (fd >= 0) ::close(fd);
    return false;
  }
  const std::int64_t size = info.st_size;
  // The header block, then the sampled blocks: the file whole when that is no shorter.
  std::vector<unsigned char> block(static_cast<std::size_t>(kBlockBytes));
  std::uint64_t header = 0xcbf29ce484222325ULL, blocks = 0xcbf29ce484222325ULL;
  bool ok = true;
  // A file shorter than one block is hashed over the bytes it has, and its `blocks` hash then
  // stays at the starting value.
  const std::size_t first = std::size_t(std::min(size, kBlockBytes));
  ok = readAt(fd, 0, first, block.data());
  header = fnv1a(block.data(), first, header);
  if (size <= kBlockBytes * (kSampledBlocks + 1)) {
    // Starts at the second block, the first being covered by `header`. The last block is cut at
    // the end of the file.
    for (std::int64_t at = kBlockBytes; ok && at < size; at += kBlockBytes) {
      const std::size_t n = std::size_t(std::min(kBlockBytes, size - at));
      ok = readAt(fd, at, n, block.data());
      blocks = fnv1a(block.data(), n, blocks);
    }
  } else {
    for (int k = 0; ok && k < kSampledBlocks; ++k) {
      // Evenly spaced from offset 0 to about the last block. With 5 blocks of 100 bytes in a file
      // of 1003, the step is 903 / 4 = 225, so they start at 0, 225, 450, 675 and 900. Rounding
      // down keeps the last one inside the file, and dividing before multiplying keeps the product
      // below its size.
      const std::int64_t at = (size - kBlockBytes) / (kSampledBlocks - 1) * k;
      ok = readAt(fd, at, std::size_t(kBlockBytes), block.data());
      blocks = fnv1a(block.data(), std::size_t(kBlockBytes), blocks);
    }
  }
  // Taken before close, which may overwrite it.
  const int saved = errno;
  ::close(fd);
  if (!ok) {
    *error = path + ": cannot read it for its levels file: " + (saved ? std::strerror(saved) : "cut short");
    return false;
  }
  // The size and this time can reveal a change that falls between the sampled blocks. 5 s and 7 ns
  // become 5000000007.
  const std::int64_t mtime_ns = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  std::ostringstream k;
  k << "size " << size << "\n"
    << "mtime_ns " << mtime_ns << "\n"
    << "options axes=" << escapeControls(options.axes) << " pixel_order=" << orderText(options.pixel_order)
    << " dataset=" << escapeControls(options.dataset) << " input=" << sidesText(options.input)
    << " output=" << sidesText(options.output) << "\n"
    << "layout input=" << sidesText(layout.input) << " output=" << sidesText(layout.output)
    << " channels=" << layout.channels << " orders=" << orderText(layout.input_order) << ","
    << orderText(layout.output_order) << "\n"
    << "header " << hex16(header) << "\n"
    << "blocks " << hex16(blocks) << "\n";
  *key = k.str();
  return true;
}

// Hashes the bits of the 3·n_in floats, so inputs that compare equal but differ in bits, such as 0
// and −0, have different keys.
std::string startKey(const float* input, long n_in) {
  return hex16(fnv1a(input, std::size_t(3 * n_in) * sizeof(float)));
}

Found read(const std::string& folder, const Expected& expected, long n_out, Contents* contents,
           std::string* reason) {
  struct stat info;
  // Only a name that does not exist is absent, which the caller passes over in silence. Any other
  // trouble falls through to the open below and comes back as ignored, with a reason.
  if (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT) return Found::absent;
  const std::string text_path = folder + "/levels.txt";
  FILE* file = std::fopen(text_path.c_str(), "rb");
  if (!file) {
    *reason = text_path + ": cannot open: " + std::strerror(errno);
    return Found::ignored;
  }
  // The text is a few hundred bytes; more than 64 KiB is not one of these.
  std::string text(65537, '\0');
  // The buffer is one byte longer than the limit, so a text that fills it is known to be too long
  // without reading the rest.
  text.resize(std::fread(&text[0], 1, text.size(), file));
  std::fclose(file);
  if (text.size() > 65536) {
    *reason = text_path + ": longer than a levels file's text";
    return Found::ignored;
  }
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  const std::string version_line = "ltview levels " + std::to_string(kVersion);
  // The prefix is 14 characters long. Testing it apart from the whole line lets a folder of
  // another version be named as such.
  if (lines.empty() || lines[0].compare(0, 14, "ltview levels ") != 0) {
    *reason = text_path + ": not a levels file (its first line is not 'ltview levels N')";
    return Found::ignored;
  }
  if (lines[0] != version_line) {
    *reason =
        text_path + ": made as '" + escapeControls(lines[0]) + "', this viewer reads '" + version_line + "'";
    return Found::ignored;
  }
  // The key: its lines in order, right after the version.
  std::string key;
  // A text cut short gives fewer lines and so a key that cannot match.
  for (std::size_t n = 1; n < lines.size() && n <= 6; ++n) key += lines[n] + "\n";
  if (key != expected.key) {
    *reason = text_path + ": made for another matrix, or the matrix has changed since";
    return Found::ignored;
  }
  // Everything is gathered here and moved to `contents` only at the end, so a folder refused
  // half-way leaves the caller's contents as they were.
  Contents c;
  c.key = key;
  const auto bad = [&](const std::string& what) {
    *reason = text_path + ": " + what;
    return Found::ignored;
  };
  std::string value;
  long numbers[4];
  MatrixSummary& s = c.summary;
  if (!lineValue(lines, "max_value", &value) || !parseFloat(value, &s.max_value))
    return bad("no finite max_value");
  if (!lineValue(lines, "largest_magnitude", &value) || !parseFloat(value, &s.largest_magnitude) ||
      s.largest_magnitude < 0.0f)
    return bad("no finite largest_magnitude of at least 0");
  const LevelPyramid& e = expected.extent;
  const long floats = e.n_in * e.n_out * e.channels;
  if (!lineValue(lines, "non_finite", &value) || !parseLongs(value, 2, numbers) || numbers[0] < 0 ||
      numbers[0] > floats || (numbers[0] > 0 && (numbers[1] < 0 || numbers[1] >= floats)))
    return bad("no non_finite COUNT FIRST within the matrix");
  s.non_finite.count = numbers[0];
  // Without such a value the index means nothing, so the file's second number is neither checked
  // nor kept.
  s.non_finite.first = numbers[0] > 0 ? numbers[1] : 0;
  if (!lineValue(lines, "negatives", &value) || !parseLongs(value, 4, numbers) || numbers[0] < 0 ||
      numbers[1] < 0 || numbers[2] < 0 || numbers[3] < 0 || numbers[0] > floats ||
      numbers[0] != numbers[1] + numbers[2] + numbers[3])
    return bad("no negatives TOTAL C0 C1 C2 within the matrix, the total their sum");
  s.negatives = numbers[0];
  for (int ch = 0; ch < 3; ++ch) s.channel_negatives[ch] = numbers[1 + ch];
  if (!lineValue(lines, "levels", &value) || !parseLongs(value, 4, numbers) || numbers[0] != e.di0 ||
      numbers[1] != e.do0 || numbers[2] != e.di_count || numbers[3] != e.do_count)
    return bad("its levels are not those of the matrix's sides");
  long gain_count = 0;
  if (!lineValue(lines, "gain_sample", &value) || !parseLongs(value, 1, &gain_count) ||
      gain_count != expected.gain_sample_count)
    return bad("its gain sample is not the matrix's length");

  LevelPyramid& p = c.pyramid;
  p = e;
  // The extent comes from the caller, with one empty vector per level. All slots exist before the
  // threads start, so each fills its own and the outer vector never changes size under them.
  p.levels.assign(std::size_t(e.di_count) * std::size_t(e.do_count), {});
  // The levels' files in parallel (a hundred small reads, and the first few megabytes); the first of them
  // in order that fails is the one named.
  const long count = long(p.levels.size());
  std::vector<std::string> reasons(p.levels.size());
  // One char per level, not vector<bool>, whose packed bits could not be written by several
  // threads at once.
  std::vector<char> failed(p.levels.size(), 0);
#pragma omp parallel for schedule(dynamic) num_threads(teamFor(count, 4))
  for (long n = 0; n < count; ++n) {
    // The inverse of LevelPyramid::at's index: with do_count 10, n = 23 is the level (di0 + 2, do0
    // + 3).
    const int di = p.di0 + int(n / p.do_count), d_o = p.do0 + int(n % p.do_count);
    std::vector<float>& level = p.at(di, d_o);
    std::string& why = reasons[std::size_t(n)];
    // Marked as failed until the end of the body, so each `continue` leaves the mark standing
    // beside its reason.
    failed[std::size_t(n)] = 1;
    if (!readArray(folder + "/" + levelName(di, d_o), {p.rows(di), p.cols(d_o), long(p.channels)}, &level,
                   &why))
      continue;
    // A block of NaN alone is stored as −inf, so infinities pass here and NaN does not.
    if (std::any_of(level.begin(), level.end(), [](float v) { return std::isnan(v); })) {
      why = folder + "/" + levelName(di, d_o) + ": holds NaN, which no block maximum is";
      continue;
    }
    failed[std::size_t(n)] = 0;
  }
  for (std::size_t n = 0; n < failed.size(); ++n)
    if (failed[n]) {
      *reason = reasons[n];
      return Found::ignored;
    }
  // The coarser levels are the finest pooled: a folder whose levels disagree is not one pass's.
  if (!isPooledPyramid(p)) return bad("its coarser levels are not its finest level pooled");
  if (!readArray(folder + "/gain_sample.npy", {gain_count}, &c.gain_sample, reason)) return Found::ignored;

  // A missing line and "none" both leave start_key empty, which startImageAtOpen takes as no image
  // kept.
  if (lineValue(lines, "start", &value) && value != "none") {
    if (value.size() != 16 || value.find_first_not_of("0123456789abcdef") != std::string::npos)
      return bad("its start key is not 16 hex digits");
    if (!readArray(folder + "/start.npy", {n_out, 3}, &c.start_image, reason)) return Found::ignored;
    // Set only once the image is read, so a key that is not empty comes with an image of 3·n_out
    // floats.
    c.start_key = value;
  }
  *contents = std::move(c);
  return Found::read;
}

bool write(const std::string& folder, const Contents& c, std::string* error) {
  static std::atomic<int> serial{0};
  // The process number and the counter keep writers in other processes and threads apart. The
  // folder is a sibling of the final one, so the rename stays within one directory.
  const std::string partial =
      folder + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
  makeParents(folder);
  removeLeftovers(folder);
  if (::mkdir(partial.c_str(), 0755) != 0) {
    *error = partial + ": cannot make the levels folder: " + std::strerror(errno);
    return false;
  }
  const LevelPyramid& p = c.pyramid;
  bool ok = true;
  // Once `ok` is false each later step is skipped, so `error` keeps the first failure's line.
  for (int di = p.di0; ok && di < p.di0 + p.di_count; ++di)
    for (int d_o = p.do0; ok && d_o < p.do0 + p.do_count; ++d_o)
      ok = writeNpyFloat32(partial + "/" + levelName(di, d_o), {p.rows(di), p.cols(d_o), long(p.channels)},
                           p.at(di, d_o).data(), 1, error);
  ok = ok && writeNpyFloat32(partial + "/gain_sample.npy", {long(c.gain_sample.size())}, c.gain_sample.data(),
                             1, error);
  const bool start = !c.start_key.empty();
  if (ok && start)
    ok = writeNpyFloat32(partial + "/start.npy", {long(c.start_image.size() / 3), 3}, c.start_image.data(), 1,
                         error);
  char number[32];
  std::ostringstream t;
  t << "ltview levels " << kVersion << "\n" << c.key;
  // Nine significant digits bring a float back to the same bits: 0.1f is written as 0.100000001.
  // The summary read must equal the one the pass made.
  std::snprintf(number, sizeof number, "%.9g", double(c.summary.max_value));
  t << "max_value " << number << "\n";
  std::snprintf(number, sizeof number, "%.9g", double(c.summary.largest_magnitude));
  t << "largest_magnitude " << number << "\n";
  t << "non_finite " << c.summary.non_finite.count << " " << c.summary.non_finite.first << "\n";
  t << "negatives " << c.summary.negatives << " " << c.summary.channel_negatives[0] << " "
    << c.summary.channel_negatives[1] << " " << c.summary.channel_negatives[2] << "\n";
  t << "levels " << p.di0 << " " << p.do0 << " " << p.di_count << " " << p.do_count << "\n";
  t << "gain_sample " << c.gain_sample.size() << "\n";
  t << "start " << (start ? c.start_key : std::string("none")) << "\n";
  ok = ok && writeText(partial + "/levels.txt", t.str(), error);
  // The old folder steps aside before the new one takes its name: rename does not replace a folder.
  const std::string old =
      folder + ".old-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
  // lstat again, so a link under this name is not a directory here and is left in place with an
  // error.
  struct stat info;
  const bool had = ::lstat(folder.c_str(), &info) == 0;
  if (ok && had && !S_ISDIR(info.st_mode)) {
    *error = folder + ": not a levels folder, left as it is";
    ok = false;
  }
  if (ok && had && ::rename(folder.c_str(), old.c_str()) != 0) {
    *error = folder + ": cannot replace the levels folder: " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(partial.c_str(), folder.c_str()) != 0) {
    *error = folder + ": cannot make the levels folder: " + std::strerror(errno);
    ok = false;
  }
  // The old folder is deleted only when the new one has its name; until then its files are still
  // on disk under the .old- name.
  if (ok && had) removeFolder(old);
  if (!ok) removeFolder(partial);
  return ok;
}

std::string besidePath(const std::string& matrix_path) { return matrix_path + ".levels"; }

// The hash of the resolved path keeps matrices of the same name in different folders apart, while
// links to one file share one folder. A path that cannot be resolved is hashed as given. The
// result is "" when neither variable holds an absolute path, and callers must treat that as no
// cache.
std::string cachePath(const std::string& matrix_path) {
  std::string root;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // A relative XDG_CACHE_HOME is to be ignored: it would name a folder under whatever the working one is.
  if (xdg && xdg[0] == '/')
    root = xdg;
  else if (home && home[0] == '/')
    root = std::string(home) + "/.cache";
  else
    return "";
  std::string real = matrix_path;
  if (char* resolved = ::realpath(matrix_path.c_str(), nullptr)) {
    real = resolved;
    std::free(resolved);
  }
  return root + "/ltview/" + hex16(fnv1a(real.data(), real.size())) + "-" + nameOf(real) + ".levels";
}

std::string writePlace(const std::string& matrix_path) {
  return besideWritable(matrix_path) ? besidePath(matrix_path) : cachePath(matrix_path);
}

// Making or renaming an entry needs write and search permission on the folder, whatever the matrix
// file's own mode. A write there can still fail, on a full disk for one, so levelsFileWriter goes
// on to the cache.
bool besideWritable(const std::string& matrix_path) {
  return ::access(folderOf(matrix_path).c_str(), W_OK | X_OK) == 0;
}

}  // namespace levels_file
