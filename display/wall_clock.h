// The system wall clock the frame loop and the touch input share: it may be
// set back, and both wait until it passes their last reading again.
#pragma once

#include <cstdint>

// Milliseconds since the epoch.
int64_t wallClockMs();
