#include "pointer/layout.h"

#include <algorithm>

#include "pointer/pointer.h"
#include "state/state.h"

namespace {
// The layout's width and height, app_width and app_height at the default window size; the top-level window
// of a layout is 10 pixels wider than it.
int layout_width = app_width, layout_height = app_height;
// The window those were fitted to, which may be wider or higher than the layout it holds.
int window_width = app_width + 10, window_height = app_height;
// Below this height the sub-windows would have no room: a smaller window shows a corner of this layout.
constexpr int kSmallestLayoutHeight = 100;
}  // namespace

void setLayoutForWindow(int width, int height) {
  window_width = width, window_height = height;
  // The layout keeps its proportions, as high as the window unless the window is too narrow for that.
  const int fits = std::min(height, int((long(width) - 10) * app_height / app_width));
  layout_height = std::max(fits, kSmallestLayoutHeight);
  layout_width = int(long(layout_height) * app_width / app_height);
}

int layoutWidth() { return layout_width; }
int layoutHeight() { return layout_height; }

WindowRect topLevelRect() { return {0, 0, app_width + 10, app_height}; }
WindowRect fittedWindowRect() { return {0, 0, window_width, window_height}; }

WindowRect subWindowRect(int type) {
  const int w = layout_width, h = layout_height;
  const int t = (h - 10) / 3;  // side of the three small views
  switch (type) {
    case kOverviewType:
      return {h + 3, 3, t, t};
    case kInputViewType:
      return {h + 3, t + 5, t, t};
    case kOutputViewType:
      return {h + 3, (2 * h - 20) / 3 + 7, t, t};
    case kPanelType:
      return {h + t + 6, 3, w + 2 - h - t, h - 6};
    case kMainViewType:
    default:
      return {6, 3, h - 6, h - 6};
  }
}
