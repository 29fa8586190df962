#include "Platform/host/HomeLock.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/ProcessEnd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kMaxRequest = 4096;

// A new socket and the address of the path; -1 when the path is too long for one.
int socketFor(const std::string &path, sockaddr_un &a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path)
    return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

// Whether the other end of the socket is a process of this user.
bool sameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void setTimeout(int fd, double seconds) {
  timeval tv{};
  tv.tv_sec = time_t(seconds);
  tv.tv_usec = suseconds_t((seconds - double(tv.tv_sec)) * 1e6);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One line (without its newline) from the socket; nullopt at an end, a time-out or a line too long.
std::optional<std::string> readLine(int fd) {
  std::string line;
  char c;
  while (line.size() < kMaxRequest) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1 && c == '\n')
      return line;
    if (n == 1) {
      line += c;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    return std::nullopt;
  }
  return std::nullopt;
}

bool writeAll(int fd, const std::string &text, int flags = 0) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL | flags);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += size_t(n);
  }
  return true;
}

// Whether the process is stopped by a signal (SIGSTOP, a terminal's Ctrl-Z): its state in
// /proc/PID/stat, the letter after the name in parentheses. A process being traced stops for a
// moment at each of its calls ('t'): that is no stop here.
bool isStopped(pid_t pid) {
  // One line, under a page (the name in it is at most 16 bytes); a size-0 kernel file read to its end.
  auto read = FileManager::readFile("/proc/" + std::to_string(int(pid)) + "/stat", 4096);
  if (read.outcome != FileManager::ReadOutcome::read || read.data.empty())
    return false;
  std::string stat(read.data.begin(), read.data.end());
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

// Waits up to `seconds` for the holder's next line to be readable. A holder that is stopped
// cannot answer before someone continues it: once it has been seen stopped for kStoppedFor
// without a break, the wait ends with no answer, as it would at the time-out. (The request stays
// in the socket: a holder that is continued reads it then.)
bool awaitAnswer(int fd, double seconds) {
  constexpr double kStoppedFor = 0.1;
  constexpr int kStepMs = 25;
  ucred cred{};
  socklen_t len = sizeof cred;
  pid_t holder = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  const auto notStopped = Clock::time_point::max();
  auto stoppedSince = notStopped;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0)
      return false;
    pollfd p = {fd, POLLIN, 0};
    int r = ::poll(&p, 1, int(std::min<long long>(left, kStepMs)));
    if (r > 0)
      return true;
    if (r < 0 && errno != EINTR)
      return false;
    if (holder <= 0 || !isStopped(holder)) {
      stoppedSince = notStopped;
      continue;
    }
    auto now = Clock::now();
    if (stoppedSince == notStopped)
      stoppedSince = now;
    else if (now - stoppedSince >= std::chrono::duration<double>(kStoppedFor)) {
      Log::line("host: the program holding the home is stopped and cannot answer");
      return false;
    }
  }
}

