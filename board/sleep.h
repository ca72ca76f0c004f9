// Sleeps that a signal does not cut short.
#pragma once

#include <chrono>

// Sleeps the whole time, going back to sleep for what is left after each
// signal handler runs.
void sleepResumingAfterSignals(std::chrono::milliseconds duration);
