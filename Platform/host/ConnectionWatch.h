// The thread of an output's watch on its display connection: it sleeps until the window has read
// its events (arm), then lets the output look at the connection until something for the window
// has come, wakes the window, and sleeps again. The look polls the connection together with the
// watch's stop descriptor, so that stopping the watch ends a look under way.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ConnectionWatch {
public:
  // What a look at the connection found.
  enum class Seen {
    ForTheWindow, // the window is woken, and the watch sleeps until it is armed again
    Broken,       // the window is woken to find it, and the watch ends
    Stopped,      // the stop descriptor was readable (or the poll failed): the watch ends
  };
  ConnectionWatch() = default;
  ConnectionWatch(const ConnectionWatch &) = delete;
  ConnectionWatch &operator=(const ConnectionWatch &) = delete;
  ~ConnectionWatch() { stop(); }

  // Starts the thread (once): look(stopFd) on it each time it is armed, wake() after what it saw
  // was for the window or broke the connection. The watch starts armed.
  void start(std::function<Seen(int stopFd)> look, std::function<void()> wake);
  void arm();
  // Ends the thread and waits for it.
  void stop();

private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool armed_ = true, quit_ = false;
  int stopPipe_[2] = {-1, -1};
};
