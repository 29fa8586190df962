// The hand-over's request lines: what a later start sends and what the program holding the home
// reads from them (outside input: the fuzz target reads these alone).
#include "Platform/host/HomeLock.h"

#include "Platform/base/StringUtil.h"

namespace {

constexpr const char *kNotification = "notification ";
constexpr const char *kDisplay = " display ";

} // namespace

std::string HomeLock::notificationRequest(const std::string &key) {
  return kNotification + strHexEncode(key);
}

std::optional<std::string> HomeLock::keyOfRequest(const std::string &request) {
  std::string prefix = kNotification;
  std::string plain = withoutDisplay(request);
  if (plain.rfind(prefix, 0) != 0)
    return std::nullopt;
  return strHexDecode(plain.substr(prefix.size()));
}

std::string HomeLock::withDisplay(const std::string &request, const std::vector<std::string> &display) {
  if (display.empty())
    return request;
  std::string all;
  for (const auto &v : display)
    all += v + "\n";
  return request + kDisplay + strHexEncode(all);
}

std::vector<std::string> HomeLock::displayOfRequest(const std::string &request) {
  std::vector<std::string> vars;
  size_t at = request.find(kDisplay);
  if (at == std::string::npos)
    return vars;
  auto all = strHexDecode(request.substr(at + std::string(kDisplay).size()));
  if (!all)
    return vars;
  size_t start = 0;
  for (size_t end; (end = all->find('\n', start)) != std::string::npos; start = end + 1) {
    std::string v = all->substr(start, end - start);
    // Only the display's own variables are taken.
    for (const char *name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY="})
      if (v.rfind(name, 0) == 0 && v.size() > std::string(name).size())
        vars.push_back(v);
  }
  return vars;
}

std::string HomeLock::withoutDisplay(const std::string &request) {
  return request.substr(0, request.find(kDisplay));
}
