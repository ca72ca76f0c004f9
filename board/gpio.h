// The SoC's GPIO controller: pin functions, drive, pull and levels.
#pragma once

#include <cstdint>

#include "gpio_window.h"

enum GpioPort : int {
  portA = 0, portB, portC, portD, portE, portF, portG, portH, portI, portJ, portK, portL
};

constexpr uint32_t gpioPortBase = 0x01C20800;
constexpr uint32_t gpioPortStride = 0x24;

constexpr uint32_t gpioConfigOffset = 0x00;
constexpr uint32_t gpioDataOffset = 0x10;
constexpr uint32_t gpioDriveOffset = 0x14;
constexpr uint32_t gpioPullOffset = 0x1C;

constexpr uint32_t gpioPortAddress(int port) { return gpioPortBase + uint32_t(port) * gpioPortStride; }

void setPinFunction(int port, int pin, uint32_t function);
void setPinDrive(int port, int pin, uint32_t level);
void setPinPull(int port, int pin, uint32_t value);
void writePin(int port, int pin, int level);
int readPin(int port, int pin);

// Function, drive level and pull, set in that order.
void setUpPin(int port, int pin, uint32_t function, uint32_t drive, uint32_t pull);
// An output with no drive or pull that comes up at `level`: the level is set
// while the pin is still an input, so it never glitches.
void setUpOutput(int port, int pin, int level);
