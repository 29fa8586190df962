#include "HttpFixture.h"

// The same configuration the system's library was built with, so the classes match.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#ifndef CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#endif
#ifndef CPPHTTPLIB_BROTLI_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#endif
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <strings.h>
#include <thread>

#ifndef LARKWAVE_SOURCE_DIR
#define LARKWAVE_SOURCE_DIR "."
#endif

std::string HttpRequestInfo::header(const std::string &name) const {
  for (const auto &[k, v] : headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0)
      return v;
  return "";
}

struct HttpFixture::Impl {
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool running = false;
  mutable std::mutex mutex;
  std::vector<Route> routes;
  std::vector<HttpRequestInfo> log;

  HttpRequestInfo info(const httplib::Request &req) {
    HttpRequestInfo i;
    i.method = req.method;
    i.path = req.path;
    i.target = req.target;
    for (const auto &[k, v] : req.params)
      i.params[k] = v;
    for (const auto &[k, v] : req.headers)
      i.headers.emplace_back(k, v);
    i.body = req.body;
    return i;
  }

  void record(const httplib::Request &req) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(info(req));
  }

  void dispatch(const httplib::Request &req, httplib::Response &res) {
    record(req);
    Handler handler;
    HttpRequestInfo i = info(req);
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        std::smatch m;
        std::string method = req.method == "HEAD" ? "GET" : req.method;
        if (it->method == method && std::regex_match(req.path, m, it->pattern)) {
          for (size_t g = 1; g < m.size(); g++)
            i.matches.push_back(m[g].str());
          handler = it->handler;
          break;
        }
      }
    }
    if (!handler) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    HttpReply reply;
    handler(i, reply);
    res.status = reply.status;
    for (const auto &[k, v] : reply.headers)
      res.set_header(k, v);
    if (reply.chunks.empty()) {
      res.set_content(reply.body, reply.contentType);
      return;
    }
    auto chunks = std::make_shared<std::vector<std::string>>(reply.chunks);
    auto next = std::make_shared<size_t>(0);
    double delay = reply.chunkDelay;
    res.set_chunked_content_provider(reply.contentType,
                                     [chunks, next, delay](size_t, httplib::DataSink &sink) {
                                       if (*next >= chunks->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       if (*next > 0 && delay > 0)
                                         std::this_thread::sleep_for(std::chrono::duration<double>(delay));
                                       const std::string &c = (*chunks)[(*next)++];
                                       return sink.write(c.data(), c.size());
                                     });
  }
};

HttpFixture::HttpFixture() : impl_(std::make_unique<Impl>()) {}

HttpFixture::~HttpFixture() { stop(); }

void HttpFixture::serveFolder(const std::string &dir, const std::string &mount) {
  impl_->server.set_mount_point(mount, dir);
}

void HttpFixture::on(const std::string &method, const std::string &pattern, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes.push_back({method, std::regex(pattern), std::move(handler)});
}

bool HttpFixture::start() {
  if (impl_->running)
    return true;
  Impl *impl = impl_.get();
  auto any = [impl](const httplib::Request &req, httplib::Response &res) { impl->dispatch(req, res); };
  impl->server.Get(".*", any);
  impl->server.Post(".*", any);
  impl->server.Put(".*", any);
  impl->server.Delete(".*", any);
  impl->server.Patch(".*", any);
  // Files served from a mount point are logged too.
  impl->server.set_file_request_handler(
      [impl](const httplib::Request &req, httplib::Response &) { impl->record(req); });
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0)
    return false;
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // Running once its thread listens: on a loaded machine a thread may take seconds to be run.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!impl->server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  impl->running = impl->server.is_running();
  return impl->running;
}

void HttpFixture::stop() {
  if (!impl_ || !impl_->thread.joinable())
    return;
  impl_->server.stop();
  impl_->thread.join();
  impl_->running = false;
}

bool HttpFixture::isRunning() const { return impl_->running; }

int HttpFixture::port() const { return impl_->port; }

std::string HttpFixture::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<HttpRequestInfo> HttpFixture::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log;
}

size_t HttpFixture::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->log.size();
}

std::string HttpFixture::peersFolder() { return std::string(LARKWAVE_SOURCE_DIR) + "/tests/peers"; }
