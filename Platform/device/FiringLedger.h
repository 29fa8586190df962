// Which firings of the local notifications rang: here, or by another start of the program on the
// same home. A firing is an identifier (the application's, opaque here) and the moment it was due;
// two moments of one identifier less than kSameFiring apart are the same firing: a notification
// comes a few seconds after the clock's own ring of it, a hand-over when a timer started a
// program, and two firings of one identifier lie at least a minute apart (the shortest snooze).
// Whoever rings records it here, and whoever would ring asks here first.
//
// Another start that rang a firing because the program holding the home did not answer leaves a
// note in the holder's notes folder, one small file per identifier. Notes are input from the home:
// they are read on a thread of their own (only regular files, a few bytes, never through a link)
// and the asking thread waits for the answer at most kAskAtMost seconds (a read takes a
// millisecond; a loaded machine may keep the reader from running for a while); a note that cannot
// be read in that time counts as none, so a ring is never held up long by a file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class FiringLedger {
public:
  static FiringLedger &shared();

  static constexpr double kSameFiring = 30;
  static constexpr double kAskAtMost = 2.0;

  enum class Rung { No, Here, Elsewhere };

  // The folder other starts leave their notes in; empty for none.
  void setNotesFolder(const std::string &folder);
  // Whether the firing of the identifier due at `due` rang.
  Rung rung(const std::string &identifier, double due);
  // The firing rang here.
  void noteRung(const std::string &identifier, double due);
  // A start rings the firing for the program holding the home, whose notes folder is `folder`.
  static void noteRungElsewhere(const std::string &folder, const std::string &identifier, double due);
  // The notes folder of the notifications kept in `storePath`.
  static std::string notesFolderFor(const std::string &storePath);

  // Tests: nothing rung, no folder.
  void resetForTesting();

private:
  std::optional<double> readNote(const std::string &identifier, double due);
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string folder_;
  std::map<std::string, double> rungHere_; // identifier -> the latest firing rung here
  // The reader's one request and its answer.
  struct Ask {
    uint64_t id = 0;
    std::string path;
    double due = 0;
  };
  std::optional<Ask> ask_;
  uint64_t asked_ = 0;
  uint64_t answered_ = 0;
  std::optional<double> answer_;
  bool reading_ = false;
  bool workerRunning_ = false;
  bool toldStuck_ = false;
};
