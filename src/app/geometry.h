// The window system's -geometry option, read by ltview itself: [=][WIDTHxHEIGHT][{+-}X{+-}Y], each part
// optional as X programs take it. A size without a position opens the window where the default one opens,
// a position without a size gives the default size there; a negative offset counts from the screen's right
// or bottom edge. A side of 0 or text of another form is refused; a size larger than the screen is cut to
// the screen with a note.
#pragma once

#include <string>

#include "pointer/layout.h"

struct WindowGeometry {
  bool has_width = false, has_height = false;
  int width = 0, height = 0;
  bool has_x = false, has_y = false;
  int x = 0, y = 0;  // the offsets as written: with x_from_right, -0 and -5 are 0 and -5
  bool x_from_right = false, y_from_bottom = false;
};

// Offsets past this are outside what X coordinates hold.
constexpr int kMaxWindowOffset = 32767;

// Reads -geometry's value; on failure returns false with one line in `error` (without "ltview: "), such as
// "option '-geometry': '0x0' has a side of 0".
bool parseGeometry(const std::string& text, WindowGeometry* geometry, std::string* error);

// Where the top-level window opens on a screen of screen_width × screen_height pixels: `fallback` (the
// default place and size) with what the geometry gives. A side cut to the screen's puts one line in `note`
// (without "ltview: "), else it is left empty.
WindowRect placeWindow(const WindowGeometry& geometry, const std::string& text, const WindowRect& fallback,
                       int screen_width, int screen_height, std::string* note);
