#include "watchdog.h"

#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

static std::atomic<bool> aliveFlag{false};
static std::atomic<bool> watchdogStop{false};
// Not a static std::thread: exit() from a library would destroy it running.
static std::thread* watchdogThread = nullptr;

void markAlive() { aliveFlag.store(true, std::memory_order_relaxed); }

static void touchMarker(const char* path) {
  if (FILE* f = fopen(path, "r")) {
    fclose(f);
  } else if ((f = fopen(path, "w"))) {
    fclose(f);
  }
}

static void watch(const char* markerPath) {
  while (!watchdogStop.load()) {
    aliveFlag.store(false, std::memory_order_relaxed);
    usleep(500000);
    // A main thread on its way out is not stalled.
    if (aliveFlag.load(std::memory_order_relaxed) || watchdogStop.load()) continue;
    puts("Watchdog file");
    fflush(stdout);
    touchMarker(markerPath);
  }
}

void startWatchdog(const char* markerPath) {
  watchdogStop.store(false);
  watchdogThread = new std::thread(watch, markerPath);
}

void stopWatchdog() {
  if (!watchdogThread) return;
  watchdogStop.store(true);
  watchdogThread->join();
  delete watchdogThread;
  watchdogThread = nullptr;
}
