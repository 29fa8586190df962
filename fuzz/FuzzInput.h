// Helpers the fuzz targets share: the input as the readers take it.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

inline Data fuzzData(const uint8_t *data, size_t size) { return Data(data, data + size); }
inline std::string fuzzText(const uint8_t *data, size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

// A folder of the run's own in the temporary folder, made at the first call and gone when the run
// ends (one a run: later calls give the same).
inline const std::string &fuzzFolder(const char *tag) {
  static const std::string folder = [tag] {
    std::string made =
        (std::filesystem::temp_directory_path() / (std::string("larkwave-fuzz-") + tag + "-XXXXXX")).string();
    if (!::mkdtemp(made.data()))
      std::abort();
    return made;
  }();
  // A watcher's thread may still be removing its spent files there at exit: a file it removed first
  // is no failure of the removal, which then goes on over what is left.
  static const bool removedAtExit = std::atexit([] {
    std::error_code ignored;
    for (int i = 0; i < 3 && std::filesystem::exists(folder, ignored); ++i)
      std::filesystem::remove_all(folder, ignored);
  }) == 0;
  (void)removedAtExit;
  return folder;
}
