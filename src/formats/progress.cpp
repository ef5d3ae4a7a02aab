#include "formats/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

FILE* defaultProgressStream() { return ::isatty(2) ? stderr : nullptr; }

ProgressTiming defaultProgressTiming() {
  ProgressTiming timing;
  if (const char* delay = std::getenv("LTVIEW_PROGRESS_DELAY")) {
    char* end = nullptr;
    const double seconds = std::strtod(delay, &end);
    if (end != delay && seconds >= 0) timing.delay = seconds;
  }
  return timing;
}

namespace {
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Progress::Progress(FILE* stream, std::string label, long total, ProgressTiming timing)
    : stream_(stream), label_(std::move(label)), total_(total), timing_(std::move(timing)) {
  if (!stream_) return;
  start_ = timing_.clock ? timing_.clock() : steadySeconds();
  next_ = start_ + timing_.delay;
}

int Progress::percentOf(long done) const {
  if (total_ <= 0) return 100;
  return int(std::min(100.0, double(done) * 100.0 / double(total_)));
}

void Progress::print(int percent) {
  shown_ = percent;
  std::fprintf(stream_, "\r%s %3d%%", label_.c_str(), percent);
  std::fflush(stream_);
}

void Progress::add(long units) {
  done_.fetch_add(units, std::memory_order_relaxed);
  if (!stream_) return;
  // A thread that finds another printing goes on with its work: the next add shows its count too.
  std::unique_lock<std::mutex> lock(printing_, std::try_to_lock);
  if (!lock.owns_lock() || finished_) return;
  // The count as it is now, not as this thread left it: the line never goes back.
  const int percent = percentOf(done());
  if (percent == shown_) return;
  const double now = timing_.clock ? timing_.clock() : steadySeconds();
  if (now < next_) return;
  next_ = now + timing_.interval;
  print(percent);
}

void Progress::finish() {
  if (!stream_) return;
  std::lock_guard<std::mutex> lock(printing_);
  if (finished_) return;
  finished_ = true;
  if (shown_ < 0) return;
  const int percent = percentOf(done());
  if (percent != shown_) print(percent);
  // Blanks as wide as the line: "<label> 100%" is the widest.
  std::fprintf(stream_, "\r%*s\r", int(label_.size() + 5), "");
  std::fflush(stream_);
}
