// The keyboard, shared by all six windows: 'q' quits, 'v' switches the value read-out, 's' saves, 'z' and
// 'Z' undo and redo a change of the painted pattern, 'd' switches dual mode, 'g' types a gain, 'j' a column,
// row or entry to go to (app/typing.h), 'e' switches the images' automatic exposure and '[' / ']' halve and
// double it, the arrows step the shown column or row.
#pragma once

void processNormalKeys(unsigned char key, int x, int y);
void processSpecialKeys(int key, int x, int y);
