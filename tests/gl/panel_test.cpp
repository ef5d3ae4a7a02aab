// The panel as drawn by the real GL under Xvfb: button colours on and off, knob and handle positions,
// labels in front of their buttons, read back from the panel's front buffer.
#include "panel/panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "panel/scale.h"
#include "render/gl_api.h"
#include "state/state.h"
#include "views/input_view.h"

namespace {

float zeroMatrix(long, long, int) { return 0.0f; }

struct Rgb {
  int r, g, b;
};

// The panel is 176 × 466 pixels, 88 and 233 per unit: the pixel under panel point (px, py), rows bottom-up.
Rgb colourAt(const Pixels& p, double px, double py) {
  const int x = int(std::floor((px + 1.0) * 88.0));
  const int y = int(std::floor((py + 1.0) * 233.0));
  const unsigned char* c = p.at(x, y);
  return {c[0], c[1], c[2]};
}

// Levels of the drawn colours: 0.5 → 127 or 128, 0.2 → 51, 0.3 → 76 or 77, 0.9 → 229 or 230.
::testing::AssertionResult isColour(const Rgb& got, double r, double g, double b) {
  const double tol = 1.5;
  if (std::fabs(got.r - r * 255) <= tol && std::fabs(got.g - g * 255) <= tol &&
      std::fabs(got.b - b * 255) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.r << ", " << got.g << ", " << got.b << "), expected (" << r * 255 << ", "
         << g * 255 << ", " << b * 255 << ")";
}

// Pixels of the rectangle (panel coordinates) that are exactly (r, g, b).
int countColour(const Pixels& p, double x0, double x1, double y0, double y1, int r, int g, int b) {
  int n = 0;
  for (int y = int((y0 + 1) * 233); y < int((y1 + 1) * 233); ++y)
    for (int x = int((x0 + 1) * 88); x < int((x1 + 1) * 88); ++x) {
      const unsigned char* c = p.at(x, y);
      if (c[0] == r && c[1] == g && c[2] == b) ++n;
    }
  return n;
}

Pixels drawPanel(const char* name) {
  renderScenepanel();
  Pixels p = readWindowFromScreen(panel);
  dumpPixelsIfAsked(p, name);
  return p;
}

class PanelDrawing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    loadTestData(zeroMatrix);
    openTestWindows();
    // Let GLUT map the windows before anything is read back from them.
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
  }
  void SetUp() override {
    resetViewerState();
    Tfactor = 1000.0f;
  }
};

constexpr double kOn[3] = {0.5, 0.5, 0.2}, kOff[3] = {0.2, 0.2, 0.2};

// A point of each button's fill clear of its label: near the right end, in the upper part.
struct ButtonSpot {
  const char* name;
  double x, y;
};
const ButtonSpot kLightTransport{"Light Transport", -0.08, 0.94}, kColumns{"Columns", -0.1, 0.84},
    kRows{"Rows", -0.1, 0.74}, kInput{"Input", -0.1, 0.64}, kOutput{"Output", -0.1, 0.54},
    kGamma{"Gamma", -0.1, 0.44}, kPaint{"Paint Input", -0.1, 0.305}, kSelect{"Select Region", 0.85, 0.305},
    kSquare{"Square Brush", -0.1, -0.05}, kRound{"Round Brush", 0.85, -0.05},
    kBind{"Bind Selection", -0.08, -0.25}, kExclusion{"Exclusion", -0.1, -0.43},
    kFixed{"Fixed Ratio", -0.1, -0.53}, kRed{"Red", -0.1, -0.63}, kGreen{"Green", -0.1, -0.73},
    kBlue{"Blue", -0.1, -0.83};

void expectButton(const Pixels& p, const ButtonSpot& b, bool on) {
  const double* c = on ? kOn : kOff;
  EXPECT_TRUE(isColour(colourAt(p, b.x, b.y), c[0], c[1], c[2])) << b.name << (on ? " on" : " off");
}

