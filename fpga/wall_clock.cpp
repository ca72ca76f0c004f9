#include "wall_clock.h"

#include <ctime>

#include "sleep.h"

uint64_t wallMicroseconds() {
  // Monotonic, so that a clock step cannot stretch or cut an idle period.
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_nsec) / 1000u;
}

void sleepMilliseconds(unsigned milliseconds) { sleepResumingAfterSignals(std::chrono::milliseconds(milliseconds)); }
