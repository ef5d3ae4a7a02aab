// The keyboard, shared by all six windows: 'q' quits, 'v' switches the value read-out, 's' saves, 'z' and
// 'Z' undo and redo a change of the painted pattern, 'd' switches dual mode, the arrows step the shown column
// or row; 'c' switches solve mode, Enter runs the solver there, 'a' switches live solving, and any other
// key stops a run.
#pragma once

void processNormalKeys(unsigned char key, int x, int y);
void processSpecialKeys(int key, int x, int y);
