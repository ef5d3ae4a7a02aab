#include "formats/hdf5_file.h"

#include <fcntl.h>
#include <hdf5.h>
#include <libdeflate.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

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

struct Visit {
  hid_t file;
  std::vector<ArrayEntry>* entries;
};

herr_t visitLink(hid_t group, const char* name, const H5L_info_t* info, void* data) {
  if (info->type != H5L_TYPE_HARD) return 0;
  Visit* visit = static_cast<Visit*>(data);
  H5O_info_t object;
  if (H5Oget_info_by_name(group, name, &object, H5P_DEFAULT) < 0 || object.type != H5O_TYPE_DATASET) return 0;
  const hid_t dset = H5Dopen2(group, name, H5P_DEFAULT);
  if (dset < 0) return 0;
  const hid_t type = H5Dget_type(dset);
  ArrayEntry entry;
  entry.name = std::string("/") + name;
  entry.shape = datasetShape(dset);
  entry.type = typeText(type);
  entry.floating = isFloating(type);
  visit->entries->push_back(entry);
  H5Tclose(type);
  H5Dclose(dset);
  return 0;
}

bool listLocked(hid_t file, std::vector<ArrayEntry>* entries) {
  Visit visit{file, entries};
  return H5Lvisit(file, H5_INDEX_NAME, H5_ITER_INC, visitLink, &visit) >= 0;
}

hid_t openFileLocked(const std::string& path, std::string* error) {
  silenceLibrary();
  if (H5Fis_hdf5(path.c_str()) <= 0) {
    *error = path + ": not an HDF5 file";
    return -1;
  }
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) *error = path + ": cannot open the HDF5 file (damaged or truncated)";
  return file;
}

// One filter of a dataset's pipeline, in the order it was applied when writing.
struct Filter {
  H5Z_filter_t id;
};

// Reads exactly `bytes` bytes at `offset`; false when the file ends first.
bool readAt(int fd, std::uint64_t offset, std::uint64_t bytes, unsigned char* out) {
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, out, std::size_t(bytes), off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got, offset += std::uint64_t(got), bytes -= std::uint64_t(got);
  }
  return true;
}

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
    if (fd_ >= 0) ::close(fd_);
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
  // Opens the file for reading chunks at the places the library gives, without the library, in
  // parallel; the places are trusted only once one chunk read both ways gives the same bytes.
  void placeChunks(const std::string& path);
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
  int fd_ = -1;              // the file, when chunks are read at their places directly
  std::uint64_t shift_ = 0;  // what the library's chunk addresses are short of file offsets (a user block)
  mutable BlockCache cache_;
};

