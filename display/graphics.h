// GLFW and the window: what Screen (screen.h) opens the screen with.
#pragma once

struct GLFWwindow;

// Up to 20 attempts, 500 ms apart, staying alive for the watchdog meanwhile.
bool initGlfwWithRetries();

// Sets the window hints and opens the screen-sized full-screen window on the
// primary monitor. Null on failure (GLFW's error callback says why).
GLFWwindow* openWindow(bool isWayland);

bool platformIsWayland();

// What to do when the connection to the display breaks; `leave` must not
// return. Xlib notices the loss inside whatever call it was making and ends
// the process itself unless told otherwise, so on X11 `leave` runs right
// there. On Wayland GLFW closes the window instead: see displayLost.
void onDisplayLoss(void (*leave)());
// Whether the Wayland compositor has gone away, as opposed to the window
// having been asked to close.
bool displayLost();

// GLFW for the life of the object, its errors printed as "GLFW error %d: %s"
// on standard error. The display server waits for a display that may still
// be coming up (initGlfwWithRetries); other programs try once.
struct GlfwRunning {
  explicit GlfwRunning(bool waitForDisplay = false);
  ~GlfwRunning();
  GlfwRunning(const GlfwRunning&) = delete;
  GlfwRunning& operator=(const GlfwRunning&) = delete;

  bool ready = false;
};
