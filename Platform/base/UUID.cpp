/*
 * Makes random identifiers as upper-case hexadecimal text. Sixteen random bytes are drawn under a
 * lock, six of their bits are overwritten to mark version and variant, and the bytes are printed
 * with or without dashes.
 */
#include "Platform/base/UUID.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace {

std::array<uint8_t, 16> randomBytes() {
  // random_device reads the kernel's random source; one shared instance, guarded.
  static std::mutex lock;
  static std::random_device device;
  std::array<uint8_t, 16> b{};
  {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < b.size(); i += 4) {
      uint32_t r = device();
      for (size_t k = 0; k < 4; ++k)
        b[i + k] = uint8_t(r >> (8 * k));
    }
  }
  // Keeps the low four bits and forces the high four to 4, so 0xAB becomes 0x4B and the thirteenth
  // digit always reads 4.
  b[6] = uint8_t((b[6] & 0x0F) | 0x40); // version 4
  b[8] = uint8_t((b[8] & 0x3F) | 0x80); // RFC 4122 variant
  return b;
}

std::string hex(bool dashes) {
  static const char digits[] = "0123456789ABCDEF";
  auto b = randomBytes();
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (dashes && (i == 4 || i == 6 || i == 8 || i == 10))
      out += '-';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 0x0F];
  }
  return out;
}

} // namespace

std::string newUUIDString() { return hex(true); }
std::string newUUIDHex32() { return hex(false); }
