#include "formats/hdf5_file.h"

#include <hdf5.h>
#include <libdeflate.h>
#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "formats/block_cache.h"
#include "formats/teams.h"

namespace formats {

std::mutex& hdf5Mutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

// The library prints its error stack on standard error by default; ltview says one line of its own. A
// thread-safe build keeps that setting per thread, so every thread turns it off before its first call.
void silenceLibrary() {
  static thread_local bool done = false;
  if (!done) H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  done = true;
}

}  // namespace

void quietHdf5OnThisThread() { silenceLibrary(); }

namespace {

// Holds the library's lock, on a thread whose error printing is off.
struct Lock {
  std::lock_guard<std::mutex> guard;
  explicit Lock(std::mutex& mutex) : guard(mutex) { silenceLibrary(); }
};

// "float32", "int16", "uint8", "string": a dataset's number type as the lines name it.
std::string typeText(hid_t type) {
  const std::string bits = std::to_string(8 * H5Tget_size(type));
  switch (H5Tget_class(type)) {
    case H5T_FLOAT:
      return "float" + bits;
    case H5T_INTEGER:
      return (H5Tget_sign(type) == H5T_SGN_NONE ? "uint" : "int") + bits;
    case H5T_STRING:
      return "string";
    case H5T_COMPOUND:
      return "compound";
    case H5T_ENUM:
      return "enum";
    case H5T_REFERENCE:
      return "reference";
    default:
      return "non-numeric";
  }
}

bool isFloating(hid_t type) {
  return H5Tget_class(type) == H5T_FLOAT && (H5Tget_size(type) == 4 || H5Tget_size(type) == 8);
}

std::vector<long> datasetShape(hid_t dset) {
  std::vector<long> shape;
  const hid_t space = H5Dget_space(dset);
  const int rank = space < 0 ? -1 : H5Sget_simple_extent_ndims(space);
  if (rank > 0) {
    std::vector<hsize_t> dims(rank);
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
    for (hsize_t d : dims) shape.push_back(long(d));
  }
  if (space >= 0) H5Sclose(space);
  return shape;
}

// The dataset at `path` in `file` (through any links) as an entry; false when no dataset is there.
bool datasetEntry(hid_t file, const std::string& path, ArrayEntry* entry) {
  H5O_info_t object;
  if (H5Oget_info_by_name2(file, path.c_str(), &object, H5O_INFO_BASIC, H5P_DEFAULT) < 0 ||
      object.type != H5O_TYPE_DATASET)
    return false;
  const hid_t dset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
  if (dset < 0) return false;
  const hid_t type = H5Dget_type(dset);
  entry->name = path[0] == '/' ? path : "/" + path;
  entry->shape = datasetShape(dset);
  entry->type = typeText(type);
  entry->floating = isFloating(type);
  H5Tclose(type);
  H5Dclose(dset);
  return true;
}

// The file's own bytes, for what the library reads without checking it lies in the file.
struct RawFile {
  std::FILE* file = nullptr;
  std::uint64_t size = 0, base = 0;  // base: where the file's addresses count from (after a user block)
  std::size_t address_bytes = 8, length_bytes = 8;
  ~RawFile() {
    if (file) std::fclose(file);
  }
  bool read(std::uint64_t at, std::size_t count, unsigned char* out) const {
    return file && at <= size && count <= size - at && fseeko(file, off_t(at), SEEK_SET) == 0 &&
           std::fread(out, 1, count, file) == count;
  }
  // A file address at `bytes` (all ones: undefined) as an offset in the file, or UINT64_MAX.
  std::uint64_t offset(const unsigned char* bytes, std::size_t width) const {
    std::uint64_t value = 0;
    bool undefined = true;
    for (std::size_t b = 0; b < width; ++b) {
      value |= std::uint64_t(bytes[b]) << (8 * b);
      undefined = undefined && bytes[b] == 0xff;
    }
    return undefined || value > size - base ? UINT64_MAX : base + value;
  }
};

// What is wrong with the object header at `address`, as the library would read it, or "" when nothing
// is: the library allocates each block of a header (the first, and those its continuation messages name)
// at the size the file claims before reading it, and reads an old-style group's symbol table at the
// addresses its header gives (an undefined one at the end of the address space) and its local heap at
// any size the heap claims.
std::string headerProblem(const RawFile& raw, haddr_t address) {
  const std::string past = "an object header claims more bytes than the file holds (damaged file)";
  unsigned char prefix[16];
  if (address == HADDR_UNDEF || address > raw.size - raw.base) return "";  // the library's own check
  const std::uint64_t at = raw.base + address;
  if (!raw.read(at, 6, prefix)) return "";
  if (std::memcmp(prefix, "OHDR", 4) == 0) {
    // Version 2: the first block's size is 1, 2, 4 or 8 bytes after the optional times and limits.
    const unsigned flags = prefix[5];
    const std::size_t width = std::size_t(1) << (flags & 3),
                      place = 6 + ((flags & 0x20) ? 16 : 0) + ((flags & 0x10) ? 4 : 0);
    unsigned char size[8];
    if (!raw.read(at + place, width, size)) return past;
    std::uint64_t bytes = 0;
    for (std::size_t b = 0; b < width; ++b) bytes |= std::uint64_t(size[b]) << (8 * b);
    return bytes > raw.size - at ? past : "";
  }
  if (!raw.read(at, sizeof prefix, prefix) || prefix[0] != 1) return "";
  // Version 1: the header's messages, then those of the blocks its continuation messages name.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks = {
      {at + 16,
       std::uint64_t(prefix[8]) | prefix[9] << 8 | prefix[10] << 16 | std::uint64_t(prefix[11]) << 24}};
  const std::size_t a = raw.address_bytes, l = raw.length_bytes;
  for (std::size_t k = 0; k < blocks.size() && k < 64; ++k) {
    if (blocks[k].first == UINT64_MAX || blocks[k].second > raw.size - blocks[k].first) return past;
    std::vector<unsigned char> block(std::size_t(std::min<std::uint64_t>(blocks[k].second, 1 << 16)));
    if (!raw.read(blocks[k].first, block.size(), block.data())) return past;
    for (std::size_t pos = 0; pos + 8 <= block.size();) {
      const unsigned type = block[pos] | block[pos + 1] << 8, bytes = block[pos + 2] | block[pos + 3] << 8;
      const unsigned char* body = block.data() + pos + 8;
      if (pos + 8 + bytes > block.size()) break;
      // A continuation's address and length are read whatever size its message claims.
      if (type == 0x10) {
        if (pos + 8 + a + l > block.size()) return past;
        std::uint64_t length = 0;
        for (std::size_t b = 0; b < l; ++b) length |= std::uint64_t(body[a + b]) << (8 * b);
        blocks.push_back({raw.offset(body, a), length});
      } else if (type == 0x11 && bytes >= 2 * a) {
        const std::string outside = "a group's symbol table lies outside the file (damaged file)";
        const std::uint64_t tree = raw.offset(body, a), heap = raw.offset(body + a, a);
        unsigned char header[8 + 3 * 8];
        if (tree == UINT64_MAX || heap == UINT64_MAX || !raw.read(heap, 8 + 2 * l + a, header) ||
            std::memcmp(header, "HEAP", 4) != 0)
          return outside;
        std::uint64_t data_bytes = 0;
        for (std::size_t b = 0; b < l; ++b) data_bytes |= std::uint64_t(header[8 + b]) << (8 * b);
        const std::uint64_t data = raw.offset(header + 8 + 2 * l, a);
        if (data == UINT64_MAX || data_bytes > raw.size - data) return outside;
      }
      pos += 8 + bytes;
    }
  }
  return "";
}

