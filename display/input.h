// Touch input: the finger, or the pointer standing in for it. Window events
// (keys, close requests) are processed here too, at most every 20 ms; every
// change goes as a short text to the longest-connected WebSocket client.
// Presses and releases are kept as they happen, so a tap shorter than one
// sample still gives its DOWN and UP; moves are sampled.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "calibration.h"
#include "wayland_seat.h"

struct GLFWwindow;

struct InputSample {
  int pressed;   // the left button: GLFW_PRESS (1) or GLFW_RELEASE (0)
  int32_t x, y;  // window pixels from the top left, rounded half away from zero
  bool operator==(const InputSample&) const = default;
};

// How often input is sampled; the main loop wakes for samples while a
// finger is down.
constexpr int inputSampleIntervalMs = 20;

struct InputPoller {
  InputPoller() = default;
  // A finger still down is lifted at its last place before the seat goes.
  ~InputPoller();
  InputPoller(const InputPoller&) = delete;
  InputPoller& operator=(const InputPoller&) = delete;

  int64_t lastPollMs = -1;
  // GLFW reports only 0 or 1, so the first real sample is always a change.
  InputSample previous{-1, 0, 0};
  int previousPressed = 0;
  CalibrationGesture gesture;

  // Set up at the first poll: on Wayland our own seat, on X11 GLFW's
  // button and cursor callbacks filling presses.
  GLFWwindow* window = nullptr;
  std::unique_ptr<WaylandSeat> seat;
  std::vector<Contact> presses;  // X11: presses and releases since the last sample
  Contact cursor;                // X11: the pointer as its events left it
  bool cursorKnown = false;
};

// Sends what happened since the last sample (DOWN_x_y, MOVE_x_y or UP_x_y)
// and feeds each touch-down to the calibration gesture.
void pollInput(InputPoller& poller, GLFWwindow* window);

// Whether samples still have something to send: a finger is down, or a
// press or release waits. A pointer moving with no button down sends nothing.
bool inputActive(const InputPoller& poller);
