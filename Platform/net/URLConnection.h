// Asynchronous and synchronous HTTP(S) requests.
//
// An asynchronous connection runs its transfer on a worker thread and delivers its events on
// the main run loop, in order: the response (once, the final reply after redirects), zero or more
// data chunks, then exactly one of finished or failed. After cancel() (on the main thread), or
// once the last Ref to the connection is gone, no further event is delivered. Any HTTP status is
// a reply like another (a 404 page finishes normally); the caller reads the status code.
// Only http and https are spoken, also across redirects; TLS peers are verified.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/net/URLRequest.h"

#include <functional>
#include <memory>
#include <optional>

class URLConnection;

// Delegate protocol of a connection; every operation is optional.
class URLConnectionDelegate {
public:
  virtual ~URLConnectionDelegate() = default;
  virtual void connection_didReceiveResponse(URLConnection &, const URLResponse &) {}
  virtual void connection_didReceiveData(URLConnection &, const Data &) {}
  virtual void connectionDidFinishLoading(URLConnection &) {}
  virtual void connection_didFailWithError(URLConnection &, const URLError &) {}
};

class URLConnection : public Object {
public:
  struct Handlers {
    std::function<void(const URLResponse &)> response;
    std::function<void(const Data &)> data;
    std::function<void()> finished;
    std::function<void(const URLError &)> failed;
  };

  // Starts at once; events go to the delegate while it lives (it is not retained).
  static Ref<URLConnection> connectionWithRequest(const URLRequest &request,
                                                  const Weak<URLConnectionDelegate> &delegate);
  // Starts at once; events go to the handlers.
  static Ref<URLConnection> connectionWithRequest(const URLRequest &request, Handlers handlers);
  // Starts at once; the body of the final reply (what followed its response) goes to finished,
  // or the reason to failed: one of them, once, on the main run loop.
  static Ref<URLConnection> connectionWithRequest_completion(const URLRequest &request,
                                                             std::function<void(Data body)> finished,
                                                             std::function<void(const URLError &)> failed);

  // Runs the request on the calling thread and waits for it. Returns the body, or nothing when
  // the request failed (the reason in *error). Any HTTP status gives a body.
  static std::optional<Data> sendSynchronousRequest(const URLRequest &request,
                                                    URLResponse *response = nullptr,
                                                    URLError *error = nullptr);

  ~URLConnection() override;

  // Stops the transfer; no event follows.
  void cancel();
  bool isRunning() const;

  struct State;

private:
  void start(Handlers handlers);
  URLRequest request_;
  std::shared_ptr<State> state_;
};
