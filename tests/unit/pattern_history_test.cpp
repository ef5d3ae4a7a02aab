// The history of the input pattern: steps back and forth, the limit, redo dropped by a new change.
#include "state/pattern_history.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/state.h"

namespace {

// Every float holds the same value, so one vector comparison also catches an image that was
// restored only in part.
std::vector<float> filled(float v) { return std::vector<float>(imageFloatsIn(), v); }

TEST(PatternHistory, StepsBackAndForthExactly) {
  PatternHistory history;
  std::vector<float> pattern = filled(0);
  for (float v : {1.0f, 2.0f, 3.0f}) {  // three changes: 0 -> 1 -> 2 -> 3
    // The pattern is recorded before it changes: after the loop the history holds 0, 1 and 2,
    // while 3 exists only in the caller's buffer.
    history.record(pattern.data());
    pattern = filled(v);
  }
  ASSERT_TRUE(history.undo(pattern.data()));
  EXPECT_EQ(pattern, filled(2));
  ASSERT_TRUE(history.undo(pattern.data()));
  EXPECT_EQ(pattern, filled(1));
  ASSERT_TRUE(history.redo(pattern.data()));
  EXPECT_EQ(pattern, filled(2));
  EXPECT_EQ(history.undoSteps(), 2u);
  EXPECT_EQ(history.redoSteps(), 1u);
  history.record(pattern.data());  // a change after the undo: 2 -> 9
  pattern = filled(9);
  // The refused redo must also leave the buffer alone, hence the check for 9 below.
  EXPECT_FALSE(history.redo(pattern.data()));
  EXPECT_EQ(pattern, filled(9));
  ASSERT_TRUE(history.undo(pattern.data()));
  EXPECT_EQ(pattern, filled(2));
}

TEST(PatternHistory, KeepsTheNewestStepsUpToItsLimit) {
  for (std::size_t limit : {std::size_t(3), kUndoSteps}) {
    PatternHistory history(limit);
    std::vector<float> pattern = filled(0);
    // Five changes too many push out the oldest states: with limit 3, v ends at 8, the undos give
    // 7, 6, 5, and 0 to 4 are gone.
    const int changes = int(limit) + 5;
    for (int v = 1; v <= changes; ++v) {
      history.record(pattern.data());
      pattern = filled(float(v));
    }
    for (std::size_t n = 1; n <= limit; ++n) {
      ASSERT_TRUE(history.undo(pattern.data())) << limit << " " << n;
      EXPECT_EQ(pattern, filled(float(changes - int(n))));
    }
    EXPECT_FALSE(history.undo(pattern.data()));
    // The last state was never passed to record(), so getting it back shows that undo() keeps the
    // pattern it replaces.
    for (std::size_t n = 1; n <= limit; ++n) ASSERT_TRUE(history.redo(pattern.data()));
    EXPECT_EQ(pattern, filled(float(changes)));
  }
  EXPECT_GE(kUndoSteps, 100u);
}

TEST(PatternHistory, ResetViewerStateForgetsEveryHistory) {
  std::vector<float> in = filled(1), out(std::size_t(imageFloatsOut()), 1.0f);
  for (PatternHistory* history : {&pattern_history, &camera_light_history, &target_history}) {
    // Only a pointer is passed, so the buffer must have the length its history works on.
    float* image = history == &pattern_history ? in.data() : out.data();
    history->record(image);
    // Two records and one undo leave one step each way, so the reset has both directions to clear.
    history->record(image);
    ASSERT_TRUE(history->undo(image));
    ASSERT_EQ(history->undoSteps(), 1u);
    ASSERT_EQ(history->redoSteps(), 1u);
  }
  resetViewerState();
  for (const PatternHistory* history : {&pattern_history, &camera_light_history, &target_history}) {
    EXPECT_EQ(history->undoSteps(), 0u);
    EXPECT_EQ(history->redoSteps(), 0u);
  }
}

}  // namespace
