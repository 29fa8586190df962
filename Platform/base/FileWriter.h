// Writes files on a thread of its own, so that neither the main thread nor a lock waits for the
// disk (an fsync may take seconds on a busy machine).
//
// A file handed again while its earlier write still waits is written once, with the newest
// bytes: a burst of changes costs one write. Each write replaces the file whole: the bytes go to
// a temporary file beside it (FileManager::writeDataAtomically), which is flushed to the disk, then
// renamed over the file, and the folder is flushed; a run that ends at any moment leaves the old
// file or the new one, never a part of either.
#pragma once

#include "Platform/base/FileManager.h"
#include "Platform/base/Value.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class FileWriter {
public:
  static FileWriter &shared();

  // Makes the bytes on the writer's thread; nullopt leaves the file as it is.
  using Make = std::function<std::optional<Data>()>;
  // Hands the file's next content over and returns at once. A write of the same file that has
  // not begun yet is replaced by this one; the files are written in the order first handed.
  void write(const std::string &path, Make make);
  // For a write that is more than its bytes (a temporary file already written, a copy kept of
  // the file it replaces): the step runs on the writer's thread and writes the file itself, with
  // writeDurably or ReplacingFile::commit(Sync::durable). It replaces a step of the same file
  // that has not begun, as write() does.
  using Step = std::function<void()>;
  void perform(const std::string &path, Step step);
  // Hands over a file written whole to its temporary file: the writer flushes it, renames it over
  // its name and flushes the folder; `done` hears whether it is in place, on the writer's thread.
  using Done = std::function<void(bool written, const std::string &error)>;
  void commit(std::unique_ptr<FileManager::ReplacingFile> file, Done done);
  // Whether a write of the file waits or is under way.
  bool isPending(const std::string &path) const;
  // Waits, at most `seconds`, until every write handed over is done; false when one is not.
  bool waitUntilWritten(double seconds);
  // The same for the writes of one file: for a reader of that file from the disk.
  bool waitUntilWritten(const std::string &path, double seconds);

  // Replaces the file whole and flushes it and its folder to the disk (the file gets the mode
  // of the one it replaces, else 0600). The folder must exist. Takes an fsync: for the writer's
  // thread and other workers, never the main thread.
  static bool writeDurably(const std::string &path, const Data &data, std::string *error = nullptr);

private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> order_;       // files waiting, first handed first
  std::map<std::string, Step> waiting_; // by file
  std::string writing_;                 // the file under way, empty when none
  bool running_ = false;
};
