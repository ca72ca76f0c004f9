#include "graphics.h"

#include <cstdio>
#include <dlfcn.h>
#include <sys/socket.h>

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

// GLFW loads the X and Wayland client libraries at run time, so they are
// looked up the same way: the program links neither.
static void* loadedLibrary(const char* name) { return dlopen(name, RTLD_LAZY | RTLD_NOLOAD); }

static void (*leaveOnDisplayLoss)() = nullptr;

static int xConnectionBroken(void*) {
  leaveOnDisplayLoss();
  return 0;
}

void onDisplayLoss(void (*leave)()) {
  leaveOnDisplayLoss = leave;
  if (glfwGetPlatform() != GLFW_PLATFORM_X11) return;
  void* xlib = loadedLibrary("libX11.so.6");
  if (!xlib) return;
  using IoErrorHandler = int (*)(void*);
  auto setIoErrorHandler = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
  if (setIoErrorHandler) setIoErrorHandler(xConnectionBroken);
  dlclose(xlib);
}

bool displayLost() {
  if (glfwGetPlatform() != GLFW_PLATFORM_WAYLAND) return false;
  auto waylandDisplay = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "glfwGetWaylandDisplay"));
  void* client = loadedLibrary("libwayland-client.so.0");
  if (!waylandDisplay || !client) return false;
  auto connectionFd = reinterpret_cast<int (*)(void*)>(dlsym(client, "wl_display_get_fd"));
  void* display = waylandDisplay();
  int fd = connectionFd && display ? connectionFd(display) : -1;
  dlclose(client);
  if (fd < 0) return false;
  // A compositor that has gone leaves its end of the socket closed for good.
  char byte;
  return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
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
