// Helpers the fuzz targets share: the input as the readers take it.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline Data fuzzData(const uint8_t *data, size_t size) { return Data(data, data + size); }
inline std::string fuzzText(const uint8_t *data, size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}
