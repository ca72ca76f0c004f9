/*
 * Tracks one contact at a time from the compositor's seat: one finger on the touch screen, or the
 * pointer's left button. Registry, seat, touch and pointer listeners update the WaylandSeat state.
 * Each press and release is appended to changes, while motion only moves the stored place. Events
 * run only when dispatch runs them from the private queue. Losing a device, the seat or the seat
 * global lifts whatever was down, so a recorded press is always followed by its release.
 */
#include "wayland_seat.h"

#include <algorithm>
#include <string_view>

#include <linux/input-event-codes.h>

#define GLFW_EXPOSE_NATIVE_WAYLAND
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

// Every listener below fills all its slots, so binding at this version
// never lets the library call an empty one.
static constexpr uint32_t maxSeatVersion = 5;

// Every listener here is registered with the WaylandSeat itself as its data.
static WaylandSeat& seatOf(void* data) { return *static_cast<WaylandSeat*>(data); }

// Clears the pressed state of whichever source lifts and records a release at the given place.
static void lift(WaylandSeat& seat, bool fromFinger, double x, double y) {
  if (fromFinger)
    seat.fingerDown = false;
  else
    seat.pointerState.pressed = false;
  seat.changes.push_back({false, x, y});
}

// The touch screen. Frames are not waited for: some compositors send none,
// and some drop the one after the last touch point lifts.

static void touchDown(void* data, wl_touch*, uint32_t, uint32_t, wl_surface* surface, int32_t id, wl_fixed_t x,
                      wl_fixed_t y) {
  WaylandSeat& seat = seatOf(data);
  // A second finger, a finger while the button is down, or a touch on another surface is ignored,
  // and so are its later events, because fingerId keeps the first.
  if (seat.fingerDown || seat.pointerState.pressed || surface != seat.surface) return;
  seat.fingerDown = true;
  seat.fingerId = id;
  seat.fingerX = wl_fixed_to_double(x);
  seat.fingerY = wl_fixed_to_double(y);
  // Recorded at once, since frames are not waited for.
  seat.changes.push_back({true, seat.fingerX, seat.fingerY});
}

static void touchUp(void* data, wl_touch*, uint32_t, uint32_t, int32_t id) {
  WaylandSeat& seat = seatOf(data);
  // An up carries no place: the finger lifts where it last was.
  if (seat.fingerDown && id == seat.fingerId) lift(seat, true, seat.fingerX, seat.fingerY);
}

static void touchMotion(void* data, wl_touch*, uint32_t, int32_t id, wl_fixed_t x, wl_fixed_t y) {
  WaylandSeat& seat = seatOf(data);
  // Motion only moves the finger; current() reports the place, and changes stays for presses and
  // releases.
  if (!seat.fingerDown || id != seat.fingerId) return;
  seat.fingerX = wl_fixed_to_double(x);
  seat.fingerY = wl_fixed_to_double(y);
}

static void touchFrame(void*, wl_touch*) {}

static void touchCancel(void* data, wl_touch*) {
  WaylandSeat& seat = seatOf(data);
  // A cancelled touch still ends with a release at its last place, so no press is left open.
  if (seat.fingerDown) lift(seat, true, seat.fingerX, seat.fingerY);
}

static void touchShape(void*, wl_touch*, int32_t, wl_fixed_t, wl_fixed_t) {}
static void touchOrientation(void*, wl_touch*, int32_t, wl_fixed_t) {}

static const wl_touch_listener touchListener = {touchDown,   touchUp,    touchMotion,     touchFrame,
                                                touchCancel, touchShape, touchOrientation};

// The pointer: its place from its own entry and motion, so that a press
// that comes with the entry lands where the pointer is.

static void pointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  WaylandSeat& seat = seatOf(data);
  if (surface != seat.surface) return;
  seat.pointerInside = true;
  seat.pointerState.x = wl_fixed_to_double(x);
  seat.pointerState.y = wl_fixed_to_double(y);
}

static void pointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
  WaylandSeat& seat = seatOf(data);
  if (surface != seat.surface) return;
  seat.pointerInside = false;
  // A press that leaves the window is released where the pointer last was inside.
  if (seat.pointerState.pressed) lift(seat, false, seat.pointerState.x, seat.pointerState.y);
}

static void pointerMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  WaylandSeat& seat = seatOf(data);
  if (!seat.pointerInside) return;
  seat.pointerState.x = wl_fixed_to_double(x);
  seat.pointerState.y = wl_fixed_to_double(y);
}

static void pointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  WaylandSeat& seat = seatOf(data);
  // Only the left button counts, only inside the surface, and never while a finger is down.
  if (!seat.pointerInside || button != BTN_LEFT || seat.fingerDown) return;
  bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  // Repeated states are dropped, so the pointer's changes alternate between press and release.
  if (pressed == seat.pointerState.pressed) return;
  seat.pointerState.pressed = pressed;
  seat.changes.push_back(seat.pointerState);
}

static void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
static void pointerFrame(void*, wl_pointer*) {}
static void pointerAxisSource(void*, wl_pointer*, uint32_t) {}
static void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
static void pointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
static void pointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}

