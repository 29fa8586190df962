// The end of the process: at the application's own request (the user switched the clock off,
// or the first data could not be fetched), and at the end of a session. The real end waits for
// the files handed to the file writer, the settings store's last write among them (at most 60 s),
// then for the alarms' last timers (at most 60 s), writes standard output out and exits with the
// status. A test puts an end of its own in its place to see when and with which status the
// program would have ended; the call then returns.
#pragma once

#include <string>

class ProcessEnd {
public:
  virtual ~ProcessEnd() = default;
  virtual void endProcess(int status) = 0;

  // The end in use: the real one unless a test set another.
  static ProcessEnd &current();
  // Tests: the end to use (not owned); null puts the real one back.
  static void setCurrent(ProcessEnd *end);
  // A file of this process's own (a socket it listens on) that the real end removes, since the
  // process ends without taking its objects down; forget() when the file went by other means.
  static void removeAtEnd(const std::string &path);
  static void forget(const std::string &path);
};
