#include "formats/mat_file.h"

#include <fcntl.h>
#include <matio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// --- What libmatio does not check in a version 5 file ----------------------------------------------
// The library reads past the file's end as zeros and stops inflating once it has the bytes it wants, so
// a cut or damaged file loads as wrong values. The file's elements are walked here first: each declared
// size against the bytes left, a compressed element's stream ending exactly where the element ends
// (its checksum checked on the way), and the variable's values against its dimensions and class.

enum : std::uint32_t {
  kMiInt8 = 1,
  kMiUint8,
  kMiInt16,
  kMiUint16,
  kMiInt32,
  kMiUint32,
  kMiSingle,
  kMiDouble = 9,
  kMiInt64 = 12,
  kMiUint64,
  kMiMatrix,
  kMiCompressed,
  kMiUtf8,
  kMiUtf16,
  kMiUtf32
};

int dataTypeBytes(std::uint32_t type) {
  switch (type) {
    case kMiInt8:
    case kMiUint8:
    case kMiUtf8:
      return 1;
    case kMiInt16:
    case kMiUint16:
    case kMiUtf16:
      return 2;
    case kMiInt32:
    case kMiUint32:
    case kMiSingle:
    case kMiUtf32:
      return 4;
    case kMiDouble:
    case kMiInt64:
    case kMiUint64:
      return 8;
    default:
      return 0;
  }
}

std::uint64_t padded8(std::uint64_t n) { return (n + 7) & ~std::uint64_t(7); }

// The bytes a matrix element starts with (its tag included), enough for its flags, dimensions, name
// and the tag of its values.
constexpr std::size_t kHeadBytes = 1024;

// A version 5 file read with plain preads, in the byte order its header names.
class V5File {
 public:
  ~V5File() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open(const std::string& path, std::string* error) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
      *error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    size_ = std::uint64_t(info.st_size);
    unsigned char endian[2];
    if (size_ < 128 || !readAt(126, 2, endian)) {
      *error = path + ": shorter than the 128-byte MATLAB header (truncated file)";
      return false;
    }
    swap_ = endian[0] == 'M' && endian[1] == 'I';
    return true;
  }
  std::uint64_t size() const { return size_; }
  bool readAt(std::uint64_t offset, std::uint64_t bytes, unsigned char* out) const {
    while (bytes > 0) {
      const ssize_t got = ::pread(fd_, out, std::size_t(bytes), off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got, offset += std::uint64_t(got), bytes -= std::uint64_t(got);
    }
    return true;
  }
  std::uint32_t word(const unsigned char* p) const {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swap_ ? __builtin_bswap32(v) : v;
  }
  // Inflates the compressed element whose data is the `bytes` bytes at `offset`, keeping the first
  // kHeadBytes of its output in `head`. With `whole`, the stream must end with the element and
  // `inflated` gets its length; else it stops once the head is full.
  bool inflateElement(std::uint64_t offset, std::uint64_t bytes, bool whole, std::vector<unsigned char>* head,
                      std::uint64_t* inflated, std::string* problem) const;

 private:
  std::string path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool swap_ = false;
};

bool V5File::inflateElement(std::uint64_t offset, std::uint64_t bytes, bool whole,
                            std::vector<unsigned char>* head, std::uint64_t* inflated,
                            std::string* problem) const {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *problem = "cannot start inflating";
    return false;
  }
  std::vector<unsigned char> in(std::size_t(1) << 18), out(std::size_t(1) << 18);
  head->clear();
  std::uint64_t fed = 0, produced = 0;
  int status = Z_OK;
  bool ok = true;
  while (status != Z_STREAM_END) {
    if (z.avail_in == 0 && fed < bytes) {
      const std::uint64_t piece = std::min<std::uint64_t>(in.size(), bytes - fed);
      if (!readAt(offset + fed, piece, in.data())) {
        *problem = "cannot be read";
        ok = false;
        break;
      }
      z.next_in = in.data();
      z.avail_in = uInt(piece);
      fed += piece;
    }
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = out.size() - z.avail_out;
    if (head->size() < kHeadBytes)
      head->insert(head->end(), out.begin(), out.begin() + std::min(got, kHeadBytes - head->size()));
    produced += got;
    if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_MEM_ERROR) {
      *problem = std::string("does not inflate (") + (z.msg ? z.msg : "invalid data") + ")";
      ok = false;
      break;
    }
    if (!whole && head->size() >= kHeadBytes) break;
    if (status != Z_STREAM_END && z.avail_in == 0 && fed == bytes && got == 0) {
      *problem = "stops before its compressed stream ends";
      ok = false;
      break;
    }
  }
  if (ok && whole && (z.avail_in > 0 || fed < bytes)) {
    *problem =
        "has " + std::to_string(bytes - fed + z.avail_in) + " bytes after the end of its compressed stream";
    ok = false;
  }
  inflateEnd(&z);
  *inflated = produced;
  return ok;
}

