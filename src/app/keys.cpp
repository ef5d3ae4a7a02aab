#include "app/keys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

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


void toggle(int& flag) { flag = flag == 0 ? 1 : 0; }

void quit(int) {
  finishSaves();        // every save pressed for is written first; a save reads T, so before the buffers go
  stopTileWork();       // the tile worker may still read the matrix freed here
  stopWholeRelights();  // and so may a whole relight off the GL thread
  releaseBuffers();
  std::exit(1);
}

void changeDecades(int key) {
  const int step = key == '.' ? 1 : -1;
  log_decades = std::clamp(log_decades + step, kMinLogDecades, kMaxLogDecades);
  if (log_display == 1) genTex();
}

void stepColumn(int key) {
  if (mode == 2) col_count = stepCounterClamped(col_count, key == GLUT_KEY_LEFT ? -1 : +1, N_in);
}

void stepRow(int key) {
  if (mode == 3) row_count = stepCounterClamped(row_count, key == GLUT_KEY_UP ? -1 : +1, N_out);
}

// Every key the viewer answers, in the order --help lists them. A key acts through its row alone.
const KeyBinding kKeyTable[] = {
    {"q", {}, "q", "quit with exit status 1 (after the saves still pending)", quit},
    {"v",
     {},
     "v",
     "switch the value read-out box beside the pointer in the main view",
     [](int) { toggle(main_value); }},
    {"s",
     {},
     "s",
     "save the output and input images, the extracted sub-matrix and the window",
     [](int) { saveFromKey(); }},
    // Relit at once: the key's frame shows it.
    {"zZ",
     {},
     "z Z",
     "undo, redo the last change of the painted pattern",
     [](int key) { key == 'z' ? undoPatternChange() : redoPatternChange(); }},
    {"d",
     {},
     "d",
     "switch dual relighting: paint the camera light, see what the projector sees",
     [](int) { toggleDualMode(); }},
    // The images' exposure: automatic or as written, then halved or doubled by hand from there. Over the
    // matrix (the main view, the overview) it sets the matrix gain by the same rule instead.
    {"e",
     {},
     "e",
     "the images' exposure: automatic (99.5th percentile white) or as written (clamped at 1);\nover the "
     "main view or the overview: the matrix gain that shows its 99.5th percentile white",
     [](int) {
       if (keyOverMatrix())
         exposeMatrix();
       else
         toggle(exposure_auto);
     }},
    {"[]",
     {},
     "[ ]",
     "halve, double the images' exposure scale",
     [](int key) {
       exposure_steps = key == '[' ? std::max(exposure_steps - 1, -kExposureStepLimit)
                                   : std::min(exposure_steps + 1, kExposureStepLimit);
     }},
    // The matrix texture holds the log display's curve, so a change rebuilds it.
    {"l",
     {},
     "l",
     "log display of the matrix and the images, 4 decades below the top of the range",
     [](int) {
       toggle(log_display);
       genTex();
     }},
    {",.", {}, ", .", "one decade fewer, one more for the log display (1 to 12)", changeDecades},
    // The matrix texture holds the signed display's colours too: a change rebuilds it.
    {"n",
     {},
     "n",
     "signed display of the matrix and the images: negative values blue, positive orange,\nzero black",
     [](int) {
       toggle(signed_display);
       genTex();
     }},
    {"b",
     {},
     "b",
     "colour bar of the main view: each channel's ramp with its values in data units",
     [](int) { toggle(colour_bar); }},
    {"g",
     {},
     "g",
     "type a gain for the matrix, 0.001 to 1e6 (Enter sets it, Escape drops it)",
     [](int) { startTyping(kTypingGain); }},
    {"j",
     {},
     "j",
     "type the column (Columns), row (Rows) or entry \"i o\" (Light Transport) to go to\n(indices as the "
     "file counts them), or pixels by coordinates: \"x y\", \"ix iy ox oy\"",
     [](int) {
       if (mode >= 1 && mode <= 3) startTyping(kTypingGoTo);
     }},
    {"c",
     {},
     "c",
     "switch solve mode: paint a target in the output view, solve for its pattern",
     [](int) { toggleSolveMode(); }},
    {"\r\n",
     {},
     "Enter",
     "in solve mode: run the solver towards the painted target (any other key stops it)",
     [](int) { startSolve(); }},
    {"a",
     {},
     "a",
     "switch live solving: the end of every stroke on the target runs the solver",
     [](int) { toggle(live_solve); }},
    {"", {GLUT_KEY_LEFT, GLUT_KEY_RIGHT}, "Left Right", "previous, next column in Columns mode", stepColumn},
    {"", {GLUT_KEY_UP, GLUT_KEY_DOWN}, "Up Down", "previous, next row in Rows mode", stepRow},
};
}  // namespace

const KeyBinding* keyTable(std::size_t* rows) {
  *rows = sizeof kKeyTable / sizeof kKeyTable[0];
  return kKeyTable;
}

const KeyBinding* keyBindingFor(unsigned char key) {
  if (key == '\0') return nullptr;  // the end of every row's keys, never a key of its own
  for (const KeyBinding& row : kKeyTable)
    if (std::strchr(row.keys, key)) return &row;
  return nullptr;
}

const KeyBinding* specialKeyBindingFor(int key) {
  for (const KeyBinding& row : kKeyTable)
    if (key != 0 && (row.special[0] == key || row.special[1] == key)) return &row;
  return nullptr;
}

std::string keyHelp() {
  // The help texts start in one column, two spaces past the longest names.
  std::size_t column = 0;
  for (const KeyBinding& row : kKeyTable) column = std::max(column, std::strlen(row.names) + 2);
  std::string text;
  for (const KeyBinding& row : kKeyTable) {
    std::string names = row.names;
    names.resize(column, ' ');
    text += "  " + names;
    for (const char* c = row.help; *c != '\0'; ++c)
      text += *c == '\n' ? std::string("\n") + std::string(2 + names.size(), ' ') : std::string(1, *c);
    text += "\n";
  }
  return text;
}

void processNormalKeys(unsigned char key, int, int) {
  // Any key stops a solver run; Enter starts it again.
  const bool enter = key == '\r' || key == '\n';
  if (!enter) stopSolve();
  // An open field takes every key, Enter included, until Enter applies it or Escape drops it.
  if (typing != kTypingNothing) {
    typeKey(key);
    return;
  }
  if (const KeyBinding* row = keyBindingFor(key)) row->act(key);
}

void processSpecialKeys(int key, int, int) {
  stopSolve();
  if (const KeyBinding* row = specialKeyBindingFor(key)) row->act(key);
}
