#include "backlight.h"

#include <cmath>
#include <cstdio>

int backlightLevel(const std::string& valueText) {
  size_t used = 0;
  double v = std::stod(valueText, &used);
  if (used != valueText.size()) return 256;
  if (v < 0) v = 0;
  double t = (v - 0.005) * 1.01;
  if (!(t >= 0)) return 256;  // also not a number
  if (v > 0.9950990099009901) return 4096;  // where t reaches 1
  // A square law from 256 up, the multiply-add rounded once.
  return int(std::fma(t * t, 3840.0, 256.4));
}

void setScreenBacklight(const std::string& valueText) {
  std::string level = std::to_string(backlightLevel(valueText));
  printf("PWM screen brightness: %s\n", level.c_str());
  FILE* file = fopen("/sys/devices/platform/backlight/backlight/backlight/brightness", "wb");
  if (!file) return;
  fwrite(level.data(), 1, level.size(), file);
  fclose(file);
}