TEST_F(PanelDrawing, DefaultsShowTheirButtons) {
  const Pixels p = drawPanel("defaults");
  ASSERT_EQ(p.width, 176);
  ASSERT_EQ(p.height, 466);
  for (const ButtonSpot* b : {&kLightTransport, &kPaint, &kRound, &kFixed, &kRed, &kGreen, &kBlue})
    expectButton(p, *b, true);
  for (const ButtonSpot* b :
       {&kColumns, &kRows, &kInput, &kOutput, &kGamma, &kSelect, &kSquare, &kBind, &kExclusion})
    expectButton(p, *b, false);
  // "Update" dark in mode 1; the counter boxes and arrows pale outside their modes.
  EXPECT_TRUE(isColour(colourAt(p, 0.85, 0.94), 0.3, 0.3, 0.3));
  EXPECT_TRUE(isColour(colourAt(p, 0.6, 0.84), 0.9, 0.9, 0.9));
  EXPECT_TRUE(isColour(colourAt(p, 0.6, 0.74), 0.9, 0.9, 0.9));
  EXPECT_TRUE(isColour(colourAt(p, 0.15, 0.81), 0.9, 0.9, 0.9));
  EXPECT_TRUE(isColour(colourAt(p, 0.8, 0.71), 0.9, 0.9, 0.9));
  // Beside the arrow's tip, outside the triangle: white background.
  EXPECT_TRUE(isColour(colourAt(p, 0.085, 0.835), 1, 1, 1));
}

TEST_F(PanelDrawing, OutlinesAreRedWhenOnAndBlackWhenOff) {
  const Pixels p = drawPanel("outlines");
  // The outline's left edge runs along x = -0.95; count its pixels over the button's height.
  EXPECT_GT(countColour(p, -0.96, -0.93, 0.875, 0.945, 255, 0, 0), 10) << "Light Transport";
  EXPECT_EQ(countColour(p, -0.96, -0.93, 0.775, 0.845, 255, 0, 0), 0) << "Columns";
  EXPECT_GT(countColour(p, -0.96, -0.93, 0.775, 0.845, 0, 0, 0), 10) << "Columns";
}

TEST_F(PanelDrawing, ModeAndSwitchesRecolourTheirButtons) {
  mode = 2, col_backward = 1, linear = 0, gamma_val = 0.4f, paint_light = 0, square_brush = 1;
  lock_select = 1, blink_mode = 1, uniform_scale = 0, green_show = 0;
  const Pixels p = drawPanel("switched");
  for (const ButtonSpot* b : {&kColumns, &kGamma, &kSelect, &kSquare, &kBind, &kExclusion, &kRed, &kBlue})
    expectButton(p, *b, true);
  for (const ButtonSpot* b : {&kLightTransport, &kPaint, &kRound, &kFixed, &kGreen})
    expectButton(p, *b, false);
  EXPECT_TRUE(isColour(colourAt(p, 0.85, 0.94), 0.9, 0.9, 0.9)) << "Update pale outside mode 1";
  EXPECT_TRUE(isColour(colourAt(p, 0.6, 0.84), 0.3, 0.3, 0.3)) << "column box in mode 2";
  EXPECT_TRUE(isColour(colourAt(p, 0.15, 0.81), 0.5, 0.5, 0.2)) << "lit backward arrow";
  EXPECT_TRUE(isColour(colourAt(p, 0.8, 0.81), 0.3, 0.3, 0.3)) << "forward arrow in mode 2";
  EXPECT_TRUE(isColour(colourAt(p, 0.6, 0.74), 0.9, 0.9, 0.9)) << "row box outside mode 3";
}

TEST_F(PanelDrawing, LitArrowShowsInEveryMode) {
  row_forward = 1;  // mode 1: the row arrows are pale, but a set flag still lights its arrow
  const Pixels p = drawPanel("lit_arrow");
  EXPECT_TRUE(isColour(colourAt(p, 0.8, 0.71), 0.5, 0.5, 0.2));
  EXPECT_TRUE(isColour(colourAt(p, 0.15, 0.71), 0.9, 0.9, 0.9));
}

TEST_F(PanelDrawing, SwatchShowsTheBrushColourThroughGamma) {
  {
    const Pixels p = drawPanel("swatch_start");
    // Knobs at 0: 0.27 / 1.17 = 0.23077 in every channel.
    EXPECT_TRUE(isColour(colourAt(p, -0.6, 0.06), 0.230769, 0.230769, 0.230769));
  }
  red_but_x = 0.5f, blue_but_x = 0.9f - 0.01f;
  linear = 0, gamma_val = 0.4f;
  const Pixels p = drawPanel("swatch_gamma");
  // Red (0.5 + 0.27) / 1.17 = 0.65812, green 0.23077, blue 1.16 / 1.17 = 0.99145, each to the power 0.4.
  EXPECT_TRUE(isColour(colourAt(p, -0.6, 0.06), std::pow(0.65812, 0.4), std::pow(0.230769, 0.4),
                       std::pow(0.991453, 0.4)));
  // Green, hand-worked: 0.230769^0.4 = exp(0.4 × ln 0.230769) = exp(-0.586535) = 0.5563, 141.9 of 255.
  EXPECT_NEAR(colourAt(p, -0.6, 0.06).g, 0.5563 * 255, 1.5);
}

