/*
 * Turns a pixel position in one of the views into coordinates from -1 to 1 with y upwards, and
 * answers queries for the modifier keys from GLUT or from an override that holds until it is
 * cleared.
 */
#include "app/pointer.h"

#include "gl_api.h"

#include "state/state.h"

// With app_height 906 the main view has hx = hy = 450, so pixel (0, 0) gives (-1, 1) and (450,
// 450) gives (0, 0). An unknown type leaves both outputs untouched.
void convertsubdomain(int x, int y, int type, float* out_x, float* out_y) {
  int hx, hy;
  switch (type) {
    case kMainViewType:
      hx = hy = (app_height - 6) / 2;
      break;
    case kOverviewType:
    case kInputViewType:
    case kOutputViewType:
      hx = hy = (app_height - 10) / 6;
      break;
    case kPanelType:
      hx = (app_width + 2 - app_height - (app_height - 10) / 3) / 2;
      hy = (app_height - 6) / 2;
      break;
    default:
      return;
  }
  // The negative test comes first, so a position negative on one axis and beyond on the other gives -2.
  if (x < 0 || y < 0) {
    *out_x = *out_y = -2.0f;
    return;
  }
  if (x >= 2 * hx || y >= 2 * hy) {
    *out_x = *out_y = 2.0f;
    return;
  }
  *out_x = float(x - hx) / float(hx);
  *out_y = float(hy - y) / float(hy);
}

namespace {
bool modifier_overridden = false;
int modifier_override = 0;
}  // namespace

int queryModifiers() { return modifier_overridden ? modifier_override : glutGetModifiers(); }

void setModifierOverride(int mask) {
  modifier_overridden = true;
  modifier_override = mask;
}

void clearModifierOverride() { modifier_overridden = false; }
