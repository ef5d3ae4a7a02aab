#include "formats/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "formats/teams.h"

namespace formats {

namespace {

// The live mappings the SIGBUS handler knows, each with the line it writes. A handler may only read what
// was complete before the signal, so each slot is published by its atomic start address.
struct GuardedRange {
  std::atomic<const unsigned char*> begin{nullptr};
  const unsigned char* end = nullptr;
  char line[600] = {0};
  std::size_t line_bytes = 0;
  // The file as it was mapped: a size or a modification time that differs later means it was rewritten
  // in place, its pages no longer the values that were read.
  int fd = -1;
  off_t size = 0;
  struct timespec modified = {0, 0};
  char changed_line[600] = {0};
  std::size_t changed_line_bytes = 0;
};
constexpr int kGuardSlots = 16;
GuardedRange guarded[kGuardSlots];
std::atomic<bool> handler_installed{false};
struct sigaction previous_handler;

// Writes the line and ends the process, once: every thread touching the cut pages faults, and only the
// first one speaks; the others wait for the end it makes.
std::atomic_flag stopping = ATOMIC_FLAG_INIT;
[[noreturn]] void stopWith(const char* line, std::size_t bytes) {
  if (!stopping.test_and_set()) {
    ssize_t ignored = ::write(2, line, bytes);
    (void)ignored;
    ::_exit(2);
  }
  for (;;) ::pause();
}

void onBusError(int signal, siginfo_t* info, void* context) {
  const unsigned char* at = static_cast<const unsigned char*>(info->si_addr);
  for (GuardedRange& range : guarded) {
    const unsigned char* begin = range.begin.load();
    if (begin && at >= begin && at < range.end) stopWith(range.line, range.line_bytes);
  }
  // Not one of ours: the fault goes to whoever handled it before, or ends the process as it would have.
  if (previous_handler.sa_flags & SA_SIGINFO) {
    if (previous_handler.sa_sigaction) return previous_handler.sa_sigaction(signal, info, context);
  } else if (previous_handler.sa_handler != SIG_DFL && previous_handler.sa_handler != SIG_IGN &&
             previous_handler.sa_handler) {
    return previous_handler.sa_handler(signal);
  }
  ::signal(SIGBUS, SIG_DFL);  // returning re-runs the access, which now ends the process with SIGBUS
}

void installHandler() {
  bool expected = false;
  if (!handler_installed.compare_exchange_strong(expected, true)) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_handler);
}

void guard(const unsigned char* begin, std::uint64_t bytes, const std::string& name, int fd,
           const struct stat& info) {
  installHandler();
  for (GuardedRange& range : guarded) {
    if (range.begin.load()) continue;
    const std::string line =
        "ltview: " + name + ": the file became shorter while it was in use (mapped); ltview stops\n";
    range.line_bytes = std::min(line.size(), sizeof range.line);
    std::memcpy(range.line, line.data(), range.line_bytes);
    const std::string changed =
        "ltview: " + name + ": the file was rewritten while it was in use (mapped); ltview stops\n";
    range.changed_line_bytes = std::min(changed.size(), sizeof range.changed_line);
    std::memcpy(range.changed_line, changed.data(), range.changed_line_bytes);
    range.fd = fd;
    range.size = info.st_size;
    range.modified = info.st_mtim;
    range.end = begin + bytes;
    range.begin.store(begin);
    return;
  }
}

void unguard(const unsigned char* begin) {
  for (GuardedRange& range : guarded)
    if (range.begin.load() == begin) range.begin.store(nullptr);
}

}  // namespace

bool MappedFile::map(int fd, std::uint64_t bytes, const std::string& name) {
  struct stat info;
  if (bytes == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) < bytes)
    return false;
  // Every slot in use: the file is copied instead, as when the system does not map it.
  bool free_slot = false;
  for (GuardedRange& range : guarded) free_slot = free_slot || !range.begin.load();
  if (!free_slot) return false;
  void* memory = ::mmap(nullptr, std::size_t(bytes), PROT_READ, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return false;
  data_ = static_cast<unsigned char*>(memory);
  bytes_ = bytes;
  guard(data_, bytes_, name, fd, info);
  return true;
}

void readyForOnePass(const void* data, std::size_t bytes) {
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  if (bytes == 0 || page == 0) return;
  // madvise and mincore take whole pages: from the page holding the first byte.
  char* const from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(data) / page * page);
  const std::size_t length = static_cast<const char*>(data) + bytes - from;
  constexpr int kSamples = 256;
  int resident = 0;
  for (int k = 0; k < kSamples; ++k) {
    unsigned char in_cache = 0;
    char* at = from + (length - 1) / kSamples * std::size_t(k) / page * page;
    if (::mincore(at, 1, &in_cache) == 0) resident += in_cache & 1;
  }
  if (resident >= kSamples * 9 / 10) {
#ifdef MADV_POPULATE_READ
    constexpr std::size_t kBlock = std::size_t(32) << 20;
    const long blocks = long((length + kBlock - 1) / kBlock);
#pragma omp parallel for schedule(dynamic, 1) num_threads(teamFor(blocks, 1))
    for (long b = 0; b < blocks; ++b)
      ::madvise(from + std::size_t(b) * kBlock, std::min(kBlock, length - std::size_t(b) * kBlock),
                MADV_POPULATE_READ);
#endif
    return;
  }
  const long available_pages = ::sysconf(_SC_AVPHYS_PAGES);
  if (available_pages > 0 && double(length) * 2 <= double(available_pages) * double(page))
    ::madvise(from, length, MADV_WILLNEED);
}

void stopIfMappedFilesChanged() {
  for (GuardedRange& range : guarded) {
    if (!range.begin.load()) continue;
    struct stat info;
    if (::fstat(range.fd, &info) != 0) continue;  // closed as its mapping goes
    if (info.st_size != range.size || info.st_mtim.tv_sec != range.modified.tv_sec ||
        info.st_mtim.tv_nsec != range.modified.tv_nsec)
      stopWith(range.changed_line, range.changed_line_bytes);
  }
}

MappedFile::~MappedFile() {
  if (!data_) return;
  unguard(data_);
  ::munmap(data_, std::size_t(bytes_));
}

}  // namespace formats