TEST_F(PanelDrawing, KnobsSitOnTheirRails) {
  red_but_x = 0.5f, green_but_x = -0.1f, brush_but_x = -0.6f;
  const Pixels p = drawPanel("knobs");
  EXPECT_TRUE(isColour(colourAt(p, 0.5, 0.2), 0.5, 0, 0)) << "red knob, drawn over its rail";
  EXPECT_TRUE(isColour(colourAt(p, -0.1, 0.11), 0, 0.5, 0)) << "green knob";
  EXPECT_TRUE(isColour(colourAt(p, 0.0, 0.025), 0, 0, 0.5)) << "blue knob at its start";
  EXPECT_TRUE(isColour(colourAt(p, -0.6, -0.165), 0.5, 0.5, 0.5)) << "brush knob";
  EXPECT_TRUE(isColour(colourAt(p, 0.0, -0.165), 1, 1, 1)) << "where the brush knob was";
  EXPECT_TRUE(isColour(colourAt(p, 0.0, 0.2), 1, 1, 1)) << "where the red knob was";
  // The rails run behind the knobs: black between them.
  EXPECT_GT(countColour(p, 0.7, 0.75, 0.183, 0.203, 0, 0, 0), 0) << "red rail";
  EXPECT_GT(countColour(p, 0.3, 0.35, -0.18, -0.16, 0, 0, 0), 0) << "brush rail";
}

TEST_F(PanelDrawing, RangeHandlesAndGainKnobFollowTheirValues) {
  red_scale_top = -0.6f, blue_scale_bot = -0.7f, scale_factor = -0.66f;
  const Pixels p = drawPanel("handles");
  // Upper triangles hang above their value, lower ones below it.
  EXPECT_TRUE(isColour(colourAt(p, 0.1125, -0.585), 0.5, 0, 0)) << "red upper at -0.6";
  EXPECT_TRUE(isColour(colourAt(p, 0.1125, -0.92), 0.5, 0, 0)) << "red lower at -0.9";
  EXPECT_TRUE(isColour(colourAt(p, 0.3375, -0.405), 0, 0.5, 0)) << "green upper at -0.42";
  EXPECT_TRUE(isColour(colourAt(p, 0.3375, -0.92), 0, 0.5, 0)) << "green lower at -0.9";
  EXPECT_TRUE(isColour(colourAt(p, 0.5625, -0.405), 0, 0, 0.5)) << "blue upper at -0.42";
  EXPECT_TRUE(isColour(colourAt(p, 0.5625, -0.715), 0, 0, 0.5)) << "blue lower at -0.7";
  // Where blue's lower handle was, only the black rail is left.
  EXPECT_EQ(countColour(p, 0.52, 0.6, -0.93, -0.905, 0, 0, 128), 0) << "blue lower gone from -0.9";
  EXPECT_GT(countColour(p, 0.52, 0.6, -0.89, -0.85, 0, 0, 0), 5) << "rail at x 0.5625";
  EXPECT_TRUE(isColour(colourAt(p, 0.7875 + 0.03, -0.66), 0.5, 0.5, 0.5)) << "gain knob";
  EXPECT_TRUE(isColour(colourAt(p, 0.7875 + 0.03, -0.43), 1, 1, 1)) << "where the gain knob was";
  // The tick line at red's upper value is black across the handle's width.
  EXPECT_GT(countColour(p, 0.07, 0.155, -0.605, -0.595, 0, 0, 0), 5);
}

