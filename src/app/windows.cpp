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

void processMouseEntry(int) {}
void processMouseEntry1(int) {}
void processMouseEntry2(int) {}
void processMouseEntry3(int) {}
void processMouseEntrypanel(int) {}
void processMousePassiveMotion1(int, int) {}
void processMousePassiveMotion2(int, int) {}
void processMousePassiveMotion3(int, int) {}
void processMousePassiveMotionpanel(int, int) {}

namespace {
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
  glutKeyboardFunc(processNormalKeys);
  glutSpecialFunc(processSpecialKeys);
  glutMouseFunc(callbacks.mouse);
  glutMotionFunc(callbacks.motion);
  glutPassiveMotionFunc(callbacks.passive);
  glutEntryFunc(callbacks.entry);
  return id;
}
}  // namespace

void openWindows(int* argc, char** argv, const std::string& data_dir) {
  glutInit(argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  const WindowRect top = topLevelRect();
  glutInitWindowPosition(top.x, top.y);
  glutInitWindowSize(top.width, top.height);

  mainWindow = glutCreateWindow("Light Transport Visualization");
  glutDisplayFunc(renderSceneAll);
  glClearColor(0.1f, 0.1f, 0.1f, 0);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1, 1, -1, 1, 1, -1);
  glutIdleFunc(renderSceneAll);
  glDepthFunc(GL_LESS);
  glEnable(GL_NORMALIZE);
  glEnable(GL_DEPTH_TEST);
  glutKeyboardFunc(processNormalKeys);
  glutSpecialFunc(processSpecialKeys);

  subWindow1 = createSubWindow(kOverviewType, {renderScene1, processMouse1, processMouseActiveMotion1,
                                               processMousePassiveMotion1, processMouseEntry1});
  subWindow2 = createSubWindow(kInputViewType, {renderScene2, processMouse2, processMouseActiveMotion2,
                                                processMousePassiveMotion2, processMouseEntry2});
  subWindow3 = createSubWindow(kOutputViewType, {renderScene3, processMouse3, processMouseActiveMotion3,
                                                 processMousePassiveMotion3, processMouseEntry3});
  panel = createSubWindow(kPanelType, {renderScenepanel, processMousepanel, processMouseActiveMotionpanel,
                                       processMousePassiveMotionpanel, processMouseEntrypanel});
  mainView = createSubWindow(kMainViewType, {renderScenemain, processMouse, processMouseActiveMotion,
                                             processMousePassiveMotion, processMouseEntry});

  // The shader program and the main textures belong to the main view's context.
  shader = createViewerProgram(data_dir);
  glEnable(GL_TEXTURE_2D);
  glGenTextures(1, &T_Tex_ID);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_1D);
  glGenTextures(1, &RAMP_R_ID);
  glGenTextures(1, &RAMP_G_ID);
  glGenTextures(1, &RAMP_B_ID);
  glDisable(GL_TEXTURE_1D);

  // The overview has a context of its own, so its texture name is its own too.
  glutSetWindow(subWindow1);
  glEnable(GL_TEXTURE_2D);
  glGenTextures(1, &T_Tex_ID_sub);
  glDisable(GL_TEXTURE_2D);
}
