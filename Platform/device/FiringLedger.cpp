#include "Platform/device/FiringLedger.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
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
  if (::lstat(folder.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode);
  // A folder that still lies where a link of the home had it, on its way in.
  bool isFolder = false;
  return errno == ENOENT && FileManager::fileExists(folder, &isFolder) && isFolder;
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

// The folder's reserve: a file of fixed size made while the disk has room, whose slots take the
// notes of rings here that the disk refuses as files of their own (a full disk has no block for a
// new file, but the reserve's blocks are its own already): what rang is known as rung to a later
// start also when the disk never took the note before the program ended. A slot holds a note's
// name and moment as text ("<name> <moment>\n"); an empty slot begins with a zero byte.
constexpr const char *kReserve = "reserve";
constexpr size_t kSlotBytes = 256;
constexpr size_t kSlots = 32;
constexpr size_t kReserveBytes = kSlotBytes * kSlots;

// The reserve's slots as read: slot -> (name, moment); nullopt when it is not the reserve (none,
// not a regular file of its size).
std::optional<std::map<size_t, std::pair<std::string, double>>> readReserve(const std::string &folder) {
  auto data = FileManager::readData(folder + "/" + kReserve, kReserveBytes);
  if (!data || data->size() != kReserveBytes)
    return std::nullopt;
  std::map<size_t, std::pair<std::string, double>> slots;
  for (size_t i = 0; i < kSlots; ++i) {
    std::string text(reinterpret_cast<const char *>(data->data()) + i * kSlotBytes, kSlotBytes);
    text = text.substr(0, text.find('\0'));
    size_t space = text.find(' ');
    if (space == std::string::npos)
      continue;
    std::string name = text.substr(0, space);
    char *end = nullptr;
    double at = std::strtod(text.c_str() + space + 1, &end);
    if (isNoteName(name) && end != text.c_str() + space + 1 && std::isfinite(at))
      slots[i] = {name, at};
  }
  return slots;
}

// Makes the reserve where there is none (or something else stands in its place), its blocks
// written out, while the disk has room. Whether the folder has its reserve.
bool makeReserve(const std::string &folder) {
  if (!isOwnFolder(folder))
    return false;
  return readReserve(folder) ||
         FileManager::writeDataAtomically(folder + "/" + kReserve, std::string(kReserveBytes, '\0'), nullptr,
                                          FileManager::Sync::durable);
}

// Writes the bytes over one slot of the reserve, in place, and flushes them: no block is taken
// that the file does not have. False when the reserve is not there as made.
bool writeSlot(const std::string &folder, size_t slot, const std::string &bytes) {
  int fd = FileManager::openForLibrary((folder + "/" + kReserve).c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    return false;
  struct stat st {};
  std::string text = bytes.substr(0, kSlotBytes);
  text.resize(kSlotBytes, '\0');
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == kReserveBytes &&
            ::pwrite(fd, text.data(), text.size(), off_t(slot * kSlotBytes)) == ssize_t(text.size()) &&
            ::fdatasync(fd) == 0;
  ::close(fd);
  return ok;
}

// Keeps the notes in the reserve: each in the slot of its name, else an empty one, else the one of
// the earliest moment. False when the reserve did not take them all.
bool writeReserve(const std::string &folder, const std::map<std::string, double> &notes) {
  auto slots = isOwnFolder(folder) ? readReserve(folder) : std::nullopt;
  if (!slots)
    return false;
  bool ok = true;
  for (const auto &[name, at] : notes) {
    size_t chosen = kSlots;
    for (const auto &[i, note] : *slots)
      if (note.first == name)
        chosen = i;
    if (chosen != kSlots && std::to_string(slots->at(chosen).second) == std::to_string(at))
      continue; // kept there already
    for (size_t i = 0; i < kSlots && chosen == kSlots; ++i)
      if (!slots->count(i))
        chosen = i;
    if (chosen == kSlots) {
      chosen = slots->begin()->first;
      for (const auto &[i, note] : *slots)
        if (note.second < slots->at(chosen).second)
          chosen = i;
    }
    ok = writeSlot(folder, chosen, name + " " + std::to_string(at) + "\n") && ok;
    (*slots)[chosen] = {name, at};
  }
  return ok;
}

// Empties the reserve's slots of spent notes.
void clearReserve(const std::string &folder, const std::vector<std::string> &names) {
  auto slots = readReserve(folder);
  if (!slots)
    return;
  for (const auto &[i, note] : *slots)
    if (std::find(names.begin(), names.end(), note.first) != names.end())
      writeSlot(folder, i, "");
}

// The notes of the folder, as many as it may hold, with those of its reserve.
std::map<std::string, double> readNotes(const std::string &folder) {
  std::map<std::string, double> notes;
  if (!isOwnFolder(folder))
    return notes;
  for (const auto &[i, note] :
       readReserve(folder).value_or(std::map<size_t, std::pair<std::string, double>>{})) {
    auto [it, fresh] = notes.emplace(note.first, note.second);
    if (!fresh)
      it->second = std::max(it->second, note.second);
  }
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
    // left as it is. The later of a note and its reserve's stands.
    if (end != text.c_str() && std::isfinite(at)) {
      auto [it, fresh] = notes.emplace(name, at);
      if (!fresh)
        it->second = std::max(it->second, at);
    }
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
  std::string made;     // the folder made or found at its first read
  std::string reserved; // the folder whose reserve is made
  for (;;) {
    bool toWrite;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      toWrite = !unwritten_.empty();
    }
    // Notes the disk refused are tried again now and then.
    EventWait::Result woke = events_.wait({changes_}, changes_ >= 0 && !toWrite ? -1 : kReadAgainMs);
    if (woke.failed) {
      // Nothing was waited for: the folder is read again after the while a time-out takes.
      std::this_thread::sleep_for(std::chrono::milliseconds(kReadAgainMs));
      woke.timedOut = true;
    }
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
        FileManager::removeItem(folder + "/" + name); // also one still on its way in: it never comes
    if (!spent.empty())
      clearReserve(folder, spent);
    // The folder is there to be watched (the kernel then says when a note comes) and to take
    // the notes of rings here; made when first read, and when a note is to go in.
    // (What the home holds: a folder that still lies where a link had it is made here too.)
    if (folder != made || !writes.empty())
      FileManager::createDirectory(folder, true);
    made = folder;
    // Tried again until the disk takes it.
    if (folder != reserved && makeReserve(folder))
      reserved = folder;
    if (changes_ >= 0 && isOwnFolder(folder))
      ::inotify_add_watch(changes_, folder.c_str(),
                          IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR |
                              IN_DONT_FOLLOW);
    std::map<std::string, double> refused;
    for (const auto &[name, at] : writes)
      if (!isOwnFolder(folder) || !FileManager::writeDataAtomically(folder + "/" + name, std::to_string(at)))
        refused.emplace(name, at);
    bool reserved = !refused.empty() && writeReserve(folder, refused);
    auto notes = readNotes(folder);

    // Notes the disk refused before and takes now: what rang here is known as rung again.
    if (!writes.empty() && refused.empty() && std::exchange(refusedBefore_, false))
      Log::line("firings: the notes of rings here that the disk refused are written now");
    if (!refused.empty() && !std::exchange(refusedBefore_, true))
      Log::line("firings: the disk refuses the notes of rings here in " + folder +
                (reserved ? "; they are kept in its reserve, and written as notes once it takes them"
                          : "; they are kept and written once it takes them"));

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
