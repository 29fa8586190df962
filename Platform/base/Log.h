// The program's own log: a thread-safe ring buffer of recent lines that the console's `log`
// and `until` commands read. With LARKWAVE_LOG=1 in the environment every line also goes to
// standard error. Secrets are never passed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Log {
public:
  // Appends one line (a trailing newline is dropped; inner newlines split it into lines).
  static void line(const std::string &text);
  // The last n lines, oldest first (all kept lines when n is 0 or larger than the buffer).
  static std::vector<std::string> last(size_t n);
  // The sequence number the next line will get; lines keep their numbers while they stay in
  // the buffer, so a reader can ask for what came after a point.
  static uint64_t nextSequence();
  // Kept lines with a sequence number >= from, oldest first.
  static std::vector<std::string> since(uint64_t from);
  // The sequence number of the first kept line at or after `from` containing text, or -1.
  static int64_t find(const std::string &text, uint64_t from);
  // Drops every kept line (tests).
  static void clear();
  // How many lines the buffer keeps.
  static constexpr size_t kCapacity = 2000;
};
