#include "pointer/pointer.h"

#include <cmath>

#include "pointer/layout.h"
#include "render/gl_api.h"
#include "state/state.h"

namespace {
// The window's half sizes, those of its layout rectangle rounded down.
void halfSizes(int type, int* hx, int* hy) {
  const WindowRect r = subWindowRect(type);
  *hx = r.width / 2;
  *hy = r.height / 2;
}

void normalised(int x, int y, int hx, int hy, float* out_x, float* out_y) {
  *out_x = float(x - hx) / float(hx);
  *out_y = float(hy - y) / float(hy);
}
}  // namespace

void convertsubdomain(int x, int y, int type, float* out_x, float* out_y) {
  if (type < kMainViewType || type > kPanelType) return;
  int hx, hy;
  halfSizes(type, &hx, &hy);
  // The negative test comes first, so a position negative on one axis and beyond on the other gives -2.
  if (x < 0 || y < 0) {
    *out_x = *out_y = -2.0f;
    return;
  }
  if (x >= 2 * hx || y >= 2 * hy) {
    *out_x = *out_y = 2.0f;
    return;
  }
  normalised(x, y, hx, hy, out_x, out_y);
}

bool convertsubdomainHeld(int x, int y, int type, float* out_x, float* out_y) {
  if (type < kMainViewType || type > kPanelType) return false;
  int hx, hy;
  halfSizes(type, &hx, &hy);
  normalised(x, y, hx, hy, out_x, out_y);
  return x >= 0 && y >= 0 && x < 2 * hx && y < 2 * hy;
}

void recordPress(int type, int x, int y, float cx, float cy) {
  window_selected = type;
  mouse_x_down = x, mouse_y_down = y;
  x_down = x_up = cx;
  y_down = y_up = cy;
}

float cellFraction(float u, int cells) {
  const float q = float(1.0 / double(cells));
  return floorf(float((double(u) + kImageHalfSide) / 1.9) / q);
}

// GLUT's button, state and modifier codes are read here and nowhere else.
bool isPress(int state) { return state == GLUT_DOWN; }
bool isRelease(int state) { return state == GLUT_UP; }
bool isRightButton(int button) { return button == GLUT_RIGHT_BUTTON; }
// GLUT names no wheel buttons; freeglut numbers them after the three it names.
bool isWheelUp(int button) { return button == 3; }
bool isWheelDown(int button) { return button == 4; }
bool isEntryLeft(int state) { return state == GLUT_LEFT; }
bool isShiftAlone(int modifiers) { return modifiers == GLUT_ACTIVE_SHIFT; }

namespace {
bool modifier_overridden = false;
int modifier_override = 0;
}  // namespace

int queryModifiers() {
  if (modifier_overridden) return modifier_override;
  // Before glutInit (handlers called on their own) no modifier is held.
  return glutGet(GLUT_INIT_STATE) ? glutGetModifiers() : 0;
}

void setModifierOverride(int mask) {
  modifier_overridden = true;
  modifier_override = mask;
}

void clearModifierOverride() { modifier_overridden = false; }