TEST_F(PanelDrawing, LabelsAreDrawnInFrontOfTheirButtons) {
  const Pixels p = drawPanel("labels");
  struct Area {
    const char* name;
    double x0, x1, y0, y1;
  } white_labels[] = {{"Light Transport", -0.93, -0.1, 0.875, 0.94},
                      {"Update", 0.2, 0.7, 0.875, 0.94},
                      {"column counter", 0.3, 0.67, 0.775, 0.845},
                      {"Paint Input", -0.8, -0.1, 0.24, 0.305},
                      {"Blue", -0.65, -0.3, -0.895, -0.825}};
  for (const Area& a : white_labels)
    EXPECT_GT(countColour(p, a.x0, a.x1, a.y0, a.y1, 255, 255, 255), 10) << a.name;
  // Black number labels above and below the rails.
  EXPECT_GT(countColour(p, 0.04, 0.25, -0.39, -0.33, 0, 0, 0), 5) << "red top";
  EXPECT_GT(countColour(p, 0.04, 0.25, -0.96, -0.935, 0, 0, 0), 3) << "red bottom";
}

TEST_F(PanelDrawing, GainLabelFollowsTheGain) {
  const Pixels a = drawPanel("gain_1000");
  Tfactor = 1.0f;
  const Pixels b = drawPanel("gain_1");
  const int wide = countColour(a, 0.72, 1.0, -0.39, -0.33, 0, 0, 0);
  const int narrow = countColour(b, 0.72, 1.0, -0.39, -0.33, 0, 0, 0);
  EXPECT_GT(wide, 10);
  EXPECT_GT(narrow, 2);
  EXPECT_GT(wide, 2 * narrow) << "\"1000\" has four digits, \"1\" one";
}

// At the default size every gain has its label, three significant digits at least: "1000" in its place
// above the gain rail, the labels too wide for that place's 24 pixels at the right end of the band beside
// "Bind Selection", inside the panel, and never both.
TEST_F(PanelDrawing, GainLabelIsDrawnForEveryGainAtTheDefaultSize) {
  struct {
    float gain;
    const char* label;
    bool raised;
  } cases[] = {{1000.0f, "1000", false}, {0.001f, "0.001", true}, {0.123f, "0.123", true},
               {12345.0f, "12.3k", true}, {1e6f, "1.00M", true}};
  for (const auto& c : cases) {
    Tfactor = c.gain;
    const Pixels p = drawPanel("gain_label");
    ASSERT_EQ(p.width, 176);
    const int ink = textInk(panel, GLUT_BITMAP_HELVETICA_10, c.label);
    const int in_place = countColour(p, 0.715, 1.0, -0.39, -0.33, 0, 0, 0);
    const int raised = countColour(p, 0.0, 1.0, -0.315, -0.245, 0, 0, 0);
    EXPECT_EQ(in_place, c.raised ? 0 : ink) << c.label;
    EXPECT_EQ(raised, c.raised ? ink : 0) << c.label;
    // The raised label ends near the panel's right edge and short of it (its last glyph's bearing apart).
    if (c.raised) {
      int right = -1;
      for (int y = int((-0.315 + 1) * 233); y < int((-0.245 + 1) * 233); ++y)
        for (int x = 0; x < p.width; ++x)
          if (isColour({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]}, 0, 0, 0)) right = std::max(right, x);
      EXPECT_GE(right, p.width - 8) << c.label;
      EXPECT_LE(right, p.width - 2) << c.label;
    }
  }
}

