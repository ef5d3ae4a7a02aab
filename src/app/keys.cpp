#include "app/keys.h"

#include <cstdlib>

#include "app/save.h"
#include "app/save_queue.h"
#include "render/gl_api.h"
#include "render/tile_cache.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "views/input_view.h"
#include "views/solve_mode.h"

namespace {
// An arrow key's step: the counters index T as pixel indices, so a step past either end stays at the end
// (the panel's automatic stepping wraps instead: stepCounterWrapped).
int stepCounterClamped(int counter, int step, int indices) { return clampIndex(counter + step, indices); }
}  // namespace

void processNormalKeys(unsigned char key, int, int) {
  // Any key stops a solver run; Enter starts it again.
  const bool enter = key == '\r' || key == '\n';
  if (!enter) stopSolve();
  if (key == 'q') {
    finishSaves();  // every save pressed for is written first; a save reads T, so before the buffers go
    stopTileWork();  // the tile worker may still read the matrix freed here
    releaseBuffers();
    std::exit(1);
  }
  if (key == 'v') main_value = main_value == 0 ? 1 : 0;
  if (key == 's') saveFromKey();
  if (key == 'z') undoPatternChange();  // relit at once; the key's frame shows it
  if (key == 'Z') redoPatternChange();
  if (key == 'd') toggleDualMode();  // the key's frame shows both views switched
  if (key == 'c') toggleSolveMode();
  if (enter) startSolve();  // in solve mode only
  if (key == 'a') live_solve = live_solve == 1 ? 0 : 1;
}

void processSpecialKeys(int key, int, int) {
  stopSolve();
  if (mode == 2) {
    if (key == GLUT_KEY_LEFT) col_count = stepCounterClamped(col_count, -1, N_in);
    if (key == GLUT_KEY_RIGHT) col_count = stepCounterClamped(col_count, +1, N_in);
  } else if (mode == 3) {
    if (key == GLUT_KEY_DOWN) row_count = stepCounterClamped(row_count, +1, N_out);
    if (key == GLUT_KEY_UP) row_count = stepCounterClamped(row_count, -1, N_out);
  }
}
