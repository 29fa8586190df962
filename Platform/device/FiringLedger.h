// Which firings of the local notifications rang: here, or by another start of the program on the
// same home. A firing is an identifier (the application's, opaque here) and the moment it was due;
// two moments of one identifier less than kSameFiring apart are the same firing: a notification
// comes a few seconds after the clock's own ring of it, a hand-over when a timer started a
// program, and two firings of one identifier lie at least a minute apart (the shortest snooze).
// Whoever rings records it here, and whoever would ring asks here first.
//
// Another start that rang a firing because the program holding the home did not answer leaves a
// note in the holder's notes folder, one small file per identifier; a ring here leaves one too
// (written by the ledger's thread, and again later while the disk refuses it), so a later start
// of the program knows what rang before it. A note the disk refuses (it is full) goes meanwhile
// into the folder's reserve, a small file made while there was room and written in place, so that
// it is known also when the disk has no room again before the program ends. Notes are input from
// the home:
// a thread of the ledger's own reads them ahead of time (only regular files, a few bytes, never
// through a link, at most kNotesAtMost of them) when the folder is set and whenever the folder
// changes (the kernel says so), so a question is answered from memory. Only when the folder has
// just changed and its notes are not read yet does a question wait for them, at most kAskAtMost
// seconds; a reader that does not come back in that time counts as no notes, so a ring is never
// held up long by a file.
#pragma once

#include "Platform/base/EventWait.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FiringLedger {
public:
  static FiringLedger &shared();

  static constexpr double kSameFiring = 30;
  static constexpr double kAskAtMost = 2.0;
  static constexpr size_t kNotesAtMost = 1024;
  // A firing that comes more than half an hour after its moment (the machine was off, asleep or
  // the program stopped across it) wakes no one that late: it is told as missed instead of rung.
  static constexpr double kLateAfter = 1800;
  static bool isTooLate(double due, double now) { return now - due > kLateAfter; }

  enum class Rung { No, Here, Elsewhere };

  // The folder other starts leave their notes in; empty for none. Its notes are read from now on.
  void setNotesFolder(const std::string &folder);
  // Whether the firing of the identifier due at `due` rang.
  Rung rung(const std::string &identifier, double due);
  // The firing rang here.
  void noteRung(const std::string &identifier, double due);
  // A start rings the firing for the program holding the home, whose notes folder is `folder`.
  static void noteRungElsewhere(const std::string &folder, const std::string &identifier, double due);
  // The notes folder of the notifications kept in `storePath`.
  static std::string notesFolderFor(const std::string &storePath);
  // Whether the notes read are those in the folder now (nothing changed since, no read under way).
  bool isCurrent();

  // Tests: nothing rung, no folder.
  void resetForTesting();

private:
  bool isCurrentLocked() const;
  void startLocked();
  void wake();
  void work();

  std::mutex mutex_;
  std::condition_variable read_;
  std::string folder_;
  std::map<std::string, double> rungHere_;  // identifier -> the latest firing rung here
  std::map<std::string, double> notes_;     // the notes read: file name -> the moment noted
  std::vector<std::string> spent_;          // notes to remove: a later firing was asked for
  std::map<std::string, double> unwritten_; // notes of rings here still to write
  // Reads asked for and done, counted; a read takes the count that stood when it began.
  uint64_t wanted_ = 0;
  uint64_t done_ = 0;
  bool reading_ = false;
  double readingSince_ = 0; // system clock
  bool toldStuck_ = false;
  bool refusedBefore_ = false; // the disk refused a note, and has not taken one since (the reader's own)
  bool workerRunning_ = false;
  EventWait events_;  // woken: a read, a write or a removal is asked for
  int changes_ = -1; // inotify: the folder changed
};