struct Visit {
  hid_t file;
  std::vector<ArrayEntry>* entries;
  const RawFile* raw;
  // Hard links met to each group. The library walks a group once only when the group counts more than
  // one link: a damaged count of one on a group linked from inside itself would send it round forever.
  std::map<haddr_t, unsigned> links;
  std::string problem;  // what ended the walk early
};

// Hard links are the file's own datasets; an external link's dataset is listed as one of them when the
// library can follow the link, else with where the link points. A soft link names a dataset listed
// already: only --dataset may use it.
herr_t visitLink(hid_t group, const char* name, const H5L_info_t* info, void* data) {
  Visit* visit = static_cast<Visit*>(data);
  ArrayEntry entry;
  if (info->type == H5L_TYPE_HARD) {
    // The object is checked here, before the library reads its header or walks into it.
    visit->problem = headerProblem(*visit->raw, info->u.address);
    if (!visit->problem.empty()) return 1;  // ends the walk
    H5O_info_t object;
    if (H5Oget_info_by_name2(group, name, &object, H5O_INFO_BASIC, H5P_DEFAULT) >= 0 &&
        object.type == H5O_TYPE_GROUP && ++visit->links[object.addr] > object.rc) {
      visit->problem = "a group is reached by more links than the file counts for it (damaged file)";
      return 1;
    }
    if (datasetEntry(group, name, &entry)) visit->entries->push_back(entry);
  } else if (info->type == H5L_TYPE_EXTERNAL) {
    if (datasetEntry(group, name, &entry)) {
      visit->entries->push_back(entry);
      return 0;
    }
    std::vector<char> value(info->u.val_size + 1, '\0');
    const char *target_file = nullptr, *target_object = nullptr;
    unsigned flags = 0;
    if (H5Lget_val(group, name, value.data(), value.size(), H5P_DEFAULT) < 0 ||
        H5Lunpack_elink_val(value.data(), info->u.val_size, &flags, &target_file, &target_object) < 0)
      return 0;
    entry.name = std::string("/") + name;
    entry.type = "external link";
    entry.note = std::string("is behind an external link to ") + target_file + ":" + target_object +
                 ", which cannot be followed (is the file there, and the array in it?)";
    visit->entries->push_back(entry);
  }
  return 0;
}

// False with the reason when the file's groups cannot be walked.
bool listLocked(const std::string& path, hid_t file, std::vector<ArrayEntry>* entries, std::string* error) {
  RawFile raw;
  raw.file = std::fopen(path.c_str(), "rb");
  hsize_t size = 0, user_block = 0;
  if (H5Fget_filesize(file, &size) >= 0) raw.size = size;
  const hid_t fcpl = H5Fget_create_plist(file);
  if (fcpl >= 0) {
    if (H5Pget_userblock(fcpl, &user_block) >= 0) raw.base = std::min<std::uint64_t>(user_block, raw.size);
    H5Pget_sizes(fcpl, &raw.address_bytes, &raw.length_bytes);
    H5Pclose(fcpl);
  }
  raw.address_bytes = std::min<std::size_t>(raw.address_bytes, 8);
  raw.length_bytes = std::min<std::size_t>(raw.length_bytes, 8);
  Visit visit{file, entries, &raw, {}, {}};
  // The superblock's link to the root group counts as one.
  H5O_info_t root;
  if (H5Oget_info_by_name2(file, "/", &root, H5O_INFO_BASIC, H5P_DEFAULT) >= 0) {
    visit.links[root.addr] = 1;
    visit.problem = headerProblem(raw, root.addr);
  }
  const bool walked =
      visit.problem.empty() && H5Lvisit(file, H5_INDEX_NAME, H5_ITER_INC, visitLink, &visit) >= 0;
  if (!visit.problem.empty()) {
    *error = path + ": " + visit.problem;
    return false;
  }
  if (!walked) *error = path + ": cannot list the datasets (damaged file)";
  return walked;
}