static const wl_pointer_listener pointerListener = {
    pointerEnter,      pointerLeave,    pointerMotion,       pointerButton,      pointerAxis,
    pointerFrame,      pointerAxisSource, pointerAxisStop,   pointerAxisDiscrete, pointerAxisValue120};

static void dropTouch(WaylandSeat& seat) {
  if (!seat.touch) return;
  if (seat.fingerDown) lift(seat, true, seat.fingerX, seat.fingerY);
  // The device proxies share the seat's bound version. When it has the release request the
  // compositor is told; otherwise the proxy is only destroyed locally.
  if (seat.seatVersion >= WL_TOUCH_RELEASE_SINCE_VERSION)
    wl_touch_release(seat.touch);
  else
    wl_touch_destroy(seat.touch);
  seat.touch = nullptr;
}

static void dropPointer(WaylandSeat& seat) {
  if (!seat.pointer) return;
  if (seat.pointerState.pressed) lift(seat, false, seat.pointerState.x, seat.pointerState.y);
  seat.pointerInside = false;
  if (seat.seatVersion >= WL_POINTER_RELEASE_SINCE_VERSION)
    wl_pointer_release(seat.pointer);
  else
    wl_pointer_destroy(seat.pointer);
  seat.pointer = nullptr;
}

void letGo(WaylandSeat& seat) {
  dropTouch(seat);
  dropPointer(seat);
}

// The seat may gain and lose its touch screen and pointer at any time.
static void seatCapabilities(void* data, wl_seat* wlSeat, uint32_t capabilities) {
  WaylandSeat& seat = seatOf(data);
  // A device is created only when it first appears and dropped when its bit goes. For example,
  // touch present and pointer gone creates the touch if it is missing and lifts and drops the
  // pointer.
  if ((capabilities & WL_SEAT_CAPABILITY_TOUCH) && !seat.touch) {
    seat.touch = wl_seat_get_touch(wlSeat);
    wl_touch_add_listener(seat.touch, &touchListener, &seat);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_TOUCH)) {
    dropTouch(seat);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !seat.pointer) {
    seat.pointer = wl_seat_get_pointer(wlSeat);
    wl_pointer_add_listener(seat.pointer, &pointerListener, &seat);
  } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER)) {
    dropPointer(seat);
  }
}

static void seatName(void*, wl_seat*, const char*) {}

static const wl_seat_listener seatListener = {seatCapabilities, seatName};

static void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                           uint32_t version) {
  WaylandSeat& seat = seatOf(data);
  // Only one seat is held. Later seats are ignored, but after a removed seat the next one
  // announced is bound.
  if (seat.seat || std::string_view(interface) != wl_seat_interface.name) return;
  // The compositor's version is capped. An offer of 8 binds at 5, and an offer of 4 binds at 4, so
  // the release requests are then chosen by version.
  seat.seatVersion = std::min(version, maxSeatVersion);
  seat.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, seat.seatVersion));
  wl_seat_add_listener(seat.seat, &seatListener, &seat);
  // The registry name lets registryGlobalRemove recognise this seat's removal.
  seat.seatGlobal = name;
}

static void releaseSeat(WaylandSeat& seat) {
  letGo(seat);
  if (!seat.seat) return;
  if (seat.seatVersion >= WL_SEAT_RELEASE_SINCE_VERSION)
    wl_seat_release(seat.seat);
  else
    wl_seat_destroy(seat.seat);
  seat.seat = nullptr;
}

static void registryGlobalRemove(void* data, wl_registry*, uint32_t name) {
  WaylandSeat& seat = seatOf(data);
  // Removal of any other global is not ours.
  if (seat.seat && name == seat.seatGlobal) releaseSeat(seat);
}

static const wl_registry_listener registryListener = {registryGlobal, registryGlobalRemove};

WaylandSeat::WaylandSeat(GLFWwindow* window) {
  display = glfwGetWaylandDisplay();
  surface = glfwGetWaylandWindow(window);
  // Without a Wayland display or surface the queue stays null, and dispatch and the destructor
  // then do nothing.
  if (!display || !surface) return;
  queue = wl_display_create_queue(display);
  // The registry, and everything made from it, lives on our queue; the
  // wrapper only carries the queue to it.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(registry, &registryListener, this);
  // Once at start-up: the seat, then what it has, ready for the first frame.
  wl_display_roundtrip_queue(display, queue);
  // The first roundtrip binds the seat from its handler, and only the second can deliver the
  // capabilities that bound seat sends.
  wl_display_roundtrip_queue(display, queue);
}

WaylandSeat::~WaylandSeat() {
  if (!queue) return;
  releaseSeat(*this);
  wl_registry_destroy(registry);
  // Sends the release requests now rather than at GLFW's next flush, before the queue their
  // proxies belong to is destroyed.
  wl_display_flush(display);
  wl_event_queue_destroy(queue);
}

void WaylandSeat::dispatch() {
  // Only events already read are run; this never reads from the socket itself.
  if (queue) wl_display_dispatch_queue_pending(display, queue);
}

Contact WaylandSeat::current() const {
  // A finger takes precedence, since the pointer cannot press while it is down.
  if (fingerDown) return {true, fingerX, fingerY};
  return pointerState;
}
