// An HTTP server for tests on an ephemeral 127.0.0.1 port: serves folders and custom handlers.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct HttpRequestInfo {
  std::string method;
  std::string path;                          // without the query
  std::string target;                        // the request line's target: path and query as sent
  std::map<std::string, std::string> params; // query and form parameters
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::string> matches; // groups of the handler's pattern
  // A header's value by name in any case, "" when absent.
  std::string header(const std::string &name) const;
  // "GET /genre/primary?k=KEY&f=xml": method and target, as the request line has them.
  std::string requestLine() const { return method + " " + target; }
};

struct HttpReply {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  // When not empty, the body is sent with chunked transfer encoding, these pieces one by one,
  // `chunkDelay` seconds apart (the reply then has no Content-Length).
  std::vector<std::string> chunks;
  double chunkDelay = 0;
};

class HttpFixture {
public:
  using Handler = std::function<void(const HttpRequestInfo &, HttpReply &)>;

  HttpFixture();
  ~HttpFixture(); // stops
  HttpFixture(const HttpFixture &) = delete;
  HttpFixture &operator=(const HttpFixture &) = delete;

  // Serves the files of `dir` under `mount` ("/files"). Before start().
  void serveFolder(const std::string &dir, const std::string &mount = "/");
  // A handler for requests whose path matches the regular expression `pattern` entirely; later
  // handlers are asked first. May be added while running.
  void on(const std::string &method, const std::string &pattern, Handler handler);

  // Listens on 127.0.0.1 at a free port; false when that fails.
  bool start();
  void stop();
  bool isRunning() const;
  int port() const;
  // "http://127.0.0.1:PORT" + path.
  std::string url(const std::string &path = "/") const;

  // Every request handled so far, in order.
  std::vector<HttpRequestInfo> requests() const;
  size_t requestCount() const;

  // The tests/peers folder of the source tree, whose files tests may serve.
  static std::string peersFolder();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