// A matrix element's header as its first bytes give it.
struct MatrixHead {
  std::uint64_t bytes = 0;  // the element's declared length after its tag
  std::uint32_t flags = 0;
  std::vector<std::uint64_t> dims;
  std::string name;
  std::uint64_t data_at = 0;  // where the values' tag starts, counted from after the element's tag
  std::uint32_t data_type = 0;
  std::uint64_t data_bytes = 0;
  bool data_small = false;  // the values sit in their tag (4 bytes or fewer)
};

// Parses the head of a matrix element (tag included); false with the fault when it is not one.
bool parseHead(const V5File& file, const std::vector<unsigned char>& head, MatrixHead* m,
               std::string* problem) {
  const auto have = [&](std::uint64_t at, std::uint64_t n) { return at + n <= head.size(); };
  if (!have(0, 8) || file.word(head.data()) != kMiMatrix) {
    *problem = "is not a MATLAB array";
    return false;
  }
  m->bytes = file.word(head.data() + 4);
  const unsigned char* c = head.data() + 8;  // the contents
  const std::uint64_t limit = std::min<std::uint64_t>(m->bytes, head.size() - 8);
  std::uint64_t at = 0;
  // Sub-element at `at`: its type, its length, where its data starts, and the next one's place.
  const auto sub = [&](std::uint32_t* type, std::uint64_t* bytes, std::uint64_t* data, bool* small) {
    if (at + 8 > limit) return false;
    const std::uint32_t first = file.word(c + at);
    *small = (first >> 16) != 0;
    *type = *small ? first & 0xffff : first;
    *bytes = *small ? first >> 16 : file.word(c + at + 4);
    *data = at + (*small ? 4 : 8);
    return true;
  };
  std::uint32_t type = 0;
  std::uint64_t bytes = 0, data = 0;
  bool small = false;
  if (m->bytes == 0) return true;  // an empty array: nothing follows its tag
  if (!sub(&type, &bytes, &data, &small) || type != kMiUint32 || bytes != 8 || data + 8 > limit) {
    *problem = "has damaged array flags";
    return false;
  }
  m->flags = file.word(c + data);
  at = data + 8;
  if (!sub(&type, &bytes, &data, &small) || type != kMiInt32 || bytes % 4 != 0 || bytes < 8 ||
      data + bytes > limit) {
    *problem = "has damaged dimensions";
    return false;
  }
  for (std::uint64_t d = 0; d < bytes; d += 4) m->dims.push_back(file.word(c + data + d));
  at = small ? at + 8 : data + padded8(bytes);
  if (!sub(&type, &bytes, &data, &small) || (type != kMiInt8 && type != kMiUint8 && type != kMiUtf8) ||
      data + bytes > limit) {
    *problem = "has a damaged name";
    return false;
  }
  m->name.assign(reinterpret_cast<const char*>(c + data), std::size_t(bytes));
  at = small ? at + 8 : data + padded8(bytes);
  if (sub(&type, &bytes, &data, &small)) {
    m->data_at = at;
    m->data_type = type;
    m->data_bytes = bytes;
    m->data_small = small;
  }
  return true;
}

