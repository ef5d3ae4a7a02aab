#include "app/geometry.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Reads an unsigned decimal at *p, capped at `most` + 1 so that no digit count overflows; false when
// there is no digit.
bool readNumber(const char** p, long most, long* value) {
  if (**p < '0' || **p > '9') return false;
  *value = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) *value = std::min(most + 1, *value * 10 + (**p - '0'));
  return true;
}

// An offset "+5", "-5", "+-5" (X reads a second sign as the number's own): its value and whether the
// first sign counts from the far edge.
bool readOffset(const char** p, long* value, bool* from_far_edge) {
  if (**p != '+' && **p != '-') return false;
  *from_far_edge = **p == '-';
  ++*p;
  bool negative = *from_far_edge;
  if (**p == '+' || **p == '-') {
    negative = **p == '-';
    ++*p;
  }
  if (!readNumber(p, kMaxWindowOffset, value)) return false;
  if (negative) *value = -*value;
  return true;
}

}  // namespace

bool parseGeometry(const std::string& text, WindowGeometry* geometry, std::string* error) {
  // A side this long is far past any screen and is cut to it anyway; the cap only keeps the digits from
  // overflowing.
  constexpr long kMostSide = 1000000;
  WindowGeometry g;
  const char* p = text.c_str();
  const auto bad = [&](const std::string& what) {
    *error = "option '-geometry': '" + text + "' " + what;
    return false;
  };
  const auto not_geometry = [&] { return bad("is not a geometry WxH+X+Y, such as 810x472+0+0 or +100+50"); };
  if (*p == '=') ++p;
  long value = 0;
  if (readNumber(&p, kMostSide, &value)) g.has_width = true, g.width = int(value);
  if (*p == 'x' || *p == 'X') {
    ++p;
    if (!readNumber(&p, kMostSide, &value)) return not_geometry();
    g.has_height = true, g.height = int(value);
  }
  if (*p == '+' || *p == '-') {
    if (!readOffset(&p, &value, &g.x_from_right)) return not_geometry();
    g.has_x = true, g.x = int(value);
    if (*p == '+' || *p == '-') {
      if (!readOffset(&p, &value, &g.y_from_bottom)) return not_geometry();
      g.has_y = true, g.y = int(value);
    }
  }
  if (*p != '\0' || !(g.has_width || g.has_height || g.has_x)) return not_geometry();
  if ((g.has_width && g.width == 0) || (g.has_height && g.height == 0)) return bad("has a side of 0");
  if (std::abs(g.x) > kMaxWindowOffset || std::abs(g.y) > kMaxWindowOffset)
    return bad("has an offset past " + std::to_string(kMaxWindowOffset));
  *geometry = g;
  return true;
}

WindowRect placeWindow(const WindowGeometry& geometry, const std::string& text, const WindowRect& fallback,
                       int screen_width, int screen_height, std::string* note) {
  note->clear();
  WindowRect r = fallback;
  if (geometry.has_width) r.width = geometry.width;
  if (geometry.has_height) r.height = geometry.height;
  // A window larger than the screen cannot be seen whole, and one past what the X library and the GL
  // driver take does not open at all; cut to the screen, the layout still fits every view into it.
  if (screen_width > 0 && screen_height > 0 && (r.width > screen_width || r.height > screen_height)) {
    const WindowRect wanted = r;
    r.width = std::min(r.width, screen_width), r.height = std::min(r.height, screen_height);
    *note = "-geometry " + text + ": " + std::to_string(wanted.width) + " x " +
            std::to_string(wanted.height) + " is larger than the screen of " + std::to_string(screen_width) +
            " x " + std::to_string(screen_height) + "; the window opens at " + std::to_string(r.width) +
            " x " + std::to_string(r.height);
  }
  if (geometry.has_x) r.x = geometry.x_from_right ? screen_width - r.width + geometry.x : geometry.x;
  if (geometry.has_y) r.y = geometry.y_from_bottom ? screen_height - r.height + geometry.y : geometry.y;
  return r;
}
