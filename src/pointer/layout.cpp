#include "pointer/layout.h"

#include "pointer/pointer.h"
#include "state/state.h"

WindowRect topLevelRect() { return {0, 0, app_width + 10, app_height}; }

WindowRect subWindowRect(int type) {
  const int t = (app_height - 10) / 3;  // side of the three small views
  switch (type) {
    case kOverviewType:
      return {app_height + 3, 3, t, t};
    case kInputViewType:
      return {app_height + 3, t + 5, t, t};
    case kOutputViewType:
      return {app_height + 3, (2 * app_height - 20) / 3 + 7, t, t};
    case kPanelType:
      return {app_height + t + 6, 3, app_width + 2 - app_height - t, app_height - 6};
    case kMainViewType:
    default:
      return {6, 3, app_height - 6, app_height - 6};
  }
}