// Whether the superblock (version 0 or 1, found at byte 0, 512, 1024 ...) names a driver information
// block longer than the file: the library allocates the size the block claims before reading it.
bool driverBlockPastFile(const std::string& path) {
  RawFile raw;
  raw.file = std::fopen(path.c_str(), "rb");
  if (!raw.file || fseeko(raw.file, 0, SEEK_END) != 0) return false;
  raw.size = std::uint64_t(ftello(raw.file));
  for (std::uint64_t at = 0; at + 16 <= raw.size; at = at ? 2 * at : 512) {
    unsigned char head[16];
    if (!raw.read(at, sizeof head, head)) return false;
    if (std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) != 0) continue;
    const std::size_t a = head[13];
    unsigned char fields[4 * 8];
    if (head[8] > 1 || a < 2 || a > 8 || !raw.read(at + (head[8] == 0 ? 24 : 28), 4 * a, fields))
      return false;
    // Base, free space, end of file, driver information: addresses count from the base.
    bool undefined = true;
    for (std::size_t b = 0; b < a; ++b) undefined = undefined && fields[3 * a + b] == 0xff;
    if (undefined) return false;
    raw.base = std::min(raw.offset(fields, a) == UINT64_MAX ? raw.size : raw.offset(fields, a), raw.size);
    const std::uint64_t block = raw.offset(fields + 3 * a, a);
    unsigned char prefix[8];
    if (block == UINT64_MAX || !raw.read(block, sizeof prefix, prefix)) return true;
    const std::uint64_t bytes =
        std::uint64_t(prefix[4]) | prefix[5] << 8 | prefix[6] << 16 | std::uint64_t(prefix[7]) << 24;
    return 16 + bytes > raw.size - block;
  }
  return false;
}

hid_t openFileLocked(const std::string& path, std::string* error) {
  silenceLibrary();
  if (H5Fis_hdf5(path.c_str()) <= 0) {
    *error = path + ": not an HDF5 file";
    return -1;
  }
  const hid_t file = driverBlockPastFile(path) ? -1 : H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) *error = path + ": cannot open the HDF5 file (damaged or truncated)";
  return file;
}

// One filter of a dataset's pipeline, in the order it was applied when writing.
struct Filter {
  H5Z_filter_t id;
};

// One libdeflate decompressor per thread, kept for the thread's life.
libdeflate_decompressor* threadDecompressor() {
  struct Holder {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Holder() { libdeflate_free_decompressor(d); }
  };
  static thread_local Holder holder;
  return holder.d;
}

class Hdf5Array : public ArraySource {
 public:
  Hdf5Array(std::string name, std::vector<long> shape, hid_t file, hid_t dset)
      : ArraySource(std::move(name), std::move(shape)),
        file_(file),
        dset_(dset),
        cache_(2 * omp_get_max_threads()) {}
  ~Hdf5Array() override {
    Lock lock(hdf5Mutex());
    H5Dclose(dset_);
    H5Fclose(file_);
  }

  // Reads the storage layout of the dataset in the file at `path`; false with the reason when the
  // dataset cannot be read.
  bool describe(const std::string& path, std::string* error);

  bool read(long first, long count, float* out, std::string* error) const override;
  // A row of chunks: every chunk along the first axis' one chunk length.
  long blockValues() const override {
    if (!chunked_) return 0;
    long values = long(chunk_[0]);
    for (int d = 1; d < rank_; ++d) values *= long(dims_[d]);
    return values;
  }

 private:
  bool readRows(long first, long count, float* out, std::string* error) const;
  bool readChunks(long first, long count, float* out, std::string* error) const;
  // Decodes chunk `index` (linear in the chunk grid) into out[0 .. chunk_values_).
  bool decodeChunk(long index, float* out, std::string* error) const;
  // Undoes the filters on `size` stored bytes at `data` and leaves the floats in `out`.
  bool undoFilters(const unsigned char* data, std::size_t size, unsigned filter_mask, float* out,
                   std::string* error) const;
  // Checks the chunk index against the chunk grid and keeps each chunk's stored size; false with the
  // reason when a chunk lies outside the grid, twice, or claims more bytes than the file holds.
  bool checkChunkIndex(std::string* error);
  // Reads the part of the chunk at `origin` inside the array through the library, converted to float,
  // into a buffer of the full chunk's size.
  bool readChunkThroughLibrary(const std::vector<hsize_t>& origin, float* out, std::string* error) const;

  hid_t file_, dset_;
  int rank_ = 0;
  std::vector<hsize_t> dims_, chunk_;
  std::vector<long> grid_;  // chunks along each axis
  long chunk_values_ = 0;
  int element_bytes_ = 0;  // 4 or 8 when the stored type is IEEE little-endian, so its bytes are ours
  bool chunked_ = false;
  bool decodable_ = false;  // every filter is one this reader undoes
  std::vector<Filter> filters_;
  // Each chunk's stored bytes, in C order of the chunk grid: 0 for a chunk never written. Read once
  // at open, as looking a chunk up in the library's index by its place costs a pass over the index.
  std::vector<hsize_t> chunk_bytes_;
  mutable BlockCache cache_;
};

// The directory part of `path` with its slash ("" for a bare name).
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

bool isRegularFile(const std::string& path, std::uint64_t* size = nullptr) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (size) *size = std::uint64_t(info.st_size);
  return true;
}

// A file that a dataset names beside its own (a virtual dataset's source, external raw storage): found
// beside the HDF5 file, else where the name leads from the working folder, as the library looks.
std::string besideFile(const std::string& path, const std::string& named) {
  if (!named.empty() && named[0] != '/' && isRegularFile(directoryOf(path) + named))
    return directoryOf(path) + named;
  return named;
}

