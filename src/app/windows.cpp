#include "app/windows.h"

#include "app/frame.h"
#include "app/keys.h"
#include "panel/panel.h"
#include "pointer/layout.h"
#include "pointer/pointer.h"
#include "render/gl_api.h"
#include "render/shader.h"
#include "state/state.h"
#include "views/input_view.h"
#include "views/main_render.h"
#include "views/main_view.h"
#include "views/output_view.h"
#include "views/overview.h"
#include "views/small_view_zoom.h"

void processMouseEntry(int) {}
void processMouseEntry1(int) {}
// The input and output views' read-out follows the pointer over them and goes when it leaves.
void processMouseEntry2(int state) {
  if (isEntryLeft(state)) leaveSmallView(kInputViewType);
}
void processMouseEntry3(int state) {
  if (isEntryLeft(state)) leaveSmallView(kOutputViewType);
}
void processMouseEntrypanel(int) {}
void processMousePassiveMotion1(int, int) {}
void processMousePassiveMotion2(int x, int y) { probeSmallView(kInputViewType, x, y); }
void processMousePassiveMotion3(int x, int y) { probeSmallView(kOutputViewType, x, y); }
void processMousePassiveMotionpanel(int, int) {}

namespace {
// Every input callback is wired through one of these: the handler runs, then one frame is asked for, so a
// picture changes only on an event and the loop sleeps otherwise. (The handlers themselves know nothing of
// frames; the relit output, a rebuilt texture or a moved knob all show in that frame.)
template <void (*handler)(int, int, int, int)>
void mouseThenFrame(int button, int state, int x, int y) {
  handler(button, state, x, y);
  requestFrame();
}
template <void (*handler)(int, int)>
void motionThenFrame(int x, int y) {
  handler(x, y);
  requestFrame();
}
void keyThenFrame(unsigned char key, int x, int y) {
  processNormalKeys(key, x, y);
  requestFrame();
}
void specialKeyThenFrame(int key, int x, int y) {
  processSpecialKeys(key, x, y);
  requestFrame();
}
// The main view's passive motion moves the read-out box only while the read-out is on; so does the input
// and output views'.
template <void (*handler)(int, int)>
void probeThenFrame(int x, int y) {
  handler(x, y);
  if (main_value == 1) requestFrame();
}
template <void (*handler)(int)>
void entryThenFrame(int state) {
  handler(state);
  if (main_value == 1) requestFrame();
}

struct SubWindowIds {
  int type;
  int* id;
};
const SubWindowIds kSubWindows[] = {{kOverviewType, &subWindow1},
                                    {kInputViewType, &subWindow2},
                                    {kOutputViewType, &subWindow3},
                                    {kPanelType, &panel},
                                    {kMainViewType, &mainView}};

// The top-level window was resized: the layout scales to it and every sub-window moves to its new place.
void reshapeWindows(int width, int height) {
  glViewport(0, 0, width, height);
  setLayoutForWindow(width, height);
  for (const SubWindowIds& w : kSubWindows) {
    if (*w.id == 0) continue;
    const WindowRect r = subWindowRect(w.type);
    glutSetWindow(*w.id);
    glutPositionWindow(r.x, r.y);
    glutReshapeWindow(r.width, r.height);
  }
  glutSetWindow(mainWindow);
  requestFrame();
}

// The drawing state every window gets once, right after it is created, while it is current.
void setUpWindowDrawing(float clear_r, float clear_g, float clear_b, float left, float right, float bottom,
                        float top) {
  glClearColor(clear_r, clear_g, clear_b, 0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(left, right, bottom, top, 1, -1);  // near 1, far -1: a smaller z is nearer
  glDepthFunc(GL_LESS);
  glEnable(GL_NORMALIZE);
  glEnable(GL_DEPTH_TEST);
}

// The names the frame log gives the sub-windows drawn alone.
constexpr const char* kMainName = "main";
constexpr const char* kOverviewName = "overview";
constexpr const char* kInputName = "input";
constexpr const char* kOutputName = "output";
constexpr const char* kPanelName = "panel";

struct SubWindowCallbacks {
  void (*display)();
  void (*mouse)(int, int, int, int);
  void (*motion)(int, int);
  void (*passive)(int, int);
  void (*entry)(int);
};

int createSubWindow(int type, const SubWindowCallbacks& callbacks) {
  const WindowRect r = subWindowRect(type);
  const int id = glutCreateSubWindow(mainWindow, r.x, r.y, r.width, r.height);
  glutDisplayFunc(callbacks.display);
  if (type == kMainViewType)
    setUpWindowDrawing(1, 1, 1, main_x_min, main_x_max, main_y_min, main_y_max);
  else
    setUpWindowDrawing(1, 1, 1, -1, 1, -1, 1);
  glutKeyboardFunc(keyThenFrame);
  glutSpecialFunc(specialKeyThenFrame);
  glutMouseFunc(callbacks.mouse);
  glutMotionFunc(callbacks.motion);
  glutPassiveMotionFunc(callbacks.passive);
  glutEntryFunc(callbacks.entry);
  return id;
}
}  // namespace

void startWindowSystem(int* argc, char** argv, const WindowRect* place) {
  // GLUT never reads a -geometry itself: its own reading leaves a size it was not given undefined.
  const WindowRect top = place ? *place : topLevelRect();
  glutInitWindowPosition(top.x, top.y);
  glutInitWindowSize(top.width, top.height);
  glutInit(argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
}

void openWindows(int* argc, char** argv, const std::string& data_dir, const WindowRect* place) {
  startWindowSystem(argc, argv, place);
  createWindows(data_dir);
}

void createWindows(const std::string& data_dir) {
  mainWindow = glutCreateWindow("Light Transport Visualization");
  glutDisplayFunc(renderSceneAll);
  glClearColor(0.1f, 0.1f, 0.1f, 0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 1, -1);
  // No idle callback at rest: the frame sets one only while an animation runs.
  glDepthFunc(GL_LESS);
  glEnable(GL_NORMALIZE);
  glEnable(GL_DEPTH_TEST);
  glutKeyboardFunc(keyThenFrame);
  glutSpecialFunc(specialKeyThenFrame);
  glutReshapeFunc(reshapeWindows);

  subWindow1 = createSubWindow(
      kOverviewType, {drawAndNote<renderScene1, &kOverviewName>, mouseThenFrame<processMouse1>, motionThenFrame<processMouseActiveMotion1>,
                      processMousePassiveMotion1, processMouseEntry1});
  subWindow2 = createSubWindow(
      kInputViewType,
      {drawAndNote<renderScene2, &kInputName>, mouseThenFrame<processMouse2>, motionThenFrame<processMouseActiveMotion2>,
       probeThenFrame<processMousePassiveMotion2>, entryThenFrame<processMouseEntry2>});
  subWindow3 = createSubWindow(
      kOutputViewType,
      {drawAndNote<renderScene3, &kOutputName>, mouseThenFrame<processMouse3>, motionThenFrame<processMouseActiveMotion3>,
       probeThenFrame<processMousePassiveMotion3>, entryThenFrame<processMouseEntry3>});
  panel = createSubWindow(kPanelType, {drawAndNote<renderScenepanel, &kPanelName>, mouseThenFrame<processMousepanel>,
                                       motionThenFrame<processMouseActiveMotionpanel>,
                                       processMousePassiveMotionpanel, processMouseEntrypanel});
  mainView = createSubWindow(kMainViewType, {drawAndNote<renderScenemain, &kMainName>, mouseThenFrame<processMouse>,
                                             motionThenFrame<processMouseActiveMotion>,
                                             probeThenFrame<processMousePassiveMotion>, processMouseEntry});

  // The shader program and the ramps belong to the main view's context; the matrix tiles make their own
  // textures in each context that draws them.
  shader = createViewerProgram(data_dir);
  glEnable(GL_TEXTURE_1D);
  glGenTextures(1, &RAMP_R_ID);
  glGenTextures(1, &RAMP_G_ID);
  glGenTextures(1, &RAMP_B_ID);
  glDisable(GL_TEXTURE_1D);
}
