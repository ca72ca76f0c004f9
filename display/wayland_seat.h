// The compositor's seat as lumenvas reads it on Wayland, beside GLFW: the
// touch screen (which GLFW does not read at all) and the pointer (whose
// entry GLFW places wrongly). Its objects live on an event queue of their
// own on GLFW's connection; GLFW's reads of the socket sort our events into
// it, and dispatching it never blocks.
#pragma once

#include <cstdint>
#include <vector>

struct GLFWwindow;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_seat;
struct wl_touch;
struct wl_pointer;
struct wl_surface;

// Where a touch or the pointer is, in window pixels, and whether it presses.
struct Contact {
  bool pressed = false;
  double x = 0, y = 0;
};

struct WaylandSeat {
  // Binds the first seat GLFW's compositor offers, with what it can do now;
  // what it gains or loses later arrives with the events.
  explicit WaylandSeat(GLFWwindow* window);
  // Releases the objects; must run before GLFW terminates.
  ~WaylandSeat();
  WaylandSeat(const WaylandSeat&) = delete;
  WaylandSeat& operator=(const WaylandSeat&) = delete;

  // Runs the events GLFW's last read sorted into our queue.
  void dispatch();
  // The touching finger if there is one, otherwise the pointer.
  Contact current() const;

  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  uint32_t seatGlobal = 0;  // its name in the registry
  uint32_t seatVersion = 0;
  wl_touch* touch = nullptr;
  wl_pointer* pointer = nullptr;
  wl_surface* surface = nullptr;  // GLFW's: events for any other are not ours

  // The finger is the first touch point down; others wait until it lifts.
  bool fingerDown = false;
  int32_t fingerId = 0;
  double fingerX = 0, fingerY = 0;
  Contact pointerState;
  bool pointerInside = false;

  // Every press and release as it happened, in order, until taken.
  std::vector<Contact> changes;
};

// Gives up the touch screen and the pointer; a finger or button still down
// is lifted at its last place (in changes).
void letGo(WaylandSeat& seat);
