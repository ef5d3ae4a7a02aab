// The expensive operations the panel triggers, behind one table of function pointers.
//
// The panel's handlers run the region extraction, the texture rebuild and the ramp rebuild through this
// table, so tests without a display can swap in counters and still check when and how often each runs.
#pragma once

struct PanelCalls {
  void (*update_T)();     // extract the selected regions into the displayed matrix
  void (*genTex)();       // rebuild and upload the matrix textures
  void (*updatescale)();  // rebuild the ramps and the range labels
  void (*genRAMP)();      // upload the ramps
};

// The table every panel handler calls through; it starts out holding the real operations.
extern PanelCalls panel_calls;

// Puts the real operations back (tests call it when they are done).
void restorePanelCalls();
