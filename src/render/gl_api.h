// The one place that includes OpenGL and GLUT: GL 2 entry points come straight from the system libGL.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/freeglut.h>
