#include "app/keys.h"

#include <algorithm>
#include <cstdlib>

#include "app/save.h"
#include "app/save_queue.h"
#include "app/typing.h"
#include "render/exposure.h"
#include "render/gl_api.h"
#include "render/textures.h"
#include "render/tile_cache.h"
#include "state/indices.h"
#include "state/state.h"
#include "transport/buffers.h"
#include "transport/relight_worker.h"
#include "views/input_view.h"
#include "views/solve_mode.h"

namespace {
// Halvings or doublings by hand: 2^±40 reaches beyond any data's range, and keeps every scale a float.
constexpr int kExposureStepLimit = 40;

// An arrow key's step: the counters index T as pixel indices, so a step past either end stays at the end
// (the panel's automatic stepping wraps instead: stepCounterWrapped).
int stepCounterClamped(int counter, int step, int indices) { return clampIndex(counter + step, indices); }
// A key goes to the window under the pointer, which GLUT makes current for its callback.
bool keyOverMatrix() {
  const int window = glutGetWindow();
  return window == mainView || window == subWindow1;
}

// The gain that shows the displayed matrix's 99.5th percentile white, set as a typed gain is; a matrix
// without a positive value keeps its gain. The sample is the one start-up weighs (matrixGainSample).
void exposeMatrix() {
  const double gain = autoMatrixGain(matrixGainSample(outputT, matrixFloats()), matrixRangeTop());
  if (!(gain > 0.0)) return;
  Tfactor = float(gain);
  scale_factor = knobForGain(gain);
  genTex();
}
}  // namespace

void processNormalKeys(unsigned char key, int, int) {
  // Any key stops a solver run; Enter starts it again.
  const bool enter = key == '\r' || key == '\n';
  if (!enter) stopSolve();
  // An open field takes every key, Enter included, until Enter applies it or Escape drops it.
  if (typing != kTypingNothing) {
    typeKey(key);
    return;
  }
  if (key == kTypeGainKey) startTyping(kTypingGain);
  if (key == kGoToKey && mode >= 1 && mode <= 3) startTyping(kTypingGoTo);
  if (key == 'q') {
    finishSaves();  // every save pressed for is written first; a save reads T, so before the buffers go
    stopTileWork();  // the tile worker may still read the matrix freed here
    stopWholeRelights();  // and so may a whole relight off the GL thread
    releaseBuffers();
    std::exit(1);
  }
  if (key == 'v') main_value = main_value == 0 ? 1 : 0;
  if (key == 's') saveFromKey();
  if (key == 'z') undoPatternChange();  // relit at once; the key's frame shows it
  if (key == 'Z') redoPatternChange();
  if (key == 'd') toggleDualMode();  // the key's frame shows both views switched
  // The images' exposure: automatic or as written, then halved or doubled by hand from there.
  // Over the matrix (the main view, the overview) it sets the matrix gain by the same rule instead.
  if (key == 'e' && keyOverMatrix())
    exposeMatrix();
  else if (key == 'e')
    exposure_auto = exposure_auto == 0 ? 1 : 0;
  if (key == '[') exposure_steps = std::max(exposure_steps - 1, -kExposureStepLimit);
  if (key == ']') exposure_steps = std::min(exposure_steps + 1, kExposureStepLimit);
  // The log display: the matrix texture holds its curve, so a change rebuilds it.
  if (key == kLogDisplayKey) {
    log_display = log_display == 0 ? 1 : 0;
    genTex();
  }
  // The matrix texture holds the signed display's colours too: a change rebuilds it.
  if (key == kSignedDisplayKey) {
    signed_display = signed_display == 0 ? 1 : 0;
    genTex();
  }
  if (key == kColourBarKey) colour_bar = colour_bar == 0 ? 1 : 0;
  if (key == kFewerDecadesKey || key == kMoreDecadesKey) {
    const int step = key == kMoreDecadesKey ? 1 : -1;
    log_decades = std::clamp(log_decades + step, kMinLogDecades, kMaxLogDecades);
    if (log_display == 1) genTex();
  }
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
