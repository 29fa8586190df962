// Writes a zip archive with minizip: folders and files in the given order, fixed dates and
// Unix permissions, so the same inputs always give the same bytes.
#pragma once

#include "Canvas.h"

#include <string>
#include <utility>
#include <vector>

struct ZipItem {
  std::string name; // "theme_01/" for a folder, "theme_01/portrait/datalist.txt" for a file
  Bytes data;
};

// Throws std::runtime_error when the archive cannot be written.
void writeZip(const std::string &path, const std::vector<ZipItem> &items);
