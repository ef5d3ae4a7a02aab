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
  const char* end = nullptr;
  if (mode == 2 || mode == 3) {
    if (!readIndex(text, mode == 2 ? N_in : N_out, first, &end)) return false;
    *second = 0;
    return onlyBlanks(end);
  }
  if (mode != 1) return false;
  if (!readIndex(text, N_in, first, &end)) return false;
  while (*end == ' ') ++end;
  if (*end == ',') ++end;
  if (!readIndex(end, N_out, second, &end)) return false;
  return onlyBlanks(end);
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
