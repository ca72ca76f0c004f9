// The brightness value's text as the panel's PWM level.
#include <gtest/gtest.h>

#include <stdexcept>

#include "backlight.h"

namespace {

TEST(Backlight, LevelFollowsTheSquareLaw) {
  // The level stays at 256 up to 0.01 and for negatives, nan and -inf. It reaches 4096 just above
  // 0.995 and stays there for larger values and inf. Trailing characters give 256, while a leading
  // space is accepted.
  const std::pair<const char*, int> levels[] = {
      {"0", 256},     {"0.005", 256},  {"0.01", 256},  {"0.1", 291},   {"0.25", 491},
      {"0.5", 1216},  {"0.75", 2430},  {"0.9", 3394},  {"0.99", 4056}, {"0.995", 4095},
      {"0.9950990099009902", 4096},    {"1", 4096},
      {"2", 4096},    {"-0.5", 256},   {"1e-300", 256}, {"nan", 256},  {"inf", 4096},
      {"-inf", 256},  {"0.5x", 256},   {"1 ", 256},    {" 0.5", 1216},
  };
  for (auto [text, level] : levels) EXPECT_EQ(backlightLevel(text), level) << text;
}

TEST(Backlight, TextWithoutANumberIsRefused) {
  // Each of these texts must throw std::logic_error. 1e999 must also throw std::out_of_range,
  // which derives from it, while 1e-300 above does not throw.
  for (const char* text : {"\"0.5\"", "", "x", "1e999"})
    EXPECT_THROW(backlightLevel(text), std::logic_error) << text;
  EXPECT_THROW(backlightLevel("1e999"), std::out_of_range);
}

}  // namespace
