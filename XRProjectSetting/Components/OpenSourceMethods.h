// Unzipping for the maker's utility library, on minizip (through Unzip.h).
#pragma once

#include <string>

class OpenSourceMethods {
public:
  // Unpacks every entry of the zip at zipPath into destDir, overwriting existing files; the
  // archive stays. NO without a log line when there is no file at zipPath; NO with "Failure To
  // Open Archive: <zip>" when it is no readable archive; NO with "Failure To Unzip Archive to
  // :<dest>" when an entry cannot be unpacked. An archive with an entry that would land outside
  // destDir (an absolute name, a ".." segment, a link) is refused as a whole, like a broken one.
  static bool unCompressedWithPath_unDirPath(const std::string &zipPath, const std::string &destDir);
};
