/*
 * Keeps whole-pattern snapshots on two stacks; undo and redo are one move with the stacks swapped.
 */
#include "state/pattern_history.h"

#include <algorithm>

#include "state/state.h"

PatternHistory pattern_history;
// Painted on the output grid, so a snapshot is 3·N_out floats.
PatternHistory camera_light_history(kUndoSteps, imageFloatsOut);
PatternHistory target_history(kUndoSteps, imageFloatsOut);

void PatternHistory::record(const float* before) {
  // With a limit of 0 the test below would pop an empty deque.
  if (limit_ == 0) return;
  if (undo_.size() == limit_) undo_.pop_front();
  undo_.emplace_back(before, before + floats_());
  redo_.clear();
}

bool PatternHistory::step(std::deque<std::vector<float>>* from, std::deque<std::vector<float>>* to,
                          std::size_t limit, long floats, float* pattern) {
  if (from->empty()) return false;
  if (to->size() == limit) to->pop_front();
  // Saved before the copy below overwrites it.
  to->emplace_back(pattern, pattern + floats);
  std::copy(from->back().begin(), from->back().end(), pattern);
  from->pop_back();
  return true;
}

bool PatternHistory::undo(float* pattern) { return step(&undo_, &redo_, limit_, floats_(), pattern); }
bool PatternHistory::redo(float* pattern) { return step(&redo_, &undo_, limit_, floats_(), pattern); }

void PatternHistory::clear() {
  undo_.clear();
  redo_.clear();
}
