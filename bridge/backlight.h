// The screen backlight: the server's brightness setting as a PWM level.
#pragma once

#include <string>

// The PWM level, 256 to 4096, for a brightness value's JSON text. Throws
// std::invalid_argument or std::out_of_range ("stod") when no number can be read.
int backlightLevel(const std::string& valueText);

// Writes the level to the backlight file; a missing file leaves only the trace line.
void setScreenBacklight(const std::string& valueText);
