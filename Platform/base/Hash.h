// FNV-1a over 64 bits: a quick hash that is the same on every machine and in every run, for
// names made from paths and for telling whether what is drawn has changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Fnv1a {
  uint64_t value = 14695981039346656037ull;
  Fnv1a &bytes(const void *p, size_t n) {
    auto *c = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i) {
      value ^= c[i];
      value *= 1099511628211ull;
    }
    return *this;
  }
  Fnv1a &bytes(std::string_view s) { return bytes(s.data(), s.size()); }
};

inline uint64_t fnv1a(std::string_view s) { return Fnv1a().bytes(s).value; }