// Each source of the virtual dataset with creation list `dcpl` must be there: the library reads a
// missing one as the fill value.
bool checkVirtualSources(const std::string& path, const std::string& name, hid_t dcpl, std::string* error) {
  std::size_t count = 0;
  if (H5Pget_virtual_count(dcpl, &count) < 0) {
    *error = name + ": the virtual dataset's sources cannot be read (damaged file)";
    return false;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const ssize_t file_length = H5Pget_virtual_filename(dcpl, k, nullptr, 0);
    const ssize_t dset_length = H5Pget_virtual_dsetname(dcpl, k, nullptr, 0);
    if (file_length < 0 || dset_length < 0) {
      *error =
          name + ": the virtual dataset's source " + std::to_string(k + 1) + " cannot be read (damaged file)";
      return false;
    }
    std::string file_name(std::size_t(file_length) + 1, '\0'), dset_name(std::size_t(dset_length) + 1, '\0');
    H5Pget_virtual_filename(dcpl, k, &file_name[0], file_name.size());
    H5Pget_virtual_dsetname(dcpl, k, &dset_name[0], dset_name.size());
    file_name.resize(std::size_t(file_length));
    dset_name.resize(std::size_t(dset_length));
    const bool same = file_name == ".";
    const std::string source = same ? path : besideFile(path, file_name);
    bool found = false;
    if (isRegularFile(source) && H5Fis_hdf5(source.c_str()) > 0) {
      const hid_t file = H5Fopen(source.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
      H5O_info_t object;
      found = file >= 0 && H5Lexists(file, dset_name.c_str(), H5P_DEFAULT) > 0 &&
              H5Oget_info_by_name2(file, dset_name.c_str(), &object, H5O_INFO_BASIC, H5P_DEFAULT) >= 0 &&
              object.type == H5O_TYPE_DATASET;
      if (file >= 0) H5Fclose(file);
    }
    if (!found) {
      *error = name + ": a virtual dataset whose source " + (same ? std::string() : file_name + ":") +
               dset_name +
               (isRegularFile(source) ? " is missing from its file" : " is in a file that is missing") +
               " (it would read as the fill value)";
      return false;
    }
  }
  return true;
}

// The external raw storage of the dataset with creation list `dcpl` must hold every byte it declares:
// the library reads what a short or missing file lacks as zeros.
bool checkExternalStorage(const std::string& path, const std::string& name, hid_t dcpl, std::string* error) {
  const int count = H5Pget_external_count(dcpl);
  for (int k = 0; k < count; ++k) {
    char file_name[4096] = {0};
    off_t offset = 0;
    hsize_t bytes = 0;
    if (H5Pget_external(dcpl, unsigned(k), sizeof file_name, file_name, &offset, &bytes) < 0) {
      *error = name + ": its external raw storage cannot be read (damaged file)";
      return false;
    }
    const std::string file = besideFile(path, file_name);
    std::uint64_t size = 0;
    if (!isRegularFile(file, &size)) {
      *error = name + ": its external raw storage file '" + file_name + "' is missing";
      return false;
    }
    const std::uint64_t needed = std::uint64_t(offset) + (bytes == H5F_UNLIMITED ? 0 : std::uint64_t(bytes));
    if (size < needed) {
      *error = name + ": its external raw storage file '" + std::string(file_name) + "' holds " +
               std::to_string(size) + " bytes, fewer than the " + std::to_string(needed) +
               " it is declared to hold (truncated file)";
      return false;
    }
  }
  return true;
}

// Each filter of the pipeline must be one the library has: a name and number for the line when not.
bool checkFilters(const std::string& name, hid_t dcpl, std::string* error) {
  const int n = H5Pget_nfilters(dcpl);
  for (int f = 0; f < n; ++f) {
    unsigned flags = 0, config = 0;
    std::size_t cd_count = 0;
    char filter_name[256] = {0};
    const H5Z_filter_t id = H5Pget_filter2(dcpl, unsigned(f), &flags, &cd_count, nullptr, sizeof filter_name,
                                           filter_name, &config);
    if (id < 0) {
      *error = name + ": its filter pipeline cannot be read (damaged file)";
      return false;
    }
    if (H5Zfilter_avail(id) <= 0 && !(flags & H5Z_FLAG_OPTIONAL)) {
      *error = name + ": compressed with the HDF5 filter " +
               (filter_name[0] ? "'" + std::string(filter_name) + "' " : std::string()) + "(number " +
               std::to_string(id) + "), which this installation of libhdf5 does not have";
      return false;
    }
  }
  return true;
}

bool Hdf5Array::describe(const std::string& path, std::string* error) {
  Lock lock(hdf5Mutex());
  const hid_t type = H5Dget_type(dset_);
  element_bytes_ = H5Tequal(type, H5T_IEEE_F32LE) > 0 ? 4 : H5Tequal(type, H5T_IEEE_F64LE) > 0 ? 8 : 0;
  // The library converts a value by its fields' bit places: a field past the value's bits is read past it.
  if (H5Tget_class(type) == H5T_FLOAT) {
    std::size_t sign = 0, exponent = 0, exponent_bits = 0, mantissa = 0, mantissa_bits = 0;
    const std::size_t bits = 8 * H5Tget_size(type);
    if (H5Tget_fields(type, &sign, &exponent, &exponent_bits, &mantissa, &mantissa_bits) < 0 ||
        sign >= bits || exponent + exponent_bits > bits || mantissa + mantissa_bits > bits ||
        H5Tget_offset(type) + H5Tget_precision(type) > bits) {
      *error = name() + ": its " + typeText(type) + " number type has bits outside its " +
               std::to_string(bits / 8) + " bytes (damaged file)";
      H5Tclose(type);
      return false;
    }
  }
  H5Tclose(type);
  rank_ = int(shape().size());
  for (long side : shape()) dims_.push_back(hsize_t(side));
  // The library sizes some buffers by the largest shape the dataspace may grow to: a shape past it (or a
  // chunk longer than a fixed axis, which no writer can make) has it read past them.
  std::vector<hsize_t> largest(rank_);
  const hid_t space = H5Dget_space(dset_);
  const int got = space < 0 ? -1 : H5Sget_simple_extent_dims(space, nullptr, largest.data());
  if (space >= 0) H5Sclose(space);
  if (got != rank_) {
    *error = name() + ": its dataspace cannot be read (damaged file)";
    return false;
  }
  for (int d = 0; d < rank_; ++d)
    if (largest[d] != H5S_UNLIMITED && dims_[d] > largest[d]) {
      *error = name() + ": shape " + shapeText(shape()) + " is longer along axis " + std::to_string(d) +
               " than the " + std::to_string(largest[d]) + " the dataset may grow to (damaged file)";
      return false;
    }
  const hid_t dcpl = H5Dget_create_plist(dset_);
  const H5D_layout_t layout = H5Pget_layout(dcpl);
  bool ok = checkFilters(name(), dcpl, error) && checkExternalStorage(path, name(), dcpl, error) &&
            (layout != H5D_VIRTUAL || checkVirtualSources(path, name(), dcpl, error));
  chunked_ = ok && layout == H5D_CHUNKED;
  // Compact or contiguous values are read whole at the size of the shape: storage of another size (a
  // damaged layout message) has the library read past it.
  if (ok && (layout == H5D_COMPACT || (layout == H5D_CONTIGUOUS && H5Pget_external_count(dcpl) == 0))) {
    const hid_t stored_type = H5Dget_type(dset_);
    hsize_t needed = H5Tget_size(stored_type), file_bytes = 0;
    H5Tclose(stored_type);
    for (hsize_t side : dims_)
      needed = side != 0 && needed > ~hsize_t(0) / side ? ~hsize_t(0) : needed * side;
    const hsize_t held = H5Dget_storage_size(dset_);
    const haddr_t at = layout == H5D_CONTIGUOUS ? H5Dget_offset(dset_) : 0;
    const hid_t own_file = H5Iget_file_id(dset_);
    if (own_file < 0 || H5Fget_filesize(own_file, &file_bytes) < 0) file_bytes = 0;
    if (own_file >= 0) H5Fclose(own_file);
    // A contiguous dataset never written holds no storage: it reads as its fill value.
    const bool unwritten = layout == H5D_CONTIGUOUS && held == 0 && at == HADDR_UNDEF;
    if (!unwritten && (held != needed || (layout == H5D_CONTIGUOUS && (at == HADDR_UNDEF || at > file_bytes ||
                                                                       held > file_bytes - at)))) {
      *error = name() + ": its " + (layout == H5D_COMPACT ? "compact" : "contiguous") + " storage of " +
               std::to_string(held) + " bytes " +
               (held != needed ? "is not the " + std::to_string(needed) + " of its shape"
                               : std::string("lies past the end of the file")) +
               " (damaged file)";
      ok = false;
    }
  }
  if (chunked_) {
    chunk_.resize(rank_);
    if (H5Pget_chunk(dcpl, rank_, chunk_.data()) != rank_) {
      H5Pclose(dcpl);
      *error = name() + ": the chunk layout cannot be read";
      return false;
    }
    // A chunk is decoded whole into memory: one of more than 2^28 values (a damaged chunk shape, as
    // no writer picks such chunks) is refused.
    constexpr long kMostChunkValues = 1L << 28;
    chunk_values_ = 1;
    for (int d = 0; d < rank_; ++d) {
      if (largest[d] != H5S_UNLIMITED && chunk_[d] > largest[d]) {
        H5Pclose(dcpl);
        std::vector<long> chunk_shape(chunk_.begin(), chunk_.end());
        *error = name() + ": its chunks " + shapeText(chunk_shape) +
                 " are longer than the dataset may grow along axis " + std::to_string(d) + " (damaged file)";
        return false;
      }
      if (chunk_[d] < 1 || long(chunk_[d]) > kMostChunkValues / chunk_values_) {
        H5Pclose(dcpl);
        *error = name() + ": its chunks hold more than " + std::to_string(kMostChunkValues) +
                 " values each, more than this reader decodes (damaged file?)";
        return false;
      }
      chunk_values_ *= long(chunk_[d]);
      grid_.push_back(long((dims_[d] + chunk_[d] - 1) / chunk_[d]));
    }
    decodable_ = element_bytes_ != 0;
    const int n = H5Pget_nfilters(dcpl);
    for (int f = 0; f < n; ++f) {
      unsigned flags = 0;
      std::size_t cd_count = 0;
      unsigned config = 0;
      const H5Z_filter_t id = H5Pget_filter2(dcpl, f, &flags, &cd_count, nullptr, 0, nullptr, &config);
      filters_.push_back({id});
      if (id != H5Z_FILTER_DEFLATE && id != H5Z_FILTER_SHUFFLE) decodable_ = false;
    }
    ok = checkChunkIndex(error);
  }
  H5Pclose(dcpl);
  return ok;
}

bool Hdf5Array::checkChunkIndex(std::string* error) {
  // The grid is walked once here and held as one size a chunk: a grid past this many chunks (of a
  // damaged shape, or of chunks far too small to read one by one) is refused.
  constexpr long kMostChunks = 1L << 22;
  long grid_chunks = 1;
  for (long side : grid_) {
    if (side < 1 || grid_chunks > kMostChunks / side) {
      *error = name() + ": its chunk grid holds more than " + std::to_string(kMostChunks) +
               " chunks, more than this reader indexes";
      return false;
    }
    grid_chunks *= side;
  }
  hsize_t listed = 0;
  const hid_t space = H5Dget_space(dset_);
  const herr_t counted = H5Dget_num_chunks(dset_, space, &listed);
  H5Sclose(space);
  if (counted < 0) {
    *error = name() + ": its chunk index cannot be read (damaged file)";
    return false;
  }
  try {
    chunk_bytes_.assign(std::size_t(grid_chunks), 0);
  } catch (const std::bad_alloc&) {
    *error = name() + ": out of memory for the index of its " + std::to_string(grid_chunks) + " chunks";
    return false;
  }
  // The file the dataset lies in, which an external link makes another than the one opened.
  hsize_t file_bytes = 0;
  const hid_t own_file = H5Iget_file_id(dset_);
  if (own_file < 0 || H5Fget_filesize(own_file, &file_bytes) < 0) file_bytes = 0;
  if (own_file >= 0) H5Fclose(own_file);
  // A chunk's values as stored, unfiltered (0 when their size is not fixed).
  const hid_t type = H5Dget_type(dset_);
  const bool fixed = H5Tget_class(type) == H5T_FLOAT || H5Tget_class(type) == H5T_INTEGER;
  const hsize_t raw_bytes = fixed ? hsize_t(chunk_values_) * hsize_t(H5Tget_size(type)) : 0;
  H5Tclose(type);
  // Looked up by place (a search of the index, not a pass over it): a chunk the index lists elsewhere
  // than on the grid, or twice, is found at none of the grid's places.
  hsize_t found = 0;
  std::vector<hsize_t> origin(rank_, 0);
  for (long index = 0; index < grid_chunks; ++index) {
    long rest = index;
    for (int d = rank_ - 1; d >= 0; --d) {
      origin[d] = hsize_t(rest % grid_[d]) * chunk_[d];
      rest /= grid_[d];
    }
    // Once every listed chunk is found, the places left hold none.
    if (found == listed) break;
    // The index's own entry: the place and length the library's reads of the chunk take.
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t bytes = 0;
    if (H5Dget_chunk_info_by_coord(dset_, origin.data(), &mask, &address, &bytes) < 0 || bytes == 0) continue;
    bool filtered = false, deflated = false;
    for (std::size_t f = 0; f < filters_.size(); ++f)
      if (!(mask & (1u << f))) {
        filtered = true;
        deflated = deflated || filters_[f].id == H5Z_FILTER_DEFLATE;
      }
    std::string problem;
    if (address == HADDR_UNDEF || address > file_bytes || bytes > file_bytes - address)
      problem = " at byte " + std::to_string(address) + ", past the end of the file (" +
                std::to_string(file_bytes) + " bytes)";
    else if (!filtered && raw_bytes != 0 && bytes != raw_bytes)
      problem = ", not the " + std::to_string(raw_bytes) + " of its values";
    // Deflate shrinks at most some 1032 times: fewer bytes cannot inflate to the whole chunk.
    else if (deflated && raw_bytes != 0 && raw_bytes / 1032 > bytes)
      problem = ", too few to inflate to the " + std::to_string(raw_bytes) + " of its values";
    if (!problem.empty()) {
      std::string where = "(";
      for (int d = 0; d < rank_; ++d) where += (d ? ", " : "") + std::to_string(origin[d]);
      *error = name() + ": the chunk at " + where + ") claims " + std::to_string(bytes) + " stored bytes" +
               problem + " (damaged file)";
      return false;
    }
    chunk_bytes_[std::size_t(index)] = bytes;
    ++found;
  }
  if (found != listed) {
    *error = name() + ": its chunk index lists " + std::to_string(listed) + " chunks, " +
             std::to_string(listed - std::min(listed, found)) +
             " of them outside the dataset's chunk grid or twice at one place (damaged file)";
    return false;
  }
  return true;
}

bool Hdf5Array::read(long first, long count, float* out, std::string* error) const {
  if (count <= 0) return true;
  return chunked_ ? readChunks(first, count, out, error) : readRows(first, count, out, error);
}

// A contiguous or compact dataset: whole rows of the first axis at a time, through the library.
bool Hdf5Array::readRows(long first, long count, float* out, std::string* error) const {
  long row = 1;
  for (int d = 1; d < rank_; ++d) row *= long(dims_[d]);
  // At most some 16 MB of floats at once beside the caller's buffer.
  const long rows_at_once = std::max(1L, (1L << 22) / std::max(1L, row));
  std::vector<float> buffer;
  const long last = first + count;
  for (long r = first / row; r * row < last; r += rows_at_once) {
    const long rows = std::min(rows_at_once, long(dims_[0]) - r);
    buffer.resize(std::size_t(rows * row));
    std::vector<hsize_t> start(rank_, 0), extent(dims_);
    start[0] = hsize_t(r);
    extent[0] = hsize_t(rows);
    Lock lock(hdf5Mutex());
    const hid_t file_space = H5Dget_space(dset_);
    const hid_t memory_space = H5Screate_simple(rank_, extent.data(), nullptr);
    herr_t status =
        H5Sselect_hyperslab(file_space, H5S_SELECT_SET, start.data(), nullptr, extent.data(), nullptr);
    if (status >= 0)
      status = H5Dread(dset_, H5T_NATIVE_FLOAT, memory_space, file_space, H5P_DEFAULT, buffer.data());
    H5Sclose(memory_space);
    H5Sclose(file_space);
    if (status < 0) {
      *error = name() + ": cannot read rows " + std::to_string(r) + " to " + std::to_string(r + rows - 1) +
               " (damaged or truncated file)";
      return false;
    }
    const long from = std::max(first, r * row), to = std::min(last, (r + rows) * row);
    std::copy(buffer.begin() + (from - r * row), buffer.begin() + (to - r * row), out + (from - first));
  }
  return true;
}

bool Hdf5Array::readChunks(long first, long count, float* out, std::string* error) const {
  const long last = first + count;
  std::vector<long> stride(rank_, 1), chunk_stride(rank_, 1);
  for (int d = rank_ - 2; d >= 0; --d) {
    stride[d] = stride[d + 1] * long(dims_[d + 1]);
    chunk_stride[d] = chunk_stride[d + 1] * long(chunk_[d + 1]);
  }
  // The chunks whose first-axis span meets the range; the scatter below keeps only values inside it.
  const long g0_first = first / stride[0] / long(chunk_[0]),
             g0_last = (last - 1) / stride[0] / long(chunk_[0]);
  long per_slab = 1;
  for (int d = 1; d < rank_; ++d) per_slab *= grid_[d];
  const long chunks = (g0_last - g0_first + 1) * per_slab;
  // The axes after `inner` are whole in every chunk, so a run along them is contiguous on both sides.
  int inner = rank_ - 1;
  while (inner > 0 && chunk_[inner] == dims_[inner]) --inner;
  const bool slabs = inner == 0;
  std::atomic<bool> ok{true};  // read by every thread while one may set it
  std::string first_error;
  const auto fail = [&](const std::string& problem) {
#pragma omp critical(hdf5_read_error)
    if (ok) {
      ok = false;
      first_error = problem;
    }
  };
  // One thread below twice 64 Ki values read (each about 60 us of inflating and scattering).
#pragma omp parallel for schedule(dynamic) num_threads(teamFor(std::min(count, chunks << 16), 1L << 16))
  for (long c = 0; c < chunks; ++c) {
    if (!ok) continue;
    // Each thread's buffers grow on its first chunks: memory that runs out there ends the read with a
    // line, as an exception may not leave the parallel loop.
    try {
      // Chunk coordinates in C order of the chunk grid, and their linear index in the whole grid.
      std::vector<long> g(rank_);
      long rest = c;
      for (int d = rank_ - 1; d >= 1; --d) {
        g[d] = rest % grid_[d];
        rest /= grid_[d];
      }
      g[0] = g0_first + rest;
      long index = 0;
      for (int d = 0; d < rank_; ++d) index = index * grid_[d] + g[d];
      std::string problem;
      // A whole chunk spanning every axis but the first lies in one piece of `out`: it is decoded there.
      const long chunk_first = g[0] * long(chunk_[0]) * stride[0];
      if (slabs && (g[0] + 1) * long(chunk_[0]) <= long(dims_[0]) && chunk_first >= first &&
          chunk_first + chunk_values_ <= last) {
        if (!decodeChunk(index, out + (chunk_first - first), &problem)) fail(problem);
        continue;
      }
      // A chunk whose every value lies in the range is needed by this call alone: decoded into a buffer of
      // the thread's, not the cache, which serves the chunks that ranges share.
      const long rows_end = std::min(long(dims_[0]), (g[0] + 1) * long(chunk_[0]));
      const bool all_inside = g[0] * long(chunk_[0]) * stride[0] >= first && rows_end * stride[0] <= last;
      static thread_local std::shared_ptr<std::vector<float>> own;
      BlockCache::Block block;
      if (all_inside) {
        if (!own) own = std::make_shared<std::vector<float>>();
        own->resize(std::size_t(chunk_values_));
        if (decodeChunk(index, own->data(), &problem)) block = own;
      } else {
        block = cache_.get(
            index,
            [this](long i, std::vector<float>* o, std::string* e) {
              o->resize(std::size_t(chunk_values_));
              return decodeChunk(i, o->data(), e);
            },
            &problem);
      }
      if (!block) {
        fail(problem);
        continue;
      }
      // Each run of the chunk that is contiguous in the array too, clipped to the array and to the range.
      std::vector<long> extent(rank_), t(rank_, 0);
      for (int d = 0; d < rank_; ++d)
        extent[d] = std::min(long(chunk_[d]), long(dims_[d]) - g[d] * long(chunk_[d]));
      const long run = extent[inner] * stride[inner];
      // An odometer over the axes before `inner`, moving both offsets by their strides as it counts.
      long flat = g[inner] * long(chunk_[inner]) * stride[inner], local = 0;
      for (int d = 0; d < inner; ++d) flat += g[d] * long(chunk_[d]) * stride[d];
      while (true) {
        const long from = std::max(flat, first), to = std::min(flat + run, last);
        // Runs are as short as one value when a chunk splits the last axis: a plain loop, no call each.
        const float* src = block->data() + local - flat;
        float* dst = out - first;
        for (long n = from; n < to; ++n) dst[n] = src[n];
        int d = inner - 1;
        for (; d >= 0; --d) {
          flat += stride[d];
          local += chunk_stride[d];
          if (++t[d] < extent[d]) break;
          flat -= extent[d] * stride[d];
          local -= extent[d] * chunk_stride[d];
          t[d] = 0;
        }
        if (d < 0) break;
      }
    } catch (const std::bad_alloc&) {
      fail(name() + ": out of memory reading its chunks of " + std::to_string(chunk_values_) +
           " values each");
    }
  }
  if (!ok) *error = first_error;
  return ok;
}

bool Hdf5Array::decodeChunk(long index, float* out, std::string* error) const {
  std::vector<hsize_t> origin(rank_);
  for (long rest = index, d = rank_ - 1; d >= 0; --d) {
    origin[d] = hsize_t(rest % grid_[d]) * chunk_[d];
    rest /= grid_[d];
  }
  if (!decodable_) return readChunkThroughLibrary(origin, out, error);
  const auto where = [&] {
    std::string text = "(";
    for (int d = 0; d < rank_; ++d) text += (d ? ", " : "") + std::to_string(origin[d]);
    return text + ")";
  };
  // A chunk never written holds the fill value, which the library knows.
  const std::size_t size = std::size_t(chunk_bytes_[std::size_t(index)]);
  if (size == 0) return readChunkThroughLibrary(origin, out, error);
  // The stored bytes, in a buffer each thread keeps (a chunk's allocation would cost as much as its copy).
  static thread_local std::vector<unsigned char> stored;
  if (stored.size() < size) stored.resize(size);
  std::uint32_t filter_mask = 0;
  {
    // The library's own read: its index search finds the chunk by place without a pass over the index.
    Lock lock(hdf5Mutex());
    if (H5Dread_chunk(dset_, H5P_DEFAULT, origin.data(), &filter_mask, stored.data()) < 0) {
      *error = name() + ": cannot read the chunk at " + where() + " (damaged or truncated file)";
      return false;
    }
  }
  if (!undoFilters(stored.data(), size, filter_mask, out, error)) {
    *error = name() + ": the chunk at " + where() + " " + *error;
    return false;
  }
  return true;
}

bool Hdf5Array::undoFilters(const unsigned char* data, std::size_t size, unsigned filter_mask, float* out,
                            std::string* error) const {
  const std::size_t expected = std::size_t(chunk_values_) * element_bytes_;
  // Each step writes into the buffer the previous one did not; a float32 chunk's last step writes `out`.
  static thread_local std::vector<unsigned char> scratch[2];
  int last = -1;
  for (int f = int(filters_.size()) - 1; f >= 0; --f)
    if (!(filter_mask & (1u << f))) last = f;
  int next = 0;
  for (int f = int(filters_.size()) - 1; f >= 0; --f) {
    if (filter_mask & (1u << f)) continue;  // the writer skipped this filter for this chunk
    unsigned char* to;
    if (f == last && element_bytes_ == 4) {
      to = reinterpret_cast<unsigned char*>(out);
    } else {
      if (scratch[next].size() < expected) scratch[next].resize(expected);
      to = scratch[next].data();
      next = 1 - next;
    }
    if (filters_[f].id == H5Z_FILTER_DEFLATE) {
      std::size_t length = 0;
      const libdeflate_result status =
          libdeflate_zlib_decompress(threadDecompressor(), data, size, to, expected, &length);
      if (status != LIBDEFLATE_SUCCESS || length != expected) {
        *error = "does not inflate to its " + std::to_string(expected) + " bytes (damaged file)";
        return false;
      }
    } else {  // shuffle: byte b of every value was stored together, the values' first bytes first
      if (size != expected) {
        *error = "has " + std::to_string(size) + " bytes to unshuffle, not " + std::to_string(expected);
        return false;
      }
      const std::size_t n = expected / element_bytes_;
      if (element_bytes_ == 4) {
        for (std::size_t k = 0; k < n; ++k) {
          to[4 * k] = data[k];
          to[4 * k + 1] = data[n + k];
          to[4 * k + 2] = data[2 * n + k];
          to[4 * k + 3] = data[3 * n + k];
        }
      } else {
        for (std::size_t k = 0; k < n; ++k)
          for (int b = 0; b < 8; ++b) to[8 * k + b] = data[b * n + k];
      }
    }
    data = to;
    size = expected;
  }
  if (size != expected) {
    *error = "holds " + std::to_string(size) + " bytes, not " + std::to_string(expected);
    return false;
  }
  if (element_bytes_ == 4) {
    if (data != reinterpret_cast<unsigned char*>(out)) std::memcpy(out, data, expected);
  } else {
    for (long n = 0; n < chunk_values_; ++n) {
      double v;
      std::memcpy(&v, data + 8 * n, 8);
      out[n] = float(v);
    }
  }
  return true;
}

bool Hdf5Array::readChunkThroughLibrary(const std::vector<hsize_t>& origin, float* out,
                                        std::string* error) const {
  std::vector<hsize_t> extent(rank_), zero(rank_, 0);
  for (int d = 0; d < rank_; ++d) extent[d] = std::min(chunk_[d], dims_[d] - origin[d]);
  std::fill(out, out + chunk_values_, 0.0f);
  Lock lock(hdf5Mutex());
  const hid_t file_space = H5Dget_space(dset_);
  const hid_t memory_space = H5Screate_simple(rank_, chunk_.data(), nullptr);
  herr_t status =
      H5Sselect_hyperslab(file_space, H5S_SELECT_SET, origin.data(), nullptr, extent.data(), nullptr);
  if (status >= 0)
    status = H5Sselect_hyperslab(memory_space, H5S_SELECT_SET, zero.data(), nullptr, extent.data(), nullptr);
  if (status >= 0) status = H5Dread(dset_, H5T_NATIVE_FLOAT, memory_space, file_space, H5P_DEFAULT, out);
  H5Sclose(memory_space);
  H5Sclose(file_space);
  if (status < 0) {
    std::string where = "(";
    for (int d = 0; d < rank_; ++d) where += (d ? ", " : "") + std::to_string(origin[d]);
    *error = name() + ": cannot read the chunk at " + where + ") (damaged or truncated file)";
    return false;
  }
  return true;
}

}  // namespace

