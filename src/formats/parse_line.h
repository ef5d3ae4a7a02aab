// The number parser of the data files: one line converts exactly as "%f" (strtof) does.
//
// parseLine is the whole conversion. Its exact fast path for plain decimals is inline here, because the
// value-file reader runs it in place, straight after a line's blanks, before it looks for the line end.
#pragma once

#include <cstdint>
#include <cstring>

// The longest line content (before "\n" or "\r\n") that a line may hold.
constexpr int kMaxLineChars = 998;

// Converts one line (without its line end) as "%f" does. Returns false when the line holds no number.
bool parseLine(const char* begin, const char* end, float* value);

// --- The fast path -----------------------------------------------------------------------------------

namespace fast_path {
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
  // Takes the digits at q into w; false once more than 19 significant digits could make w inexact.
  const auto take_digits = [&]() {
    while (q < end && isDigit(*q)) {
      if (w != 0 || *q != '0') ++significant;
      w = w * 10 + std::uint64_t(*q - '0');
      ++q;
      if (significant > 19) return false;
    }
    return true;
  };
  const char* const digits_begin = q;
  if (!take_digits()) return false;
  int scale = 0;
  long digit_count = q - digits_begin;
  if (q < end && *q == '.') {
    ++q;
    const char* const fraction_begin = q;
    if (!take_digits()) return false;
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
}  // namespace fast_path
