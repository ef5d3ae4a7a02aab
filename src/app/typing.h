// Typed values: a key opens a field ('g' the matrix gain, 'j' the column, row or entry to go to), the keys
// that follow write into it, Enter applies it and Escape drops it. While a field is open every key goes to
// it, so no key acts twice.
//
// The parsing is plain functions over the text; applyTypedValue sets the viewer state from it.
#pragma once

#include <string>

// The key that opens each field.
constexpr unsigned char kTypeGainKey = 'g';
constexpr unsigned char kGoToKey = 'j';

// A gain typed as a decimal number (2.5, 1e4, 0.001): true with *gain when the whole text is one finite
// number within the gain knob's range, 10^-3 to 10^6.
bool parseTypedGain(const char* text, double* gain);
// What a go-to names, as ltview's pixel indices k = x·H + y: in "Columns" (mode 2) one column, in "Rows"
// (mode 3) one row, each typed as its pixel's index in the file's pixel order (0 .. N − 1) or as its
// coordinates "x y"; in "Light Transport" (mode 1) an entry as its input and output pixel, "i o" (indices
// in the file's order) or "ix iy ox oy" (coordinates). Numbers are separated by blanks, or by one comma
// ("i, o"); each lies inside its grid. False for anything else, and in the modes without columns, rows or
// entries.
bool parseTypedGoTo(const char* text, int mode, long* first, long* second);

// Opens a field (kTypingGain or kTypingGoTo) with an empty text.
void startTyping(int field);
// One key while a field is open: a character of a number is added (at most the text's room), Backspace
// removes the last, Escape closes the field, Enter applies it: closed when the text is usable, left open
// with typed_refused set when it is not.
void typeKey(unsigned char key);
// Applies the open field's text; false (and nothing changed) when it is not usable.
bool applyTypedValue();