bool isHdf5File(const std::string& path) {
  Lock lock(hdf5Mutex());
  silenceLibrary();
  return H5Fis_hdf5(path.c_str()) > 0;
}

bool listHdf5Arrays(const std::string& path, std::vector<ArrayEntry>* entries, std::string* error) {
  Lock lock(hdf5Mutex());
  const hid_t file = openFileLocked(path, error);
  if (file < 0) return false;
  entries->clear();
  const bool ok = listLocked(path, file, entries, error);
  H5Fclose(file);
  return ok;
}

std::unique_ptr<ArraySource> openHdf5Dataset(const std::string& path, const std::string& dataset_path,
                                             const std::string& name, std::string* error) {
  hid_t file, dset;
  std::vector<long> shape;
  {
    Lock lock(hdf5Mutex());
    file = openFileLocked(path, error);
    if (file < 0) return nullptr;
    dset = H5Dopen2(file, dataset_path.c_str(), H5P_DEFAULT);
    // External raw storage and a virtual dataset's sources are looked for beside the file first. Only
    // such a dataset is opened so: a prefix on an open dataset keeps libmatio's later opens of the same
    // file from listing its variables.
    const hid_t dcpl = dset < 0 ? -1 : H5Dget_create_plist(dset);
    if (dcpl >= 0 && (H5Pget_external_count(dcpl) > 0 || H5Pget_layout(dcpl) == H5D_VIRTUAL)) {
      H5Dclose(dset);
      const hid_t dapl = H5Pcreate(H5P_DATASET_ACCESS);
      const std::string beside = directoryOf(path).empty() ? "." : directoryOf(path);
      H5Pset_efile_prefix(dapl, beside.c_str());
      H5Pset_virtual_prefix(dapl, beside.c_str());
      dset = H5Dopen2(file, dataset_path.c_str(), dapl);
      H5Pclose(dapl);
    }
    if (dcpl >= 0) H5Pclose(dcpl);
    if (dset < 0) {
      H5Fclose(file);
      *error = name + ": cannot open the dataset";
      return nullptr;
    }
    shape = datasetShape(dset);
  }
  // The array owns the two handles from here on and closes them.
  auto array = std::make_unique<Hdf5Array>(name, shape, file, dset);
  if (shape.empty()) {
    *error = name + ": a single value, not an array";
    return nullptr;
  }
  long count = 1;
  for (long side : shape) {
    if (side < 1) {
      *error = name + ": shape " + shapeText(shape) + " holds no values";
      return nullptr;
    }
    if (__builtin_mul_overflow(count, side, &count)) {
      *error =
          name + ": shape " + shapeText(shape) + " holds more values than can be counted (damaged file?)";
      return nullptr;
    }
  }
  if (!array->describe(path, error)) return nullptr;
  return array;
}

std::unique_ptr<ArraySource> openHdf5File(const std::string& path, const std::string& dataset,
                                          std::string* error) {
  std::vector<ArrayEntry> entries;
  if (!listHdf5Arrays(path, &entries, error)) return nullptr;
  // A dataset named through a soft link (or a path the listing does not show) is taken as named.
  bool listed = dataset.empty();
  for (const ArrayEntry& e : entries) listed = listed || e.name == dataset || e.name == "/" + dataset;
  if (!listed) {
    Lock lock(hdf5Mutex());
    const hid_t file = openFileLocked(path, error);
    if (file < 0) return nullptr;
    ArrayEntry entry;
    if (H5Lexists(file, dataset.c_str(), H5P_DEFAULT) > 0 && datasetEntry(file, dataset, &entry))
      entries.push_back(entry);
    H5Fclose(file);
  }
  const int k = chooseArray(path, entries, dataset, error);
  if (k < 0) return nullptr;
  return openHdf5Dataset(path, entries[k].name, path + ":" + entries[k].name, error);
}

}  // namespace formats
