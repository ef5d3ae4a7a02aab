// Fuzzes the file loader: any bytes as a file, read with tiny blocks in tiny parallel slices, so every
// block edge and slice edge is crossed. The loader must never crash, must accept the file exactly when
// every needed line is well formed, must then hold strtof's value of every line, and must otherwise name
// the same first bad line, for the same reason, as reading line by line does. A byte-order mark at the
// start is skipped, and the values that are not finite are counted with the first one's line.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/parse_line.h"
#include "formats/value_file.h"

namespace {
constexpr long kLines = 24;

// How a reading ends: every needed line well formed, or the first bad line (1-based) and what is wrong.
struct Outcome {
  bool loaded = true;
  long line = 0;
  std::string fault;  // the message's ending: "no number", "longer than 998 characters", "file ends, ..."
};

// The line-by-line reading of the same bytes: the reference the parallel loader must match.
Outcome referenceLoad(const std::string& bytes, std::vector<float>* values) {
  std::size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (long n = 0; n < kLines; ++n) {
    if (pos >= bytes.size()) return {false, n + 1, "file ends, " + std::to_string(kLines) + " lines needed"};
    std::size_t end = bytes.find('\n', pos);
    const std::size_t next = end == std::string::npos ? bytes.size() : end + 1;
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > std::size_t(kMaxLineChars)) return {false, n + 1, "longer than 998 characters"};
    char* stop = nullptr;
    const float v = std::strtof(line.c_str(), &stop);
    if (stop == line.c_str()) return {false, n + 1, "no number"};
    values->push_back(v);
    pos = next;
  }
  return {};
}

// The loader's message as an outcome: "PATH: line N: FAULT", on one line.
Outcome parseMessage(const std::string& path, const std::string& error) {
  const std::string head = path + ": line ";
  if (error.compare(0, head.size(), head) != 0 || error.find('\n') != std::string::npos) std::abort();
  std::size_t digits = 0;
  const long line = std::stol(error.substr(head.size()), &digits);
  const std::size_t colon = head.size() + digits;
  if (error.compare(colon, 2, ": ") != 0) std::abort();
  return {false, line, error.substr(colon + 2)};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  char path[] = "/tmp/ltview-loader-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    close(fd);
    unlink(path);
    return 0;
  }
  close(fd);

  std::vector<float> dst(kLines * 2, -7.0f);
  float max_value = 0;
  std::string error;
  LoadOptions options;
  options.block_bytes = 1 + size % 61;  // blocks shorter than a line, and longer ones
  options.slice_bytes = 1 + size % 7;   // blocks read and parsed in several slices
  options.progress = nullptr;
  NonFiniteValues non_finite;
  options.non_finite = &non_finite;
  const bool loaded = loadValueFile(path, kLines, dst.data(), 2, &max_value, &error, options);
  unlink(path);

  std::vector<float> want;
  const Outcome want_outcome = referenceLoad(bytes, &want);
  if (loaded != want_outcome.loaded) std::abort();
  if (!loaded) {
    // The same first bad line, for the same reason.
    const Outcome got = parseMessage(path, error);
    if (got.line != want_outcome.line || got.fault != want_outcome.fault) std::abort();
    return 0;
  }
  float want_max = 0;
  NonFiniteValues want_non_finite;
  for (long n = 0; n < kLines; ++n) {
    if (!std::isfinite(want[n]) && want_non_finite.count++ == 0) want_non_finite.first = n;
    const float got = dst[2 * n];
    if (std::isnan(want[n]) ? !std::isnan(got) : std::memcmp(&got, &want[n], sizeof got) != 0) std::abort();
    if (dst[2 * n + 1] != -7.0f) std::abort();  // the stride leaves the other elements alone
    if (want_max < want[n] && std::isfinite(want[n])) want_max = want[n];
  }
  if (std::memcmp(&max_value, &want_max, sizeof max_value) != 0) std::abort();
  if (non_finite.count != want_non_finite.count || non_finite.first != want_non_finite.first) std::abort();
  return 0;
}
