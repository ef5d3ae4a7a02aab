// Undo and redo of a painted pattern (the input pattern, or the camera light of dual mode): every step keeps
// the whole pattern as it was before a stroke or a restore (3·N_in floats, 48 KiB for a 64 × 64 input grid),
// so a step back is exact whatever the brush did.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "state/state.h"

// Steps kept back; the oldest goes first when a new one would pass it.
constexpr std::size_t kUndoSteps = 100;

class PatternHistory {
 public:
  // `floats` counts the floats of the pattern it keeps, at the grid sizes of the moment.
  explicit PatternHistory(std::size_t limit = kUndoSteps, long (*floats)() = imageFloatsIn)
      : limit_(limit), floats_(floats) {}

  // A change was made; `before` (floats() floats) is the pattern it replaced. Drops every redo step.
  void record(const float* before);
  // Puts the pattern before the last change into `pattern` (floats() floats) and keeps the current one for
  // a redo; false, with `pattern` untouched, when there is nothing to undo.
  bool undo(float* pattern);
  // Takes back the last undo the same way; false when there is nothing to redo.
  bool redo(float* pattern);
  void clear();

  std::size_t undoSteps() const { return undo_.size(); }
  std::size_t redoSteps() const { return redo_.size(); }

 private:
  static bool step(std::deque<std::vector<float>>* from, std::deque<std::vector<float>>* to,
                   std::size_t limit, long floats, float* pattern);
  std::size_t limit_;
  long (*floats_)();
  std::deque<std::vector<float>> undo_, redo_;  // newest at the back
};

// The viewer's history of the input pattern, that of the camera light painted in dual mode and that of
// the target painted in solve mode.
extern PatternHistory pattern_history;
extern PatternHistory camera_light_history;
extern PatternHistory target_history;
