// -geometry: X's forms read, the bad ones refused in one line, the window placed on the screen.
#include "app/geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The default window: 810 × 472 at the screen's corner; a screen of 1024 × 768.
constexpr WindowRect kDefault = {0, 0, 810, 472};
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// Each text is parsed, then placed against the default window, so one row covers both steps; the
// last check fixes the exact wording of the note, which the table tests only for being empty or
// not.
TEST(Geometry, EveryFormPlacesTheWindow) {
  struct Case {
    const char* text;
    WindowRect want;
    bool note;  // cut to the screen
  };
  // A minus offset counts from the far edge: 300x200-0-0 gives x = 1024 - 300 = 724 and y = 768 -
  // 200 = 568. The cut to the screen comes first, so 2000x100-0+0 lands at 1024 - 1024 = 0, not at
  // -976. A side too long for a 64-bit integer still parses and is cut like the others.
  const Case cases[] = {
      {"+10+20", {10, 20, 810, 472}, false},  // a place alone: the default size there
      {"300x200", {0, 0, 300, 200}, false},
      {"=300x200+5+6", {5, 6, 300, 200}, false},
      {"300X200", {0, 0, 300, 200}, false},
      {"300", {0, 0, 300, 472}, false},  // one side: the other the default's
      {"x100", {0, 0, 810, 100}, false},
      {"300x200-0-0", {724, 568, 300, 200}, false},  // from the right and bottom edges
      {"300x200-10+-5", {714, -5, 300, 200}, false},
      {"-0-0", {214, 296, 810, 472}, false},
      {"+7", {7, 0, 810, 472}, false},
      {"32767x32767", {0, 0, 1024, 768}, true},
      {"99999999999999999999x5", {0, 0, 1024, 5}, true},
      {"2000x100-0+0", {0, 0, 1024, 100}, true},
  };
  for (const Case& c : cases) {
    WindowGeometry geometry;
    // The note starts non-empty, so a placement that cuts nothing must clear it to pass.
    std::string error, note = "stale";
    ASSERT_TRUE(parseGeometry(c.text, &geometry, &error)) << c.text << ": " << error;
    const WindowRect r = placeWindow(geometry, c.text, kDefault, kScreenWidth, kScreenHeight, &note);
    EXPECT_EQ(r.x, c.want.x) << c.text;
    EXPECT_EQ(r.y, c.want.y) << c.text;
    EXPECT_EQ(r.width, c.want.width) << c.text;
    EXPECT_EQ(r.height, c.want.height) << c.text;
    EXPECT_EQ(note.empty(), !c.note) << c.text << ": " << note;
  }
  WindowGeometry big;
  std::string error, note;
  ASSERT_TRUE(parseGeometry("32767x32767", &big, &error));
  placeWindow(big, "32767x32767", kDefault, kScreenWidth, kScreenHeight, &note);
  EXPECT_EQ(
      note,
      "-geometry 32767x32767: 32767 x 32767 is larger than the screen of 1024 x 768; the window opens at "
      "1024 x 768");
}

TEST(Geometry, BadFormsAreOneLine) {
  const std::string form = "is not a geometry WxH+X+Y, such as 810x472+0+0 or +100+50";
  // Each second string is only the end of the message. An oversized offset is refused, unlike an
  // oversized side, and in 10x10--99999 the second minus is the offset's own sign.
  const std::pair<const char*, std::string> cases[] = {
      {"garbage", form},
      {"x", form},
      {"", form},
      {"-3x4", form},
      {"10x", form},
      {"10x20+", form},
      {"10x20+5-", form},
      {"+5+5+5", form},
      {"10x20 ", form},
      {"=", form},
      {"0x0", "has a side of 0"},
      {"1x0", "has a side of 0"},
      {"0", "has a side of 0"},
      {"+40000+0", "has an offset past 32767"},
      {"10x10--99999", "has an offset past 32767"},
  };
  for (const auto& c : cases) {
    WindowGeometry geometry;
    // A marker value, to show that a refused text leaves the caller's geometry as it was.
    geometry.width = 77;
    std::string error;
    EXPECT_FALSE(parseGeometry(c.first, &geometry, &error)) << c.first;
    EXPECT_EQ(error, "option '-geometry': '" + std::string(c.first) + "' " + c.second);
    EXPECT_EQ(geometry.width, 77) << c.first;  // untouched
  }
}

}  // namespace
