#include "Platform/device/FiringLedger.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// A note holds one moment as text.
constexpr size_t kNoteBytes = 64;
// Without inotify's events on the folder (no watch could be set), it is read again this often.
constexpr int kReadAgainMs = 1000;

// The file name of an identifier's note (within a file name's length).
std::string noteName(const std::string &identifier) { return strHexEncode(identifier).substr(0, 200); }

// A note's name: hex digits only (a writer's temporary file beside it is not one).
bool isNoteName(const std::string &name) {
  return !name.empty() && name.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The folder as it is, not a link to another (readData follows no link at the note itself).
bool isOwnFolder(const std::string &folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void drain(int fd) {
  char buf[4096];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// The notes of the folder, as many as it may hold.
std::map<std::string, double> readNotes(const std::string &folder) {
  std::map<std::string, double> notes;
  if (!isOwnFolder(folder))
    return notes;
  auto names = FileManager::contentsOfDirectory(folder);
  if (!names)
    return notes;
  for (const std::string &name : *names) {
    if (!isNoteName(name))
      continue;
    if (notes.size() >= FiringLedger::kNotesAtMost)
      break;
    std::string path = folder + "/" + name;
    auto data = FileManager::readData(path, kNoteBytes);
    if (!data)
      continue; // not a small regular file: not a note
    std::string text(data->begin(), data->end());
    char *end = nullptr;
    double at = std::strtod(text.c_str(), &end);
    // One that says nothing (perhaps still being written by something other than a start) is
    // left as it is.
    if (end != text.c_str() && std::isfinite(at))
      notes[name] = at;
  }
  return notes;
}

} // namespace

FiringLedger &FiringLedger::shared() {
  // Lives as long as the process: its reader may still be in a read when the process ends.
  static FiringLedger *ledger = new FiringLedger;
  return *ledger;
}

std::string FiringLedger::notesFolderFor(const std::string &storePath) {
  return storePath + ".rung-elsewhere";
}

void FiringLedger::setNotesFolder(const std::string &folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder == folder_ && !folder.empty())
    return;
  folder_ = folder;
  notes_.clear();
  spent_.clear();
  unwritten_.clear();
  if (folder_.empty()) {
    done_ = wanted_;
    return;
  }
  // Read before the first question.
  ++wanted_;
  startLocked();
  wake();
}

void FiringLedger::startLocked() {
  if (workerRunning_)
    return;
  changes_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  workerRunning_ = true;
  std::thread([this] { work(); }).detach();
}

void FiringLedger::wake() { events_.wake(); }

void FiringLedger::noteRung(const std::string &identifier, double due) {
  if (identifier.empty())
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, fresh] = rungHere_.emplace(identifier, due);
  if (!fresh)
    it->second = std::max(it->second, due);
  if (!folder_.empty()) {
    unwritten_[noteName(identifier)] = it->second;
    wake();
  }
}

bool FiringLedger::isCurrentLocked() const {
  // A change the reader has not taken up yet shows as an inotify event still waiting.
  return folder_.empty() || (done_ == wanted_ && !reading_ && !readable(changes_));
}

bool FiringLedger::isCurrent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return isCurrentLocked();
}

FiringLedger::Rung FiringLedger::rung(const std::string &identifier, double due) {
  if (identifier.empty())
    return Rung::No;
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = rungHere_.find(identifier);
  if (it != rungHere_.end() && std::abs(it->second - due) < kSameFiring)
    return Rung::Here;
  if (!isCurrentLocked()) {
    if (reading_ && Clock::systemNow() - readingSince_ > kAskAtMost) {
      // A read has not come back: the file system does not answer, and what was read before
      // stands.
      if (!std::exchange(toldStuck_, true))
        Log::line("firings: the notes of other starts in " + folder_ + " cannot be read for now");
    } else {
      // The folder changed a moment ago: its notes are read now.
      uint64_t want = ++wanted_;
      wake();
      read_.wait_for(lock, std::chrono::duration<double>(kAskAtMost), [&] { return done_ >= want; });
    }
  }
  auto note = notes_.find(noteName(identifier));
  if (note == notes_.end())
    return Rung::No;
  if (std::abs(note->second - due) < kSameFiring)
    return Rung::Elsewhere;
  if (due - note->second >= kSameFiring) {
    // A note stands for one firing; once a later one of that identifier is asked for, it goes.
    spent_.push_back(note->first);
    notes_.erase(note);
    wake();
  }
  return Rung::No;
}

