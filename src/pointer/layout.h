// The window layout: where each sub-window sits inside the top-level window, in pixels, y downwards.
//
// The layout scales with the top-level window: its height follows the window's (or less when the window
// is too narrow), its width keeps the default proportions, and every sub-window is placed with the same
// integer formulas from those two sizes. At the default size (810 × 472) it is the layout the viewer has
// always had; the pointer mapping reads the same rectangles, so it follows every resize. A window much
// taller than the layout's proportions gives the small views its extra height: they grow down to its bottom
// edge, as far as the panel can give up width, and the main view keeps its place.
#pragma once

struct WindowRect {
  int x, y, width, height;
};

// The top-level window at start: (app_width + 10) × app_height at the screen's corner.
WindowRect topLevelRect();
// The sub-window of a window type (1 main view, 2 overview, 3 input view, 4 output view, 5 panel) in the
// current layout.
WindowRect subWindowRect(int type);

// Fits the layout to a top-level window of width × height pixels.
void setLayoutForWindow(int width, int height);
// The top-level window the layout was last fitted to, at the screen's corner: topLevelRect() until then.
WindowRect fittedWindowRect();
// The current layout's width and height (the top-level window they fill is 10 pixels wider).
int layoutWidth();
int layoutHeight();
