// The display scale section of the panel: channel toggles, "Exclusion", "Fixed Ratio", the three range
// sliders with a lower and an upper handle each, and the gain slider.
#pragma once

#include <cstddef>

// Draws the section.
void draw_botpanel();

// Writes the gain label: the number alone with at most `digits` significant digits (1000 reads "1000").
void formatGainLabel(float gain, char* text, std::size_t size, int digits = 4);
// The gain with three significant digits and a prefix for its thousands: "1.23m" (0.00123), "45.6",
// "123k", "1.00M". The panel shows it where the plain number does not fit in four or three digits.
void formatGainPrefixed(float gain, char* text, std::size_t size);

// Press steps, in the order the panel runs them.
void pressScaleToggles(float px, float py);  // "Exclusion", "Fixed Ratio", "Red", "Green", "Blue"
void pressRangeHandles(float px, float py);  // the six range handles, then the gain knob

// Drag steps: the six range handles (red, green, blue; lower, then upper), then the gain knob. With the
// pointer outside the panel a handle goes to py held within its rail, ends included, and still never
// reaches its partner.
void dragRangeHandles(float py, bool pointer_outside = false);
void dragGainKnob(float py, bool pointer_outside = false);
