/*
 * Maps the register window from /dev/mem at most once per process and unmaps it at exit; the flag
 * is set before the attempt, so a failure is reported once and never retried.
 */
#include "gpio_window.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

volatile uint8_t* gpioWindow = nullptr;
bool gpioMapAttempted = false;

static void releaseGpioWindow() {
  if (gpioWindow) munmap(const_cast<uint8_t*>(gpioWindow), gpioWindowSize);
  gpioWindow = nullptr;
}

bool mapGpioWindow() {
  if (gpioMapAttempted) return gpioWindow != nullptr;
  gpioMapAttempted = true;

  void* mapped = MAP_FAILED;
  int fd = open("/dev/mem", O_RDWR | O_SYNC);
  if (fd >= 0) {
    mapped = mmap(reinterpret_cast<void*>(0xA1C00000), gpioWindowSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                  gpioWindowBase);
    // Closing the descriptor right after mmap leaves the mapping in place.
    close(fd);
  }
  if (mapped == MAP_FAILED) {
    fputs("Error: Unable to map memory\n", stderr);
    return false;
  }
  gpioWindow = static_cast<volatile uint8_t*>(mapped);
  atexit(releaseGpioWindow);
  return true;
}
