// Fuzzes the MATLAB reader (version 5, compressed or not, and 7.3): any bytes as a .mat file, opened and
// read as array_file_fuzz.h says.
#include "array_file_fuzz.h"
#include "formats/mat_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::openAndRead(data, size, ".mat", [](const std::string& path, std::string* error) {
    return formats::openMatFile(path, "", error);
  });
}
