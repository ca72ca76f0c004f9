#include "input.h"

#include <cmath>
#include <string>

#include <GLFW/glfw3.h>

#include "wall_clock.h"
#include "websocket_server.h"

static void sendEvent(const char* kind, const InputSample& sample) {
  sendToFirstClient(kind + std::to_string(sample.x) + "_" + std::to_string(sample.y));
}

static void handleSample(InputPoller& poller, GLFWwindow* window, InputSample sample) {
  if (sample == poller.previous) return;
  poller.previous = sample;
  bool wasDown = poller.previousPressed == GLFW_PRESS;
  poller.previousPressed = sample.pressed;
  if (sample.pressed == GLFW_PRESS) {
    if (wasDown) {
      sendEvent("MOVE_", sample);
      return;
    }
    sendEvent("DOWN_", sample);
    if (countTouchDown(poller.gesture, sample.x, sample.y, wallClockMs())) runCalibration(window);
  } else if (sample.pressed == GLFW_RELEASE && wasDown) {
    sendEvent("UP_", sample);
  }
}

void pollInput(InputPoller& poller, GLFWwindow* window) {
  int64_t now = wallClockMs();
  // A clock set back pauses polling until it passes the last poll again.
  if (now - poller.lastPollMs < 20) return;
  poller.lastPollMs = now;
  glfwPollEvents();
  double x = 0, y = 0;
  int pressed = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_LEFT);
  glfwGetCursorPos(window, &x, &y);
  handleSample(poller, window, {pressed, int32_t(std::lround(x)), int32_t(std::lround(y))});
}
