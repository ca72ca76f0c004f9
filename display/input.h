// Touch input: the pointer is the finger. Window events (keys, close
// requests) are processed here too, at most every 20 ms; every change of the
// pointer goes as a short text to the longest-connected WebSocket client.
#pragma once

#include <cstdint>

#include "calibration.h"

struct GLFWwindow;

struct InputSample {
  int pressed;   // the left button: GLFW_PRESS (1) or GLFW_RELEASE (0)
  int32_t x, y;  // window pixels from the top left, rounded half away from zero
  bool operator==(const InputSample&) const = default;
};

struct InputPoller {
  int64_t lastPollMs = -1;
  // GLFW reports only 0 or 1, so the first real sample is always a change.
  InputSample previous{-1, 0, 0};
  int previousPressed = 0;
  CalibrationGesture gesture;
};

// Sends what a sample changes (DOWN_x_y, MOVE_x_y or UP_x_y) and feeds each
// touch-down to the calibration gesture.
void pollInput(InputPoller& poller, GLFWwindow* window);
