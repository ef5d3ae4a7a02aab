#include "transport/datafiles.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "state/state.h"
#include "transport/relight.h"

namespace {

// The blanks that "%f" skips before a number: isspace in the C locale.
inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr double kExactPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case, a plain decimal such as "0.000123456" or "-2.5e-3": an optional '-', digits with at
// most one '.', an optional exponent. When the digits form an integer w ≤ 2^53 and the power of ten p
// has |p| ≤ 22, w and 10^|p| are exact doubles and one division (or product) rounds the true value once.
// Rounding that double to float again gives the correctly rounded float, as strtof does, unless the
// double landed exactly on a midpoint between two floats; that case, subnormal results and everything
// else return false and take the general path. On success *stop is just after the number.
inline bool parsePlainDecimal(const char* p, const char* end, float* value, const char** stop) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (negative) ++q;
  std::uint64_t w = 0;
  int significant = 0;  // digits from the first non-zero one on
  const char* const digits_begin = q;
  while (q < end && isDigit(*q)) {
    if (w != 0 || *q != '0') ++significant;
    w = w * 10 + std::uint64_t(*q - '0');
    ++q;
    if (significant > 19) return false;
  }
  int scale = 0;
  long digit_count = q - digits_begin;
  if (q < end && *q == '.') {
    ++q;
    const char* const fraction_begin = q;
    while (q < end && isDigit(*q)) {
      if (w != 0 || *q != '0') ++significant;
      w = w * 10 + std::uint64_t(*q - '0');
      ++q;
      if (significant > 19) return false;
    }
    scale = -int(q - fraction_begin);
    digit_count += q - fraction_begin;
  }
  if (digit_count == 0) return false;
  // An exponent counts only with at least one digit: "1e" and "1e+" are just 1, as for strtof.
  if (q < end && (*q | 0x20) == 'e') {
    const char* e = q + 1;
    const bool exponent_negative = e < end && *e == '-';
    if (e < end && (*e == '-' || *e == '+')) ++e;
    if (e < end && isDigit(*e)) {
      int x = 0;
      while (e < end && isDigit(*e)) {
        if (x < 100000) x = x * 10 + (*e - '0');
        ++e;
      }
      scale += exponent_negative ? -x : x;
      q = e;
    }
  }
  // "0x1p3" is a hex float to strtof; leave every 'x' after digits to it.
  if (q < end && (*q | 0x20) == 'x') return false;
  if (scale < -22 || scale > 22 || w > (std::uint64_t(1) << 53)) {
    if (w != 0) return false;
    scale = 0;  // zero stays zero whatever the exponent
  }
  float f = 0.0f;
  if (w != 0) {
    // w ≥ 1 and p ≥ -22 keep d ≥ 1e-22, well inside the normal floats, whose last place is 29 bits up.
    const double d = scale < 0 ? double(w) / kExactPow10[-scale] : double(w) * kExactPow10[scale];
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // The 29 bits a float drops: exactly half of its last place means the true value may lie on either side.
    if ((bits & 0x1fffffffu) == 0x10000000u) return false;
    f = float(d);
  }
  *value = negative ? -f : f;
  *stop = q;
  return true;
}

// strtof on a NUL-terminated copy of the line: the reference conversion, used for everything the fast
// path does not take (a '+', hex floats, inf and nan spellings, out-of-range values, no number).
bool parseWithStrtof(const char* begin, const char* end, float* value) {
  char stack_copy[kMaxLineChars + 2];
  std::string heap_copy;
  const std::size_t length = std::size_t(end - begin);
  char* copy = stack_copy;
  if (length + 1 > sizeof stack_copy) {
    heap_copy.assign(begin, end);
    copy = &heap_copy[0];
  } else {
    std::memcpy(copy, begin, length);
    copy[length] = '\0';
  }
  char* stop = nullptr;
  const float v = std::strtof(copy, &stop);
  if (stop == copy) return false;
  *value = v;
  return true;
}

