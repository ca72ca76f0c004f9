// Sleeps that a signal does not cut short.
#pragma once

// Sleeps the whole time, going back to sleep for what is left after each
// signal handler runs.
void sleepResumingAfterSignals(unsigned milliseconds);
