/*
 * Turns six hex digits into colour components from 0 to 1 and back, with alpha kept apart from the
 * text.
 */
#include "Platform/ui/Color.h"

#include <cctype>
#include <cmath>
#include <cstdio>

Color Color::fromHex(const std::string &text, double alpha) {
  std::string hex = text;
  if (!hex.empty() && hex[0] == '#')
    hex.erase(0, 1);
  // Digits past the sixth are ignored.
  if (hex.size() < 6)
    return {0, 0, 0, alpha};
  int v[6];
  for (int i = 0; i < 6; ++i) {
    char c = char(std::tolower(static_cast<unsigned char>(hex[size_t(i)])));
    if (c >= '0' && c <= '9')
      v[i] = c - '0';
    else if (c >= 'a' && c <= 'f')
      v[i] = c - 'a' + 10;
    else
      return {0, 0, 0, alpha};
  }
  // For "ffe8af", e8 is 14 * 16 + 8 = 232, so g is 232 / 255.
  return {(v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0, alpha};
}

std::string Color::hexString() const {
  // Clamps, so the result stays two digits.
  auto byte = [](double c) {
    long v = std::lround(c * 255);
    return int(v < 0 ? 0 : (v > 255 ? 255 : v));
  };
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", byte(r), byte(g), byte(b));
  return buf;
}
