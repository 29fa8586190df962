/*
 * Keeps the latest log lines in one process-wide buffer and numbers them in a sequence that goes
 * on rising when old lines drop out. Log::line() splits text and hands the pieces to append(),
 * which evicts from the front and advances first. A line's place in the deque is its number minus
 * first, which is how since() and find() look lines up. Each public function holds the buffer's
 * mutex while it works.
 */
#include "Platform/base/Log.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace {
struct LogBuffer {
  std::mutex mutex;
  std::deque<std::string> lines;
  uint64_t first = 0; // sequence number of lines.front()
  bool toStderr = [] {
    const char *e = std::getenv("LARKWAVE_LOG");
    return e && std::string(e) == "1";
  }();
};

LogBuffer &buffer() {
  static LogBuffer *b = new LogBuffer(); // never destroyed: threads may log during exit
  return *b;
}

// The caller holds b.mutex.
void append(LogBuffer &b, std::string s) {
  if (b.toStderr)
    std::fprintf(stderr, "%s\n", s.c_str());
  b.lines.push_back(std::move(s));
  while (b.lines.size() > Log::kCapacity) {
    b.lines.pop_front();
    ++b.first;
  }
}
} // namespace

void Log::line(const std::string &text) {
  std::string t = text;
  // "a\n\n" becomes "a"; text made of newlines alone becomes one empty line.
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
    t.pop_back();
  LogBuffer &b = buffer();
  // Held across the whole split, so the pieces of one text get consecutive numbers.
  std::lock_guard<std::mutex> lock(b.mutex);
  size_t start = 0;
  for (;;) {
    size_t nl = t.find('\n', start);
    if (nl == std::string::npos) {
      append(b, t.substr(start));
      break;
    }
    append(b, t.substr(start, nl - start));
    start = nl + 1;
  }
}

std::vector<std::string> Log::last(size_t n) {
  LogBuffer &b = buffer();
  std::lock_guard<std::mutex> lock(b.mutex);
  if (n == 0 || n > b.lines.size())
    n = b.lines.size();
  return std::vector<std::string>(b.lines.end() - long(n), b.lines.end());
}

uint64_t Log::nextSequence() {
  LogBuffer &b = buffer();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.first + b.lines.size();
}

std::vector<std::string> Log::since(uint64_t from) {
  LogBuffer &b = buffer();
  std::lock_guard<std::mutex> lock(b.mutex);
  std::vector<std::string> out;
  // Starting no lower than first keeps i - b.first from wrapping when `from` has already been
  // evicted.
  for (uint64_t i = std::max(from, b.first); i < b.first + b.lines.size(); ++i)
    out.push_back(b.lines[i - b.first]);
  return out;
}

int64_t Log::find(const std::string &text, uint64_t from) {
  LogBuffer &b = buffer();
  std::lock_guard<std::mutex> lock(b.mutex);
  for (uint64_t i = std::max(from, b.first); i < b.first + b.lines.size(); ++i)
    if (b.lines[i - b.first].find(text) != std::string::npos)
      return int64_t(i);
  return -1;
}

void Log::clear() {
  LogBuffer &b = buffer();
  std::lock_guard<std::mutex> lock(b.mutex);
  // Must come before the clear, which zeroes the size; numbering continues instead of restarting.
  b.first += b.lines.size();
  b.lines.clear();
}
