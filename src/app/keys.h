// The keyboard, shared by all six windows: 'q' quits, 'v' switches the value read-out, 's' saves, 'z' and
// 'Z' undo and redo a change of the painted pattern, 'd' switches dual mode, 'g' types a gain, 'j' a column,
// row or entry to go to (app/typing.h), 'e' switches the images' automatic exposure and '[' / ']' halve and
// double it, 'l' switches the log display and ',' / '.' take a decade from it or give it one, 'n' the
// signed display, 'b' the colour bar, the arrows step the shown column or row; 'c' switches solve mode,
// Enter runs the solver there (and ends a typed value), 'a' switches live solving, and any other key stops
// a run.
#pragma once

constexpr unsigned char kLogDisplayKey = 'l', kFewerDecadesKey = ',', kMoreDecadesKey = '.';
// The signed display of the matrix, the images and the cell modes: a diverging map, negative values cool,
// positive warm.
constexpr unsigned char kSignedDisplayKey = 'n';
// The colour bar beside the main view's right edge: each channel's ramp with its values in data units.
constexpr unsigned char kColourBarKey = 'b';

void processNormalKeys(unsigned char key, int x, int y);
void processSpecialKeys(int key, int x, int y);
