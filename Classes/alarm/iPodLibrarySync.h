// Keeps the music lists in step with the music library.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class iPodLibrarySync : public Object {
public:
  static void updateMP3Library();
};
