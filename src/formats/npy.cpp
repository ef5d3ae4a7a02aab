#include "formats/npy.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>

#include "formats/mapped_file.h"
#include "formats/rearrange.h"
#include "formats/teams.h"

// The values are copied byte for byte into floats and doubles of this machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the .npy reader and writer assume a little-endian host");

namespace {

constexpr unsigned char kMagic[6] = {0x93, 'N', 'U', 'M', 'P', 'Y'};

std::string fileError(const char* path, const std::string& what) { return std::string(path) + ": " + what; }

// ---- the header dictionary: a small reader of the Python literals NumPy writes ----

struct PyValue {
  enum Kind { string, integer, boolean, none, tuple, list } kind = none;
  std::string text;        // a string's contents, or an integer's digits
  long number = 0;         // an integer's value, when it fits
  bool too_large = false;  // an integer past LONG_MAX
  bool flag = false;       // True or False
  std::vector<PyValue> items;
};

class LiteralReader {
 public:
  LiteralReader(const char* begin, const char* end, bool long_suffix)
      : begin_(begin), p_(begin), end_(end), long_suffix_(long_suffix) {}

  // Reads the whole header: one dictionary, then nothing but blanks.
  bool readDictionary(std::vector<std::pair<std::string, PyValue>>* entries) {
    skipBlanks();
    if (!expect('{')) return false;
    for (;;) {
      skipBlanks();
      if (at('}')) break;
      PyValue key;
      if (!readValue(&key, 0)) return false;
      if (key.kind != PyValue::string) return fail("a key that is not a string");
      skipBlanks();
      if (!expect(':')) return false;
      PyValue value;
      if (!readValue(&value, 0)) return false;
      entries->emplace_back(key.text, std::move(value));
      skipBlanks();
      if (at(',')) continue;
      if (!expect('}')) return false;
      break;
    }
    skipBlanks();
    if (p_ != end_) return fail("bytes after the dictionary");
    return true;
  }

  const std::string& fault() const { return fault_; }

 private:
  // Nesting this deep is no dtype NumPy writes; it only guards the stack.
  static constexpr int kMaxDepth = 32;

