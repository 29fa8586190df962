/*
 * Runs the look callback on a thread of its own, one round per arming, then calls wake unless the
 * look was stopped. The flags change under one mutex. Stopping joins the thread before closing the
 * pipe it polls.
 */
#include "Platform/host/ConnectionWatch.h"

#include <fcntl.h>
#include <unistd.h>

void ConnectionWatch::start(std::function<Seen(int stopFd)> look, std::function<void()> wake) {
  if (thread_.joinable() || pipe2(stopPipe_, O_CLOEXEC) != 0)
    return;
  thread_ = std::thread([this, look = std::move(look), wake = std::move(wake)] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return armed_ || quit_; });
        if (quit_)
          return;
        // Cleared before the look, so that an arm coming during it starts another round instead of
        // being lost.
        armed_ = false;
      }
      Seen seen = look(stopPipe_[0]);
      if (seen == Seen::Stopped)
        return;
      wake();
      if (seen == Seen::Broken)
        return;
    }
  });
}

void ConnectionWatch::arm() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
  }
  cv_.notify_all();
}

void ConnectionWatch::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    // This byte ends a look polling the pipe, which the condition variable cannot wake.
    char b = 0;
    if (::write(stopPipe_[1], &b, 1) < 0) {
      // The pipe is ours and empty: a failed write leaves the thread to see `quit_` at its next wake.
    }
    thread_.join();
  }
  for (int &fd : stopPipe_) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
}
