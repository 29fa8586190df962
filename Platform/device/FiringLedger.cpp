#include "Platform/device/FiringLedger.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/StringUtil.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// A note holds one moment as text.
constexpr size_t kNoteBytes = 64;

// The file name of an identifier's note (within a file name's length).
std::string noteName(const std::string &identifier) { return strHexEncode(identifier).substr(0, 200); }

// The folder as it is, not a link to another (readData follows no link at the note itself).
bool isOwnFolder(const std::string &folder) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
  folder_ = folder;
  // Ready before the first question.
  if (!folder_.empty() && !workerRunning_) {
    workerRunning_ = true;
    std::thread([this] { work(); }).detach();
  }
}

void FiringLedger::noteRung(const std::string &identifier, double due) {
  if (identifier.empty())
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto [it, fresh] = rungHere_.emplace(identifier, due);
  if (!fresh)
    it->second = std::max(it->second, due);
}

FiringLedger::Rung FiringLedger::rung(const std::string &identifier, double due) {
  if (identifier.empty())
    return Rung::No;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = rungHere_.find(identifier);
    if (it != rungHere_.end() && std::abs(it->second - due) < kSameFiring)
      return Rung::Here;
  }
  auto noted = readNote(identifier, due);
  return noted && std::abs(*noted - due) < kSameFiring ? Rung::Elsewhere : Rung::No;
}

// Asks the reader for the note and waits for its answer at most kAskAtMost.
std::optional<double> FiringLedger::readNote(const std::string &identifier, double due) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (folder_.empty())
    return std::nullopt;
  if (reading_) {
    // An earlier read has not come back: the file system does not answer, and the note counts
    // as none.
    if (!std::exchange(toldStuck_, true))
      Log::line("firings: the notes of other starts in " + folder_ + " cannot be read for now");
    return std::nullopt;
  }
  if (!workerRunning_) {
    workerRunning_ = true;
    std::thread([this] { work(); }).detach();
  }
  uint64_t id = ++asked_;
  ask_ = Ask{id, folder_ + "/" + noteName(identifier), due};
  changed_.notify_all();
  if (!changed_.wait_for(lock, std::chrono::duration<double>(kAskAtMost), [&] { return answered_ == id; }))
    return std::nullopt;
  return answer_;
}

void FiringLedger::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ask_.has_value(); });
    Ask ask = *std::exchange(ask_, std::nullopt);
    reading_ = true;
    lock.unlock();
    std::optional<double> noted;
    std::string folder = ask.path.substr(0, ask.path.rfind('/'));
    if (isOwnFolder(folder)) {
      if (auto data = FileManager::readData(ask.path, kNoteBytes)) {
        std::string text(data->begin(), data->end());
        char *end = nullptr;
        double at = std::strtod(text.c_str(), &end);
        if (end != text.c_str() && std::isfinite(at))
          noted = at;
        // A note stands for one firing; once a later one of that identifier is asked for, it goes.
        if (!noted || ask.due - at >= kSameFiring)
          ::unlink(ask.path.c_str());
      }
    }
    lock.lock();
    reading_ = false;
    toldStuck_ = false;
    answered_ = ask.id;
    answer_ = noted;
    changed_.notify_all();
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
}
