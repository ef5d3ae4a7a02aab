// The updating progress line of a long load or pass ("loading TR.txt  37%"), on standard error when it is
// a terminal.
//
// - the line shows only for work that lasts: first after `delay` seconds, then at most every `interval`;
// - any thread of the work may count what it has done (add), while the others go on: one prints at a
//   time, the rest only count;
// - finish (or the destructor) shows the last percentage and blanks the line, so whatever is printed next
//   starts on a clean line, and the terminal is left as it was.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

// Where progress lines go by default: stderr when it is a terminal, else nowhere (null).
FILE* defaultProgressStream();

struct ProgressTiming {
  double delay = 0.5;     // seconds of work before the line first shows
  double interval = 0.1;  // seconds at least between two updates of it
  // Seconds on a clock that never goes back; empty: the steady clock. Tests hand in a clock of their own.
  std::function<double()> clock;
};

// The viewer's timing: the defaults, but for LTVIEW_PROGRESS_DELAY=SECONDS, which sets the delay (the
// end-to-end tests set 0, to see the line of files small enough to load at once). Read on the thread that
// makes the Progress, which hands it to its workers.
ProgressTiming defaultProgressTiming();

class Progress {
 public:
  // Work of `total` units, shown as "<label> NN%" (label "loading T.npy"); a null stream shows nothing.
  Progress(FILE* stream, std::string label, long total, ProgressTiming timing = defaultProgressTiming());
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `units` more of the work are done. Any thread may call it, as often as it likes.
  void add(long units);
  // Ends the line: the final percentage where it has changed since last shown, then blanks. Later adds
  // show nothing. Call it only once the threads that add have finished.
  void finish();
  // The units counted so far.
  long done() const { return done_.load(std::memory_order_relaxed); }

 private:
  int percentOf(long done) const;
  void print(int percent);

  FILE* const stream_;
  const std::string label_;
  const long total_;
  const ProgressTiming timing_;
  double start_ = 0;
  std::atomic<long> done_{0};
  std::mutex printing_;  // held by the one thread printing; the fields below are under it
  double next_ = 0;      // no update before this time
  int shown_ = -1;       // the percentage on the line, -1 while none is
  bool finished_ = false;
};