// Checks the values of the real floating-point variable `var` (as libmatio listed it) whose element has
// the head `m` and, when compressed, inflates to `inflated` bytes: one line in `problem` when not.
bool checkValues(const MatrixHead& m, const ArrayEntry& var, std::uint64_t element_end,
                 std::string* problem) {
  std::vector<long> shape;
  for (auto d = m.dims.rbegin(); d != m.dims.rend(); ++d) shape.push_back(long(*d));
  const int kind = int(m.flags & 0xff);
  if (shape != var.shape || (m.flags & 0x0800) || (kind != MAT_C_DOUBLE && kind != MAT_C_SINGLE)) {
    *problem = "has a damaged header";
    return false;
  }
  std::uint64_t count = 1;
  for (std::uint64_t d : m.dims) count *= d;
  const int bytes = dataTypeBytes(m.data_type);
  if (m.data_at == 0 || bytes == 0 || m.data_type == kMiUtf8 || m.data_type == kMiUtf16 ||
      m.data_type == kMiUtf32) {
    *problem = "has no numeric values where its values belong";
    return false;
  }
  if (m.data_bytes != count * std::uint64_t(bytes)) {
    *problem = "holds " + std::to_string(m.data_bytes) + " bytes of values where its shape " +
               shapeText(var.shape) + " needs " + std::to_string(count * std::uint64_t(bytes));
    return false;
  }
  const std::uint64_t end = m.data_small ? m.data_at + 8 : m.data_at + 8 + m.data_bytes;
  if (end > m.bytes || padded8(end) < m.bytes || element_end != m.bytes) {
    *problem = "declares " + std::to_string(m.bytes) + " bytes, but its parts take " + std::to_string(end);
    return false;
  }
  return true;
}

// Walks the elements of the version 5 file at `path`. With `wanted` null, checks that every element
// fits in the file and its head parses; else finds the variable `wanted` and checks it whole. One line
// naming the file, and the variable where known, in `error` when not.
bool checkV5File(const std::string& path, const ArrayEntry* wanted, std::string* error) {
  V5File file;
  if (!file.open(path, error)) return false;
  std::vector<unsigned char> tag(8), head;
  for (std::uint64_t pos = 128; pos < file.size();) {
    const std::string at = "the element at byte " + std::to_string(pos);
    if (file.size() - pos < 8 || !file.readAt(pos, 8, tag.data())) {
      *error = path + ": the file ends inside " + at + " (truncated file)";
      return false;
    }
    const std::uint32_t type = file.word(tag.data());
    const std::uint64_t bytes = file.word(tag.data() + 4), left = file.size() - pos - 8;
    if ((type >> 16) == 0 && bytes > left) {
      *error = path + ": " + at + " declares " + std::to_string(bytes) + " bytes, but the file holds " +
               std::to_string(left) + " more (truncated file)";
      return false;
    }
    const std::uint64_t next = (type >> 16) ? pos + 8 : pos + 8 + bytes;
    if (type != kMiMatrix && type != kMiCompressed) {
      pos = next;
      continue;
    }
    std::string problem;
    std::uint64_t inflated = 0;
    if (type == kMiCompressed) {
      if (!file.inflateElement(pos + 8, bytes, false, &head, &inflated, &problem)) {
        *error = path + ": " + at + " " + problem + " (damaged file)";
        return false;
      }
    } else {
      head.resize(std::size_t(std::min<std::uint64_t>(kHeadBytes, bytes + 8)));
      file.readAt(pos, head.size(), head.data());
    }
    MatrixHead m;
    if (!parseHead(file, head, &m, &problem)) {
      *error = path + ": " + at + " " + problem + " (damaged file)";
      return false;
    }
    const std::string name = path + ":" + m.name;
    if (wanted && m.name == wanted->name) {
      std::uint64_t element_end = m.bytes;
      if (type == kMiCompressed) {
        if (!file.inflateElement(pos + 8, bytes, true, &head, &inflated, &problem)) {
          *error = name + ": its compressed data " + problem + " (damaged file)";
          return false;
        }
        if (inflated < 8) {
          *error = name + ": its compressed data is empty (damaged file)";
          return false;
        }
        element_end = inflated - 8;
      }
      if (!checkValues(m, *wanted, element_end, &problem)) {
        *error = name + ": " + problem + " (damaged file)";
        return false;
      }
      return true;
    }
    pos = next;
  }
  if (wanted) {
    *error = path + ":" + wanted->name + ": not found among the file's elements (damaged file)";
    return false;
  }
  return true;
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
  if (info.st_size < 128) {
    *error = path + ": shorter than the 128-byte MATLAB header (truncated file)";
    return nullptr;
  }
  // Both versions end their header with the version and the byte-order mark. Without them libmatio
  // tries the file as version 4, whose first bytes it takes for a matrix's sides and allocates for.
  const std::string not_matlab = path + ": not a MATLAB file (version 5 or 7.3), or damaged";
  unsigned char head[128] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read_head = fd >= 0 && ::pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
  if (fd >= 0) ::close(fd);
  const bool little = head[126] == 'I' && head[127] == 'M', big = head[126] == 'M' && head[127] == 'I';
  const int version = little ? head[124] | head[125] << 8 : head[124] << 8 | head[125];
  if (!read_head || !(little || big) || (version != 0x0100 && version != 0x0200)) {
    *error = not_matlab;
    return nullptr;
  }
  mat_t* mat = Mat_Open(path.c_str(), MAT_ACC_RDONLY);
  if (!mat) *error = not_matlab;
  return mat;
}

