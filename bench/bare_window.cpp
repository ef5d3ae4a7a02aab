// The floor under the viewer's first frame: a program that does nothing but open one GLUT window of the
// viewer's size and draw one quad in it, on the same GL driver. It appends its first frame to
// $LTVIEW_FRAME_LOG as the viewer does ("TIME all DURATION", CLOCK_MONOTONIC nanoseconds) and ends with
// status 1 on 'q', so viewer_bench times it exactly as it times the viewer.
#include <GL/freeglut.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
long long monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void draw() {
  const long long start = monotonicNs();
  glClearColor(1, 1, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor3f(0.5f, 0.2f, 0.1f);
  glBegin(GL_QUADS);
  glVertex2f(-0.5f, -0.5f);
  glVertex2f(0.5f, -0.5f);
  glVertex2f(0.5f, 0.5f);
  glVertex2f(-0.5f, 0.5f);
  glEnd();
  glutSwapBuffers();
  static bool logged = false;
  const char* path = std::getenv("LTVIEW_FRAME_LOG");
  if (logged || !path || !*path) return;
  logged = true;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const long long end = monotonicNs();
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%lld all %lld\n", end, end - start);
  if (n > 0 && write(fd, line, std::size_t(n)) != n) std::perror("bare_window: frame log");
  close(fd);
}

void key(unsigned char k, int, int) {
  if (k == 'q') std::exit(1);
}
}  // namespace

int main(int argc, char** argv) {
  glutInitWindowSize(810, 472);  // the viewer's window at its default size
  glutInit(&argc, argv);
  glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
  glutCreateWindow("bare window");
  glutDisplayFunc(draw);
  glutKeyboardFunc(key);
  glutMainLoop();
  return 0;
}
