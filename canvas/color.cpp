#include "color.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// The low 8 bits of the integer part of v, as a two's-complement integer
// would give them, without the undefined float-to-int cast for huge values.
int lowByteOfIntegerPart(double v) {
  if (!std::isfinite(v)) return 0;
  return int(std::fmod(std::trunc(v), 256.0)) & 0xFF;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads [-]digits (at most nine) and moves past them, or fails.
bool readSmallInteger(const char*& at, int& value) {
  const char* p = at;
  bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  int v = 0;
  for (; *p >= '0' && *p <= '9' && p - digits < 9; ++p) v = v * 10 + (*p - '0');
  if (p == digits || (*p >= '0' && *p <= '9')) return false;
  value = negative ? -v : v;
  at = p;
  return true;
}

bool readExpected(const char*& at, char c) {
  if (*at != c) return false;
  ++at;
  return true;
}

// The colour texts clients send, "rgba(r,g,b,a)" with plain integers and a
// plain decimal alpha, read without sscanf, which costs more than the rest
// of a fillStyle. Anything else is left to sscanf (false); what both read
// they read alike.
bool readPlainRgba(const char* text, int& red, int& green, int& blue, double& alpha) {
  const char* at = text + 5;
  if (!readSmallInteger(at, red) || !readExpected(at, ',') || !readSmallInteger(at, green) ||
      !readExpected(at, ',') || !readSmallInteger(at, blue) || !readExpected(at, ','))
    return false;
  const char* number = at;
  while (*at >= '0' && *at <= '9') ++at;
  if (at == number) return false;
  if (*at == '.')
    for (++at; *at >= '0' && *at <= '9';) ++at;
  if (*at != ')' || at[1] != '\0') return false;
  return std::from_chars(number, at, alpha).ptr == at;
}

NVGcolor parseRgba(const char* text) {
  int red = 0, green = 0, blue = 0;
  double alpha = 1.0;
  // Fields that are not read keep their defaults.
  if (!readPlainRgba(text, red, green, blue, alpha)) {
    red = green = blue = 0;
    alpha = 1.0;
    std::sscanf(text, "rgba(%d,%d,%d,%lf)", &red, &green, &blue, &alpha);
  }
  return nvgRGBA(red & 0xFF, green & 0xFF, blue & 0xFF,
                 static_cast<unsigned char>(lowByteOfIntegerPart(alpha * 255 + 0.45)));
}

unsigned hexNumber(const char* text) {
  unsigned value = 0;
  // Digits from the first byte on read the same as "%X" reads them; white
  // space, a sign or "0x" in front are left to sscanf.
  bool prefixed = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hexDigit(text[0]) >= 0 && !prefixed) {
    for (const char* at = text; hexDigit(*at) >= 0; ++at) value = value * 16 + unsigned(hexDigit(*at));
    return value;
  }
  std::sscanf(text, "%X", &value);
  return value;
}

}  // namespace

NVGcolor parseColor(const std::string& input) {
  std::string text = !input.empty() && input[0] == '#' ? input.substr(1) : input;
  if (text.empty()) return nvgRGB(0, 0, 0);
  if (text.size() > 4 && text.compare(0, 5, "rgba(") == 0) return parseRgba(text.c_str());
  if (text == "white") return nvgRGB(255, 255, 255);
  if (text == "red") return nvgRGB(255, 0, 0);
  if (text == "transparent") return nvgRGBA(0, 0, 0, 0);
  if (text.size() == 6) {
    unsigned v = hexNumber(text.c_str());
    return nvgRGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  if (text.size() == 3) {
    unsigned v = hexNumber(text.c_str());
    return nvgRGB(((v >> 8) & 0xF) * 17, ((v >> 4) & 0xF) * 17, (v & 0xF) * 17);
  }
  std::printf("Unrecognised color: %s\n", text.c_str());
  return nvgRGB(0, 0, 0);
}

NVGcolor colorFromText(const std::string& text) {
  return text.empty() ? nvgRGB(0, 0, 0) : parseColor(text);
}
