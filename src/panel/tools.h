// The painting tools section of the panel: paint or select, brush colour, shape and size, bound selection.
#pragma once

// Derives the brush colour from the three colour knobs; runs at the start of every panel redraw.
void update_pallete();
// A colour component for a knob at x: (x − left end) / the rail's length, and exactly 0 or 1 for a knob
// within `pixel` (one panel pixel, in panel units) of the left or right end.
float colourFor(float knob_x, double pixel);

// Draws the section.
void draw_midpanel();

// The brush radius in cells for a brush-size knob at x: (x + 0.9) / 0.18 up to x = 0.5 (0 at -0.9, 5 at the
// centre, 7.78 at 0.5), then growing geometrically to kLargestBrushRadius at 0.9, reached exactly within
// `pixel` (one panel pixel, in panel units; the panel's own without it) of that end.
constexpr float kLargestBrushRadius = 64.0f;
float brushRadiusFor(float knob_x, double pixel);
float brushRadiusFor(float knob_x);

// Press steps, in the order the panel runs them, with the pointer at (px, py) in panel coordinates.
void pressColourKnobs(float px, float py);  // a press on a rail's band moves that knob there
void pressBrushKnob(float px, float py);
void pressToolButtons(float px, float py);    // "Paint Input", then "Select Region"
void pressBrushShape(float px, float py);     // "Square Brush", then "Round Brush"
void pressBindSelection(float px, float py);  // "Bind Selection", inside the left-column buttons

// Drag steps: the colour knobs, then the brush-size knob (which also sets the radius). With the pointer
// outside the panel a knob goes to px held within its rail, ends included.
void dragColourKnobs(float px, bool pointer_outside = false);
void dragBrushKnob(float px, bool pointer_outside = false);
