// The maintenance gesture that starts the touch calibration script: twenty
// counting touch-downs in a row in the bottom-right corner, or in the top-left
// corner no more than 400 ms apart.
#pragma once

#include <cstdint>

struct GLFWwindow;

struct CalibrationGesture {
  int counter = 0;
  int64_t lastTouchDownMs = -1;
};

// Counts one touch-down at nowMs (wall clock); true when it completes the
// gesture, which also starts the count again.
bool countTouchDown(CalibrationGesture& gesture, int x, int y, int64_t nowMs);

// Shows green for three seconds, then starts "ts-calibrate.sh" in the
// background. Blocks the main thread meanwhile.
void runCalibration(GLFWwindow* window);
