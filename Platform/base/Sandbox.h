// The application's home and its standard folders: Documents, Library, Library/Caches, tmp.
// The settings store lives in Library/Preferences.
#pragma once

#include "Platform/base/FileManager.h"

#include <string>

class Sandbox {
public:
  // Makes dir (an absolute path is kept; a relative one is taken from the working folder) the
  // home, creates its folders, removes the temporary files of writes a past run left
  // unfinished, points the settings store there and loads it. The home is made private to its
  // user (rwx------), and so is what it holds when it was not. False when the folders cannot be
  // made.
  static bool setHome(const std::string &dir);
  // The real path setHome(dir) takes (the default home for an empty dir): absolute, with every
  // link on the way resolved, so that two paths of one folder are one home; empty when the
  // working folder cannot be read.
  static std::string pathForHome(const std::string &dir);
  // The home's identity: its folder's device and inode, the same by whatever path it is reached
  // (a link, a bind mount at a second path), as 12 hexadecimal digits; empty when the folder
  // cannot be looked at.
  static std::string homeIdentity(const std::string &path);
  // The home; when none was set, the default ($XDG_DATA_HOME/larkwave, else
  // ~/.local/share/larkwave) is set up at first use.
  static std::string home();
  // Whether a home was set (or the default one set up) already.
  static bool hasHome();
  // How a reader takes a link at path: a file of the home is the program's own, never reached
  // through a link (refuse); a file elsewhere (the bundle, a music library, a sound the user
  // picked) may be one (follow).
  static FileManager::Links linksAt(const std::string &path);
  static std::string documentsDirectory();
  static std::string libraryDirectory();
  static std::string cachesDirectory();
  static std::string tmpDirectory();
  static std::string preferencesDirectory();
};
