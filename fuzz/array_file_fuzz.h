// What the MATLAB and HDF5 fuzz targets share: the fuzzer's bytes written to a temporary file of the
// format's extension and opened by its reader. The reader must never crash and must refuse in one line
// naming the file; what it opens must read whole (in two uneven pieces, on two threads), or refuse in one
// line, and read the same values each time. Once the array is gone, no handle of libhdf5 is left open
// (the leak check is off: the uninstrumented library keeps blocks of its own on damaged files).
#pragma once

#include <hdf5.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/array_source.h"

namespace fuzz {

// Arrays of more values than this are only opened: reading them would slow the fuzzer, not test more.
constexpr long kMostValues = 1 << 16;

inline void check(bool ok) {
  if (!ok) std::abort();
}

inline void checkLine(const std::string& path, const std::string& error) {
  check(!error.empty() && error.rfind(path, 0) == 0 && error.find('\n') == std::string::npos);
}

template <class Open>
int openAndRead(const std::uint8_t* data, std::size_t size, const char* suffix, Open open) {
  std::string path = std::string("/tmp/ltview-fuzz-XXXXXX") + suffix;
  const int fd = mkstemps(&path[0], int(std::strlen(suffix)));
  if (fd < 0) return 0;
  const bool written = write(fd, data, size) == ssize_t(size);
  close(fd);
  if (written) {
    std::string error;
    std::unique_ptr<formats::ArraySource> array = open(path, &error);
    if (!array) {
      checkLine(path, error);
    } else if (array->values() > 0 && array->values() <= kMostValues) {
      const long count = array->values(), third = count / 3;
      std::vector<float> once(static_cast<std::size_t>(count)), again(static_cast<std::size_t>(count));
      bool first_ok = true, second_ok = true;
      std::string second_error;
#pragma omp parallel sections num_threads(2)
      {
#pragma omp section
        first_ok = array->read(0, third, once.data(), &error);
#pragma omp section
        second_ok = array->read(third, count - third, once.data() + third, &second_error);
      }
      if (!first_ok || !second_ok) {
        checkLine(path, first_ok ? second_error : error);
      } else {
        check(array->read(0, count, again.data(), &error));
        check(std::memcmp(once.data(), again.data(), once.size() * sizeof(float)) == 0);
      }
    }
  }
  check(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL) == 0);
  unlink(path.c_str());
  return 0;
}

}  // namespace fuzz