void FiringLedger::work() {
  std::string made; // the folder made or found at its first read
  for (;;) {
    bool toWrite;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      toWrite = !unwritten_.empty();
    }
    // Notes the disk refused are tried again now and then.
    EventWait::Result woke = events_.wait({changes_}, changes_ >= 0 && !toWrite ? -1 : kReadAgainMs);
    std::unique_lock<std::mutex> lock(mutex_);
    if (woke.timedOut || woke.readable(0))
      ++wanted_; // counted before the inotify event is taken, so no question finds it gone
    lock.unlock();
    if (changes_ >= 0)
      drain(changes_);
    lock.lock();
    if (folder_.empty() || (done_ == wanted_ && spent_.empty() && unwritten_.empty()))
      continue;
    std::string folder = folder_;
    std::vector<std::string> spent = std::exchange(spent_, {});
    std::map<std::string, double> writes = std::exchange(unwritten_, {});
    uint64_t reading = wanted_;
    reading_ = true;
    readingSince_ = Clock::systemNow();
    lock.unlock();

    if (isOwnFolder(folder))
      for (const std::string &name : spent)
        ::unlink((folder + "/" + name).c_str());
    // The folder is there to be watched (the kernel then says when a note comes) and to take
    // the notes of rings here; made when first read, and when a note is to go in.
    if ((folder != made || !writes.empty()) && !FileManager::fileExists(folder))
      FileManager::createDirectory(folder, true);
    made = folder;
    if (changes_ >= 0 && isOwnFolder(folder))
      ::inotify_add_watch(changes_, folder.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR |
                              IN_DONT_FOLLOW);
    std::map<std::string, double> refused;
    for (const auto &[name, at] : writes)
      if (!isOwnFolder(folder) || !FileManager::writeDataAtomically(folder + "/" + name, std::to_string(at)))
        refused.emplace(name, at);
    auto notes = readNotes(folder);

    // Notes the disk refused before and takes now: what rang here is known as rung again.
    if (!writes.empty() && refused.empty() && std::exchange(refusedBefore_, false))
      Log::line("firings: the notes of rings here that the disk refused are written now");
    if (!refused.empty() && !std::exchange(refusedBefore_, true))
      Log::line("firings: the disk refuses the notes of rings here in " + folder +
                "; they are kept and written "
                "once it takes them");

    lock.lock();
    if (folder == folder_)
      notes_ = std::move(notes);
    for (const std::string &name : spent_)
      notes_.erase(name);
    if (folder == folder_)
      for (const auto &[name, at] : refused)
        unwritten_.emplace(name, at); // a newer one asked for meanwhile stands
    reading_ = false;
    toldStuck_ = false;
    done_ = std::max(done_, reading);
    read_.notify_all();
  }
}

void FiringLedger::noteRungElsewhere(const std::string &folder, const std::string &identifier, double due) {
  if (folder.empty() || identifier.empty())
    return;
  FileManager::createDirectory(folder, true);
  if (!isOwnFolder(folder) ||
      !FileManager::writeDataAtomically(folder + "/" + noteName(identifier), std::to_string(due)))
    Log::line("firings: cannot note " + identifier + " as rung in " + folder);
}

void FiringLedger::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_.clear();
  rungHere_.clear();
  notes_.clear();
  spent_.clear();
  unwritten_.clear();
  done_ = wanted_;
}
