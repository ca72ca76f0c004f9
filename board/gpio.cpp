/*
 * Sets and reads GPIO pin fields: each function finds the register word that holds a pin's field
 * from the port base, a register offset and the pin's index, and modifyField rewrites only that
 * field through loadRegister and storeRegister.
 */
#include "gpio.h"

#include "register_access.h"

// Changes only `width` bits at `shift`, so the port's other pins keep theirs.
static void modifyField(uint32_t address, unsigned shift, uint32_t width, uint32_t value) {
  // For width 4 at shift 20 the mask is 0x00F00000; masking the shifted value as well keeps a
  // value wider than the field, such as 0x13, out of the next pin's bits.
  uint32_t mask = ((1u << width) - 1u) << shift;
  uint32_t word = loadRegister(address);
  word = (word & ~mask) | ((value << shift) & mask);
  storeRegister(address, word);
}

void setPinFunction(int port, int pin, uint32_t function) {
  // Port 2, pin 13: 0x01C20800 + 2 * 0x24 + 1 * 4 = 0x01C2084C, with the field at bits 20 to 23.
  uint32_t address = gpioPortAddress(port) + gpioConfigOffset + uint32_t(pin / 8) * 4;
  modifyField(address, 4 * (pin % 8), 4, function);
}

void setPinDrive(int port, int pin, uint32_t level) {
  uint32_t address = gpioPortAddress(port) + gpioDriveOffset + uint32_t(pin / 16) * 4;
  modifyField(address, 2 * (pin % 16), 2, level);
}

void setPinPull(int port, int pin, uint32_t value) {
  uint32_t address = gpioPortAddress(port) + gpioPullOffset + uint32_t(pin / 16) * 4;
  modifyField(address, 2 * (pin % 16), 2, value);
}

void writePin(int port, int pin, int level) {
  modifyField(gpioPortAddress(port) + gpioDataOffset, pin, 1, level ? 1u : 0u);
}

int readPin(int port, int pin) {
  return (loadRegister(gpioPortAddress(port) + gpioDataOffset) >> pin) & 1u;
}

void setUpPin(int port, int pin, uint32_t function, uint32_t drive, uint32_t pull) {
  setPinFunction(port, pin, function);
  setPinDrive(port, pin, drive);
  setPinPull(port, pin, pull);
}

void setUpOutput(int port, int pin, int level) {
  writePin(port, pin, level);
  setUpPin(port, pin, 1, 0, 0);
}
