// A TCP listener on 127.0.0.1 for servers a test writes by hand (odd replies, broken or slow
// servers): each connection runs the test's function on a thread of its own. Every byte read from
// a connection is recorded.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawSocketServer {
public:
  class Connection {
  public:
    // Reads up to and including the first "\r\n\r\n" (a request head); what came after it stays
    // for the next read. "" when the peer closed or the time ran out first.
    std::string readHead(double timeoutSeconds = 5.0);
    // Reads what is there (at most `max` bytes), waiting up to the time-out; "" on close/time-out.
    std::string read(size_t max = 65536, double timeoutSeconds = 5.0);
    // Reads exactly n bytes unless the peer closes or the time runs out first.
    std::string readExactly(size_t n, double timeoutSeconds = 5.0);
    bool write(const std::string &bytes);
    // Waits until the peer closes or the time runs out; answers whether it closed.
    bool waitForClose(double timeoutSeconds = 5.0);
    void close();
    int index() const { return index_; }
    bool stopping() const;

  private:
    friend class RawSocketServer;
    int fd_ = -1;
    int index_ = 0;
    std::string pending_;
    RawSocketServer *server_ = nullptr;
    size_t fill(double timeoutSeconds, size_t max);
  };
  using Handler = std::function<void(Connection &)>;

  RawSocketServer() = default;
  ~RawSocketServer(); // stops
  RawSocketServer(const RawSocketServer &) = delete;
  RawSocketServer &operator=(const RawSocketServer &) = delete;

  // Listens on 127.0.0.1 at a free port; each accepted connection runs `handler`, then closes.
  bool start(Handler handler);
  // Stops listening, breaks off open connections and waits for their threads.
  void stop();
  int port() const { return port_; }
  std::string url(const std::string &path = "/") const;

  // Bytes read from each connection so far, in the order the connections came.
  std::vector<std::string> received() const;
  size_t connectionCount() const;

private:
  void acceptLoop();
  void record(int index, const char *bytes, size_t n);
  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> threads_;
  std::vector<int> openFds_;
  std::vector<std::string> received_;
};
