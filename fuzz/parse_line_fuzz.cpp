// Fuzzes the line parser against strtof: a line holds a number exactly when strtof takes one from it, and
// the two agree on the value to the last bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/parse_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* begin = reinterpret_cast<const char*>(data);
  const std::size_t length = std::find(begin, begin + size, '\n') - begin;
  const std::string line(begin, length);

  // "%f" reads the line as a C string: it ends at the first NUL.
  char* stop = nullptr;
  const float want = std::strtof(line.c_str(), &stop);
  const bool want_number = stop != line.c_str();

  float got = 0;
  const bool got_number = parseLine(line.data(), line.data() + line.size(), &got);
  if (got_number != want_number) std::abort();
  if (!got_number) return 0;
  if (std::isnan(want) ? !std::isnan(got) : std::memcmp(&got, &want, sizeof got) != 0) std::abort();
  return 0;
}
