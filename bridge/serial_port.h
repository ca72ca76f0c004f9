// The bridge's serial lines, the surface's and the Bluetooth module's: both
// 115200 8N1 without flow control, with the same time-outs.
#pragma once

#include <memory>
#include <string>

namespace serial {
class Serial;
}

// Throws the library's exception when the port cannot be opened.
std::unique_ptr<serial::Serial> openSerialPort(const std::string& device);

// openSerialPort, or nullptr after "Error opening <name>: <why>" on standard error.
std::unique_ptr<serial::Serial> openSerialPortOrReport(const std::string& device, const char* name);
