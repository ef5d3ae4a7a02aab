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
// The panel's width at the default size, where every label fits: the narrowest it gets to make room for
// larger small views.
constexpr int kNarrowestPanel = 176;

// How many pixels the small views grow beyond (h - 10) / 3 in a window that leaves room below the layout:
// down to the window's bottom edge, across as far as the panel can give up width. A window of about the
// layout's proportions (less than a tenth of the layout height left below) keeps the proportional layout.
int smallViewGrowth() {
  const int h = layout_height, t = (h - 10) / 3;
  const int below = window_height - h;
  if (below * 10 < h) return 0;
  const int panel_width = layout_width + 2 - h - t;
  return std::max(0, std::min(panel_width - kNarrowestPanel, (window_height - 10) / 3 - t));
}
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
  const int grown = smallViewGrowth();
  // The column of small views spans the layout's height, or a taller window's when they grow.
  const int column = grown == 0 ? h : 3 * ((h - 10) / 3 + grown) + 10;
  const int t = (column - 10) / 3;  // side of the three small views
  switch (type) {
    case kOverviewType:
      return {h + 3, 3, t, t};
    case kInputViewType:
      return {h + 3, t + 5, t, t};
    case kOutputViewType:
      return {h + 3, (2 * column - 20) / 3 + 7, t, t};
    case kPanelType:
      return {h + t + 6, 3, w + 2 - h - t, h - 6};
    case kMainViewType:
    default:
      return {6, 3, h - 6, h - 6};
  }
}
