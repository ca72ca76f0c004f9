#include "graphics.h"

#include <cstdio>

#include <GLFW/glfw3.h>

#include "screen_size.h"
#include "sleep.h"
#include "watchdog.h"

bool initGlfwWithRetries() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (glfwInit()) return true;
    for (int i = 0; i < 5; ++i) {
      markAlive();
      sleepResumingAfterSignals(std::chrono::milliseconds(100));
    }
  }
  return false;
}

bool platformIsWayland() { return glfwGetPlatform() == GLFW_PLATFORM_WAYLAND; }

GLFWwindow* openWindow(bool isWayland) {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RED_BITS, 5);
  glfwWindowHint(GLFW_GREEN_BITS, 6);
  glfwWindowHint(GLFW_BLUE_BITS, 5);
  glfwWindowHint(GLFW_ALPHA_BITS, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 1);
  glfwWindowHint(GLFW_ACCUM_RED_BITS, 5);
  glfwWindowHint(GLFW_ACCUM_GREEN_BITS, 6);
  glfwWindowHint(GLFW_ACCUM_BLUE_BITS, 5);
  glfwWindowHint(GLFW_ACCUM_ALPHA_BITS, 0);
  // Wayland keeps no back buffer content between frames, so it draws single
  // buffered and replays instead.
  glfwWindowHint(GLFW_DOUBLEBUFFER, isWayland ? GLFW_FALSE : GLFW_TRUE);
  glfwWindowHint(GLFW_REFRESH_RATE, 1);
  return glfwCreateWindow(screenWidth, screenHeight, "QuenloGUI", glfwGetPrimaryMonitor(), nullptr);
}

static void printGlfwError(int code, const char* description) {
  fprintf(stderr, "GLFW error %d: %s\n", code, description);
}

GlfwRunning::GlfwRunning(bool waitForDisplay) {
  ready = waitForDisplay ? initGlfwWithRetries() : glfwInit();
  // Only now: the failed attempts of a display still coming up are not errors.
  if (ready) glfwSetErrorCallback(printGlfwError);
}

GlfwRunning::~GlfwRunning() {
  if (ready) glfwTerminate();
}
