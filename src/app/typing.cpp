#include "app/typing.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/textures.h"
#include "state/state.h"
#include "views/main_view.h"

namespace {
constexpr unsigned char kBackspace = 8, kDelete = 127, kEscape = 27, kEnter = 13, kLineFeed = 10;

// One whole number at *text, skipping blanks before it; the end of what was read in *end.
bool readIndex(const char* text, long limit, long* value, const char** end) {
  while (*text == ' ') ++text;
  if (!std::isdigit((unsigned char)*text)) return false;
  errno = 0;
  char* stop = nullptr;
  const long v = std::strtol(text, &stop, 10);
  if (errno != 0 || v < 0 || v >= limit) return false;
  *value = v;
  *end = stop;
  return true;
}

bool onlyBlanks(const char* text) {
  while (*text == ' ') ++text;
  return *text == '\0';
}

bool numberCharacter(unsigned char key) {
  return std::isdigit(key) || std::strchr(".eE+-, ", key) != nullptr;
}
}  // namespace

bool parseTypedGain(const char* text, double* gain) {
  errno = 0;
  char* stop = nullptr;
  const double v = std::strtod(text, &stop);
  if (stop == text || errno != 0 || !onlyBlanks(stop) || !std::isfinite(v)) return false;
  if (v < std::pow(10.0, kGainLowDecade) || v > std::pow(10.0, kGainHighDecade)) return false;
  *gain = v;
  return true;
}

bool parseTypedGoTo(const char* text, int mode, long* first, long* second) {
  // Up to four whole numbers, each below limit (a limit that only keeps strtol in range; the grids
  // check below).
  long numbers[4];
  int count = 0;
  const char* at = text;
  const long limit = 1L << 40;
  while (!onlyBlanks(at)) {
    if (count == 4 || !readIndex(at, limit, &numbers[count], &at)) return false;
    ++count;
    while (*at == ' ') ++at;
    if (*at == ',' && !onlyBlanks(at + 1)) ++at;
  }
  struct Grid {
    int w, h;
    PixelOrder order;
  };
  const Grid in{W_in, H_in, pixel_order_in}, out{W_out, H_out, pixel_order_out};
  // One index in the file's order, or the pixel at two coordinates, each inside the grid.
  const auto pixel = [](const Grid& g, const long* n, int given, long* k) {
    if (given == 1 && n[0] < long(g.w) * g.h) *k = viewerPixelIndex(n[0], g.w, g.h, g.order);
    else if (given == 2 && n[0] < g.w && n[1] < g.h) *k = n[0] * g.h + n[1];
    else return false;
    return true;
  };
  *second = 0;
  if (mode == 2 || mode == 3) return count <= 2 && pixel(mode == 2 ? in : out, numbers, count, first);
  if (mode != 1 || (count != 2 && count != 4)) return false;
  const int each = count / 2;
  return pixel(in, numbers, each, first) && pixel(out, numbers + each, each, second);
}

void startTyping(int field) {
  typing = field;
  typed_text[0] = '\0';
  typed_refused = 0;
}

bool applyTypedValue() {
  if (typing == kTypingGain) {
    double gain = 0;
    if (!parseTypedGain(typed_text, &gain)) return false;
    // The gain is the typed number itself; the knob goes to where that gain lies on its rail.
    Tfactor = float(gain);
    scale_factor = knobForGain(gain);
    genTex();
    return true;
  }
  if (typing == kTypingGoTo) {
    long first = 0, second = 0;
    if (!parseTypedGoTo(typed_text, mode, &first, &second)) return false;
    if (mode == 2) col_count = int(first);
    if (mode == 3) row_count = int(first);
    if (mode == 1) return centreMainViewOn(first, second);
    return true;
  }
  return false;
}

void typeKey(unsigned char key) {
  const std::size_t length = std::strlen(typed_text);
  if (key == kEscape) {
    typing = kTypingNothing;
  } else if (key == kEnter || key == kLineFeed) {
    if (applyTypedValue())
      typing = kTypingNothing;
    else
      typed_refused = 1;
  } else if (key == kBackspace || key == kDelete) {
    if (length > 0) typed_text[length - 1] = '\0';
    typed_refused = 0;
  } else if (numberCharacter(key) && length + 1 < sizeof typed_text) {
    typed_text[length] = char(key);
    typed_text[length + 1] = '\0';
    typed_refused = 0;
  }
}
