// A file mapped read-only into memory, its pages the page cache's: a matrix file in the native layout is
// used where it lies, without a copy, and a second start reads nothing from disk.
//
// A mapping sees the file as it is now. A file rewritten in place shows its new values at the next read;
// a file cut shorter than its mapping leaves pages past its new end with nothing behind them, and the
// processor reports a touch of one as SIGBUS. While a mapping lives, SIGBUS at one of its pages ends the
// process with one line naming the file ("ltview: T.npy: the file became shorter while it was in use
// (mapped); ltview stops") and exit status 2, printed once, never with the signal's crash. Only regular files
// are mapped, and only when the whole length the caller needs is there when mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace formats {

// Ends the process with one line naming the file ("ltview: T.npy: the file was rewritten while it was in
// use (mapped); ltview stops") and exit status 2 when a mapped file's size or modification time is no
// longer what it was when mapped (rewritten in place, as np.save over it does): asked before each pass
// over the matrix, so its changed pages are never shown as values. The file is the one held open, so a
// new file renamed over the old name (whose mapping still holds the old values) is no change.
void stopIfMappedFilesChanged();

// Readies a mapping about to be read once, whole, by a pass on every core, as measured fastest
// (mapped_read_bench, a 2.8 GB matrix): when its pages are in the page cache (a sample of them), their
// page tables are filled first in 32 MiB blocks in parallel (MADV_POPULATE_READ: 0.9-1.9x a warm read()
// of the file, against 1.9-2.8x taking a fault every few pages); when they are not and the file fits
// twice in the memory available, the kernel reads the whole file ahead (MADV_WILLNEED: 0.2-0.5x a cold
// read(), against 0.5-0.9x for the faults alone and 1.6x for MADV_SEQUENTIAL). A file larger than that
// is left to the faults, its pages coming and going in the page cache.
void readyForOnePass(const void* data, std::size_t bytes);

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the `bytes` bytes of the regular file open as `fd` (not taken over), naming it `name` in the
  // SIGBUS line. False when the file is shorter or the system does not map it (the caller copies then).
  bool map(int fd, std::uint64_t bytes, const std::string& name);
  const unsigned char* data() const { return data_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  unsigned char* data_ = nullptr;
  std::uint64_t bytes_ = 0;
};

}  // namespace formats
