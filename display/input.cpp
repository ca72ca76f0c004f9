/*
 * Turns the finger, or the pointer, into DOWN_, MOVE_ and UP_ texts for the first WebSocket
 * client. The first poll picks the source: on Wayland a WaylandSeat, on X11 GLFW callbacks that
 * record presses and the cursor in the poller through x11Poller. Each poll, at most once per
 * sample interval, pumps GLFW events, sends the recorded presses in order and then the current
 * state. handleSample drops repeats and picks the event kind from the pressed state of the
 * previous sample.
 */
#include "input.h"

#include <cmath>
#include <string>

#include <GLFW/glfw3.h>

#include "graphics.h"
#include "wall_clock.h"
#include "websocket_server.h"

// The text is the kind followed by x_y: DOWN_ at (12, 34) gives "DOWN_12_34".
static void sendEvent(const char* kind, const InputSample& sample) {
  sendToFirstClient(kind + std::to_string(sample.x) + "_" + std::to_string(sample.y));
}

static void handleSample(InputPoller& poller, GLFWwindow* window, InputSample sample) {
  // A finger held still gives the same sample each time, so it sends no repeated MOVE.
  if (sample == poller.previous) return;
  poller.previous = sample;
  bool wasDown = poller.previousPressed == GLFW_PRESS;
  poller.previousPressed = sample.pressed;
  // A press after a release sends DOWN; a press after a press at new coordinates sends MOVE; a
  // release with no press before it sends nothing.
  if (sample.pressed == GLFW_PRESS) {
    if (wasDown) {
      sendEvent("MOVE_", sample);
      return;
    }
    sendEvent("DOWN_", sample);
    // Each touch-down counts towards the calibration gesture; when the gesture completes,
    // calibration runs on this window.
    if (countTouchDown(poller.gesture, sample.x, sample.y, wallClockMs())) runCalibration(window);
  } else if (sample.pressed == GLFW_RELEASE && wasDown) {
    sendEvent("UP_", sample);
  }
}

static InputSample sampleOf(const Contact& contact) {
  // std::lround rounds 10.5 to 11 and -10.5 to -11.
  return {contact.pressed ? GLFW_PRESS : GLFW_RELEASE, int32_t(std::lround(contact.x)),
          int32_t(std::lround(contact.y))};
}

// GLFW's callbacks carry no user data we may use (the window's pointer is
// the canvas), and there is one window.
static InputPoller* x11Poller = nullptr;

static void cursorMoved(GLFWwindow*, double x, double y) {
  if (!x11Poller) return;
  x11Poller->cursor.x = x;
  x11Poller->cursor.y = y;
  x11Poller->cursorKnown = true;
}

static void buttonChanged(GLFWwindow* window, int button, int action, int) {
  if (!x11Poller || button != GLFW_MOUSE_BUTTON_LEFT) return;
  InputPoller& poller = *x11Poller;
  // Without a move event yet, the position comes from GLFW, so the first press still has one.
  if (!poller.cursorKnown) {
    glfwGetCursorPos(window, &poller.cursor.x, &poller.cursor.y);
    poller.cursorKnown = true;
  }
  poller.presses.push_back({action == GLFW_PRESS, poller.cursor.x, poller.cursor.y});
}

static void startInput(InputPoller& poller, GLFWwindow* window) {
  poller.window = window;
  if (platformIsWayland()) {
    poller.seat = std::make_unique<WaylandSeat>(window);
    return;
  }
  x11Poller = &poller;
  glfwSetCursorPosCallback(window, cursorMoved);
  glfwSetMouseButtonCallback(window, buttonChanged);
}

InputPoller::~InputPoller() {
  // The callbacks stay (the window may be gone) but find no poller.
  if (x11Poller == this) x11Poller = nullptr;
  if (!seat) return;
  seat->dispatch();
  letGo(*seat);
  // Changes left after letGo are sent through handleSample before the seat is destroyed.
  for (const Contact& change : seat->changes) handleSample(*this, window, sampleOf(change));
}

void pollInput(InputPoller& poller, GLFWwindow* window) {
  int64_t now = wallClockMs();
  // A clock set back pauses polling until it passes the last poll again.
  if (now - poller.lastPollMs < inputSampleIntervalMs) return;
  poller.lastPollMs = now;
  // Runs at the first poll, or when the window differs from the one set up.
  if (poller.window != window) startInput(poller, window);
  // On X11 this runs cursorMoved and buttonChanged, which fill the poller before it is read below.
  glfwPollEvents();

  Contact current;
  std::vector<Contact> presses;
  if (poller.seat) {
    poller.seat->dispatch();
    // The swap empties the seat's list, so each change is sent once.
    presses.swap(poller.seat->changes);
    current = poller.seat->current();
  } else {
    presses.swap(poller.presses);
    current.pressed = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT) == GLFW_PRESS;
    glfwGetCursorPos(window, &current.x, &current.y);
  }
  // Presses and releases in the order they came, then where things stand.
  for (const Contact& change : presses) handleSample(poller, window, sampleOf(change));
  handleSample(poller, window, sampleOf(current));
}

bool inputActive(const InputPoller& poller) {
  return poller.previousPressed == GLFW_PRESS || !poller.presses.empty() ||
         (poller.seat && !poller.seat->changes.empty());
}
