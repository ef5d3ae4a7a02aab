// The line conversion: every spelling a line may hold converts as strtof does.
#include "formats/parse_line.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/npy.h"
#include "formats/value_file.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/data_set.h"

namespace {

unsigned bitsOf(float v) {
  unsigned u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// What "%f" gives for the line: strtof on a NUL-terminated copy. False when nothing converts.
bool strtofReference(const std::string& line, float* value) {
  char* stop = nullptr;
  const float v = std::strtof(line.c_str(), &stop);
  if (stop == line.c_str()) return false;
  *value = v;
  return true;
}

// Both results agree bit for bit; two NaNs agree when they share the sign (the payload is strtof's).
void expectSameConversion(const std::string& line) {
  float want = -7.0f, got = -7.0f;
  const bool want_ok = strtofReference(line, &want);
  const bool got_ok = parseLine(line.data(), line.data() + line.size(), &got);
  ASSERT_EQ(got_ok, want_ok) << "line '" << line << "'";
  if (!want_ok) return;
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << "line '" << line << "'";
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << "line '" << line << "'";
  } else {
    EXPECT_EQ(bitsOf(got), bitsOf(want)) << "line '" << line << "' got " << got << " want " << want;
  }
}

TEST(ParseLine, AwkwardLinesConvertAsStrtofDoes) {
  const std::string cases[] = {
      // plain decimals as the data sets write them
      "0", "1", "0.000123456", "0.5", "1e-3", "1E+3", "-2.5", "123456789", "3.4028234e38", "1.17549435e-38",
      // leading blanks of every kind, a sign, text after the number
      "  0.25", "\t\v\f\r 7", "+5", "+.5", "-.5", "-0", "+0", "-0.0e0", "3.25 apples", "1,5", "2.5.6", "7f",
      "1e", "1e+", "1e-x", "1.e2", ".5e1", "00012", "1..2", "5-3", "0.1\r",
      // hex floats, which a decimal-only parser would read as 0
      "0x1p3", "0X1P-2", "-0x1.8p1", "+0x10", "0x.8", "0x", "0xg", "0x1p", "00x1p3", "0x1p-150", "0x1p-149",
      // inf and nan spellings
      "inf", "INF", "-inf", "+Inf", "infinity", "INFINITY", "infinit", "infin", "nan", "NaN", "-nan",
      "nan(123)", "nan(abc_1)", "nan(", "nan()x", "nanx", "in", "na",
      // out of range: overflow to inf, underflow to subnormals and to zero
      "1e39", "-1e39", "3.4028236e38", "3.40282357e38", "1e-39", "1.4e-45", "7e-46", "1e-46", "1e-50",
      "-1e-50", "1e400", "1e-400", "1e999999999999",
      // halfway cases and long digit strings, rounded once
      "16777217", "16777219", "0.1000000000000000055511151231257827", "1.00000005960464477539062500000001",
      "1.000000059604644775390625", std::string(500, '9'), "0." + std::string(60, '0') + "1",
      std::string(300, '1') + "e-300",
      // exact ties and near-ties between two floats: 2^24 + 1 and 0.5 + 2^-25 lie exactly halfway
      "16777217.00000001", "16777217.000000001", "16777217.0000000000001", "0.5000000298023223876953125",
      "0.50000002980232238769531251", "0.5000000298023223876953124", "3.4028235677973366e38",
      // zeros with any exponent, limits of the exact double arithmetic, the smallest normal float
      "-0.000", "0e999", "0.0e-999", "-0e5", "1e22", "1e23", "1e-22", "1e-23", "9007199254740992",
      "9007199254740993", "18446744073709551615", "18446744073709551616", "1234567890123456789e-30",
      "1.17549435e-38", "1.1754942e-38", "1.17549428e-38", "-1.1754944e-38", "10x5", "1e5x",
      // no number at all
      "", " ", "\t \r", "abc", "+", "-", ".", "-.", "-.e1", "e5", "+-1", "--1", "x1",
      "\x80"
      "1",
      std::string("\0"
                  "5",
                  2),
      std::string(" \0"
                  "5",
                  3)};
  for (const std::string& line : cases) expectSameConversion(line);
}

TEST(ParseLine, HandValuesForTheSpellingsDecimalParsersMiss) {
  struct Case {
    const char* line;
    float want;
  };
  // Values worked out by hand: 0x1p3 = 1·2³, 0x1.8p1 = 1.5·2, 0x.8 = 0.5.
  const Case cases[] = {{"0x1p3", 8.0f}, {"-0x1.8p1", -3.0f}, {"0x.8", 0.5f},     {"+5", 5.0f},
                        {"  +.5", 0.5f}, {"1e+", 1.0f},       {"1e39", INFINITY}, {"1e-50", 0.0f}};
  for (const Case& c : cases) {
    float got = -7.0f;
    ASSERT_TRUE(parseLine(c.line, c.line + std::strlen(c.line), &got)) << c.line;
    EXPECT_EQ(got, c.want) << c.line;
  }
  // 2^-149 is the smallest subnormal; "1e-45" rounds to it.
  float tiny = 0;
  const char* const tiny_line = "1e-45";
  ASSERT_TRUE(parseLine(tiny_line, tiny_line + 5, &tiny));
  EXPECT_EQ(bitsOf(tiny), 1u);
}

TEST(ParseLine, RandomDecimalsConvertAsStrtofDoes) {
  // Many digit counts and exponents, across the normal, subnormal, underflow and overflow ranges.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> digits(1, 24), digit(0, 9), exponent(-52, 42), form(0, 5);
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    if (form(rng) == 0) s += '-';
    const int n = digits(rng);
    const int point = std::uniform_int_distribution<int>(0, n)(rng);
    for (int d = 0; d < n; ++d) {
      if (d == point) s += '.';
      s += char('0' + digit(rng));
    }
    const int f = form(rng);
    if (f <= 2) s += (f == 1 ? "E" : "e") + std::to_string(exponent(rng));
    if (f == 3) s += " trailing";
    expectSameConversion(s);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ParseLine, DecimalsNearHalfwayBetweenFloatsConvertAsStrtofDoes) {
  // The midpoint between a float and the next is exact in double; written out in full it is a tie, and
  // shortened or nudged it falls on one side. Each form must round the way strtof rounds it.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<unsigned> mantissa(0, (1u << 23) - 1), exponent(127 - 40, 127 + 40);
  char text[128];
  for (int i = 0; i < 20000; ++i) {
    const unsigned bits = (exponent(rng) << 23) | mantissa(rng);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    const double mid = (double(f) + double(std::nextafter(f, INFINITY))) / 2;
    for (const char* format : {"%.60e", "%.17g", "%.16g", "%.9g", "%.25f"}) {
      std::snprintf(text, sizeof text, format, mid);
      expectSameConversion(text);
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// --- Files ------------------------------------------------------------------------------------------------

}  // namespace
