/*
 * Loads the picture as a NanoVG image, draws it in one frame of its own, then swaps and waits
 * until the GPU has finished.
 */
#include "splash.h"

#include <GLFW/glfw3.h>

#include "screen.h"
#include "screen_size.h"

void showSplash(Screen& screen, const char* path) {
  NVGcontext* vg = screen.canvas.vg;
  int splash = nvgCreateImage(vg, path, NVG_IMAGE_GENERATE_MIPMAPS);
  if (splash <= 0) return;
  int w = 0, h = 0;
  nvgBeginFrame(vg, screenWidth, screenHeight, 1);
  nvgImageSize(vg, splash, &w, &h);
  nvgSave(vg);
  // The picture's edges are drawn without antialiasing.
  nvgShapeAntiAlias(vg, 0);
  nvgBeginPath(vg);
  nvgRect(vg, 0, 0, float(w), float(h));
  nvgFillPaint(vg, nvgImagePattern(vg, 0, 0, float(w), float(h), 0, splash, 1));
  nvgFill(vg);
  nvgRestore(vg);
  nvgEndFrame(vg);
  glDisable(GL_DITHER);
  glfwSwapBuffers(screen.window);
  glFinish();
}
