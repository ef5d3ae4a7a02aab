// A recorder of the expensive operations the panel triggers, for the panel tests without a display:
// derive the test fixture from PanelCallRecorder and compare `calls` with the operations expected.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "panel/calls.h"
#include "state/state.h"

// The operations the panel ran, in order, each name followed by a space.
inline std::string calls;
inline void recordUpdateT() { calls += "update_T "; }
inline void recordGenTex() { calls += "genTex "; }
inline void recordUpdatescale() { calls += "updatescale "; }
inline void recordGenRAMP() { calls += "genRAMP "; }

// Restores every default, clears the record and routes the panel's operations to the recorder; puts the
// real operations back after the test.
class PanelCallRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    resetViewerState();
    calls.clear();
    panel_calls = {recordUpdateT, recordGenTex, recordUpdatescale, recordGenRAMP};
  }
  void TearDown() override { restorePanelCalls(); }
};
