// The transport overview: the whole matrix as a thumbnail that steers the main view and picks columns and
// rows.
//
// Its normalised window coordinates are the main view plane's, so a rectangle dragged here becomes the
// main view's target window as it is. In the column and row modes a press or drag picks col_count and
// row_count; a Shift drag pans the main view through the pending shift x_shift, y_shift.
#pragma once

void renderScene1();
void processMouse1(int button, int state, int x, int y);
void processMouseActiveMotion1(int x, int y);

// Picks col_count and row_count from the pointer record (press and current point both on the image
// square) in the column and row modes; nothing for the right button.
void make_selectionTransport(int button);

// --- Pure helpers -----------------------------------------------------------------------------------------

// The matrix column under overview x and the matrix row under overview y (rows from the top), clamped to
// 0 .. N_in − 1 and 0 .. N_out − 1 at the image square's edge.
int overviewColumn(float x);
int overviewRow(float y);
// Overview x of the left edge of matrix column col, and y of the top edge of matrix row row.
float overviewColumnX(int col);
float overviewRowY(int row);
