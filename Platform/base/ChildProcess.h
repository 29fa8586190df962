// Desktop tools run as children of the program (the service manager's client, the mail program):
// they read nothing of the program's input and start with the signals a fresh program has, since
// the program itself blocks the signals its signal thread waits for. Of the program's open files
// they get only standard output and error.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
  // Starts argv[0], looked up on the PATH; its output goes to /dev/null when quiet. The child's
  // id, or nullopt when it cannot be started.
  static std::optional<pid_t> start(const std::vector<std::string> &argv, bool quiet);
  // ... with its standard output written to `output` (an open file) and its errors to /dev/null.
  static std::optional<pid_t> startWithOutput(const std::vector<std::string> &argv, int output);
  // Waits at most that long for the child to end: its exit status (-1 when a signal ended it or it
  // cannot be waited for), or nullopt while it still runs.
  static std::optional<int> waitFor(pid_t pid, double seconds);
};
