// Date text with a fixed pattern, in the system locale and the device's time zone.
#pragma once

#include <string>

class Converter {
public:
  static std::string convertDateToString_withFormat(double date, const std::string &format);
};
