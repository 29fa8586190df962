/*
 * Keeps one container path for the whole process behind a mutex; lookups copy it out under the
 * lock, and nothing here creates or checks a folder.
 */
#include "Platform/cloud/UbiquityContainer.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex gLock;
std::optional<std::string> gPath;
} // namespace

std::optional<std::string>
UbiquityContainer::URLForUbiquityContainerIdentifier(const std::optional<std::string> &identifier) {
  if (identifier)
    return std::nullopt;
  std::optional<std::string> path;
  {
    std::lock_guard<std::mutex> guard(gLock);
    path = gPath;
  }
  if (!path || path->empty())
    return std::nullopt;
  return path;
}

void UbiquityContainer::setContainerPath(const std::optional<std::string> &path) {
  std::lock_guard<std::mutex> guard(gLock);
  gPath = path;
  // Callers append "/" and a folder name, so "/a/b//" is stored as "/a/b"; the size test keeps a
  // lone "/" whole.
  while (gPath && gPath->size() > 1 && gPath->back() == '/')
    gPath->pop_back();
}

std::string UbiquityContainer::defaultContainerPath() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg)
    return std::string(xdg) + "/larkwave-cloud";
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/larkwave-cloud";
}
