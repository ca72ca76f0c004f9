// The window system's connection as something the main loop can sleep on:
// its descriptor, and whether events already read from it wait for
// glfwPollEvents, which a sleep on the descriptor would never see.
#pragma once

struct DisplayWait {
  int fd = -1;                 // -1 without a window system we know
  void* x11Display = nullptr;  // GLFW's, on X11
  void* waylandDisplay = nullptr;
  void* waylandSeatQueue = nullptr;  // our own seat's queue, once there is one
  bool readPrepared = false;   // Wayland: between prepare and cancel of a read
};

// The connection of GLFW's platform; GLFW must be up.
DisplayWait displayWaitForGlfw();

// Before a sleep. True when events have been read already (nothing to sleep
// on); false when the connection is flushed and fd may be polled, and then
// endDisplaySleep must follow before GLFW is called again.
bool displayEventsWaiting(DisplayWait& display);
void endDisplaySleep(DisplayWait& display);
