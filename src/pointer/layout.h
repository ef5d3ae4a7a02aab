// The fixed window layout: where each sub-window sits inside the top-level window, in pixels, y downwards.
#pragma once

struct WindowRect {
  int x, y, width, height;
};

WindowRect topLevelRect();
// The sub-window of a window type (1 main view, 2 overview, 3 input view, 4 output view, 5 panel).
WindowRect subWindowRect(int type);