bool Hdf5Array::describe(const std::string& path, std::string* error) {
  Lock lock(hdf5Mutex());
  const hid_t type = H5Dget_type(dset_);
  element_bytes_ = H5Tequal(type, H5T_IEEE_F32LE) > 0 ? 4 : H5Tequal(type, H5T_IEEE_F64LE) > 0 ? 8 : 0;
  H5Tclose(type);
  rank_ = int(shape().size());
  for (long side : shape()) dims_.push_back(hsize_t(side));
  const hid_t dcpl = H5Dget_create_plist(dset_);
  chunked_ = H5Pget_layout(dcpl) == H5D_CHUNKED;
  if (chunked_) {
    chunk_.resize(rank_);
    if (H5Pget_chunk(dcpl, rank_, chunk_.data()) != rank_) {
      H5Pclose(dcpl);
      *error = name() + ": the chunk layout cannot be read";
      return false;
    }
    chunk_values_ = 1;
    for (int d = 0; d < rank_; ++d) {
      chunk_values_ *= long(chunk_[d]);
      grid_.push_back(chunk_[d] ? long((dims_[d] + chunk_[d] - 1) / chunk_[d]) : 0);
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
  }
  H5Pclose(dcpl);
  if (decodable_) placeChunks(path);
  return true;
}

void Hdf5Array::placeChunks(const std::string& path) {
  // A written chunk to check the places with: the first one the index lists.
  std::vector<hsize_t> origin(rank_);
  unsigned mask = 0;
  haddr_t address = 0;
  hsize_t bytes = 0;
  const hid_t space = H5Dget_space(dset_);
  const bool listed = H5Dget_chunk_info(dset_, space, 0, origin.data(), &mask, &address, &bytes) >= 0;
  H5Sclose(space);
  if (!listed || bytes == 0) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The library's own read of that chunk against ours, at the address given and after a user block.
  std::vector<unsigned char> theirs(bytes), ours(bytes);
  std::uint32_t read_mask = 0;
  if (H5Dread_chunk(dset_, H5P_DEFAULT, origin.data(), &read_mask, theirs.data()) < 0) {
    ::close(fd);
    return;
  }
  hsize_t user_block = 0;
  const hid_t fcpl = H5Fget_create_plist(file_);
  if (fcpl >= 0) {
    H5Pget_userblock(fcpl, &user_block);
    H5Pclose(fcpl);
  }
  for (std::uint64_t shift : {std::uint64_t(0), std::uint64_t(user_block)}) {
    if (readAt(fd, std::uint64_t(address) + shift, bytes, ours.data()) && ours == theirs) {
      shift_ = shift;
      fd_ = fd;
      return;
    }
  }
  ::close(fd);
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
  bool ok = true;
  std::string first_error;
  // One thread below twice 64 Ki values read (each about 60 us of inflating and scattering).
#pragma omp parallel for schedule(dynamic) num_threads(teamFor(std::min(count, chunks << 16), 1L << 16))
  for (long c = 0; c < chunks; ++c) {
    if (!ok) continue;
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
      if (!decodeChunk(index, out + (chunk_first - first), &problem)) {
#pragma omp critical(hdf5_read_error)
        if (ok) {
          ok = false;
          first_error = problem;
        }
      }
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
#pragma omp critical(hdf5_read_error)
      if (ok) {
        ok = false;
        first_error = problem;
      }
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
  }
  if (!ok) *error = first_error;
  return ok;
}

bool Hdf5Array::decodeChunk(long index, float* out, std::string* error) const {
  std::vector<hsize_t> origin(rank_);
  for (int d = rank_ - 1; d >= 0; --d) {
    origin[d] = hsize_t(index % grid_[d]) * chunk_[d];
    index /= grid_[d];
  }
  if (!decodable_) return readChunkThroughLibrary(origin, out, error);
  const auto where = [&] {
    std::string text = "(";
    for (int d = 0; d < rank_; ++d) text += (d ? ", " : "") + std::to_string(origin[d]);
    return text + ")";
  };
  // The stored bytes, in a buffer each thread keeps (a chunk's allocation would cost as much as its copy).
  static thread_local std::vector<unsigned char> stored;
  std::size_t size = 0;
  std::uint32_t filter_mask = 0;
  bool written = true;
  if (fd_ >= 0) {
    haddr_t address = 0;
    hsize_t bytes = 0;
    {
      Lock lock(hdf5Mutex());  // an index lookup: the read itself runs outside the lock
      written =
          H5Dget_chunk_info_by_coord(dset_, origin.data(), &filter_mask, &address, &bytes) >= 0 && bytes > 0;
    }
    size = std::size_t(bytes);
    if (written && stored.size() < size) stored.resize(size);
    if (written && !readAt(fd_, std::uint64_t(address) + shift_, bytes, stored.data())) {
      *error = name() + ": the chunk at " + where() + " runs past the end of the file (truncated file)";
      return false;
    }
  } else {
    Lock lock(hdf5Mutex());
    hsize_t bytes = 0;
    written = H5Dget_chunk_storage_size(dset_, origin.data(), &bytes) >= 0 && bytes > 0;
    size = std::size_t(bytes);
    if (written && stored.size() < size) stored.resize(size);
    if (written && H5Dread_chunk(dset_, H5P_DEFAULT, origin.data(), &filter_mask, stored.data()) < 0) {
      *error = name() + ": cannot read the chunk at " + where() + " (damaged or truncated file)";
      return false;
    }
  }
  // A chunk never written holds the fill value, which the library knows.
  if (!written) return readChunkThroughLibrary(origin, out, error);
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
  const bool ok = listLocked(file, entries);
  H5Fclose(file);
  if (!ok) *error = path + ": cannot list the datasets (damaged file)";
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
  for (long side : shape)
    if (side < 1) {
      *error = name + ": shape " + shapeText(shape) + " holds no values";
      return nullptr;
    }
  if (!array->describe(path, error)) return nullptr;
  return array;
}

std::unique_ptr<ArraySource> openHdf5File(const std::string& path, const std::string& dataset,
                                          std::string* error) {
  std::vector<ArrayEntry> entries;
  if (!listHdf5Arrays(path, &entries, error)) return nullptr;
  const int k = chooseArray(path, entries, dataset, error);
  if (k < 0) return nullptr;
  return openHdf5Dataset(path, entries[k].name, path + ":" + entries[k].name, error);
}

}  // namespace formats
