#include "Platform/media/UserDirs.h"

#include "Platform/base/FileManager.h"

#include <cstdlib>
#include <sstream>

namespace UserDirs {

std::string musicFolder(const std::string &home) {
  const char *config = std::getenv("XDG_CONFIG_HOME");
  std::string file = config && *config == '/' ? std::string(config) : home.empty() ? "" : home + "/.config";
  std::string found;
  if (!file.empty()) {
    // The desktop's own file, which a user's set of settings files may link in: followed, but
    // never waited on, and small.
    FileManager::FileRead dirs =
        FileManager::readFile(file + "/user-dirs.dirs", 64 << 10, FileManager::Links::follow);
    std::istringstream in(std::string(dirs.data.begin(), dirs.data.end()));
    for (std::string line; std::getline(in, line);) {
      size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos || line.compare(at, 14, "XDG_MUSIC_DIR=") != 0)
        continue;
      std::string value = line.substr(at + 14);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
      if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        continue;
      std::string path;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size())
          ++i;
        path += value[i];
      }
      if (path.rfind("$HOME", 0) == 0 && (path.size() == 5 || path[5] == '/'))
        path = home + path.substr(5);
      if (!path.empty() && path[0] == '/')
        found = path; // the last line counts, as when the shell reads the file
    }
  }
  if (found.empty())
    if (const char *env = std::getenv("XDG_MUSIC_DIR"); env && *env == '/')
      found = env;
  return found;
}

} // namespace UserDirs