bool isWhite(const unsigned char* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
bool isBlack(const unsigned char* c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; }

// Every white label ends inside its button: the white text, drawn in front of everything, would otherwise
// cover the button's right outline or the fill just left of it. The buttons' right edges and bands are
// those of the panel's written layout; a band's outline rows are left out.
TEST_F(PanelDrawing, EveryLabelFitsInsideItsButtonAtTheDefaultSize) {
  col_count = 4095;  // the widest counters
  row_count = 4095;
  struct Box {
    const char* name;
    double right, y0, y1;
    bool outlined;
    int only_in_mode = 0;  // a counter's number shows on its box only in its own mode
  } boxes[] = {
      {"Light Transport", -0.05, 0.87, 0.95, true},
      {"Update", 0.9, 0.87, 0.95, false},
      {"Columns", -0.05, 0.77, 0.85, true},
      {"column counter", 0.675, 0.77, 0.85, false, 2},
      {"row counter", 0.675, 0.67, 0.75, false, 3},
      {"Rows", -0.05, 0.67, 0.75, true},
      {"Input", -0.05, 0.57, 0.65, true},
      {"Output", -0.05, 0.47, 0.55, true},
      {"Gamma", -0.05, 0.37, 0.45, true},
      {"Paint Input", -0.05, 0.233, 0.313, true},
      {"Select Region", 0.9, 0.233, 0.313, true},
      {"Square Brush", -0.05, -0.12, -0.04, true},
      {"Round Brush", 0.9, -0.12, -0.04, true},
      {"Bind Selection", -0.05, -0.32, -0.24, true},
      {"Exclusion", -0.05, -0.5, -0.42, true},
      {"Fixed Ratio", -0.05, -0.6, -0.52, true},
      {"Red", -0.05, -0.7, -0.62, true},
      {"Green", -0.05, -0.8, -0.72, true},
      {"Blue", -0.05, -0.9, -0.82, true},
  };
  for (int shown_mode : {2, 3}) {
    mode = shown_mode;
    const Pixels p = drawPanel(shown_mode == 2 ? "labels_fit_columns" : "labels_fit_rows");
    for (const Box& b : boxes) {
      if (b.only_in_mode != 0 && b.only_in_mode != shown_mode) continue;
      const int edge = int(std::floor((b.right + 1.0) * 88.0));  // the column the right edge falls in
      const int first_row = int(std::floor((b.y0 + 1.0) * 233.0)) + 2;
      const int last_row = int(std::floor((b.y1 + 1.0) * 233.0)) - 2;
      // Outlined: the outline column and two fill columns left of it; else the two last fill columns.
      const int from = edge - 2, to = b.outlined ? edge : edge - 1;
      int white = 0;
      for (int y = first_row; y <= last_row; ++y)
        for (int x = from; x <= to; ++x) white += isWhite(p.at(x, y));
      EXPECT_EQ(white, 0) << b.name << ": label reaches the button's right edge";
    }
  }
}

// The black number labels lie inside the window: none touches its edges, at the start gain and at a gain
// with a fraction (the longest label a drag gives).
TEST_F(PanelDrawing, NumberLabelsStayInsideTheWindow) {
  for (float gain : {1000.0f, 523.4375f, 7.8125f}) {
    Tfactor = gain;
    const Pixels p = drawPanel("number_labels");
    int black = 0;
    for (int y = 0; y < p.height; ++y) black += isBlack(p.at(p.width - 1, y));
    for (int x = p.width / 2; x < p.width; ++x) black += isBlack(p.at(x, 0)) + isBlack(p.at(x, p.height - 1));
    EXPECT_EQ(black, 0) << "gain " << gain;
    // The gain label is still there, right of the gain rail's left end.
    EXPECT_GT(countColour(p, 0.72, 1.0, -0.39, -0.33, 0, 0, 0), 5) << "gain " << gain;
  }
}

// Labels at a size: the panel of a 500 × 700 window is 109 pixels wide, too narrow for some numbers.
class PanelAtASize : public PanelDrawing {
 protected:
  void TearDown() override { resizeTestWindow(810, 472); }
  // Pixels of the rectangle (panel coordinates, at the panel's size) whose three levels pass `test`.
  template <typename Test>
  static int count(const Pixels& p, double x0, double x1, double y0, double y1, Test test) {
    int n = 0;
    for (int y = int((y0 + 1) * p.height / 2); y < int((y1 + 1) * p.height / 2); ++y)
      for (int x = int((x0 + 1) * p.width / 2); x < int((x1 + 1) * p.width / 2); ++x) n += test(p.at(x, y));
    return n;
  }
  // The white pixels over a counter's dark box, whose columns are found along the row at `free_y`, below
  // the number's baseline; its rows are those whose centres lie between the box's bottom `y0` and top `y1`.
  static int counterInk(const Pixels& p, double free_y, double y0, double y1) {
    const int free_row = int((free_y + 1) * p.height / 2);
    int n = 0;
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* c = p.at(x, free_row);
      if (c[0] < 70 || c[0] > 85 || c[1] != c[0]) continue;  // not the box's grey 0.3
      for (int y = int((y0 + 1) * p.height / 2); y <= int(std::floor((y1 + 1) * p.height / 2 - 0.5)); ++y)
        n += p.at(x, y)[0] > 200 && p.at(x, y)[1] > 200 && p.at(x, y)[2] > 200;
    }
    return n;
  }
};

