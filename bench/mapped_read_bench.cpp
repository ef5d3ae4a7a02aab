// A mapped matrix read once in order, by the first open's pass: what the kernel is told of the mapping
// (nothing, MADV_SEQUENTIAL, MADV_WILLNEED) against reading it first in large blocks on every core
// (MADV_POPULATE_READ of 32 MiB blocks in parallel, or pread of them), each cold (the file evicted from the
// page cache with POSIX_FADV_DONTNEED) and warm, against reading the file once with read() as `cat` does;
// and the viewer's choice among them (formats/mapped_file.h, readyForOnePass).
// The matrix is 64 x 48 -> 320 x 240, colour (2.8 GB, written here; skipped with a line when the disk
// lacks the room; 8 x 8 -> 16 x 16 in check mode), in a folder under $TMPDIR or /tmp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_run.h"
#include "formats/mapped_file.h"
#include "transport/level_pyramid.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif

namespace {

long n_in = 0, n_out = 0;
constexpr int kChannels = 3;
std::string folder, path;
std::uint64_t file_bytes = 0;
int fd = -1;

constexpr std::size_t kBlock = std::size_t(32) << 20;

bool writeMatrix() {
  const long floats = n_in * n_out * kChannels;
  file_bytes = std::uint64_t(floats) * 4;
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t(file_bytes)) != 0) return false;
  const long blocks = long((file_bytes + kBlock - 1) / kBlock);
  bool ok = true;
#pragma omp parallel for schedule(dynamic, 1) reduction(&& : ok)
  for (long b = 0; b < blocks; ++b) {
    const std::uint64_t from = std::uint64_t(b) * kBlock, to = std::min<std::uint64_t>(file_bytes, from + kBlock);
    std::vector<float> values((to - from) / 4);
    uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(b + 1);
    for (float& v : values) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      const uint32_t bits = uint32_t(state >> 40);
      v = (bits & 7) == 0 ? 0.0f : float(bits >> 3) / float(1 << 21) * 0.01f;
    }
    ok = ::pwrite(fd, values.data(), to - from, off_t(from)) == ssize_t(to - from);
  }
  return ok && ::fsync(fd) == 0;
}

void evict() { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

// Reads the file once in 8 MiB blocks, in order, as `cat` does.
void readOnce() {
  std::vector<char> buffer(std::size_t(8) << 20);
  ::lseek(fd, 0, SEEK_SET);
  while (::read(fd, buffer.data(), buffer.size()) > 0) {
  }
}

enum class Way { kPlain, kSequential, kWillNeed, kPopulateBlocks, kPreadBlocks, kWillNeedPopulate, kViewersChoice };
const char* wayName(Way w) {
  switch (w) {
    case Way::kPlain: return "the mapping as it is";
    case Way::kSequential: return "MADV_SEQUENTIAL";
    case Way::kWillNeed: return "MADV_WILLNEED";
    case Way::kPopulateBlocks: return "MADV_POPULATE_READ of 32 MiB blocks in parallel";
    case Way::kPreadBlocks: return "pread of 32 MiB blocks in parallel";
    case Way::kWillNeedPopulate: return "MADV_WILLNEED, then MADV_POPULATE_READ of 32 MiB blocks in parallel";
    case Way::kViewersChoice: return "the viewer's choice (readyForOnePass)";
  }
  return "";
}

// Maps the file, tells the kernel or reads ahead as `way` says, and passes over it once.
float passOverMapping(Way way) {
  void* memory = ::mmap(nullptr, file_bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return -1;
  const long blocks = long((file_bytes + kBlock - 1) / kBlock);
  if (way == Way::kSequential) ::madvise(memory, file_bytes, MADV_SEQUENTIAL);
  if (way == Way::kWillNeed || way == Way::kWillNeedPopulate) ::madvise(memory, file_bytes, MADV_WILLNEED);
  if (way == Way::kPopulateBlocks || way == Way::kPreadBlocks || way == Way::kWillNeedPopulate) {
#pragma omp parallel
    {
      std::vector<char> buffer(way == Way::kPreadBlocks ? std::min<std::uint64_t>(kBlock, file_bytes) : 0);
#pragma omp for schedule(dynamic, 1)
      for (long b = 0; b < blocks; ++b) {
        const std::uint64_t from = std::uint64_t(b) * kBlock;
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kBlock, file_bytes - from));
        if (way != Way::kPreadBlocks)
          ::madvise(static_cast<char*>(memory) + from, length, MADV_POPULATE_READ);
        else if (::pread(fd, buffer.data(), length, off_t(from)) < 0)
          std::abort();
      }
    }
  }
  MatrixSummary summary;
  LevelPyramid pyramid;
  if (way == Way::kViewersChoice) formats::readyForOnePass(memory, file_bytes);
  summariseAndPool({static_cast<const float*>(memory), n_in, n_out, kChannels}, 0.0f, kCoarseSide, &summary,
                   &pyramid);
  ::munmap(memory, file_bytes);
  return summary.max_value;
}

void skip(benchmark::State& state, const std::string& line) {
  std::printf("%s\n", line.c_str());
  state.SetLabel(line);
  for (auto _ : state) state.SetIterationTime(0);
}

std::string why_not;

void run(benchmark::State& state, Way way, bool cold) {
  if (!why_not.empty()) return skip(state, why_not);
  const std::string temperature = cold ? "cold" : "warm";
  float max_value = 0;
  bench::Timings mine, theirs;
  for (auto _ : state) {
    if (cold) evict();
    else readOnce();
    theirs.time([] { readOnce(); });
    if (cold) evict();
    state.SetIterationTime(mine.time([&] { max_value = passOverMapping(way); }));
  }
  bench::check(state, temperature + ", " + wayName(way) + ": the pass read the mapping", max_value > 0);
  bench::reportComparison(state,
                          temperature + ": the first open's pass, " + wayName(way) +
                              " vs reading the file once (read(), as cat)",
                          mine.fastestMs(), theirs.fastestMs(), bench::Ratio::kTimePerReference);
}

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  n_in = bench::checkMode() ? 64 : 64 * 48;
  n_out = bench::checkMode() ? 256 : 320 * 240;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ltview_mapped_read_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) {
    why_not = "skipped: no folder for the matrix under " + pattern;
  } else {
    folder = name.data();
    path = folder + "/T.raw";
    struct statvfs disk;
    const double need = double(n_in) * double(n_out) * kChannels * 4 + double(1L << 30);
    if (::statvfs(folder.c_str(), &disk) == 0 && double(disk.f_bavail) * double(disk.f_frsize) < need)
      why_not = "skipped: the matrix needs " + std::to_string(long(need / 1048576)) + " MiB of disk in " + folder;
    else if (!writeMatrix())
      why_not = "skipped: the matrix could not be written in " + folder;
  }
  const Way ways[] = {Way::kPlain,           Way::kSequential,  Way::kWillNeed,
                      Way::kPopulateBlocks, Way::kPreadBlocks, Way::kWillNeedPopulate,
                      Way::kViewersChoice};
  for (const bool cold : {true, false})
    for (const Way way : ways)
      bench::add(std::string("BM_MappedPass/") + (cold ? "cold/" : "warm/") + std::to_string(int(way)),
                 [way, cold](benchmark::State& s) { run(s, way, cold); }, 3);
  const int status = bench::runAll();
  if (fd >= 0) ::close(fd);
  if (!path.empty()) ::unlink(path.c_str());
  if (!folder.empty()) ::rmdir(folder.c_str());
  return status;
}
