// The input and output views' zoom and pan, and their value read-out.
//
// Each of the two views shows a square window of its plane (the image square inside -1 .. 1): all of it at
// zoom 1, as ever, or a 2^steps times smaller part around a centre. The wheel zooms by two about the
// pointer, Shift + drag pans, Shift + right press goes back to the whole image; a left drag still paints or
// selects and a right press still restores, both through the zoom. With the read-out on ('v') the view
// under the pointer names the cell there and its values.
#pragma once

#include "state/state.h"
#include "views/main_render.h"
#include "views/view_draw.h"

// --- Pure arithmetic --------------------------------------------------------------------------------------

// The most halvings of a view's window: 1024 times, a cell of a 640 × 480 camera image some 200 pixels wide.
constexpr int kMostSmallViewZoomSteps = 10;

// The plane window a zoom shows: centre ± 2^-steps.
ViewWindow smallViewWindow(const SmallViewZoom& zoom);
// The plane point under the normalised window point (cx, cy). A sentinel or any point off -1 .. 1 (a
// pointer outside the window) is left as it is, so it stays off the image square at every zoom.
void smallViewPlanePoint(const SmallViewZoom& zoom, float cx, float cy, float* u, float* v);
// The zoom one wheel step in (in = true, twice) or out (half) about the normalised pointer (cx, cy): the
// plane point under the pointer stays there, the window stays inside -1 .. 1, and zoom 1 is the whole
// plane exactly. Bounded by 0 and kMostSmallViewZoomSteps.
SmallViewZoom zoomSmallView(const SmallViewZoom& zoom, bool in, float cx, float cy);
// The zoom panned so that the plane follows the pointer from normalised (cx0, cy0) to (cx1, cy1), starting
// at `from`, kept inside -1 .. 1.
SmallViewZoom panSmallView(const SmallViewZoom& from, float cx0, float cy0, float cx1, float cy1);

// The zoom of the input view or the output view (by window type).
SmallViewZoom& smallViewZoom(int type);

// --- Handlers ---------------------------------------------------------------------------------------------

// The zoom part of a mouse event in the input or output view at window pixel (x, y): a wheel step, the
// start or end of a Shift + drag, or a Shift + right press. True when the event was the zoom's, and the
// view's own handling is to be skipped.
bool smallViewZoomMouse(int type, int button, int state, int x, int y);
// A drag in the view: true while it pans (and the view's own handling is skipped).
bool smallViewZoomDrag(int type, int x, int y);
// The plane point under window pixel (x, y) of the view: convertsubdomain through the view's zoom.
void smallViewPoint(int type, int x, int y, float* u, float* v);

// The read-out's pointer: the view it is over and the pixel there; left, it shows nowhere.
void probeSmallView(int type, int x, int y);
void leaveSmallView(int type);

// --- Drawing ----------------------------------------------------------------------------------------------

// Sets the view's projection to its zoom window (the current window is the view's).
void applySmallViewProjection(int type);
// Sets the projection to the whole window, -1 .. 1, for what sits in the window's corner whatever the zoom.
void applyWholeWindowProjection();
// Plane units per window pixel at the view's zoom.
float smallViewPlanePerPixel(int type);
// The read-out of the view when the pointer is over it and the read-out is on (else false): the texts of
// the cell under the pointer, its index and (x, y) and its red, green and blue values of `image`, or
// "outside" beside the grid, and the plane point (px, py) the box stands beside.
bool smallViewReadout(int type, const float* image, CellGrid grid, ReadoutTexts* texts, float* px, float* py);
// Draws that read-out's box beside the pointer.
void drawSmallViewReadout(int type, const float* image, CellGrid grid);
