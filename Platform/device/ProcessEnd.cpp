#include "Platform/device/ProcessEnd.h"

#include "Platform/base/FileWriter.h"
#include "Platform/base/Log.h"
#include "Platform/base/Settings.h"
#include "Platform/device/UserServiceManager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// Long enough for a manager that takes seconds for each of a change's commands.
constexpr double kTimersWait = 60;
// Long enough for a disk that takes seconds for each flush.
constexpr double kFilesWait = 60;
std::mutex gFilesMutex;
std::vector<std::string> gFiles; // removed by the real end

class ExitProcess : public ProcessEnd {
public:
  void endProcess(int status) override {
    // The files handed to the writer (the settings, the kept notifications of the last change)
    // are on the disk before the program goes, so that the next start finds what this one had.
    Settings::standard().synchronize();
    FileWriter &writer = FileWriter::shared();
    if (!writer.waitUntilWritten(0)) {
      Log::line("process: waiting for the last files to be written (at most " +
                std::to_string(int(kFilesWait)) + " s)");
      if (!writer.waitUntilWritten(kFilesWait))
        Log::line("process: the last files had not been written");
    }
    // The alarms' timers of the last change are written and enabled before the program goes, so
    // that they ring with it closed: a slow manager takes seconds a command, one that does not
    // answer is given up on after its first command.
    UserServiceManager &manager = UserServiceManager::shared();
    if (!manager.waitUntilApplied(0)) {
      Log::line("process: waiting for the user's service manager to enable the alarms' timers (at most " +
                std::to_string(int(kTimersWait)) + " s)");
      if (!manager.waitUntilApplied(kTimersWait))
        Log::line("process: the service manager had not taken the last change of the alarms' timers");
    }
    Log::line("process: end with status " + std::to_string(status));
    // Only the output streams: standard input's lock may be held by a thread that waits for a
    // line (the console), and flushing every stream would wait for it for ever.
    std::fflush(stdout);
    std::fflush(stderr);
    {
      std::lock_guard<std::mutex> lock(gFilesMutex);
      for (const auto &path : gFiles)
        ::unlink(path.c_str());
    }
    // Without taking the statics down: threads still running (a request, a stream) use them.
    std::_Exit(status);
  }
};

ExitProcess gExit;
std::atomic<ProcessEnd *> gCurrent{nullptr};

} // namespace

ProcessEnd &ProcessEnd::current() {
  ProcessEnd *end = gCurrent.load();
  return end ? *end : gExit;
}

void ProcessEnd::setCurrent(ProcessEnd *end) { gCurrent = end; }

void ProcessEnd::removeAtEnd(const std::string &path) {
  std::lock_guard<std::mutex> lock(gFilesMutex);
  gFiles.push_back(path);
}

void ProcessEnd::forget(const std::string &path) {
  std::lock_guard<std::mutex> lock(gFilesMutex);
  std::erase(gFiles, path);
}
