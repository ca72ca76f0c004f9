#include "display_wait.h"

#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

DisplayWait displayWaitForGlfw() {
  DisplayWait display;
  int platform = glfwGetPlatform();
  if (platform == GLFW_PLATFORM_X11) {
    Display* x11 = glfwGetX11Display();
    display.x11Display = x11;
    if (x11) display.fd = ConnectionNumber(x11);
  } else if (platform == GLFW_PLATFORM_WAYLAND) {
    wl_display* wayland = glfwGetWaylandDisplay();
    display.waylandDisplay = wayland;
    if (wayland) display.fd = wl_display_get_fd(wayland);
  }
  return display;
}

bool displayEventsWaiting(DisplayWait& display) {
  if (auto* x11 = static_cast<Display*>(display.x11Display)) {
    XFlush(x11);
    return XEventsQueued(x11, QueuedAlready) > 0;
  }
  if (auto* wayland = static_cast<wl_display*>(display.waylandDisplay)) {
    // Another reader of the connection (the GL driver waiting for a frame)
    // may have sorted events into GLFW's queue: then a read cannot be
    // prepared, and they wait for glfwPollEvents. A prepared read is only
    // ever cancelled: GLFW does the reading.
    // Our seat's queue is filled by the same reads, and only a prepare on
    // that queue itself tells whether it holds events.
    if (auto* seatQueue = static_cast<wl_event_queue*>(display.waylandSeatQueue)) {
      if (wl_display_prepare_read_queue(wayland, seatQueue) != 0) return true;
      wl_display_cancel_read(wayland);
    }
    if (wl_display_prepare_read(wayland) != 0) return true;
    display.readPrepared = true;
    wl_display_flush(wayland);
  }
  return false;
}

void endDisplaySleep(DisplayWait& display) {
  if (!display.readPrepared) return;
  display.readPrepared = false;
  wl_display_cancel_read(static_cast<wl_display*>(display.waylandDisplay));
}
