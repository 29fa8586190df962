// The desktop's own folders as its user-dirs.dirs names them.
#pragma once

#include <string>

namespace UserDirs {

// The music folder the desktop's user-dirs.dirs names ($XDG_CONFIG_HOME, else ~/.config), else
// XDG_MUSIC_DIR from the environment; "" when neither does. The file is lines of
// XDG_MUSIC_DIR="$HOME/Music" (or an absolute path) with # comments.
std::string musicFolder(const std::string &home);

} // namespace UserDirs
