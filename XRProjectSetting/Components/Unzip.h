// Extraction of zip archives (data packs, theme packs, page packs) into a folder, on minizip.
//
// Every entry must stay inside the destination folder: an archive holding an absolute name, a
// ".." segment, a symbolic-link entry or an unreadable entry is refused as a whole before
// anything is written, and answers false like a broken archive; so is one with more entries or
// more bytes than the bounds below. An extraction that fails halfway removes the files and
// folders it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class UnzipFailure {
  None,
  Missing,       // no file at the archive's path
  OpenFailed,    // not a zip archive, or unreadable
  UnsafeEntry,   // an entry would land outside the folder, or is a link
  ExtractFailed, // damaged data, wrong checksum, encrypted entry, or a write failed
  TooLarge,      // more entries or more bytes than any pack holds (a zip bomb), or a larger file
};

// Bounds of an archive: more entries, or more uncompressed bytes in all, are refused.
constexpr size_t kUnzipMaxEntries = 4096;
constexpr uint64_t kUnzipMaxTotalBytes = 256ull << 20;
// An archive file larger than this is refused before it is read. A pack within the bounds above
// (its bytes, and each entry's headers and name) lies far below it, so an entry past 4 GB, where
// only ZIP64's 64-bit offsets reach, is never in a pack.
constexpr uint64_t kUnzipMaxArchiveBytes = 0xFFFFFFFFull;

// Unpacks every entry of the archive at zipPath into destDir (created when missing, with its
// parents). With overwrite, files that exist are replaced (each one atomically, so a failed entry
// leaves the old file as it was); without, they are kept. Answers true when every entry was
// handled; on false, why (when given) tells the reason.
bool unzipFileAtPath(const std::string &zipPath, const std::string &destDir, bool overwrite,
                     UnzipFailure *why = nullptr);

// Whether an entry name is a safe relative path ("a/b.png", "a/"): not empty, not absolute, no
// drive letter, no ".." segment. Backslashes count as separators.
bool unzipEntryNameIsSafe(const std::string &name);
