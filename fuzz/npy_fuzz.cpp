// Fuzzes the .npy reader: any bytes as a file. The header parser must never crash, must refuse in one line
// naming the file, and what it accepts must agree with the bytes (the shape's product is the count, the
// values lie inside the file). An accepted file (C or Fortran order) is then read by the value reader in slices of a few
// values, as one to three channels into an interleaved destination, on two threads: every value must be
// the file's own (float64 rounded as a C cast rounds it), every other element left alone, and the maximum
// and the count of values that are not finite those of one pass in file order.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/npy.h"

namespace {
constexpr const char* kName = "fuzz.npy";
// Files of more values than this are only parsed: reading them would slow the fuzzer down, not test more.
constexpr long kMostValues = 4096;
constexpr float kUntouched = -7.0f;

void check(bool ok) {
  if (!ok) std::abort();
}

// Value n (in the C order of the shape) of the file as the reader must give it: a Fortran-order file
// stores it at Σ index_k · (the product of the sides before k).
float fileValue(const std::uint8_t* data, const NpyHeader& header, long n) {
  if (header.fortran_order) {
    long rest = n, stored = 0, step = 1;
    std::vector<long> index(header.shape.size());
    for (std::size_t k = header.shape.size(); k-- > 0;) {
      index[k] = rest % header.shape[k];
      rest /= header.shape[k];
    }
    for (std::size_t k = 0; k < header.shape.size(); ++k) {
      stored += index[k] * step;
      step *= header.shape[k];
    }
    n = stored;
  }
  if (header.dtype == NpyDtype::float32) {
    float v;
    std::memcpy(&v, data + header.data_offset + std::uint64_t(n) * 4, 4);
    return v;
  }
  double d;
  std::memcpy(&d, data + header.data_offset + std::uint64_t(n) * 8, 8);
  return float(d);
}

bool sameFloat(float a, float b) { return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, 4) == 0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader looks at no more than the magic, the version, the length and NumPy's longest header.
  const std::uint64_t given = std::min<std::uint64_t>(size, 12 + kMaxNpyHeaderBytes);
  NpyHeader header;
  std::string error;
  if (!parseNpyHeader(kName, data, given, size, &header, &error)) {
    check(error.compare(0, std::strlen(kName) + 2, std::string(kName) + ": ") == 0);
    check(error.find('\n') == std::string::npos);
    return 0;
  }
  const std::uint64_t element = header.dtype == NpyDtype::float32 ? 4 : 8;
  long product = 1;
  for (long side : header.shape) {
    check(side >= 0);
    check(!__builtin_mul_overflow(product, side, &product));
  }
  check(product == header.count);
  check(header.data_offset >= 10 && header.data_offset <= size);
  check(std::uint64_t(header.count) * element <= size - header.data_offset);
  check(header.file_bytes == size);
  if (header.count > kMostValues) return 0;

  char path[] = "/tmp/ltview-npy-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == ssize_t(size);
  close(fd);
  if (!written) {
    unlink(path);
    return 0;
  }
  const int channels = 1 + int(size % 3);
  const int stride = channels + 1;  // the last element of each group stays as it was
  npy_slice_values = 1 + long(size % 5);
  std::vector<float> dst(std::size_t(header.count) * stride + 1, kUntouched);
  const char* paths[3] = {path, path, path};
  const NpyHeader headers[3] = {header, header, header};
  float max_value = -1.5f;
  NonFiniteValues non_finite[3];
  const bool read =
      readNpyChannels(paths, headers, channels, dst.data(), stride, &max_value, &error, non_finite);
  unlink(path);
  check(read);

  float want_max = -1.5f;
  NonFiniteValues want_non_finite;
  for (long n = 0; n < header.count; ++n) {
    const float v = fileValue(data, header, n);
    for (int c = 0; c < channels; ++c) check(sameFloat(dst[std::size_t(n) * stride + c], v));
    check(dst[std::size_t(n) * stride + channels] == kUntouched);
    if (raisesMax(want_max, v)) want_max = v;
    if (!std::isfinite(v) && want_non_finite.count++ == 0) want_non_finite.first = n;
  }
  check(dst.back() == kUntouched);
  check(sameFloat(max_value, want_max));
  for (int c = 0; c < channels; ++c)
    check(non_finite[c].count == want_non_finite.count && non_finite[c].first == want_non_finite.first);
  return 0;
}
