// Class operations of the theme store: the current theme id and index, unpacking of theme packs,
// and the one-time install of the built-in theme.
//
// Installed themes live unpacked under <caches>/theme: a pack <id>.zip unpacks there into
// <id>/portrait/datalist.txt, <id>/landscape/datalist.txt and the pictures those lists name.
#pragma once

#include <string>

class ThemeMethods {
public:
  ThemeMethods() = delete;

  // The settings value "useCurrentThemeID"; "" when absent (no theme installed yet).
  static std::string currentThemeID();
  // The number after the last "_" of the current id: "theme_01" gives 1, "theme_02" 2,
  // "theme_02_ipad" 0; 0 too when there is no current id. The screens pick their clock face by it.
  static unsigned currentThemeIndex();
  // Unpacks the zip at zipPath into dirPath, overwriting files that exist. False when the file
  // is missing, is no readable archive, holds an entry that would land outside dirPath, or
  // cannot be extracted.
  static bool unCompressedWithPath_unDirPath(const std::string &zipPath, const std::string &dirPath);
  // Installs the built-in theme pack (fileName relative to the bundle's resources, the start-up
  // passes "theme/theme_01.zip") once: copies it to the same relative path under the caches
  // folder, unpacks it into <caches>/theme and then makes "theme_01" the current theme. Once the
  // copied pack is in place, later calls do nothing while the installed theme is intact; a damaged
  // one is unpacked again from the bundle's pack.
  static void updateThemeWithFileName(const std::string &fileName);
  // Whether an installed theme can be shown: both its layout lists hold entries and every picture
  // they name is there and whole by its header and end (not decoded).
  static bool isInstalledThemeIntact(const std::string &themeID);
  // The theme shipped with the program, the one to fall back on: "theme_01".
  static std::string builtInThemeID();

  // <caches>/theme, the theme root.
  static std::string themeRootDirectory();
  // Whether text may name a file or folder below the theme root: relative, no ".." segment.
  static bool isSafeThemePath(const std::string &path);
  // Whether a theme id from outside (the theme list, a row) may be used: "theme_" followed by
  // letters, digits and "_", at most 64 characters. An id names a folder and a pack under the
  // theme root and is the settings key of its preview version, so nothing else gets through: no
  // path, and no key that the program uses for anything but a theme.
  static bool isPlainThemeID(const std::string &themeID);
};
