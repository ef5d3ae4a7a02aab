// The last few decoded blocks of a file (HDF5 chunks, scan images), so callers that read a block's values
// in several calls, from several threads, decode it once rather than once per call.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace formats {

class BlockCache {
 public:
  using Block = std::shared_ptr<const std::vector<float>>;
  // Makes block `index` into `out`; false with one line in `error` on failure.
  using Decoder = std::function<bool(long index, std::vector<float>* out, std::string* error)>;

  // Holds up to `capacity` blocks (at least one).
  explicit BlockCache(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Block `index`, decoded by `decode` unless it is held. Two threads missing the same block at once may
  // both decode it: the decoding runs outside the lock, so the threads never wait on each other's work.
  Block get(long index, const Decoder& decode, std::string* error);

 private:
  struct Entry {
    long index;
    long used;
    Block block;
  };
  int capacity_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  long clock_ = 0;
};

}  // namespace formats