// Whether the later start has closed its end: it gave up waiting.
bool hungUp(int fd) {
  pollfd p = {fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// A received request, shared by the listener's thread that answers it and the main thread that
// carries it out; its connection closes with the last of them.
struct Pending {
  explicit Pending(int f) : fd(f) {}
  Pending(const Pending &) = delete;
  Pending &operator=(const Pending &) = delete;
  ~Pending() { ::close(fd); }
  const int fd;
  std::mutex m;
  std::condition_variable cv;
  std::optional<std::string> text;
  bool running = false;   // the main thread took it
  bool abandoned = false; // answered as busy before the main thread took it
};

// At most this many later starts are answered at once; more wait in the socket's queue.
constexpr size_t kMaxAnswering = 8;

} // namespace

bool HomeLock::leavesTheRingToTheLaterStart(const std::string &answer) {
  std::string end = kRingsItself;
  return answer.size() >= end.size() && answer.compare(answer.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> HomeLock::socketPaths(const std::string &home) {
  std::vector<std::string> paths;
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  bool isDir = false;
  if (runtime && *runtime == '/' && FileManager::fileExists(runtime, &isDir) && isDir)
    if (std::string identity = Sandbox::homeIdentity(home); !identity.empty())
      paths.push_back(std::string(runtime) + "/larkwave-" + identity + ".sock");
  paths.push_back(home + "/tmp/larkwave.sock");
  return paths;
}

bool HomeLock::acquire(const std::string &home) {
  home_ = home;
  FileManager::createDirectory(home, true);
  lockFd_ = FileManager::openFolder(home);
  if (lockFd_ < 0)
    return true;
  while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    if (errno == EWOULDBLOCK) {
      ::close(lockFd_);
      lockFd_ = -1;
      return false;
    }
    // A file system without locks: nothing to hold.
    Log::line("host: the home " + home + " cannot be locked: " + std::strerror(errno));
    break;
  }
  return true;
}

std::optional<std::string> HomeLock::handOver(const std::string &home, const std::string &request,
                                              double seconds) {
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  do {
    for (const auto &path : socketPaths(home)) {
      sockaddr_un a;
      int fd = socketFor(path, a);
      if (fd < 0)
        continue;
      if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || !sameUser(fd)) {
        ::close(fd);
        continue;
      }
      // Sent once: a request the holder reads later is carried out then (or known as rung). A
      // holder that runs says at once that it received it, and its main thread answers within
      // kCarryOutWait, if only to say it is busy.
      setTimeout(fd, kCarryOutWait + 2.0);
      std::optional<std::string> answer;
      if (writeAll(fd, request + "\n") && awaitAnswer(fd, kReceivedWait))
        answer = readLine(fd);
      // An end of the connection here is a holder that ended (or died) before it answered.
      if (answer == kReceived)
        answer = awaitAnswer(fd, kCarryOutWait + 2.0) ? readLine(fd) : std::nullopt;
      ::close(fd);
      return answer;
    }
    // The running program may still be starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  return std::nullopt;
}

bool HomeLock::listen(std::function<Reply(const std::string &)> handler) {
  handler_ = std::move(handler);
  // Each place that takes a socket: the runtime folder for the starts of this session, the home
  // for a start with another runtime folder or on another path of the home.
  for (const auto &path : socketPaths(home_)) {
    sockaddr_un a;
    int fd = socketFor(path, a);
    if (fd < 0)
      continue;
    // The lock is ours, so a socket left there is one a past run did not remove.
    ::unlink(path.c_str());
    // Only this user may connect (and every request is checked against the user anyway).
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::chmod(path.c_str(), 0600) == 0 &&
        ::listen(fd, 8) == 0) {
      listenFds_.push_back(fd);
      socketPaths_.push_back(path);
      // The process's own end skips this object's: the socket goes with the process either way.
      ProcessEnd::removeAtEnd(path);
      continue;
    }
    ::close(fd);
  }
  if (listenFds_.empty()) {
    Log::line("host: no hand-over socket could be made for the home " + home_);
    return false;
  }
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    wakeFds_[0] = wakeFds_[1] = -1;
    return false;
  }
  Log::line("host: later starts on this home hand over at " + socketPaths_.front());
  for (size_t i = 1; i < socketPaths_.size(); ++i)
    Log::line("host: later starts with another runtime folder or path of this home hand over at " +
              socketPaths_[i]);
  answering_.reserve(kMaxAnswering);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void HomeLock::serve() {
  while (!stop_) {
    std::erase_if(answering_, [](Answering &a) {
      if (!*a.done)
        return false;
      a.thread.join();
      return true;
    });
    // As many as are answered at once: the next connection waits in the queue meanwhile.
    bool full = answering_.size() >= kMaxAnswering;
    std::vector<pollfd> fds = {{wakeFds_[0], POLLIN, 0}};
    for (int l : listenFds_)
      fds.push_back({l, POLLIN, 0});
    if (::poll(fds.data(), full ? 1 : fds.size(), full ? 50 : -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (stop_ || (fds[0].revents & POLLIN))
      return;
    auto ready = std::find_if(fds.begin() + 1, fds.end(), [](const pollfd &p) { return p.revents & POLLIN; });
    if (full || ready == fds.end())
      continue;
    int fd = ::accept4(ready->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      // Out of descriptors or memory: the connection waits in the queue; try again a little later
      // rather than at full speed.
      if (!std::exchange(acceptFailing_, true))
        Log::line(std::string("host: later starts cannot be heard for now: ") + std::strerror(errno));
      pollfd wake = {wakeFds_[0], POLLIN, 0};
      ::poll(&wake, 1, 200);
      continue;
    }
    if (std::exchange(acceptFailing_, false))
      Log::line("host: later starts are heard again");
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    try {
      thread = std::thread([this, fd, done] {
        answer(fd);
        *done = true;
      });
    } catch (const std::system_error &e) {
      // The later start sees the connection end unanswered: a start for an alarm rings it itself.
      Log::line(std::string("host: a later start cannot be answered: ") + e.what());
      ::close(fd);
      continue;
    }
    answering_.push_back({std::move(thread), done}); // within the room listen() made
  }
}

void HomeLock::answer(int fd) {
  auto pending = std::make_shared<Pending>(fd);
  setTimeout(fd, 2.0);
  auto request = sameUser(fd) ? readLine(fd) : std::nullopt;
  if (!request || stop_)
    return;
  // Received (and on the main thread's way): the later start now waits for the main thread, which
  // may be busy for a while (a start's own work, a loaded machine), instead of taking the holder
  // for a stuck one. A later start that gave up meanwhile is gone: its request is still carried out.
  writeAll(fd, std::string(kReceived) + "\n");
  bool notification = keyOfRequest(*request).has_value();
  RunLoop::main().post([pending, handler = handler_, notification, r = *request] {
    {
      // A notification the later start rings itself is not rung here too.
      std::lock_guard<std::mutex> lock(pending->m);
      if (notification && pending->abandoned)
        return;
      pending->running = true;
    }
    Reply reply = handler(r);
    {
      // The answer goes out from here, before anything else this thread does (the program may end
      // right after it): one short line on a local socket whose other end reads, never waited on.
      std::lock_guard<std::mutex> lock(pending->m);
      pending->text = reply.text;
      writeAll(pending->fd, reply.text + "\n", MSG_DONTWAIT);
      pending->cv.notify_all();
    }
    if (reply.afterwards)
      reply.afterwards();
  });
  std::unique_lock<std::mutex> lock(pending->m);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCarryOutWait);
  // Carrying it out already: its answer comes, however long it takes.
  bool gaveUp = false;
  while (!pending->text && !stop_ && (pending->running || std::chrono::steady_clock::now() < end)) {
    if ((gaveUp = hungUp(fd)))
      break;
    pending->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  // A later start that gave up waiting (it saw this program stopped) rings a notification itself,
  // noted as rung first: the main thread, once it gets to it, finds that and leaves it. (One of an
  // earlier version ends at the receipt, taking it for the answer: this program rings it.) A
  // program that ends answers nothing: the later start takes its place once the lock is free.
  if (pending->text || gaveUp || stop_)
    return;
  pending->abandoned = true;
  std::string busy =
      notification ? std::string("it is busy") + kRingsItself : "it is busy and will see the request later";
  writeAll(fd, busy + "\n");
}

HomeLock::~HomeLock() {
  stop_ = true;
  if (wakeFds_[1] >= 0 && ::write(wakeFds_[1], "x", 1) < 0) {
    // The thread also ends at its next request.
  }
  if (thread_.joinable())
    thread_.join();
  for (auto &a : answering_)
    a.thread.join();
  for (int fd : listenFds_)
    ::close(fd);
  for (int fd : {wakeFds_[0], wakeFds_[1]})
    if (fd >= 0)
      ::close(fd);
  for (const auto &path : socketPaths_) {
    ::unlink(path.c_str());
    ProcessEnd::forget(path);
  }
  if (lockFd_ >= 0)
    ::close(lockFd_);
}
