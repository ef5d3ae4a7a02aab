#include "views/output_view.h"

#include <algorithm>

#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/window_frame.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/small_view_zoom.h"
#include "views/solve_mode.h"
#include "views/view_draw.h"
#include "views/work_bar.h"

void renderScene3() {
  beginWindowFrame(subWindow3);
  applySmallViewProjection(kOutputViewType);
  const float exposure = drawImageCells(shownOutputImage(), outputGrid(), output_zoom.steps);
  // The scale's label sits in the window's corner at any zoom.
  applyWholeWindowProjection();
  drawExposureLabel(exposure);
  applySmallViewProjection(kOutputViewType);
  drawGridSurround(outputGrid(), smallViewPlanePerPixel(kOutputViewType));
  if (mode == 2 || mode == 3 || mode == 5) {
    glColor3f(1, 1, 0);
    drawOutline(main_x_min, main_x_max, main_y_min, main_y_max, -1.0f);
  }
  setSelectionOutlineColour();
  drawOutline(output_select_x_min, output_select_x_max, output_select_y_min, output_select_y_max, -0.99f);
  if (mode == 3) drawPixelMarker(row_count, outputGrid());  // the camera pixel of the shown row
  drawSmallViewReadout(kOutputViewType, shownOutputImage(), outputGrid());
  drawWorkBar();  // last: nothing draws over it
  endWindowFrame();
}

void processMouse3(int button, int state, int x, int y) {
  if (smallViewZoomMouse(kOutputViewType, button, state, x, y)) return;
  float cx = 0, cy = 0;
  smallViewPoint(kOutputViewType, x, y, &cx, &cy);

  if (isPress(state)) {
    recordPress(kOutputViewType, x, y, cx, cy);
    mouse_down = 1;
    right_click = 0;
    if (solve_mode == 1) stopSolve();  // the target is about to change under the run
    // The camera light and the target are painted here.
    if (dual_mode == 1 || solve_mode == 1) pressCanvas(button, x, y);
    if (isRightButton(button)) {
      right_click = 1;
      if (paint_light == 0) wholeOutputRegion();  // whether or not the selection is bound
    }
    return;
  }

  x_up = cx, y_up = cy;
  mouse_down = 0;
  if (window_selected != kOutputViewType) return;
  if (dual_mode == 1 || solve_mode == 1) releaseCanvas();
  if (lock_select == 0) make_selection1(button);
}

void processMouseActiveMotion3(int x, int y) {
  probeSmallView(kOutputViewType, x, y);
  if (smallViewZoomDrag(kOutputViewType, x, y)) return;
  if (paint_light == 1) {
    if (dual_mode == 1 || solve_mode == 1) draw_light(x, y);
    return;
  }
  float cx = 0, cy = 0;
  smallViewPoint(kOutputViewType, x, y, &cx, &cy);
  x_up = cx, y_up = cy;
  if (lock_select != 0) return;
  make_selection1(right_click);
}
