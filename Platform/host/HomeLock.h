// One program per home. The first program to start on a home holds a lock on the home folder
// itself (a lock on an open folder, so a home that cannot be written is locked too) and listens
// on hand-over sockets: in $XDG_RUNTIME_DIR ("larkwave-<home identity>.sock") where that folder
// exists, and in the home's tmp folder where it can be made. A home is known by its identity
// (its folder's device and inode), so a later start on the same home reached by another path (a
// bind mount) or with another runtime folder finds the lock taken and a socket of the holder; it
// hands its request to the running program ("show": bring the window to the front, or a
// notification's key) and ends. Only programs of the same user are heard or answered.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class HomeLock {
public:
  HomeLock() = default;
  HomeLock(const HomeLock &) = delete;
  HomeLock &operator=(const HomeLock &) = delete;
  // Stops listening, removes the socket and lets the lock go.
  ~HomeLock();

  // Takes the lock of the home (an absolute path, made when missing). False only when another
  // program holds it; a home that cannot even be opened is left to the start-up to report.
  bool acquire(const std::string &home);

  // Another program holds the lock: sends it the request once and waits up to `seconds` for a
  // listener (it may still be starting or ending), then kReceivedWait for its listener to say it
  // received the request, and then kCarryOutWait and two seconds for the answer of its main thread
  // (the client outwaits the server). An answer without that receipt comes from a program that
  // answers at once. Nullopt when none came, when the holder ended meanwhile, or at once when the
  // holder is seen stopped (SIGSTOP) for a tenth of a second: it cannot answer until it runs.
  static std::optional<std::string> handOver(const std::string &home, const std::string &request,
                                             double seconds);
  // The listener is a thread that does nothing else: it says that it received a request within
  // milliseconds, however busy the main thread is; on a machine short of memory and disk it may
  // wait for its pages for a second or more. A holder that does not say so in this time is stuck
  // (one that is stopped is seen as such at once), and a start for an alarm then rings it itself.
  static constexpr double kReceivedWait = 5.0;
  static constexpr const char *kReceived = "it received the request";
  // How long the listener waits for its main thread to take a received request before it answers
  // that the program is busy; a request the main thread took is answered however long it takes.
  // Far above what a main loop at rest needs on a loaded machine; the first start's own work (its
  // data pack) can hold it longer there, and a start for an alarm then rings it itself: either
  // way the ring comes within seconds of its time.
  static constexpr double kCarryOutWait = 10.0;
  // The end of an answer that leaves a notification to the later start, which rings it itself:
  // the holder is busy past kCarryOutWait (and does not carry it out later) or is ending.
  static constexpr const char *kRingsItself = ": this start rings the alarm itself";
  static bool leavesTheRingToTheLaterStart(const std::string &answer);

  // A request's answer, and what the main thread does right after handing it back: what may
  // take long (opening a window on a busy desktop) so that the later start does not wait for it.
  struct Reply {
    Reply(std::string t) : text(std::move(t)) {}
    Reply(const char *t) : text(t) {}
    Reply(std::string t, std::function<void()> then) : text(std::move(t)), afterwards(std::move(then)) {}
    std::string text;
    std::function<void()> afterwards;
  };

  // The lock is ours: hears requests from later starts; each runs on the main run loop through
  // the handler, and its answer goes back. False when no socket could be made (later starts then
  // only learn that the program runs).
  bool listen(std::function<Reply(const std::string &request)> handler);

  // The places of the hand-over sockets, in the order they are tried.
  static std::vector<std::string> socketPaths(const std::string &home);

  // A request carries a notification's key as hexadecimal digits, so that no character of it can
  // end the line.
  static std::string notificationRequest(const std::string &key);
  // The key of a notification request; nullopt for another request.
  static std::optional<std::string> keyOfRequest(const std::string &request);
  // A request that carries the display of the start that sends it (its DISPLAY, WAYLAND_DISPLAY
  // and XAUTHORITY, NAME=VALUE each), so that a program running without a window can open its
  // window there; the variables travel as hexadecimal digits too.
  static std::string withDisplay(const std::string &request, const std::vector<std::string> &display);
  // The display a request carries (none: empty), and the request without it.
  static std::vector<std::string> displayOfRequest(const std::string &request);
  static std::string withoutDisplay(const std::string &request);

private:
  void serve();
  // One later start's request: read, received, carried out on the main thread and answered.
  void answer(int fd);
  int lockFd_ = -1;
  std::vector<int> listenFds_;
  int wakeFds_[2] = {-1, -1};
  std::string home_;
  std::vector<std::string> socketPaths_;
  std::function<Reply(const std::string &)> handler_;
  std::thread thread_;
  // The later starts being answered (each on a thread of its own, so that one whose main-thread
  // work takes long holds up no other), and whether each is done.
  struct Answering {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Answering> answering_;
  std::atomic<bool> stop_{false};
  // When accept() last failed (too many open files): the listener waits before the next try and
  // says so once.
  bool acceptFailing_ = false;
};