// A file opened for loading, with what is needed to name it in messages.
struct Source {
  int fd = -1;
  bool seekable = false;  // a regular file: read by parallel pread slices
  off_t offset = 0;       // bytes read so far
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads up to `want` bytes at the source's offset into `dst`. Sets *eof when the file ended inside them.
// Returns the bytes read, or -1 with errno set.
long readBlock(Source* source, char* dst, std::size_t want, bool* eof) {
  *eof = false;
  if (!source->seekable) {
    std::size_t got = 0;
    while (got < want) {
      const ssize_t r = ::read(source->fd, dst + got, want - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) {
        *eof = true;
        break;
      }
      got += std::size_t(r);
    }
    source->offset += off_t(got);
    return long(got);
  }
  // Slices of at least 1 MiB, several per thread, handed out as threads come free: page-cache copies run
  // at memory speed on every core, and a core busy with another program does not hold up the block.
  constexpr std::size_t kMinSlice = std::size_t(1) << 20;
  const int slices =
      int(std::max<std::size_t>(1, std::min<std::size_t>(4 * omp_get_max_threads(), want / kMinSlice)));
  std::vector<std::size_t> got(slices, 0);
  std::vector<int> failure(slices, 0);
  const off_t base = source->offset;
#pragma omp parallel for schedule(dynamic, 1) if (slices > 1)
  for (int s = 0; s < slices; ++s) {
    const std::size_t lo = want * std::size_t(s) / std::size_t(slices);
    const std::size_t hi = want * std::size_t(s + 1) / std::size_t(slices);
    std::size_t done = 0;
    while (lo + done < hi) {
      const ssize_t r = ::pread(source->fd, dst + lo + done, hi - lo - done, base + off_t(lo + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        failure[s] = errno;
        break;
      }
      if (r == 0) break;
      done += std::size_t(r);
    }
    got[s] = done;
  }
  // The data is contiguous up to the first slice that came back short: the file ends there.
  std::size_t total = 0;
  for (int s = 0; s < slices; ++s) {
    if (failure[s]) {
      errno = failure[s];
      return -1;
    }
    total += got[s];
    const std::size_t lo = want * std::size_t(s) / std::size_t(slices);
    const std::size_t hi = want * std::size_t(s + 1) / std::size_t(slices);
    if (got[s] < hi - lo) {
      *eof = true;
      break;
    }
  }
  source->offset += off_t(total);
  return long(total);
}

// What went wrong on a line.
enum class LineFault { none, no_number, too_long };

// One piece of a block, parsed by one thread: whole lines from `begin` to `end`.
struct Piece {
  const char* begin;
  const char* end;
  long first_line;  // 0-based line number of its first line within the file
  long lines;       // lines starting in the piece
  long bad_line;    // 0-based line number of its first bad line, when fault is not none
  LineFault fault;
  float max;  // largest value by the strictly-less rule, -inf when none
};

// Lines starting in [begin, end): its line ends, plus a final line without one.
long countLines(const char* begin, const char* end) {
  if (begin == end) return 0;
  long lines = end[-1] == '\n' ? 0 : 1;
  const char* p = begin;
#ifdef __SSE2__
  // Sixteen bytes at a time: each match adds 1 to a byte counter, summed before any counter can wrap.
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const long rounds = std::min<long>(255, (end - p) / 16);
    __m128i counters = _mm_setzero_si128();
    for (long r = 0; r < rounds; ++r, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    lines += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; p < end; ++p) lines += *p == '\n';
  return lines;
}

// Parses the piece's lines while their number is below `count`, into dst with stride.
void parsePiece(Piece* piece, long count, float* dst, long stride, bool track_max) {
  float max = -std::numeric_limits<float>::infinity();
  long n = piece->first_line;
  const char* p = piece->begin;
  const char* end = piece->end;
  while (p < end && n < count) {
    // A plain decimal right after the blanks converts in place; the number cannot run past the line end,
    // so the line end is usually the very next byte.
    const char* q = p;
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    float v;
    const char* stop = nullptr;
    const bool converted = parsePlainDecimal(q, end, &v, &stop);
    const char* from = converted ? stop : p;
    const char* nl = nullptr;
    if (from < end)
      nl = *from == '\n' ? from : static_cast<const char*>(std::memchr(from, '\n', std::size_t(end - from)));
    const char* line_end = nl ? nl : end;
    const char* next = nl ? nl + 1 : end;
    if (line_end > p && line_end[-1] == '\r') --line_end;
    if (line_end - p > kMaxLineChars) {
      piece->fault = LineFault::too_long;
      piece->bad_line = n;
      break;
    }
    if (!converted && !parseLine(p, line_end, &v)) {
      piece->fault = LineFault::no_number;
      piece->bad_line = n;
      break;
    }
    dst[n * stride] = v;
    if (track_max && max < v) max = v;
    ++n;
    p = next;
  }
  piece->max = max;
}

std::string lineError(const char* path, long line_number, const char* what) {
  return std::string(path) + ": line " + std::to_string(line_number) + ": " + what;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The updating progress line; silent when the stream is null.
struct Progress {
  FILE* stream;
  const char* name;
  int shown = -1;
  void update(long done, long count) {
    if (!stream || count <= 0) return;
    const int percent = int(double(done) * 100.0 / double(count));
    if (percent == shown) return;
    shown = percent;
    std::fprintf(stream, "\rloading %s %3d%%", name, percent);
    std::fflush(stream);
  }
  ~Progress() {
    if (!stream || shown < 0) return;
    // Overwrite the line with blanks so the terminal is left as it was.
    const int width = int(std::strlen("loading ") + std::strlen(name) + 5);
    std::fprintf(stream, "\r%*s\r", width, "");
    std::fflush(stream);
  }
};

}  // namespace

FILE* defaultProgressStream() { return ::isatty(2) ? stderr : nullptr; }

bool parseLine(const char* begin, const char* end, float* value) {
  const char* p = begin;
  while (p < end && isBlank(*p)) ++p;
  // Three stages, each giving strtof's result for what it accepts: the exact plain-decimal path, then
  // from_chars for the decimals it leaves (long digit strings, large exponents), then strtof itself.
  const char* stop;
  if (parsePlainDecimal(p, end, value, &stop)) return true;
  // from_chars reads "0x1p3" as 0 and knows no '+', so only a line starting with a digit or ".digit"
  // (after an optional '-') and no "0x" goes there.
  const char* q = (p < end && *p == '-') ? p + 1 : p;
  if (q < end && (isDigit(*q) || (*q == '.' && q + 1 < end && isDigit(q[1]))) &&
      !(q[0] == '0' && q + 1 < end && (q[1] | 0x20) == 'x')) {
    float v;
    const std::from_chars_result r = std::from_chars(p, end, v, std::chars_format::general);
    // An out-of-range value is left to strtof, which gives ±inf, 0 or a subnormal as "%f" does.
    if (r.ec == std::errc()) {
      *value = v;
      return true;
    }
  }
  return parseWithStrtof(p, end, value);
}

bool loadValueFile(const char* path, long count, float* dst, int stride, float* maxValue, std::string* error,
                   const LoadOptions& options) {
  Source source;
  source.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (source.fd < 0) {
    *error = std::string(path) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (::fstat(source.fd, &info) != 0) {
    *error = std::string(path) + ": cannot read: " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = std::string(path) + ": is a directory";
    return false;
  }
  source.seekable = S_ISREG(info.st_mode);

  const std::size_t block = std::max<std::size_t>(1, options.block_bytes);
  // A partial line carried to the next block is at most one full line: 998 characters and a '\r'.
  constexpr std::size_t kCarryMax = kMaxLineChars + 1;
  std::unique_ptr<char[]> buffer(new char[kCarryMax + block]);
  char* const data = buffer.get();

  // Several pieces per thread, taken as threads come free, for the same reason as the read slices.
  const int max_pieces = 4 * omp_get_max_threads();
  std::vector<Piece> pieces(max_pieces);
  Progress progress{options.progress, baseName(path)};
  float running_max = maxValue ? *maxValue : 0.0f;
  std::size_t carry = 0;
  long lines_done = 0;

  while (lines_done < count) {
    bool eof = false;
    const long got = readBlock(&source, data + carry, block, &eof);
    if (got < 0) {
      *error = std::string(path) + ": cannot read: " + std::strerror(errno);
      return false;
    }
    const std::size_t available = carry + std::size_t(got);
    // Whole lines of this block; at the end of the file the last line needs no line end.
    std::size_t complete = available;
    if (!eof) {
      const void* last_nl = ::memrchr(data, '\n', available);
      complete = last_nl ? std::size_t(static_cast<const char*>(last_nl) - data) + 1 : 0;
    }

    // Split the whole lines into pieces, each ending just after a line end.
    const char* const end = data + complete;
    constexpr std::size_t kMinPiece = 64 << 10;
    const int used = int(std::max<std::size_t>(1, std::min<std::size_t>(max_pieces, complete / kMinPiece)));
    const char* cut = data;
    for (int j = 0; j < used; ++j) {
      Piece& piece = pieces[j];
      piece.begin = cut;
      if (j == used - 1) {
        cut = end;
      } else {
        const char* aim =
            std::max<const char*>(cut, data + complete * std::size_t(j + 1) / std::size_t(used));
        const void* nl = aim < end ? std::memchr(aim, '\n', std::size_t(end - aim)) : nullptr;
        cut = nl ? static_cast<const char*>(nl) + 1 : end;
      }
      piece.end = cut;
      piece.fault = LineFault::none;
    }
#pragma omp parallel for schedule(dynamic, 1) if (used > 1)
    for (int j = 0; j < used; ++j) pieces[j].lines = countLines(pieces[j].begin, pieces[j].end);
    long first = lines_done;
    for (int j = 0; j < used; ++j) {
      pieces[j].first_line = first;
      first += pieces[j].lines;
    }
#pragma omp parallel for schedule(dynamic, 1) if (used > 1)
    for (int j = 0; j < used; ++j) parsePiece(&pieces[j], count, dst, stride, maxValue != nullptr);

    // The first bad line in file order wins; the maxima combine in file order by the same rule.
    for (int j = 0; j < used; ++j) {
      const Piece& piece = pieces[j];
      if (piece.fault == LineFault::too_long) {
        *error = lineError(path, piece.bad_line + 1, "longer than 998 characters");
        return false;
      }
      if (piece.fault == LineFault::no_number) {
        *error = lineError(path, piece.bad_line + 1, "no number");
        return false;
      }
      if (running_max < piece.max) running_max = piece.max;
    }
    lines_done = std::min(count, first);
    progress.update(lines_done, count);
    if (lines_done >= count) break;
    if (eof) {
      *error =
          lineError(path, lines_done + 1, ("file ends, " + std::to_string(count) + " lines needed").c_str());
      return false;
    }
    const std::size_t rest = available - complete;
    if (rest > kCarryMax) {
      *error = lineError(path, lines_done + 1, "longer than 998 characters");
      return false;
    }
    std::memmove(data, data + complete, rest);
    carry = rest;
  }
  if (maxValue) *maxValue = running_max;
  return true;
}

bool loadDataSet(std::string* error) {
  if (!loadValueFile("mask.txt", kPixels, input_mask, 1, nullptr, error)) return false;
  if (!loadValueFile("TR.txt", kElements, T, 3, &maxTvalue, error)) return false;
  if (!loadValueFile("TG.txt", kElements, T + 1, 3, &maxTvalue, error)) return false;
  if (!loadValueFile("TB.txt", kElements, T + 2, 3, &maxTvalue, error)) return false;
  // outputT starts as an exact copy of T.
  constexpr long kCopyChunk = 1 << 20;
  constexpr long kCopyChunks = (kMatrixFloats + kCopyChunk - 1) / kCopyChunk;
#pragma omp parallel for schedule(static)
  for (long c = 0; c < kCopyChunks; ++c) {
    const long lo = c * kCopyChunk;
    const long hi = std::min(kMatrixFloats, lo + kCopyChunk);
    std::memcpy(outputT + lo, T + lo, std::size_t(hi - lo) * sizeof(float));
  }
  init_input();
  getLout();
  for (int k = 0; k < 256; ++k) RAMP_R[k] = RAMP_G[k] = RAMP_B[k] = (unsigned char)k;
  return true;
}
