// Hit tests of the control panel, shared by its three sections.
//
// Every test is strict on both sides: a point exactly on an edge hits nothing. A bound written as a decimal
// literal is the double nearest that decimal, so the float coordinate is widened before it is compared; a
// bound made of stored values only (a knob position, a slider end, the knob half sizes) stays in single
// precision. The two helpers keep these two cases apart at every call site.
#pragma once

// lo < v < hi with v widened to double: for bands written as literals, such as the buttons' edges.
inline bool insideLiteral(float v, double lo, double hi) { return double(v) > lo && double(v) < hi; }

// lo < v < hi in single precision: for bands made of stored values only.
inline bool insideStored(float v, float lo, float hi) { return v > lo && v < hi; }

// The two button columns, as literal bands of x.
inline bool inLeftColumn(float px) { return insideLiteral(px, -0.95, -0.05); }
inline bool inRightColumn(float px) { return insideLiteral(px, 0.0, 0.9); }

// Flips a 0/1 flag: 0 if it was 1, 1 otherwise.
inline void toggleFlag(int& flag) { flag = (flag == 1) ? 0 : 1; }
