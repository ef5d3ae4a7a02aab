// Fuzzes the HDF5 reader: any bytes as an .h5 file, opened and read as array_file_fuzz.h says.
#include "array_file_fuzz.h"
#include "formats/hdf5_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::openAndRead(data, size, ".h5", [](const std::string& path, std::string* error) {
    return formats::openHdf5File(path, "", error);
  });
}
