#include "formats/parse_line.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace {
using fast_path::isDigit;
using fast_path::parsePlainDecimal;

// The blanks that "%f" skips before a number: isspace in the C locale.
inline bool isLineBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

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
}  // namespace

bool parseLine(const char* begin, const char* end, float* value) {
  const char* p = begin;
  while (p < end && isLineBlank(*p)) ++p;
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
