/*
 * nanosleep writes the time still left back into the same timespec, so each retry after EINTR
 * sleeps only the remainder; 1500 ms starts as 1 s and 500 000 000 ns.
 */
#include "sleep.h"

#include <cerrno>
#include <ctime>

void sleepResumingAfterSignals(std::chrono::milliseconds duration) {
  auto milliseconds = duration.count();
  timespec left{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
