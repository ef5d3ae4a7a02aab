// The frame of every renderer: make its window current and clear it first, flush and swap at the end.
#pragma once

void beginWindowFrame(int window);  // glutSetWindow, clear colour, then clear depth
void endWindowFrame();              // glFlush, glutSwapBuffers
