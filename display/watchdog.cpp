#include "watchdog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

static std::atomic<bool> aliveFlag{false};
// Not a static std::thread: exit() from a library would destroy it running.
static std::thread* watchdogThread = nullptr;

// Guarded by watchLock: the stop request, whether the main thread waits for
// work, and whether the watchdog waits for that wait to end.
static std::mutex watchLock;
static std::condition_variable watchSignal;
static bool watchdogStop = false;
static bool mainIdle = false;
static bool watcherAsleep = false;

void markAlive() { aliveFlag.store(true, std::memory_order_relaxed); }

void beginIdleWait() {
  std::lock_guard<std::mutex> hold(watchLock);
  mainIdle = true;
}

void endIdleWait() {
  markAlive();
  bool wake;
  {
    std::lock_guard<std::mutex> hold(watchLock);
    mainIdle = false;
    wake = watcherAsleep;
  }
  // Only a watchdog asleep for the idle main thread is woken: the main loop
  // waits and wakes far more often than once a period.
  if (wake) watchSignal.notify_one();
}

static void touchMarker(const char* path) {
  if (FILE* f = fopen(path, "r")) {
    fclose(f);
  } else if ((f = fopen(path, "w"))) {
    fclose(f);
  }
}

static void watch(const char* markerPath) {
  std::unique_lock<std::mutex> hold(watchLock);
  while (!watchdogStop) {
    aliveFlag.store(false, std::memory_order_relaxed);
    watchSignal.wait_for(hold, std::chrono::milliseconds(500), [] { return watchdogStop; });
    // A main thread on its way out is not stalled.
    if (watchdogStop) break;
    if (mainIdle) {
      watcherAsleep = true;
      watchSignal.wait(hold, [] { return !mainIdle || watchdogStop; });
      watcherAsleep = false;
      continue;
    }
    if (aliveFlag.load(std::memory_order_relaxed)) continue;
    hold.unlock();
    puts("Watchdog file");
    fflush(stdout);
    touchMarker(markerPath);
    hold.lock();
  }
}

void startWatchdog(const char* markerPath) {
  {
    std::lock_guard<std::mutex> hold(watchLock);
    watchdogStop = false;
  }
  watchdogThread = new std::thread(watch, markerPath);
}

void stopWatchdog() {
  if (!watchdogThread) return;
  {
    std::lock_guard<std::mutex> hold(watchLock);
    watchdogStop = true;
  }
  watchSignal.notify_all();
  watchdogThread->join();
  delete watchdogThread;
  watchdogThread = nullptr;
}
