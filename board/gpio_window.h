// The SoC's register window: one shared mapping of /dev/mem that every pin
// operation goes through.
#pragma once

#include <cstdint>

constexpr uint32_t gpioWindowBase = 0x01C00000;
constexpr uint32_t gpioWindowSize = 0x00800000;

extern volatile uint8_t* gpioWindow;
extern bool gpioMapAttempted;

// Maps the window on the first call; later calls only repeat its answer.
// False after "Error: Unable to map memory" on standard error.
bool mapGpioWindow();

inline volatile uint32_t* gpioRegister(uint32_t physicalAddress) {
  return reinterpret_cast<volatile uint32_t*>(gpioWindow + (physicalAddress - gpioWindowBase));
}
