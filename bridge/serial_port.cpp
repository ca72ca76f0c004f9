/*
 * Opens a serial port with fixed settings; the reporting variant turns any exception while opening
 * into a message on standard error and a null pointer.
 */
#include "serial_port.h"

#include <cstdio>
#include <serial.h>

std::unique_ptr<serial::Serial> openSerialPort(const std::string& device) {
  // Up to 200 ms between bytes; a read or write may take 200 ms plus 4 ms per byte.
  return std::make_unique<serial::Serial>(device, 115200, serial::Timeout(200, 200, 4, 200, 4), serial::eightbits,
                                          serial::parity_none, serial::stopbits_one, serial::flowcontrol_none);
}

std::unique_ptr<serial::Serial> openSerialPortOrReport(const std::string& device, const char* name) {
  try {
    return openSerialPort(device);
  } catch (const serial::IOException& e) {
    fprintf(stderr, "Error opening %s: %s\n", name, e.what());
  } catch (const std::exception&) {
    fprintf(stderr, "Error opening %s\n", name);
  }
  return nullptr;
}
