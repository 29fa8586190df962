// File-system operations with the platform's file-manager semantics: results are reported as
// bool or optional (with an optional error text), nothing throws.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FileManager {
public:
  // What readData takes at most unless its caller names another size: a settings file or a
  // list is well below it.
  static constexpr size_t kReadLimit = 4u << 20;
  // Whether anything exists at path; *isDirectory tells whether it is a folder.
  // A file name that stays inside its folder: no separators, not "." or "..", no NUL.
  static bool isPlainFileName(const std::string &name);
  static bool fileExists(const std::string &path, bool *isDirectory = nullptr);
  // Creates a folder. Without intermediates the parent must exist and the folder must not;
  // with intermediates missing parents are made and an existing folder is success.
  static bool createDirectory(const std::string &path, bool withIntermediates, std::string *error = nullptr);
  // Moves or renames an item; fails when something already exists at `to`.
  static bool moveItem(const std::string &from, const std::string &to, std::string *error = nullptr);
  // Copies a file or a whole folder; fails when something already exists at `to`.
  static bool copyItem(const std::string &from, const std::string &to, std::string *error = nullptr);
  // Removes a file or a folder with everything inside; fails when nothing is there.
  static bool removeItem(const std::string &path, std::string *error = nullptr);
  // The names (not paths) inside a folder, sorted; nullopt when it is not a readable folder.
  static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string &path,
                                                                     std::string *error = nullptr);
  // The bytes of a regular file, read without following a link at path and without waiting on
  // a pipe or a device: nullopt for anything else (a link, a folder, a pipe, a device), for a
  // file that cannot be read, and for one longer than maxBytes (refused whole, never cut).
  static std::optional<Data> readData(const std::string &path, size_t maxBytes = kReadLimit);
  // Writes the whole file through a temporary file beside it and a rename, so a reader sees
  // the old or the new content, never a part. The parent folder must exist.
  static bool writeDataAtomically(const std::string &path, const Data &data, std::string *error = nullptr);
  static bool writeDataAtomically(const std::string &path, const std::string &bytes,
                                  std::string *error = nullptr);
  // Removes, in the folder and every folder inside it, the temporary files that an atomic write
  // leaves behind when the process ends between writing and renaming ("<file>.tmp.XXXXXX").
  // Returns how many went. Only for a start-up, before anything writes.
  static size_t removeStaleTemporaryFiles(const std::string &folder);
  static std::optional<uint64_t> fileSize(const std::string &path);
  // The path of the first program of that name that may be run, searched along the PATH
  // ("/usr/bin:/bin" without one); "" when none is found.
  static std::string executableOnPath(const std::string &name);
  // Last modification as seconds since 2001-01-01 UTC.
  static std::optional<double> modificationDate(const std::string &path);
};
