/*
 * Runs hand-written replies over plain TCP sockets: one thread accepts connections and gives each
 * a thread of its own, which builds a Connection and passes it to the handler. Reads go through
 * fill(), which stores the bytes twice, in the server's record for the test and in the
 * connection's pending_ for the handler. The server's mutex guards the records, the open
 * descriptors and the thread list. Waits are cut into 50 ms slices so that stop() is noticed soon.
 */
#include "RawSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

int millis(double seconds) { return seconds <= 0 ? 0 : int(seconds * 1000); }

} // namespace

RawSocketServer::~RawSocketServer() { stop(); }

// A call while already listening answers true and keeps the first handler.
bool RawSocketServer::start(Handler handler) {
  if (listenFd_ >= 0)
    return true;
  handler_ = std::move(handler);
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0)
    return false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname() reads back below.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Cleared before the thread starts: after an earlier stop() the accept loop would otherwise end
  // at once.
  stop_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

void RawSocketServer::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0)
      continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    // Held until the thread is listed, so a connection's index matches its slot in received_. The
    // records outlive stop(), so numbering goes on after a restart.
    std::lock_guard<std::mutex> lock(mutex_);
    int index = int(received_.size());
    received_.emplace_back();
    openFds_.push_back(fd);
    threads_.emplace_back([this, fd, index] {
      Connection c;
      c.fd_ = fd;
      c.index_ = index;
      c.server_ = this;
      if (handler_)
        handler_(c);
      // Does nothing when the handler has closed the connection itself.
      c.close();
    });
  }
}

// Accepting ends first, so no connection can join the lists afterwards. Call it from outside the
// handlers, since it joins their threads.
void RawSocketServer::stop() {
  if (listenFd_ < 0)
    return;
  stop_ = true;
  if (acceptThread_.joinable())
    acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> threads;
  {
    // The lock is released before the joins, because handlers need it in record() and close() to
    // finish.
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : openFds_)
      ::shutdown(fd, SHUT_RDWR); // wakes handlers blocked on reads
    threads.swap(threads_);
  }
  for (auto &t : threads)
    t.join();
}

std::string RawSocketServer::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawSocketServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

size_t RawSocketServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

void RawSocketServer::record(int index, const char *bytes, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_[size_t(index)].append(bytes, n);
}

bool RawSocketServer::Connection::stopping() const { return server_ && server_->stop_; }

// Waits for bytes and appends what came (at most max) to pending_; the count read.
size_t RawSocketServer::Connection::fill(double timeoutSeconds, size_t max) {
  if (fd_ < 0)
    return 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis(timeoutSeconds));
  while (true) {
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
    // Zero still polls once, so a time-out of 0 picks up bytes that have already arrived.
    if (left < 0)
      return 0;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, std::min(left, 50));
    if (stopping() && r <= 0)
      return 0;
    if (r <= 0)
      continue;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, std::min(max, sizeof buf), 0);
    if (n <= 0)
      return 0;
    server_->record(index_, buf, size_t(n));
    pending_.append(buf, size_t(n));
    return size_t(n);
  }
}

std::string RawSocketServer::Connection::readHead(double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis(timeoutSeconds));
  while (true) {
    // Searches the whole of pending_, so an end mark split over two reads is found. With "GET /
    // HTTP/1.1\r\n\r\nabc" end is 14, the head is 18 bytes and "abc" stays.
    size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      return head;
    }
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || fill(left, 65536) == 0)
      return "";
  }
}

std::string RawSocketServer::Connection::read(size_t max, double timeoutSeconds) {
  // Pending bytes are returned without waiting, even when fewer than max.
  if (pending_.empty())
    fill(timeoutSeconds, max);
  std::string out = pending_.substr(0, max);
  pending_.erase(0, out.size());
  return out;
}

std::string RawSocketServer::Connection::readExactly(size_t n, double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis(timeoutSeconds));
  while (pending_.size() < n) {
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    // Asks only for what is lacking: with n 10 and 4 pending, at most 6. On a time-out the shorter
    // text is handed out.
    if (left <= 0 || fill(left, n - pending_.size()) == 0)
      break;
  }
  std::string out = pending_.substr(0, n);
  pending_.erase(0, out.size());
  return out;
}

bool RawSocketServer::Connection::write(const std::string &bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // send() may take only part, hence the loop. MSG_NOSIGNAL turns a vanished peer into an error
    // instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += size_t(n);
  }
  return fd_ >= 0;
}

bool RawSocketServer::Connection::waitForClose(double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis(timeoutSeconds));
  while (fd_ >= 0) {
    int left =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
    if (left <= 0)
      return false;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, std::min(left, 50));
    // Checked before reading, as the shutdown made by stop() would look like the peer closing.
    if (stopping())
      return false;
    if (r <= 0)
      continue;
    char buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
      return true;
    server_->record(index_, buf, size_t(n));
    // Bytes that come during the wait stay available to later reads.
    pending_.append(buf, size_t(n));
  }
  return true;
}

void RawSocketServer::Connection::close() {
  if (fd_ < 0)
    return;
  if (server_) {
    // The descriptor leaves the list before it is closed: the kernel may reuse its number, and
    // stop() would then shut down an unrelated socket.
    std::lock_guard<std::mutex> lock(server_->mutex_);
    auto &fds = server_->openFds_;
    fds.erase(std::remove(fds.begin(), fds.end(), fd_), fds.end());
  }
  ::close(fd_);
  fd_ = -1;
}
