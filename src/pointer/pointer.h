// The pointer boundary: GLUT pixel positions to a sub-window's normalised coordinates, GLUT's mouse codes
// in the program's own terms, and the modifier query.
//
// Every mouse callback asks these functions about its button, state and modifiers; no file above this
// layer spells a GLUT mouse code or a button number.
#pragma once

// Window types, as passed to convertsubdomain and stored in window_selected.
enum WindowType { kMainViewType = 1, kOverviewType = 2, kInputViewType = 3, kOutputViewType = 4, kPanelType = 5 };

// Writes the normalised window coordinates of pixel (x, y) of the window of the given type, -2.0 to both
// for a negative position and 2.0 to both for one beyond the window. Any other type writes nothing. The
// window's half sizes are those of its layout rectangle, rounded down.
void convertsubdomain(int x, int y, int type, float* out_x, float* out_y);

// For a drag, while a button is held: the normalised coordinates of pixel (x, y) by the in-window formula
// wherever the pointer is, beyond [-1, 1] outside the window and never a sentinel, so a control dragged
// out of its window still learns where the pointer went. Returns whether (x, y) lies inside the window,
// where the coordinates equal convertsubdomain's; any other type writes nothing and returns false.
bool convertsubdomainHeld(int x, int y, int type, float* out_x, float* out_y);

// The pointer record of a press at window pixel (x, y), normalised (cx, cy), in the window of the given
// type: window_selected, the press pixel, and both the press point and the current point.
void recordPress(int type, int x, int y, float cx, float cy);

// The cells of a grid of `cells` per side over the image square that lie wholly left of (below) the
// normalised coordinate u, as floor(((u + 0.95) / 1.9) / (1 / cells)): the cell under u before clamping.
float cellFraction(float u, int cells);

// The mouse callback's codes: a press (GLUT_DOWN), a release (GLUT_UP; any other state is neither), the
// right button, and a modifier mask of Shift with no other modifier.
bool isPress(int state);
bool isRelease(int state);
bool isRightButton(int button);
// A wheel notch away from the user (up) or towards them (down), as freeglut reports it to the mouse
// callback when no wheel callback is set: buttons 3 and 4, a press and a release each.
bool isWheelUp(int button);
bool isWheelDown(int button);
// The entry callback's code for the pointer leaving a window (GLUT_LEFT).
bool isEntryLeft(int state);
bool isShiftAlone(int modifiers);

// The GLUT modifier mask of the current input event. glutGetModifiers answers only inside an input
// callback, so tests that call a handler directly set the mask here instead.
int queryModifiers();
void setModifierOverride(int mask);  // tests: answer this mask from now on
void clearModifierOverride();        // back to asking GLUT
