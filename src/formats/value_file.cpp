#include "formats/value_file.h"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "formats/parse_line.h"
#include "formats/teams.h"

namespace {
using fast_path::parsePlainDecimal;

// A file opened for loading and how far it has been read.
struct Source {
  int fd = -1;
  bool seekable = false;  // a regular file: read by parallel pread slices
  off_t offset = 0;       // bytes read so far
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

// One slice of a block, read by one task, which counts its line ends while the bytes are still in cache.
struct Slice {
  std::size_t lo, hi;  // buffer offsets it fills
  std::size_t got;     // bytes read
  int failure;         // errno of a failed read, else 0
  long newlines;
  long last_newline;  // buffer offset of its last '\n', -1 when none
};

long countNewlines(const char* p, const char* end);

void countSlice(const char* data, Slice* slice) {
  const char* begin = data + slice->lo;
  slice->newlines = countNewlines(begin, begin + slice->got);
  const void* last = slice->newlines ? ::memrchr(begin, '\n', slice->got) : nullptr;
  slice->last_newline = last ? long(static_cast<const char*>(last) - data) : -1;
}

// Fills data[carry, carry + want) from the source's offset, as slices (one for a pipe). Each slice that
// comes back short marks the end of the file; the caller uses the slices up to the first short one.
void readBlock(Source* source, char* data, std::size_t carry, std::size_t want, std::size_t slice_bytes,
               std::vector<Slice>* slices) {
  if (!source->seekable) {
    Slice slice{carry, carry + want, 0, 0, 0, -1};
    while (slice.got < want) {
      const ssize_t r = ::read(source->fd, data + carry + slice.got, want - slice.got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) slice.failure = errno;
      if (r <= 0) break;
      slice.got += std::size_t(r);
    }
    countSlice(data, &slice);
    source->offset += off_t(slice.got);
    slices->assign(1, slice);
    return;
  }
  // Slices of at least slice_bytes, several per thread, handed out as threads come free: page-cache copies
  // run at memory speed on every core, and a core busy with another program does not hold up the block.
  const int count =
      int(std::max<std::size_t>(1, std::min<std::size_t>(4 * omp_get_max_threads(), want / slice_bytes)));
  slices->resize(count);
  const off_t base = source->offset;
#pragma omp parallel for schedule(dynamic, 1) if (count > 1) num_threads(teamFor(count, 1))
  for (int s = 0; s < count; ++s) {
    Slice& slice = (*slices)[s];
    slice = Slice{carry + want * std::size_t(s) / std::size_t(count),
                  carry + want * std::size_t(s + 1) / std::size_t(count),
                  0,
                  0,
                  0,
                  -1};
    const std::size_t size = slice.hi - slice.lo;
    while (slice.got < size) {
      const ssize_t r = ::pread(source->fd, data + slice.lo + slice.got, size - slice.got,
                                base + off_t(slice.lo - carry + slice.got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) slice.failure = errno;
      if (r <= 0) break;
      slice.got += std::size_t(r);
    }
    countSlice(data, &slice);
  }
  for (const Slice& slice : *slices) {
    source->offset += off_t(slice.got);
    if (slice.got < slice.hi - slice.lo) break;
  }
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
  float max;  // largest finite value by the strictly-less rule, -inf when none
  NonFiniteValues non_finite;
};

// Line ends in [p, end).
long countNewlines(const char* p, const char* end) {
  long newlines = 0;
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
    newlines += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
  }
#endif
  for (; p < end; ++p) newlines += *p == '\n';
  return newlines;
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
    if (track_max && raisesMax(max, v)) max = v;
    // v - v is NaN exactly for NaN and the infinities; the branch is almost never taken.
    if (!(v - v == 0.0f)) {
      if (piece->non_finite.count++ == 0) piece->non_finite.first = n;
    }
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

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kByteOrderMarkBytes = 3;

// True while the first `size` bytes of a file could still be the start of a byte-order mark.
bool couldBeByteOrderMark(const char* data, std::size_t size) {
  return size < kByteOrderMarkBytes && std::memcmp(data, kByteOrderMark, size) == 0;
}
}  // namespace

bool loadValueFile(const char* path, long count, float* dst, int stride, float* maxValue, std::string* error,
                   const LoadOptions& options) {
  Source source;
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open when only regular files will do.
  source.fd = ::open(path, O_RDONLY | O_CLOEXEC | (options.regular_only ? O_NONBLOCK : 0));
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
  if (options.regular_only && !source.seekable) {
    *error = std::string(path) + ": not a regular file";
    return false;
  }

  const std::size_t block = std::max<std::size_t>(1, options.block_bytes);
  const std::size_t slice_bytes = std::max<std::size_t>(1, options.slice_bytes);
  // A partial line carried to the next block is at most one full line: 998 characters and a '\r'.
  // Until the first line is complete the carry also holds a byte-order mark.
  constexpr std::size_t kCarryMax = kMaxLineChars + 1;
  std::unique_ptr<char[]> buffer(new char[kCarryMax + kByteOrderMarkBytes + block]);
  char* const data = buffer.get();

  std::vector<Slice> slices;
  std::vector<Piece> pieces(4 * omp_get_max_threads());
  Progress progress(options.progress, std::string("loading ") + baseName(path), count,
                    options.progress_timing);
  float running_max = maxValue ? *maxValue : 0.0f;
  NonFiniteValues non_finite;
  std::size_t carry = 0;
  long lines_done = 0;
  // Bytes of a byte-order mark at the buffer's start: decided once enough of the file is in.
  bool mark_decided = false;
  std::size_t mark = 0;

  while (lines_done < count) {
    readBlock(&source, data, carry, block, slice_bytes, &slices);
    // The block's bytes run up to the first slice that came back short: the file ends there.
    std::size_t available = carry;
    bool eof = false;
    int used = 0;
    long last_newline = -1;
    for (const Slice& slice : slices) {
      if (slice.failure) {
        *error = std::string(path) + ": cannot read: " + std::strerror(slice.failure);
        return false;
      }
      available += slice.got;
      ++used;
      if (slice.newlines) last_newline = slice.last_newline;
      if (slice.got < slice.hi - slice.lo) {
        eof = true;
        break;
      }
    }
    // Whole lines of this block; at the end of the file the last line needs no line end.
    const std::size_t complete = eof ? available : std::size_t(last_newline + 1);
    if (!mark_decided && (eof || !couldBeByteOrderMark(data, available))) {
      mark_decided = true;
      if (available >= kByteOrderMarkBytes && std::memcmp(data, kByteOrderMark, kByteOrderMarkBytes) == 0)
        mark = kByteOrderMarkBytes;
    }

    // One piece per slice, from the first line starting in the slice (or the block's start) to the next
    // piece: it holds exactly the slice's line ends, since the bytes it gains or loses at either end hold
    // none. The last piece ends with the whole lines, and at the end of the file it takes the last line.
    std::size_t start = mark;
    long first = lines_done;
    for (int j = 0; j < used; ++j) {
      Piece& piece = pieces[j];
      piece.begin = data + start;
      if (slices[j].newlines) start = std::size_t(slices[j].last_newline + 1);
      piece.end = data + (j == used - 1 ? complete : start);
      piece.lines = slices[j].newlines + (j == used - 1 && complete > start ? 1 : 0);
      piece.first_line = first;
      piece.fault = LineFault::none;
      piece.non_finite = NonFiniteValues();
      first += piece.lines;
    }
#pragma omp parallel for schedule(dynamic, 1) if (used > 1) num_threads(teamFor(used, 1))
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
      if (piece.non_finite.count) {
        if (non_finite.count == 0) non_finite.first = piece.non_finite.first;
        non_finite.count += piece.non_finite.count;
      }
    }
    progress.add(std::min(count, first) - lines_done);
    lines_done = std::min(count, first);
    if (lines_done >= count) break;
    if (eof) {
      *error =
          lineError(path, lines_done + 1, ("file ends, " + std::to_string(count) + " lines needed").c_str());
      return false;
    }
    if (complete > 0) mark = 0;  // the mark has gone with the first line
    const std::size_t rest = available - complete;
    if (rest > kCarryMax + mark) {
      *error = lineError(path, lines_done + 1, "longer than 998 characters");
      return false;
    }
    std::memmove(data, data + complete, rest);
    carry = rest;
  }
  if (maxValue) *maxValue = running_max;
  if (options.non_finite) *options.non_finite = non_finite;
  return true;
}
