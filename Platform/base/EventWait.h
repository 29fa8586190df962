// The wait of a watcher thread of its own: until one of its descriptors can be read (an inotify
// descriptor, a route socket), another thread wakes it, or a time passes. Each watcher thread
// holds one and waits on it in its loop; wake() and stop() may be called from any thread and
// never block.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

class EventWait {
public:
  EventWait();
  ~EventWait();
  EventWait(const EventWait &) = delete;
  EventWait &operator=(const EventWait &) = delete;

  // Ends the current wait, or the next one if none is under way. Wakes given while no one waits
  // count as one.
  void wake();
  // Ends the current wait and every later one at once: the watcher's loop is to end.
  void stop();
  bool stopped() const { return stopped_; }

  struct Result {
    bool stopped = false;
    bool woken = false;    // a wake() came (taken by this wait)
    bool timedOut = false; // the time passed with nothing to read
    bool failed = false;   // the wait itself failed (no memory for the poll): nothing was waited
                           // for; a closed descriptor is told in `ready` instead
    uint32_t ready = 0;    // bit i: descriptor i of the wait can be read (or failed)
    bool readable(unsigned i) const { return ready & (1u << i); }
  };
  // Waits on the descriptors (up to 8; a negative one is left out) for at most `timeoutMs`
  // milliseconds, or without end when it is negative. A signal does not end it early.
  Result wait(std::initializer_list<int> fds, int timeoutMs = -1);

private:
  int wake_ = -1;      // an eventfd, or the read end of a pipe where none can be made
  int wakeWrite_ = -1; // the same eventfd, or the pipe's write end
  // With neither: a wake is this flag, looked at every kLookMs.
  static constexpr int kLookMs = 100;
  std::atomic<bool> woken_{false};
  std::atomic<bool> stopped_{false};
};
