// File-system operations with the platform's file-manager semantics: results are reported as
// bool or optional (with an optional error text), nothing throws.
#pragma once

#include "Platform/base/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
  // A link at path is renamed aside beside it ("<name>.link", else "<name>.link-2" and on): the
  // link itself, never what it names. The new path; "" when path is no link; nullopt (and *error)
  // when the link could not be renamed.
  static std::optional<std::string> moveLinkAside(const std::string &path, std::string *error = nullptr);
  // Removes a file or a folder with everything inside; fails when nothing is there.
  static bool removeItem(const std::string &path, std::string *error = nullptr);
  // The names (not paths) inside a folder, sorted; nullopt when it is not a readable folder.
  static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string &path,
                                                                     std::string *error = nullptr);
  // Whether a reader that follows links takes a link at path (a music library's file, a sound
  // the user picked) or refuses it (everything the program keeps itself).
  enum class Links { refuse, follow };
  // What a reader found at a path, taken from the open file.
  struct FileStatus {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0; // since 1970
  };
  enum class ReadOutcome { read, missing, notRegular, tooLarge, unreadable };
  struct FileRead {
    ReadOutcome outcome = ReadOutcome::missing;
    Data data;         // when read
    FileStatus status; // when a regular file was opened (read or too large)
  };
  // The one way in for a file of the home, the settings folder, the unit folder and the cloud
  // folder: opened without following a link at path (O_NOFOLLOW), without waiting on a pipe or a
  // device (O_NONBLOCK), and taken only when the open file is a regular one of at most maxBytes
  // (refused whole, never cut). A pipe, a link, a folder or a device is notRegular; nothing here
  // waits for a writer, so a caller where the start or a ring waits may use it. Links::follow is
  // for files of others that the program only reads (a folder of objects, a music library).
  static FileRead readFile(const std::string &path, size_t maxBytes, Links links = Links::refuse);
  // readFile's bytes, nullopt for anything else.
  static std::optional<Data> readData(const std::string &path, size_t maxBytes = kReadLimit);
  // For a reader that reads as it goes (a decoder): a descriptor of the regular file at path,
  // opened once without waiting and checked on the open file, then set to block as a file reads
  // do; -1 (and *error) for anything else. The caller closes it.
  static int openRegularFile(const std::string &path, Links links, std::string *error = nullptr);
  // The same rules for a library that opens its files by name itself (SQLite's opens of a store,
  // its journals and its folder), as open(2) with the library's flags: never through a link at
  // path (O_NOFOLLOW), without waiting (a pipe's open, a device's), and only a regular file or a
  // folder (and the system's random source) is given back, set to block unless the library asked
  // otherwise; -1 with errno for anything else.
  static int openForLibrary(const char *path, int flags, int mode);
  // A descriptor of the folder at path (reached through a link too: a folder is known by what it
  // is), for a lock held on it; never waits, reads nothing; -1 for anything but a folder.
  static int openFolder(const std::string &path);

  // How far a write goes before it returns: renamed (every reader sees the old or the new
  // file whole), or durable as well (the bytes and the new name flushed to the disk, so what the
  // user made survives a power cut on every file system). Durable writes take an fsync: never on
  // the main thread, only on a writer's thread (FileWriter).
  enum class Sync { renamed, durable };
  // The one writer: the bytes go to a temporary file made exclusively in the same folder
  // (".<file>.tmp.XXXXXX", O_CREAT | O_EXCL, never an existing file or a link), which is then
  // renamed over the name: a link at path is replaced by the program's own file and what it
  // named stays as it was. The file gets the mode of the regular file it replaces, else 0600.
  // The parent folder must exist. Safe on any thread.
  static bool writeDataAtomically(const std::string &path, const Data &data, std::string *error = nullptr,
                                  Sync sync = Sync::renamed);
  static bool writeDataAtomically(const std::string &path, const std::string &bytes,
                                  std::string *error = nullptr, Sync sync = Sync::renamed);
  // The same writer for a file written as it goes (a recording): the bytes go to the temporary
  // file until commit renames it over the name; a file that is not committed leaves nothing.
  class ReplacingFile {
  public:
    explicit ReplacingFile(std::string path);
    ~ReplacingFile(); // cancels what was not committed
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;
    // Makes the temporary file; false (and *error) when it cannot be made.
    bool create(std::string *error = nullptr);
    bool write(const void *bytes, size_t size);
    // Writes at an offset (a header's length filled in at the end).
    bool writeAt(uint64_t offset, const void *bytes, size_t size);
    // The temporary file as written so far: the file the name will show after commit.
    std::optional<FileStatus> status() const;
    // Renames the file over the name (after flushing it and its folder for Sync::durable). A
    // file already renamed is flushed with its folder (for Sync::durable) and closed.
    bool commit(Sync sync, std::string *error = nullptr);
    // Renames the file over the name now and keeps it open, for a commit(Sync::durable) on a
    // writer's thread to flush: for a file where nothing stood (a new take), which readers find
    // at once; a power cut before the flush can cost only this file, never an older one.
    bool renameNow(std::string *error = nullptr);
    const std::string &path() const { return path_; }
    // Removes the temporary file.
    void cancel();
    bool isOpen() const { return fd_ >= 0; }

  private:
    std::string path_, temp_;
    int fd_ = -1;
    bool renamed_ = false; // renameNow put it in place; only the flush is left
  };
  // Removes, in the folder and every folder inside it, the temporary files that an atomic write
  // leaves behind when the process ends between writing and renaming (".<file>.tmp.XXXXXX", and
  // "<file>.tmp.XXXXXX" of earlier versions).
  // Returns how many went. Only for a start-up, before anything writes.
  static size_t removeStaleTemporaryFiles(const std::string &folder);
  static std::optional<uint64_t> fileSize(const std::string &path);

  // A folder of the home whose files still lie in a folder elsewhere (one of the home's own
  // folders that was a link, renamed aside to `from`): each file comes in alone at its first use
  // (a read, an open, a library's open, a move or a copy of it), through this reader and writer;
  // a look at it or at its folder (fileExists, fileSize, modificationDate, contentsOfDirectory)
  // meanwhile answers from where it lies. What the program writes or removes there meanwhile is
  // its own and never replaced. Only folders and regular files come, none larger than
  // kMostArrivingFile, none sparse (whose copy would write bytes it never held), and in all at
  // most `budget` bytes; no link below `from` is followed. Nothing waits on the whole copy: a use
  // waits only for its own file.
  static constexpr uint64_t kMostArrivingFile = 32u << 20;
  // `own` names the program's own data files (by their path below `folder`): they come before the
  // rest and outside the budget, and one that cannot come is never opened (nor made anew) there.
  static void beginArrival(const std::string &folder, const std::string &from, uint64_t budget,
                           std::function<bool(const std::string &)> own = nullptr);
  // Brings in what is left of the folder's files (the smallest first) while `seconds` last, then
  // ends its arrival: later uses find what the home holds. How many files were left where they
  // lie (too large, sparse, past the budget or the time); 0 when the folder had no arrival.
  static size_t finishArrival(const std::string &folder, double seconds);
  // The path of the first program of that name that may be run, searched along the PATH
  // ("/usr/bin:/bin" without one); "" when none is found.
  static std::string executableOnPath(const std::string &name);
  // Last modification as seconds since 2001-01-01 UTC.
  static std::optional<double> modificationDate(const std::string &path);
};
