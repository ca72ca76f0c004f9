/*
 * Checks how colour text becomes an NVGcolor: six- and three-digit hexadecimal, rgba(...) with an
 * alpha from 0 to 1, and a few names, with one leading "#" removed. Each case parses the text,
 * then compares both the rounded bytes of the result and what was printed to standard output.
 * Unrecognised forms print a line and give opaque black. Some malformed forms give black without
 * printing anything.
 */
#include "color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Channels as whole bytes, so that a failing case prints plain numbers through the operator below.
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// Multiplies each float channel by 255 and rounds to the nearest whole number, which is the form
// every expected value below uses.
Rgba bytesOf(NVGcolor c) {
  auto byte = [](float v) { return int(std::lround(v * 255)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

struct ColorCase {
  std::string text;
  Rgba expected;
  std::string message;  // what is printed, if anything
};

TEST(ParseColor, EveryFormAndItsEdges) {
  const Rgba black{0, 0, 0, 255};
  // Red, green and blue keep only their low byte: 300 gives 44, -1 gives 255 and 9999999999 gives
  // 255. The alpha expectations fit a·255 + 0.45, truncated and kept to its low byte: 0.25 gives
  // 64.2, so 64, and 0.003 gives 1. Three digits are read as one number and each of its three low
  // nibbles is doubled, so "-1F" gives FF, EE, 11 and " F0" gives 00, FF, 00.
  const ColorCase cases[] = {
      {"#FF8000", {255, 128, 0, 255}, ""},
      {"FF8000", {255, 128, 0, 255}, ""},
      {"ff8000", {255, 128, 0, 255}, ""},
      {"#F80", {255, 136, 0, 255}, ""},
      {"#FFFF", black, "Unrecognised color: FFFF\n"},
      {"##F80", black, "Unrecognised color: #F80\n"},  // only one "#" goes
      {"#", black, ""},
      {"rgba(255, 0, 0, 0.5)", {255, 0, 0, 127}, ""},
      {"rgba(255,0,0)", {255, 0, 0, 255}, ""},
      {"rgba(300,0,0,1)", {44, 0, 0, 255}, ""},
      {"rgba(-1,0,0,1)", {255, 0, 0, 255}, ""},
      {"rgba(0,0,255,2)", {0, 0, 255, 254}, ""},     // 510.45 keeps its low byte
      {"rgba(0,0,0,-0.1)", {0, 0, 0, 231}, ""},      // -25.05 truncates to -25
      {"rgba(0,0,0,1e300)", {0, 0, 0, 0}, ""},       // no overflowing cast
      {"rgba(0,0,0,nan)", {0, 0, 0, 0}, ""},
      {"rgba(", black, ""},
      {"rgba(1 ,2,3,1)", {1, 0, 0, 255}, ""},        // the comma must follow the number
      {"#rgba(0,255,0,1)", {0, 255, 0, 255}, ""},
      {"white", {255, 255, 255, 255}, ""},
      {"red", {255, 0, 0, 255}, ""},
      {"#red", {255, 0, 0, 255}, ""},
      {"transparent", {0, 0, 0, 0}, ""},
      {"rgb(255,0,0)", black, "Unrecognised color: rgb(255,0,0)\n"},
      {"blue", black, "Unrecognised color: blue\n"},
      {"WHITE", black, "Unrecognised color: WHITE\n"},
      {"yellow", black, ""},  // six bytes, no hexadecimal digit
      {"12zz56", {0, 0, 18, 255}, ""},
      {"zzz", black, ""},
      // Read as sscanf reads them, however the common forms are read.
      {"0A0b0C", {10, 11, 12, 255}, ""},
      {" 12345", {1, 35, 69, 255}, ""},
      {"-00001", {255, 255, 255, 255}, ""},
      {"0x1234", {0, 18, 52, 255}, ""},
      {"0xzz12", black, ""},
      {"-1F", {255, 238, 17, 255}, ""},
      {" F0", {0, 255, 0, 255}, ""},
      {"rgba(-0,-1,-256,0.003)", {0, 255, 0, 1}, ""},
      {"rgba(12,34,56,0.123456789012345678901234567890)", {12, 34, 56, 31}, ""},
      {"rgba(255,255,255,0.0019607843137254)", {255, 255, 255, 0}, ""},
      {"rgba(1,2,3,1.)", {1, 2, 3, 255}, ""},
      {"rgba(1,2,3,0.25", {1, 2, 3, 64}, ""},
      {"rgba(1,2,3,0.5) and more", {1, 2, 3, 127}, ""},
      {"rgba(+1,2,3,0.5)", {1, 2, 3, 127}, ""},
      {"rgba(1,2,3, 0.5)", {1, 2, 3, 127}, ""},
      {"rgba(1,2,3,.5)", {1, 2, 3, 127}, ""},
      {"rgba(1,2,3,5e-1)", {1, 2, 3, 127}, ""},
      {"rgba(1,2,3,0x1p-1)", {1, 2, 3, 127}, ""},
      {"rgba(1,2,3,inf)", {1, 2, 3, 0}, ""},
      {"rgba(9999999999,0,0,1)", {255, 0, 0, 255}, ""},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.text);
    testing::internal::CaptureStdout();
    Rgba got = bytesOf(parseColor(c.text));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStdout());
    EXPECT_EQ(c.expected, got);
  }
}

// colorFromText turns empty text into opaque black without printing, and it reads a name the way
// parseColor does.
TEST(ParseColor, EmptyColourTextIsSilentBlack) {
  testing::internal::CaptureStdout();
  // An empty text must stay silent, unlike an unknown name, which prints a line.
  EXPECT_EQ((Rgba{0, 0, 0, 255}), bytesOf(colorFromText("")));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ((Rgba{255, 0, 0, 255}), bytesOf(colorFromText("red")));
}

}  // namespace
