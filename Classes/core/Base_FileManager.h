// The application's small files under Library/Caches: one folder per kind of data, each file a
// keyed archive or a property list (an array or a dictionary). Class operations only, no state;
// safe on any thread (two writers of one file are not guarded against: the last whole write wins).
//
// Paths are "<Caches>/<folder>/<file>", or "<Caches>/<file>" with an empty folder. Names are used
// as given, except that a folder or file with a ".." segment (or a NUL) is refused: reads give
// nil and writes do nothing, so no name can reach outside Library/Caches.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <string>

class Base_FileManager {
public:
  static std::string getLibCacheName_withFileName(const std::string &folder, const std::string &file);
  // Creates the folder directly inside Caches (its parent must exist); an existing folder or a
  // failure is not reported.
  static void createFolderInLibCaches(const std::string &folder);

  // Creates the folder, then writes the keyed archive of the object over the file (atomically).
  // A nil object writes an archive that reads back as nil. YES when the file was written.
  static bool writeNSKeyedFileInLibCacheFolder_withFileName_withData(const std::string &folder,
                                                                     const std::string &file,
                                                                     const Value &object);
  // The most a keyed file is read to: a music list of a large library stays well below it.
  static constexpr size_t kMaxKeyedFileBytes = 32u << 20;
  // The archive's root object; nil when the file is missing, longer than kMaxKeyedFileBytes or
  // is no readable archive.
  static Value readNSKeyedFileInLibCacheFolder_withFileName(const std::string &folder,
                                                            const std::string &file);

  // Creates the folder, then writes the array as an XML property list, atomically. Anything but
  // an array (nil included) writes nothing; an array that cannot be a property list leaves the
  // old file. YES when the file was written.
  static bool writeNSArrayFileInLibCacheFolder_withFileName_withData(const std::string &folder,
                                                                     const std::string &file,
                                                                     const Value &array);
  // The array; nil when the file is missing, unreadable or holds no array.
  static Value readNSArrayFileInLibCacheFolder_withFileName(const std::string &folder,
                                                            const std::string &file);

  // As the array write, for a dictionary; YES when the file was written.
  static bool writeNSDictionaryFileInLibCacheFolder_withFileName_withData(const std::string &folder,
                                                                          const std::string &file,
                                                                          const Value &dictionary);
  // The dictionary; nil when the file is missing, unreadable or holds no dictionary.
  static Value readNSDictionaryFileInLibCacheFolder_withFileName(const std::string &folder,
                                                                 const std::string &file);

  // Removes the file (or folder) at the path; a missing item is not reported. An empty file
  // name removes nothing.
  static void deleteFileInLibCache_withFileName(const std::string &folder, const std::string &file);
};