// The variables as libmatio lists them, the version 5 elements checked first.
bool listLocked(const std::string& path, std::vector<ArrayEntry>* entries, bool* version73,
                std::string* error) {
  Lock lock(hdf5Mutex());
  mat_t* mat = openLocked(path, error);
  if (!mat) return false;
  *version73 = Mat_GetVersion(mat) == MAT_FT_MAT73;
  if (Mat_GetVersion(mat) == MAT_FT_MAT5 && !checkV5File(path, nullptr, error)) {
    Mat_Close(mat);
    return false;
  }
  entries->clear();
  // A version 7.3 file is listed through the HDF5 reader (below): libmatio's listing opens every
  // variable's attributes, where libhdf5 reads freed memory on some damaged files.
  while (!*version73) {
    matvar_t* var = Mat_VarReadNextInfo(mat);
    if (!var) break;
    entries->push_back(entryOf(var));
    Mat_VarFree(var);
  }
  Mat_Close(mat);
  return true;
}

}  // namespace

bool listMatArrays(const std::string& path, std::vector<ArrayEntry>* entries, bool* version73,
                   std::string* error) {
  if (!listLocked(path, entries, version73, error)) return false;
  if (!*version73) return true;
  std::vector<ArrayEntry> stored;
  if (!listHdf5Arrays(path, &stored, error)) {
    *error = path + ": a MATLAB 7.3 file whose HDF5 part cannot be read (damaged or truncated file)";
    return false;
  }
  // The variables are the datasets at the top (a cell's or a struct's parts lie in groups below), their
  // classes as MATLAB names them where they can be the matrix.
  for (ArrayEntry& e : stored) {
    if (e.name.find('/', 1) != std::string::npos) continue;
    e.name = e.name.substr(1);
    e.type = e.type == "float32" ? "single" : e.type == "float64" ? "double" : e.type;
    e.vector = e.shape.size() == 2 && (e.shape[0] == 1 || e.shape[1] == 1);
    entries->push_back(e);
  }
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
  bool countable = true;
  for (long side : entry.shape)
    countable = countable && side >= 0 && !__builtin_mul_overflow(count, side, &count);
  if (!countable) {
    *error =
        name + ": shape " + shapeText(entry.shape) + " holds more values than can be counted (damaged file?)";
    return nullptr;
  }
  if (count < 1) {
    *error = name + ": shape " + shapeText(entry.shape) + " holds no values";
    return nullptr;
  }
  if (version73) return openHdf5Dataset(path, "/" + entry.name, name, error);

  if (!checkV5File(path, &entry, error)) return nullptr;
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
