#include "Platform/base/EventWait.h"
#include "Platform/base/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

EventWait::EventWait() : wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), wakeWrite_(wake_) {
  if (wake_ >= 0)
    return;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_ = ends[0];
    wakeWrite_ = ends[1];
    return;
  }
  Log::line(std::string("EventWait: no descriptor to wake a watcher by (") + std::strerror(errno) +
            "): its waits look for a wake or a stop every " + std::to_string(kLookMs) + " ms");
}

EventWait::~EventWait() {
  if (wakeWrite_ >= 0 && wakeWrite_ != wake_)
    ::close(wakeWrite_);
  if (wake_ >= 0)
    ::close(wake_);
}

void EventWait::wake() {
  uint64_t one = 1;
  if (wakeWrite_ < 0)
    woken_ = true;
  else if (::write(wakeWrite_, &one, sizeof one) < 0) {
    // The counter or the pipe is full: a wake is due already.
  }
}

void EventWait::stop() {
  stopped_ = true;
  wake();
}

EventWait::Result EventWait::wait(std::initializer_list<int> fds, int timeoutMs) {
  Result result;
  if (stopped_) {
    result.stopped = true;
    return result;
  }
  constexpr unsigned kMost = 8;
  pollfd polled[kMost + 1];
  unsigned index[kMost + 1]; // the caller's index of each polled descriptor
  nfds_t count = 0;
  polled[count++] = {wake_, POLLIN, 0};
  unsigned i = 0;
  for (int fd : fds) {
    if (fd >= 0 && i < kMost) {
      index[count] = i;
      polled[count++] = {fd, POLLIN, 0};
    }
    ++i;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int left = timeoutMs;
    if (timeoutMs >= 0) {
      auto rest = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      left = rest.count() > 0 ? int(rest.count()) : 0;
    }
    // With no descriptor to wake it by, the wait looks for a wake or a stop now and then.
    int slice = wake_ < 0 && (left < 0 || left > kLookMs) ? kLookMs : left;
    int n = ::poll(polled, count, slice);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      result.failed = true;
      return result;
    }
    if (wake_ < 0) {
      result.woken = woken_.exchange(false);
      if (n == 0 && (result.woken || stopped_)) {
        result.stopped = stopped_;
        return result;
      }
    }
    if (n == 0) {
      if (slice != left)
        continue;
      result.timedOut = true;
      return result;
    }
    if (polled[0].revents) {
      // The eventfd's counter in one read; a pipe's bytes until it is empty.
      char taken[64];
      while (::read(wake_, taken, sizeof taken) > 0)
        result.woken = true;
    }
    for (nfds_t k = 1; k < count; ++k)
      if (polled[k].revents)
        result.ready |= 1u << index[k];
    result.stopped = stopped_;
    // A wake another wait took before this one read it leaves nothing to tell: wait on.
    if (result.woken || result.ready || result.stopped)
      return result;
  }
}
