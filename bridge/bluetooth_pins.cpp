/*
 * Switches the module through pin 12 of port H and its serial pins 5 to 7 of port G; each power
 * change sets those pins in a fixed order, with a wait in between.
 */
#include "bluetooth_pins.h"

#include <chrono>
#include <thread>

#include "gpio.h"

using namespace std::chrono_literals;

void btHold() { setUpOutput(portH, 12, 0); }

void btRelease() { setUpPin(portH, 12, 0, 0, 0); }

void btIsolate() {
  for (int pin : {5, 6, 7}) setUpPin(portG, pin, 0, 0, 2);
}

void btConnect() {
  setUpPin(portG, 5, 0, 0, 1);
  for (int pin : {6, 7}) setUpPin(portG, pin, 4, 1, 0);
}

void btPowerOff() {
  btIsolate();
  std::this_thread::sleep_for(20ms);
  btHold();
}

void btPowerOn() {
  btRelease();
  std::this_thread::sleep_for(1s);
  btConnect();
}
