// What the unit files and the worker that hands them to the service manager share. Private to
// UserServiceManager: only its own sources read it.
#pragma once

#include <string>

namespace user_service_detail {

inline constexpr const char *kService = ".service";
inline constexpr const char *kTarget = ".target";

inline bool endsWith(const std::string &s, const std::string &end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace user_service_detail
