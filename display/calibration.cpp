#include "calibration.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#define GL_GLEXT_PROTOTYPES
#include <GLFW/glfw3.h>

#include "gl_backend.h"

static bool inBottomRight(int x, int y) { return x >= 950 && y >= 505; }
static bool inTopLeft(int x, int y) { return x >= 0 && x <= 70 && y >= 0 && y <= 70; }

bool countTouchDown(CalibrationGesture& gesture, int x, int y, int64_t nowMs) {
  // The top-left corner needs quick taps, so the first one there only starts
  // the timing; a clock set back counts as quick.
  bool counts = inBottomRight(x, y) || (inTopLeft(x, y) && nowMs - gesture.lastTouchDownMs <= 400);
  gesture.lastTouchDownMs = nowMs;
  if (!counts) {
    gesture.counter = 0;
    return false;
  }
  if (gesture.counter == 19) {
    gesture.counter = 0;
    return true;
  }
  ++gesture.counter;
  return false;
}

void runCalibration(GLFWwindow* window) {
  puts("Screen calibration gesture detected");
  fflush(stdout);
  // Whatever layer is bound gets it back afterwards, so drawing that follows
  // still lands where the canvas believes it does.
  GLint drawingInto = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawingInto);
  bindSurface(nullptr);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glfwSwapBuffers(window);
  glFinish();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(drawingInto));
  // The script outlives this call; its status and output are its own.
  (void)!system("ts-calibrate.sh &");
}
