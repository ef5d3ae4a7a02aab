// The output view's work bar drawn for real under Xvfb: absent while nothing runs and for work shorter than
// 0.3 s, along the bottom edge (and nowhere else) once a relight held on the worker or a solve held at its
// start has run longer, and gone again when the work ends.
#include "views/work_bar.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "gl_harness.h"
#include "render/gl_api.h"
#include "render/window_frame.h"
#include "state/state.h"
#include "transport/relight_worker.h"
#include "views/output_view.h"
#include "views/solve_mode.h"

namespace {

float identity(long i, long o, int) { return i == o ? 0.5f : 0.0f; }

constexpr int kBarRows = 3;
const unsigned char kAmber[3] = {255, 191, 0}, kGrey[3] = {77, 77, 77};

bool near(const unsigned char* got, const unsigned char* want) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(got[c]) - int(want[c])) > 1) return false;
  return true;
}

// The first pixel of rows [first_row, last_row) where the two pictures differ, as "x, y", or "".
std::string firstDifference(const Pixels& a, const Pixels& b, int first_row, int last_row) {
  for (int y = first_row; y < last_row; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c)
        if (a.at(x, y)[c] != b.at(x, y)[c]) return std::to_string(x) + ", " + std::to_string(y);
  return "";
}

// The output view as a frame draws it, at the test clock's time `now`.
double clock_now = 0;
Pixels outputViewAt(double now) {
  clock_now = now;
  renderScene3();
  return readWindowFromScreen(subWindow3);
}

class WorkBarView : public ::testing::Test {
 protected:
  void SetUp() override {
    loadTestData(identity);
    openTestWindows();
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
    setWholeRelightOffThreadForTest(1);
    setWorkBarClockForTest([] { return clock_now; });
  }
  void TearDown() override {
    release();
    setWholeRelightStartHookForTest({});
    stopWholeRelights();
    setWholeRelightOffThreadForTest(-1);
    holdSolverStartForTest(0);
    stopSolve();
    if (solve_mode == 1) toggleSolveMode();
    renderScene3();  // a frame with nothing running: the bar's state back to none
    setWorkBarClockForTest({});
  }
  // A relight that runs on the worker until release(): its start hook waits.
  void startHeldRelight() {
    setWholeRelightStartHookForTest([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    });
    startWholeRelight(WholePicture::kOutput, input);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // The bar's rows hold the bar filled to nothing (all grey), and the rows above are as in `before`.
  static void expectEmptyBar(const Pixels& got, const Pixels& before, const char* when) {
    for (int y = 0; y < kBarRows; ++y)
      for (int x : {0, got.width / 2, got.width - 1})
        EXPECT_TRUE(near(got.at(x, y), kGrey)) << when << ": pixel " << x << ", " << y;
    EXPECT_EQ(firstDifference(got, before, kBarRows, got.height), "") << when << ": above the bar";
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false;
};

TEST_F(WorkBarView, ARelightHeldPastTheDelayShowsTheBarAndItsEndTakesItAway) {
  const Pixels before = outputViewAt(100.0);
  startHeldRelight();
  ASSERT_TRUE(wholeRelightPending());
  EXPECT_EQ(firstDifference(outputViewAt(100.0), before, 0, before.height), "") << "just started";
  EXPECT_EQ(firstDifference(outputViewAt(100.29), before, 0, before.height), "") << "0.29 s in";
  EXPECT_FALSE(workBarWantsFrame()) << "0.29 s in";
  clock_now = 100.31;
  EXPECT_TRUE(workBarWantsFrame()) << "0.31 s in, not drawn yet";
  expectEmptyBar(outputViewAt(100.31), before, "0.31 s in");  // held before its sum: nothing done
  EXPECT_FALSE(workBarWantsFrame()) << "just drawn";
  clock_now = 100.42;
  EXPECT_TRUE(workBarWantsFrame()) << "0.11 s after it was drawn";
  release();
  waitForWholeRelights();
  EXPECT_TRUE(workBarWantsFrame()) << "the relight done: the bar shows still, a frame takes it away";
  EXPECT_EQ(firstDifference(outputViewAt(100.5), before, 0, before.height), "") << "the relight done";
  EXPECT_FALSE(workBarWantsFrame()) << "nothing runs, no bar";
}

TEST_F(WorkBarView, NothingRunningShowsNoBarAtAnyTime) {
  const Pixels before = outputViewAt(0.0);
  for (double now : {0.31, 5.0, 1000.0}) {
    EXPECT_EQ(firstDifference(outputViewAt(now), before, 0, before.height), "") << "at " << now;
    EXPECT_FALSE(workBarWantsFrame()) << "at " << now;
  }
}

TEST_F(WorkBarView, ASolveHeldAtItsStartShowsTheBarUntilItStops) {
  setSolveSettings({50, 1e-7}, 0.0);
  ASSERT_TRUE(toggleSolveMode());
  const Pixels before = outputViewAt(10.0);
  holdSolverStartForTest(1);  // the run waits before its first relighting
  startSolve();
  ASSERT_TRUE(solveActive());
  EXPECT_EQ(firstDifference(outputViewAt(10.0), before, 0, before.height), "") << "just started";
  EXPECT_EQ(firstDifference(outputViewAt(10.2), before, 0, before.height), "") << "0.2 s in";
  expectEmptyBar(outputViewAt(10.4), before, "0.4 s in, no iteration yet");
  stopSolve();
  EXPECT_EQ(firstDifference(outputViewAt(10.5), before, 0, before.height), "") << "stopped";
}

TEST_F(WorkBarView, TheBarIsFilledToTheShareDone) {
  for (double share : {0.0, 0.25, 0.5, 1.0}) {
    beginWindowFrame(subWindow3);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawWorkBarShare(share);
    endWindowFrame();
    const Pixels got = readWindowFromScreen(subWindow3);
    const int split = int(share * got.width + 0.5);
    for (int y = 0; y < kBarRows; ++y)
      for (int x = 0; x < got.width; ++x) {
        if (std::abs(x - split) <= 1) continue;  // the edge's pixel may go either way
        EXPECT_TRUE(near(got.at(x, y), x < split ? kAmber : kGrey))
            << "share " << share << ": pixel " << x << ", " << y << " is " << int(got.at(x, y)[0]) << " "
            << int(got.at(x, y)[1]) << " " << int(got.at(x, y)[2]);
      }
    for (int x = 0; x < got.width; x += 7)
      EXPECT_EQ(int(got.at(x, kBarRows)[0]), 0) << "share " << share << ": above";
  }
}

}  // namespace
