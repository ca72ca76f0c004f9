/*
 * admit flushes first, so the count held back in a finished second prints before the next second's
 * first report.
 */
#include "repeated_report.h"

bool RepeatedReport::admit(Clock::time_point now) {
  flush(now);
  if (now >= secondEnds) {
    secondEnds = now + std::chrono::seconds(1);
    printed = 0;
  }
  if (printed == perSecond) {
    ++heldBack;
    return false;
  }
  ++printed;
  return true;
}

void RepeatedReport::flush(Clock::time_point now) {
  if (heldBack == 0 || now < secondEnds) return;
  fprintf(stream, "%s: %zu more not shown\n", what, heldBack);
  fflush(stream);
  heldBack = 0;
}
