/*
 * Looks a block up under the lock, decodes a missing one outside it, then stores it, replacing the
 * least recently used entry once full. A failed decode stores nothing, and a replaced block lives
 * on while a caller holds its pointer.
 */
#include "formats/block_cache.h"

namespace formats {

BlockCache::Block BlockCache::get(long index, const Decoder& decode, std::string* error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& e : entries_)
      if (e.index == index) {
        e.used = ++clock_;
        return e.block;
      }
  }
  auto made = std::make_shared<std::vector<float>>();
  if (!decode(index, made.get(), error)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (int(entries_.size()) < capacity_) {
    entries_.push_back({index, ++clock_, made});
  } else {
    Entry* oldest = &entries_[0];
    for (Entry& e : entries_)
      if (e.used < oldest->used) oldest = &e;
    *oldest = {index, ++clock_, made};
  }
  return made;
}

}  // namespace formats
