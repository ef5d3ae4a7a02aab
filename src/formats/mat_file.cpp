#include "formats/mat_file.h"

#include <matio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "formats/hdf5_file.h"

namespace formats {

namespace {

struct Lock {
  std::lock_guard<std::mutex> guard;
  explicit Lock(std::mutex& mutex) : guard(mutex) { quietHdf5OnThisThread(); }
};

// libmatio logs its errors on standard error; ltview says one line of its own, with the library's last
// message in it where that helps.
thread_local std::string last_log;
void keepLog(int, char* message) { last_log = message ? message : ""; }
void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { Mat_LogInitFunc("ltview", keepLog); });
}

std::string classText(const matvar_t* var) {
  if (var->isComplex) return var->class_type == MAT_C_SINGLE ? "complex single" : "complex double";
  if (var->isLogical) return "logical";
  switch (var->class_type) {
    case MAT_C_DOUBLE:
      return "double";
    case MAT_C_SINGLE:
      return "single";
    case MAT_C_INT8:
      return "int8";
    case MAT_C_UINT8:
      return "uint8";
    case MAT_C_INT16:
      return "int16";
    case MAT_C_UINT16:
      return "uint16";
    case MAT_C_INT32:
      return "int32";
    case MAT_C_UINT32:
      return "uint32";
    case MAT_C_INT64:
      return "int64";
    case MAT_C_UINT64:
      return "uint64";
    case MAT_C_SPARSE:
      return "sparse";
    case MAT_C_CHAR:
      return "char";
    case MAT_C_CELL:
      return "cell";
    case MAT_C_STRUCT:
      return "struct";
    default:
      return "non-numeric";
  }
}

ArrayEntry entryOf(const matvar_t* var) {
  ArrayEntry e;
  e.name = var->name ? var->name : "";
  for (int d = var->rank - 1; d >= 0; --d) e.shape.push_back(long(var->dims[d]));
  e.type = classText(var);
  e.floating = !var->isComplex && !var->isLogical &&
               (var->class_type == MAT_C_DOUBLE || var->class_type == MAT_C_SINGLE);
  e.vector = var->rank == 2 && (var->dims[0] == 1 || var->dims[1] == 1);
  return e;
}

// A version 5 variable, read whole when opened.
class MatArray : public ArraySource {
 public:
  MatArray(std::string name, std::vector<long> shape, std::vector<float> values)
      : ArraySource(std::move(name), std::move(shape)), values_(std::move(values)) {}
  bool read(long first, long count, float* out, std::string* error) const override {
    if (first < 0 || count < 0 || first + count > long(values_.size())) {
      *error = name() + ": values " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
               " are past its " + std::to_string(values_.size());
      return false;
    }
    std::copy(values_.begin() + first, values_.begin() + first + count, out);
    return true;
  }

 private:
  std::vector<float> values_;
};

// Opens the file under the HDF5 lock (a v7.3 file goes through libhdf5 inside libmatio).
mat_t* openLocked(const std::string& path, std::string* error) {
  quietLibrary();
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    return nullptr;
  }
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat) *error = path + ": not a MATLAB file (version 5 or 7.3), or damaged";
  return mat;
}

}  // namespace

bool listMatArrays(const std::string& path, std::vector<ArrayEntry>* entries, bool* version73,
                   std::string* error) {
  Lock lock(hdf5Mutex());
  mat_t* mat = openLocked(path, error);
  if (!mat) return false;
  *version73 = Mat_GetVersion(mat) == MAT_FT_MAT73;
  entries->clear();
  while (matvar_t* var = Mat_VarReadNextInfo(mat)) {
    entries->push_back(entryOf(var));
    Mat_VarFree(var);
  }
  Mat_Close(mat);
  return true;
}

std::unique_ptr<ArraySource> openMatFile(const std::string& path, const std::string& variable,
                                         std::string* error) {
  std::vector<ArrayEntry> entries;
  bool version73 = false;
  if (!listMatArrays(path, &entries, &version73, error)) return nullptr;
  const int k = chooseArray(path, entries, variable, error);
  if (k < 0) return nullptr;
  const ArrayEntry& entry = entries[k];
  const std::string name = path + ":" + entry.name;
  long count = 1;
  for (long side : entry.shape) count *= side;
  if (count < 1) {
    *error = name + ": shape " + shapeText(entry.shape) + " holds no values";
    return nullptr;
  }
  if (version73) return openHdf5Dataset(path, "/" + entry.name, name, error);

  Lock lock(hdf5Mutex());
  mat_t* mat = openLocked(path, error);
  if (!mat) return nullptr;
  last_log.clear();
  matvar_t* var = Mat_VarRead(mat, entry.name.c_str());
  std::vector<float> values;
  bool ok = var && var->data && var->rank == int(entry.shape.size());
  for (int d = 0; ok && d < var->rank; ++d) ok = long(var->dims[d]) == entry.shape[var->rank - 1 - d];
  if (ok) {
    // libmatio returns the values in the variable's class, whatever smaller type the file stored.
    const std::size_t expected =
        std::size_t(count) * (entry.type == "single" ? sizeof(float) : sizeof(double));
    ok = var->nbytes == expected;
  }
  if (ok) {
    try {
      values.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
      ok = false;
      last_log = "out of memory for " + std::to_string(count) + " values";
    }
  }
  if (ok && entry.type == "single") {
    std::memcpy(values.data(), var->data, values.size() * sizeof(float));
  } else if (ok) {
    const double* d = static_cast<const double*>(var->data);
    for (long n = 0; n < count; ++n) values[n] = float(d[n]);
  }
  if (var) Mat_VarFree(var);
  Mat_Close(mat);
  if (!ok) {
    *error = name + ": cannot read the variable (damaged or truncated file" +
             (last_log.empty() ? std::string(")") : "; " + last_log + ")");
    return nullptr;
  }
  return std::make_unique<MatArray>(name, entry.shape, std::move(values));
}

}  // namespace formats
