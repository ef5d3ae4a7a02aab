// Drawing primitives of the control panel: buttons, flat rectangles, lines and labels.
//
// The panel's depth layers decide what covers what, not the drawing order: text at z -1, button outlines
// at -0.6, fills, knobs, arrows and handles at -0.5, the scale rails at -0.4, the painting rails at -0.1.
#pragma once

#include <string>

constexpr float kTextZ = -1.0f;
constexpr float kOutlineZ = -0.6f;
constexpr float kFillZ = -0.5f;
constexpr float kScaleRailZ = -0.4f;
constexpr float kPaintRailZ = -0.1f;

// A button from x0 to x1 and y0 (bottom) to y1 (top): fill, outline, then its white label at (lx, ly),
// fitted to end inside the button's outline.
// On: fill (0.5, 0.5, 0.2), outline red; off: fill (0.2, 0.2, 0.2), outline black.
void drawButton(float x0, float x1, float y0, float y1, bool on, const char* label, float lx, float ly);

// A filled rectangle at depth z in the current colour, corners top-left, top-right, bottom-right,
// bottom-left.
void fillRect(float x0, float x1, float y0, float y1, float z);

// The same four corners as a closed line strip (five vertices) at depth z in the current colour.
void outlineRect(float x0, float x1, float y0, float y1, float z);

// One line from (x0, y0) to (x1, y1) at depth z in the current colour: rails and tick lines.
void drawLine(float x0, float y0, float x1, float y1, float z);

// A filled triangle at depth z in the current colour: the arrows and the range handles.
void drawTriangle(float x0, float y0, float x1, float y1, float x2, float y2, float z);

// A label at (x, y) on the text layer in the colour (r, g, b).
void drawLabel(float x, float y, float r, float g, float b, void* font, const char* text);

// --- Labels that fit ------------------------------------------------------------------------------------

// The width in pixels of a text in a GLUT bitmap font.
using TextWidth = int (*)(void* font, const char* text);
int bitmapTextWidth(void* font, const char* text);  // glutBitmapLength

// A label as drawn: its font and its text.
struct FittedLabel {
  void* font;
  std::string text;
};
// The label for `room` pixels: the text in `font` when it fits, else in GLUT_BITMAP_HELVETICA_10 (the
// smaller of the two fonts), else the longest start of the text that fits in that font.
FittedLabel fitLabel(const char* text, void* font, int room, TextWidth width);
// The same for a number, which is never cut (a cut number reads as another): the text in `font` or in the
// smaller font when it fits, else no text at all.
FittedLabel fitNumber(const char* text, void* font, int room, TextWidth width);

// Whole panel pixels from panel x `from` up to x `to` in the current layout: the room a label starting at
// `from` has before `to`.
int panelPixelsBetween(float from, float to);

// A label at (x, y) on the text layer in the colour (r, g, b), fitted to end before panel x `right`.
void drawFittedLabel(float x, float y, float right, float r, float g, float b, void* font, const char* text);
// A number at (x, y) the same way, whole or not at all (fitNumber); false when it was left out.
bool drawFittedNumber(float x, float y, float right, float r, float g, float b, void* font, const char* text);