// A number is drawn whole or not at all: the ink in its place is that of its whole text in one of the two
// fonts, or nothing (a range label the room leaves out) but never part of it. The counters are whole at
// both sizes.
TEST_F(PanelAtASize, NumbersAreWholeOrLeftOut) {
  col_count = 4089, row_count = 2047;
  const auto black = [](const unsigned char* c) { return c[0] == 0 && c[1] == 0 && c[2] == 0; };
  const auto inks = [](const char* text) {
    return std::vector<int>{textInk(panel, GLUT_BITMAP_HELVETICA_12, text),
                            textInk(panel, GLUT_BITMAP_HELVETICA_10, text)};
  };
  const auto oneOf = [](int ink, const std::vector<int>& allowed) {
    return std::find(allowed.begin(), allowed.end(), ink) != allowed.end();
  };
  for (const auto& size : {std::pair<int, int>{810, 472}, {500, 700}}) {
    resizeTestWindow(size.first, size.second);
    const std::string at = std::to_string(size.first) + " x " + std::to_string(size.second);
    const std::vector<int> col_inks = inks("4089"), row_inks = inks("2047"), range_inks = inks("255");
    mode = 2;
    int ink = counterInk(drawPanel("counter_columns"), 0.773, 0.773, 0.85);
    EXPECT_TRUE(oneOf(ink, col_inks)) << at << ": column counter ink " << ink << ", whole " << col_inks[0]
                                      << " or " << col_inks[1];
    mode = 3;
    const Pixels p = drawPanel("counter_rows");
    ink = counterInk(p, 0.673, 0.673, 0.75);
    EXPECT_TRUE(oneOf(ink, row_inks)) << at << ": row counter ink " << ink << ", whole " << row_inks[0]
                                      << " or " << row_inks[1];
    // Each range label within its own column, whole or left out.
    const double starts[] = {0.05, 0.275, 0.49, 0.725};
    for (int k = 0; k < 3; ++k) {
      ink = count(p, starts[k] - 0.01, starts[k + 1] - 0.01, -0.39, -0.33, black);
      EXPECT_TRUE(ink == 0 || ink == range_inks[1]) << at << ": range label " << k << " ink " << ink;
    }
    // The gain label: one of its roundings, or nothing.
    std::vector<int> gain_inks = {0};
    for (int digits = 1; digits <= 4; ++digits) {
      char text[32];
      formatGainLabel(Tfactor, text, sizeof text, digits);
      gain_inks.push_back(textInk(panel, GLUT_BITMAP_HELVETICA_10, text));
    }
    ink = count(drawPanel("gain"), 0.715, 1.0, -0.39, -0.33, black);
    EXPECT_TRUE(oneOf(ink, gain_inks)) << at << ": gain label ink " << ink;
  }
}

TEST_F(PanelDrawing, KnobEndsGiveZeroAndOneAndTheBrushReachesSixtyFourCells) {
  // The pixels next to the rail ends: 65 (px −0.26136) on the red rail (row 188, py 0.193) and 167
  // (0.89773) on the green one (row 208, py 0.107): red exactly 0, green exactly 1, blue at the start 0.23.
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 65, 188);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 65, 188);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 167, 208);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 167, 208);
  const Pixels p = drawPanel("knob-ends");
  EXPECT_EQ(current_light_color[0], 0.0f);
  EXPECT_EQ(current_light_color[1], 1.0f);
  EXPECT_TRUE(isColour(colourAt(p, -0.65, 0.1), 0.0, 1.0, 0.27 / 1.17));  // the swatch
  // The brush-size knob pressed and dragged at pixel 167 of its rail (row 273): radius 64, and a press at
  // the input view's centre paints every cell of the 64 × 64 grid (the farthest, (0, 63), lies 45 away).
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_DOWN, 167, 273);
  processMouseActiveMotionpanel(167, 273);
  processMousepanel(GLUT_LEFT_BUTTON, GLUT_UP, 167, 273);
  EXPECT_EQ(light_radius, 64.0f);
  drawPanel("largest-brush");
  square_brush = 0;
  processMouse2(GLUT_LEFT_BUTTON, GLUT_DOWN, 77, 77);
  int painted = 0;
  for (int k = 0; k < N_in; ++k) painted += input_pattern[3 * k + 1] == 1.0f;
  EXPECT_EQ(painted, N_in);
  processMouse2(GLUT_LEFT_BUTTON, GLUT_UP, 77, 77);
}

}  // namespace