  bool fail(const std::string& what) {
    fault_ = what + " at byte " + std::to_string(p_ - begin_);
    return false;
  }
  void skipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r' || *p_ == '\f')) ++p_;
  }
  // Consumes c when it is next.
  bool at(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool expect(char c) {
    if (at(c)) return true;
    if (p_ == end_) return fail(std::string("the header ends where '") + c + "' belongs");
    return fail(std::string("'") + c + "' expected");
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isWordChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  }

  bool readValue(PyValue* value, int depth) {
    if (depth > kMaxDepth) return fail("values nested too deep");
    skipBlanks();
    if (p_ == end_) return fail("the header ends where a value belongs");
    const char c = *p_;
    if (c == '\'' || c == '"') return readString(value);
    if (isDigit(c) || c == '-' || c == '+') return readInteger(value);
    if (c == '(' || c == '[') return readSequence(value, depth);
    if (isWordChar(c)) {
      const char* word = p_;
      while (p_ < end_ && isWordChar(*p_)) ++p_;
      const std::string name(word, p_);
      if (name == "True" || name == "False") {
        value->kind = PyValue::boolean;
        value->flag = name == "True";
        return true;
      }
      if (name == "None") {
        value->kind = PyValue::none;
        return true;
      }
      p_ = word;
      return fail("'" + name.substr(0, 20) + "' is not a literal");
    }
    return fail(std::string("unexpected '") + c + "'");
  }

  bool readString(PyValue* value) {
    const char quote = *p_++;
    value->kind = PyValue::string;
    while (p_ < end_ && *p_ != quote) {
      if (*p_ == '\n') return fail("a string not closed on its line");
      if (*p_ == '\\' && p_ + 1 < end_) ++p_;
      value->text += *p_++;
    }
    if (p_ == end_) return fail("a string not closed");
    ++p_;
    return true;
  }

  // A decimal integer as Python writes it: no leading zeros, single '_' between digits, an optional sign
  // and, in versions 1.0 and 2.0, Python 2's 'L' suffix.
  bool readInteger(PyValue* value) {
    bool negative = false;
    if (*p_ == '-' || *p_ == '+') {
      negative = *p_ == '-';
      ++p_;
      skipBlanks();
    }
    if (p_ == end_ || !isDigit(*p_)) return fail("a sign without a number");
    value->kind = PyValue::integer;
    const char* first = p_;
    while (p_ < end_ &&
           (isDigit(*p_) || (*p_ == '_' && p_ + 1 < end_ && isDigit(p_[1]) && isDigit(p_[-1])))) {
      if (*p_ != '_') {
        const int digit = *p_ - '0';
        if (value->number > (LONG_MAX - digit) / 10) value->too_large = true;
        if (!value->too_large) value->number = value->number * 10 + digit;
        if (value->text.size() < 24) value->text += *p_;
      }
      ++p_;
    }
    if (*first == '0' && value->number != 0) {
      p_ = first;
      return fail("an integer with a leading zero");
    }
    if (long_suffix_ && p_ < end_ && (*p_ == 'L' || *p_ == 'l')) ++p_;
    if (p_ < end_ && (isWordChar(*p_) || *p_ == '.')) return fail("a number that is not a plain integer");
    if (negative) {
      value->number = -value->number;
      value->text.insert(0, 1, '-');
    }
    return true;
  }

  // "(a, b)", "(a,)", "()" are tuples, "(a)" is just a; "[...]" is a list.
  bool readSequence(PyValue* value, int depth) {
    const char close = *p_ == '(' ? ')' : ']';
    const bool tuple = close == ')';
    ++p_;
    std::vector<PyValue> items;
    bool comma = false;
    for (;;) {
      skipBlanks();
      if (at(close)) break;
      PyValue item;
      if (!readValue(&item, depth + 1)) return false;
      items.push_back(std::move(item));
      skipBlanks();
      if (at(',')) {
        comma = true;
        continue;
      }
      if (!expect(close)) return false;
      break;
    }
    if (tuple && items.size() == 1 && !comma) {
      *value = std::move(items[0]);
      return true;
    }
    value->kind = tuple ? PyValue::tuple : PyValue::list;
    value->items = std::move(items);
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  bool long_suffix_;
  std::string fault_;
};

// The dtype spellings NumPy reads as little-endian float32 and float64 on this machine.
bool dtypeOf(const std::string& descr, NpyDtype* dtype) {
  for (const char* name : {"<f4", "=f4", "f4", "float32"})
    if (descr == name) {
      *dtype = NpyDtype::float32;
      return true;
    }
  for (const char* name : {"<f8", "=f8", "f8", "float64"})
    if (descr == name) {
      *dtype = NpyDtype::float64;
      return true;
    }
  return false;
}

std::size_t elementBytes(NpyDtype dtype) { return dtype == NpyDtype::float32 ? 4 : 8; }

// ---- files ----

// A file opened for reading, closed on scope exit.
struct OpenFile {
  int fd = -1;
  std::uint64_t bytes = 0;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file. O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is cleared
// again before reading.
bool openRegular(const char* path, OpenFile* file, std::string* error) {
  file->fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file->fd < 0) {
    *error = fileError(path, std::string("cannot open: ") + std::strerror(errno));
    return false;
  }
  struct stat info;
  if (::fstat(file->fd, &info) != 0) {
    *error = fileError(path, std::string("cannot read: ") + std::strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = fileError(path, "is a directory");
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = fileError(path, "not a regular file");
    return false;
  }
  const int flags = ::fcntl(file->fd, F_GETFL);
  if (flags < 0 || ::fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = fileError(path, std::string("cannot read: ") + std::strerror(errno));
    return false;
  }
  file->bytes = std::uint64_t(info.st_size);
  return true;
}

// Reads up to `size` bytes at `offset`; returns the bytes read (fewer at the end of the file), or -1 with
// errno set.
long long preadFully(int fd, void* dst, std::size_t size, std::uint64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::pread(fd, static_cast<char*>(dst) + got, size - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += std::size_t(r);
  }
  return (long long)got;
}

bool openNpy(const char* path, OpenFile* file, NpyHeader* header, std::string* error) {
  if (!openRegular(path, file, error)) return false;
  // The magic, the version, the longest length field and the longest header NumPy reads.
  unsigned char start[12 + kMaxNpyHeaderBytes];
  const long long got =
      preadFully(file->fd, start, std::size_t(std::min<std::uint64_t>(sizeof start, file->bytes)), 0);
  if (got < 0) {
    *error = fileError(path, std::string("cannot read: ") + std::strerror(errno));
    return false;
  }
  // A file that shrank since fstat is as long as what could be read.
  const std::uint64_t file_bytes = std::uint64_t(got) < std::min<std::uint64_t>(sizeof start, file->bytes)
                                       ? std::uint64_t(got)
                                       : file->bytes;
  return parseNpyHeader(path, start, std::uint64_t(got), file_bytes, header, error);
}

// Where one parallel slice of the values got to.
struct SliceResult {
  int failure = 0;             // errno of a failed read
  std::uint64_t short_at = 0;  // file offset where the file ended early, 0 when it did not
  float max = -std::numeric_limits<float>::infinity();
  NonFiniteValues non_finite;
};

// Counts v when it is NaN or an infinity (v - v is NaN exactly then); the branch is almost never taken.
inline void noteFinite(float v, long n, NonFiniteValues* non_finite) {
  if (!(v - v == 0.0f)) {
    if (non_finite->count++ == 0) non_finite->first = n;
  }
}

}  // namespace

long npy_slice_values = 0;

std::string npyShapeText(const std::vector<long>& shape) {
  std::string text = "(";
  for (std::size_t d = 0; d < shape.size(); ++d) {
    if (d) text += ", ";
    text += std::to_string(shape[d]);
  }
  if (shape.size() == 1) text += ",";
  return text + ")";
}

bool parseNpyHeader(const char* name, const unsigned char* bytes, std::uint64_t size,
                    std::uint64_t file_bytes, NpyHeader* header, std::string* error) {
  if (size < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    *error = fileError(name, "not a NumPy file (bad magic)");
    return false;
  }
  if (size < 8) {
    *error = fileError(name, "file ends inside its header (" + std::to_string(file_bytes) + " bytes)");
    return false;
  }
  const int major = bytes[6], minor = bytes[7];
  if (!((major == 1 || major == 2 || major == 3) && minor == 0)) {
    *error =
        fileError(name, "unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
    return false;
  }
  const std::uint64_t length_bytes = major == 1 ? 2 : 4;
  if (size < 8 + length_bytes) {
    *error = fileError(name, "file ends inside its header (" + std::to_string(file_bytes) + " bytes)");
    return false;
  }
  std::uint64_t header_length = 0;
  for (std::uint64_t b = 0; b < length_bytes; ++b) header_length |= std::uint64_t(bytes[8 + b]) << (8 * b);
  const std::uint64_t data_offset = 8 + length_bytes + header_length;
  if (data_offset > file_bytes) {
    *error = fileError(name, "header length " + std::to_string(header_length) +
                                 " runs past the end of the file (" + std::to_string(file_bytes) + " bytes)");
    return false;
  }
  if (header_length > kMaxNpyHeaderBytes) {
    *error = fileError(name, "header length " + std::to_string(header_length) + " is over the limit of " +
                                 std::to_string(kMaxNpyHeaderBytes) + " bytes");
    return false;
  }
  if (size < data_offset) {
    *error = fileError(name, "file ends inside its header (" + std::to_string(file_bytes) + " bytes)");
    return false;
  }

  const char* text = reinterpret_cast<const char*>(bytes + 8 + length_bytes);
  LiteralReader reader(text, text + header_length, major < 3);
  std::vector<std::pair<std::string, PyValue>> entries;
  const auto damaged = [&](const std::string& what) {
    *error = fileError(name, "damaged header: " + what);
    return false;
  };
  if (!reader.readDictionary(&entries)) return damaged(reader.fault());
  const PyValue* descr = nullptr;
  const PyValue* fortran = nullptr;
  const PyValue* shape = nullptr;
  for (const auto& entry : entries) {
    const PyValue** slot = entry.first == "descr"           ? &descr
                           : entry.first == "fortran_order" ? &fortran
                           : entry.first == "shape"         ? &shape
                                                            : nullptr;
    if (!slot) return damaged("unknown key '" + entry.first.substr(0, 40) + "'");
    if (*slot) return damaged("key '" + entry.first + "' given twice");
    *slot = &entry.second;
  }
  for (const auto& key : {std::make_pair("descr", descr), std::make_pair("fortran_order", fortran),
                          std::make_pair("shape", shape)})
    if (!key.second) return damaged(std::string("no '") + key.first + "'");

  NpyHeader result;
  result.major = major;
  result.minor = minor;
  if (descr->kind == PyValue::list) {
    *error = fileError(name, "a structured dtype is not supported (little-endian float32 or float64)");
    return false;
  }
  if (descr->kind != PyValue::string) return damaged("'descr' is not a string");
  if (!dtypeOf(descr->text, &result.dtype)) {
    *error = fileError(name, "dtype '" + descr->text.substr(0, 40) +
                                 "' is not supported (little-endian float32 or float64)");
    return false;
  }
  if (fortran->kind != PyValue::boolean) return damaged("'fortran_order' is not True or False");
  result.fortran_order = fortran->flag;
  if (shape->kind != PyValue::tuple) return damaged("'shape' is not a tuple");
  // The product in bytes must fit 64 bits before it can be compared with the file.
  std::uint64_t bytes_needed = elementBytes(result.dtype);
  bool overflow = false;
  for (const PyValue& side : shape->items) {
    if (side.kind != PyValue::integer) return damaged("'shape' holds something other than integers");
    if (side.too_large) return damaged("'shape' entry " + side.text + "... is too large");
    if (side.number < 0) return damaged("'shape' entry " + side.text + " is negative");
    result.shape.push_back(side.number);
    overflow = overflow || __builtin_mul_overflow(bytes_needed, std::uint64_t(side.number), &bytes_needed);
  }
  if (overflow || bytes_needed > std::uint64_t(LONG_MAX)) {
    *error = fileError(name, "shape " + npyShapeText(result.shape) + " is too large");
    return false;
  }
  const std::uint64_t data_bytes = file_bytes - data_offset;
  if (data_bytes < bytes_needed) {
    *error = fileError(name, "data holds " + std::to_string(data_bytes) +
                                 " bytes, the header's shape needs " + std::to_string(bytes_needed));
    return false;
  }
  result.count = long(bytes_needed / elementBytes(result.dtype));
  result.data_offset = data_offset;
  result.file_bytes = file_bytes;
  *header = std::move(result);
  return true;
}

bool readNpyHeader(const char* path, NpyHeader* header, std::string* error) {
  OpenFile file;
  return openNpy(path, &file, header, error);
}

bool readNpyFloats(const char* path, const NpyHeader& expected, float* dst, int stride, float* maxValue,
                   std::string* error, NonFiniteValues* non_finite, Progress* progress) {
  return readNpyChannels(&path, &expected, 1, dst, stride, maxValue, error, non_finite, progress);
}

namespace {
bool readTransposing(const char* path, const NpyHeader& header, OpenFile* file, float* dst, int stride,
                     float* maxValue, NonFiniteValues* non_finite, std::string* error, Progress* progress);
}  // namespace

bool readNpyChannels(const char* const* paths, const NpyHeader* expected, int channels, float* dst,
                     int stride, float* maxValue, std::string* error, NonFiniteValues* non_finite,
                     Progress* progress) {
  std::unique_ptr<OpenFile[]> files(new OpenFile[std::size_t(channels)]);
  std::vector<NpyHeader> headers(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    if (!openNpy(paths[c], &files[c], &headers[c], error)) return false;
    if (headers[c].dtype != expected[c].dtype || headers[c].shape != expected[c].shape ||
        headers[c].data_offset != expected[c].data_offset) {
      *error = fileError(paths[c], "changed while it was read");
      return false;
    }
    if (headers[c].count != headers[0].count) {
      *error = fileError(paths[c], "holds " + std::to_string(headers[c].count) + " values, " + paths[0] +
                                       " " + std::to_string(headers[0].count));
      return false;
    }
  }
  // A Fortran-order file whose order matters is copied into C order by the rearranging copy, one file
  // after another: the interleaved reading below runs along the file, which is then the wrong order.
  bool transposing = false;
  for (int c = 0; c < channels; ++c)
    transposing = transposing || (headers[c].fortran_order && npyOrderMatters(headers[c].shape));
  if (transposing) {
    for (int c = 0; c < channels; ++c)
      if (!readTransposing(paths[c], headers[c], &files[c], dst + c, stride, maxValue,
                           non_finite ? non_finite + c : nullptr, error, progress))
        return false;
    return true;
  }
  const long count = headers[0].count;
  const bool direct = channels == 1 && headers[0].dtype == NpyDtype::float32 && stride == 1;
  const bool track_max = maxValue != nullptr;
  const bool track_finite = non_finite != nullptr;

  // Slices of 1 to 16 MiB per channel, several per thread, handed out as threads come free: page-cache
  // copies run at memory speed on every core. Otherwise each slice goes through a 1 MiB buffer per
  // thread, one channel after another, in steps whose destination lines (about 1 MiB whatever the
  // channel count) stay in cache until every channel has filled its share: each line of an interleaved
  // destination is then fetched and written back once, about three times faster for RGB than three
  // strided reads one after another.
  constexpr std::size_t kBufferBytes = std::size_t(1) << 20;
  const long step = long(kBufferBytes / (std::size_t(channels) * 8));
  const int threads = omp_get_max_threads();
  const std::uint64_t slice_bytes = std::clamp<std::uint64_t>(
      std::uint64_t(count) * 4 / std::uint64_t(4 * threads), kBufferBytes, kBufferBytes * 16);
  const long per_slice = npy_slice_values > 0 ? npy_slice_values : long(slice_bytes / 4);
  const long slices = count == 0 ? 0 : (count + per_slice - 1) / per_slice;
  std::vector<SliceResult> results(
      static_cast<std::size_t>(slices * channels));  // slice s, channel c at s·channels + c

  // Every thread's buffer is allocated here, before the parallel region: an allocation failing inside it
  // could not be caught, and would end the process instead of giving the error line.
  const int team = teamFor(slices, 1);
  std::unique_ptr<unsigned char[]> buffers;
  if (!direct && slices > 0) {
    buffers.reset(new (std::nothrow) unsigned char[kBufferBytes * std::size_t(team)]);
    if (!buffers) {
      *error = std::string("out of memory allocating the buffers to read ") + paths[0];
      return false;
    }
  }

#pragma omp parallel num_threads(team)
  {
    unsigned char* const buffer = direct ? nullptr : buffers.get() + kBufferBytes * omp_get_thread_num();
#pragma omp for schedule(dynamic, 1)
    for (long s = 0; s < slices; ++s) {
      SliceResult* result = &results[std::size_t(s * channels)];
      const long first = s * per_slice;
      const long last = std::min(count, first + per_slice);
      bool failed = false;
      for (long lo = first; lo < last && !failed;) {
        const long hi = direct ? last : std::min(last, lo + step);
        for (int c = 0; c < channels && !failed; ++c) {
          const std::size_t element = elementBytes(headers[c].dtype);
          const std::size_t want = std::size_t(hi - lo) * element;
          const std::uint64_t offset = headers[c].data_offset + std::uint64_t(lo) * element;
          unsigned char* const from = buffer;
          void* into = direct ? static_cast<void*>(dst + lo) : static_cast<void*>(from);
          const long long got = preadFully(files[c].fd, into, want, offset);
          if (got < 0 || std::size_t(got) < want) {
            if (got < 0)
              result[c].failure = errno;
            else
              result[c].short_at = offset + std::uint64_t(got);
            failed = true;
            break;
          }
          float max = result[c].max;
          NonFiniteValues* const bad = &result[c].non_finite;
          float* const out = dst + c;
          if (direct) {
            if (track_max)
              for (long n = lo; n < hi; ++n)
                if (raisesMax(max, dst[n])) max = dst[n];
            if (track_finite)
              for (long n = lo; n < hi; ++n) noteFinite(dst[n], n, bad);
          } else if (headers[c].dtype == NpyDtype::float32) {
            const unsigned char* p = from;
            for (long n = lo; n < hi; ++n, p += 4) {
              float v;
              std::memcpy(&v, p, 4);
              out[n * long(stride)] = v;
              if (track_max && raisesMax(max, v)) max = v;
              if (track_finite) noteFinite(v, n, bad);
            }
          } else {
            const unsigned char* p = from;
            for (long n = lo; n < hi; ++n, p += 8) {
              double d;
              std::memcpy(&d, p, 8);
              const float v = float(d);
              out[n * long(stride)] = v;
              if (track_max && raisesMax(max, v)) max = v;
              if (track_finite) noteFinite(v, n, bad);
            }
          }
          result[c].max = max;
        }
        lo = hi;
      }
      if (progress && !failed) progress->add((last - first) * channels);
    }
  }

  // Files in order, each from its start: the first failure wins, and the maxima combine by the same
  // strict rule as one pass over the files one after another.
  float running_max = maxValue ? *maxValue : 0.0f;
  for (int c = 0; c < channels; ++c) {
    for (long s = 0; s < slices; ++s) {
      const SliceResult& result = results[std::size_t(s * channels + c)];
      if (result.failure) {
        *error = fileError(paths[c], std::string("cannot read: ") + std::strerror(result.failure));
        return false;
      }
      if (result.short_at) {
        *error =
            fileError(paths[c], "data holds " + std::to_string(result.short_at - headers[c].data_offset) +
                                    " bytes, the header's shape needs " +
                                    std::to_string(std::uint64_t(count) * elementBytes(headers[c].dtype)));
        return false;
      }
      if (running_max < result.max) running_max = result.max;
    }
  }
  if (maxValue) *maxValue = running_max;
  // Slices in file order: the first slice with one holds the first.
  for (int c = 0; track_finite && c < channels; ++c) {
    non_finite[c] = NonFiniteValues();
    for (long s = 0; s < slices; ++s) {
      const NonFiniteValues& bad = results[std::size_t(s * channels + c)].non_finite;
      if (!bad.count) continue;
      if (non_finite[c].count == 0) non_finite[c].first = bad.first;
      non_finite[c].count += bad.count;
    }
  }
  return true;
}

bool npyOrderMatters(const std::vector<long>& shape) {
  int longer = 0;
  for (long side : shape) longer += side > 1;
  return longer > 1;
}

std::string npyFloat32Header(const std::vector<long>& shape) {
  std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': " + npyShapeText(shape) + ", }";
  // Version 1.0 has room for a 65535-byte header; a longer one (thousands of sides) needs 2.0.
  for (int major = 1; major <= 2; ++major) {
    const std::size_t prefix = major == 1 ? 10 : 12;
    const std::size_t unpadded = prefix + dict.size() + 1;  // with the closing '\n'
    const std::size_t padding = (64 - unpadded % 64) % 64;
    const std::uint64_t length = dict.size() + padding + 1;
    if (major == 1 && length > 0xffff) continue;
    std::string header(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
    header += char(major);
    header += char(0);
    for (std::size_t b = 0; b < prefix - 8; ++b) header += char((length >> (8 * b)) & 0xff);
    header += dict;
    header.append(padding, ' ');
    header += '\n';
    return header;
  }
  return std::string();
}

namespace {
// The values of a float32 file of that shape, or -1 when it has none.
long writableCount(const std::vector<long>& shape) {
  long count = 1;
  for (long side : shape)
    if (side < 0 || __builtin_mul_overflow(count, side, &count) || count > LONG_MAX / 4) return -1;
  return count;
}
}  // namespace

bool writeNpyFloat32Stream(FILE* f, const std::vector<long>& shape, const NpyValueSource& values,
                           std::string* error) {
  const long count = writableCount(shape);
  if (count < 0) {
    *error = "shape " + npyShapeText(shape) + " cannot be written";
    return false;
  }
  const std::string header = npyFloat32Header(shape);
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  // Chunks filled in parallel pieces and written in order, so the bytes never depend on the thread count;
  // each chunk is written while the next is filled, so a source that takes as long to make as the disk
  // to take it costs the longer of the two, not their sum.
  constexpr long kChunk = 1L << 22;
  constexpr long kPiece = 1L << 16;
  std::unique_ptr<float[]> chunks[2];
  for (auto& chunk : chunks) chunk.reset(new float[std::size_t(std::min(count, kChunk)) + 1]);
  std::thread writing;
  bool written = true;
  int write_errno = 0;  // errno is the writing thread's own
  for (long first = 0, k = 0; ok && first < count; first += kChunk, ++k) {
    const long n = std::min(kChunk, count - first);
    const long pieces = (n + kPiece - 1) / kPiece;
    float* chunk = chunks[k % 2].get();
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1) num_threads(teamFor(pieces, 1))
    for (long p = 0; p < pieces; ++p) {
      const long lo = p * kPiece;
      values(first + lo, std::min(kPiece, n - lo), chunk + lo);
    }
    if (writing.joinable()) writing.join();
    ok = written;
    if (ok)
      writing = std::thread([f, chunk, n, &written, &write_errno] {
        written = std::fwrite(chunk, sizeof(float), std::size_t(n), f) == std::size_t(n);
        if (!written) write_errno = errno;
      });
  }
  if (writing.joinable()) writing.join();
  ok = ok && written;
  if (!written) errno = write_errno;
  if (!ok || std::fflush(f) != 0 || std::ferror(f)) {
    *error = std::string("write failed: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool writeNpyFloat32(const std::string& path, const std::vector<long>& shape, const NpyValueSource& values,
                     std::string* error) {
  if (writableCount(shape) < 0) {
    *error = path + ": shape " + npyShapeText(shape) + " cannot be written";
    return false;
  }
  const std::string temp = path + ".partial";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    *error = path + ": cannot create: " + std::strerror(errno);
    return false;
  }
  std::string reason;
  bool ok = writeNpyFloat32Stream(f, shape, values, &reason);
  if (!ok) *error = path + ": " + reason;
  if (std::fclose(f) != 0 && ok) {
    *error = path + ": write failed: " + std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": cannot rename the finished file: " + std::strerror(errno);
    ok = false;
  }
  if (!ok) std::remove(temp.c_str());
  return ok;
}

NpyValueSource npyValuesOf(const float* src, int stride) {
  return [src, stride](long first, long count, float* out) {
    for (long n = 0; n < count; ++n) out[n] = src[(first + n) * long(stride)];
  };
}

bool writeNpyFloat32(const std::string& path, const std::vector<long>& shape, const float* src, int stride,
                     std::string* error) {
  return writeNpyFloat32(path, shape, npyValuesOf(src, stride), error);
}

namespace {

class NpyArray final : public formats::ArraySource {
 public:
  NpyArray(const std::string& path, const NpyHeader& header, int fd)
      : ArraySource(path, header.shape, header.fortran_order), header_(header), fd_(fd) {
    if (header.dtype == NpyDtype::float32 && header.data_offset % alignof(float) == 0)
      mapping_.map(fd_, header.data_offset + std::uint64_t(header.count) * 4, path);
  }
  ~NpyArray() override { ::close(fd_); }

  bool read(long first, long count, float* out, std::string* error) const override {
    const std::size_t element = elementBytes(header_.dtype);
    if (first < 0 || count < 0 || first + count > header_.count) {
      *error =
          fileError(name().c_str(), "read past the array's " + std::to_string(header_.count) + " values");
      return false;
    }
    // float32 straight into place; float64 through a small buffer, rounded as a C cast rounds.
    constexpr long kStep = 8192;
    double wide[kStep];
    for (long done = 0; done < count;) {
      const long n = header_.dtype == NpyDtype::float32 ? count - done : std::min(kStep, count - done);
      void* into = header_.dtype == NpyDtype::float32 ? static_cast<void*>(out + done) : wide;
      const std::uint64_t offset = header_.data_offset + std::uint64_t(first + done) * element;
      const long long got = preadFully(fd_, into, std::size_t(n) * element, offset);
      if (got < 0) {
        *error = fileError(name().c_str(), std::string("cannot read: ") + std::strerror(errno));
        return false;
      }
      if (std::size_t(got) < std::size_t(n) * element) {
        *error = fileError(name().c_str(), "the file became shorter while it was read (" +
                                               std::to_string(offset + std::uint64_t(got)) + " bytes)");
        return false;
      }
      if (header_.dtype == NpyDtype::float64)
        for (long k = 0; k < n; ++k) out[done + k] = float(wide[k]);
      done += n;
    }
    return true;
  }

  const float* mapped() const override {
    return mapping_.data() ? reinterpret_cast<const float*>(mapping_.data() + header_.data_offset) : nullptr;
  }

 private:
  NpyHeader header_;
  int fd_;
  formats::MappedFile mapping_;
};

// Reads the file (its header checked, the file open; Fortran order or, beside one, C) into dst[n·stride], n
// in the C order of its shape: the rearranging copy with the file's axes reversed, then the maximum and the
// values that are not finite over the values in C order, in pieces on all cores and combined in order.
bool readTransposing(const char* path, const NpyHeader& header, OpenFile* file, float* dst, int stride,
                     float* maxValue, NonFiniteValues* non_finite, std::string* error, Progress* progress) {
  NpyArray array(path, header, file->fd);
  file->fd = -1;  // the array closes it
  // The axes in the order the file stores them, the slowest first, each with its C-order stride.
  std::vector<formats::RunAxis> runs(header.shape.size());
  long step = stride;
  for (std::size_t k = header.shape.size(); k-- > 0;) {
    runs[header.fortran_order ? header.shape.size() - 1 - k : k] = {header.shape[k], step};
    step *= header.shape[k];
  }
  if (!formats::rearrange(array, runs, dst, error, 0, progress)) return false;
  if (!maxValue && !non_finite) return true;
  constexpr long kPiece = 1L << 16;
  const long count = header.count, pieces = (count + kPiece - 1) / kPiece;
  std::vector<SliceResult> results(static_cast<std::size_t>(pieces));
#pragma omp parallel for schedule(static) if (pieces > 1) num_threads(teamFor(pieces, 1))
  for (long p = 0; p < pieces; ++p) {
    SliceResult& piece = results[std::size_t(p)];
    for (long n = p * kPiece; n < std::min(count, (p + 1) * kPiece); ++n) {
      const float v = dst[n * long(stride)];
      if (raisesMax(piece.max, v)) piece.max = v;
      noteFinite(v, n, &piece.non_finite);
    }
  }
  NonFiniteValues bad;
  for (const SliceResult& piece : results) {
    if (maxValue && raisesMax(*maxValue, piece.max)) *maxValue = piece.max;
    if (piece.non_finite.count && bad.count == 0) bad.first = piece.non_finite.first;
    bad.count += piece.non_finite.count;
  }
  if (non_finite) *non_finite = bad;
  return true;
}

}  // namespace

std::unique_ptr<formats::ArraySource> openNpyArray(const std::string& path, std::string* error) {
  OpenFile file;
  NpyHeader header;
  if (!openNpy(path.c_str(), &file, &header, error)) return nullptr;
  const std::uint64_t needed = header.data_offset + std::uint64_t(header.count) * elementBytes(header.dtype);
  if (file.bytes < needed) {
    *error = fileError(path.c_str(), "data holds " + std::to_string(file.bytes - header.data_offset) +
                                         " bytes, the header's shape needs " +
                                         std::to_string(needed - header.data_offset));
    return nullptr;
  }
  const int fd = file.fd;
  file.fd = -1;  // the array keeps it open
  return std::unique_ptr<formats::ArraySource>(new NpyArray(path, header, fd));
}
