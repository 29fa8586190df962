// An HTTP(S) read stream: one GET whose reply body the client reads in pieces, with the reply's
// status and headers known before the first byte.
//
// The transfer runs on a worker thread of its own (libcurl). Its events (bytes available, error,
// end) reach the client through the scheduler the client gives, as a rule onto the client's own
// thread, so reads, events and the client's bookkeeping stay on one thread. "Has bytes" is
// signalled again after an event in which the client read something while bytes remain, and
// whenever new bytes arrive; the end and the error are signalled only once every byte that came
// before them has been read. The worker keeps at most a fixed amount of body unread and waits
// for the client to read before it takes more from the network (back-pressure), so a stream that
// is not read does not fill memory.
//
// Only http and https are spoken, also across redirects; TLS peers are verified (chain, trusted
// roots, host name). A reply without a status line (HTTP/0.9, as "ICY 200 OK" servers send)
// is refused unless allowed; an allowed one reads as status 200 with no headers and its whole
// text, status line included, as the body.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/net/URLRequest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class HTTPReadStream : public Object {
public:
  enum Event : unsigned {
    EventNone = 0,
    EventHasBytesAvailable = 1 << 1,
    EventErrorOccurred = 1 << 3,
    EventEndEncountered = 1 << 4,
  };
  enum class Status { notOpen, opening, open, atEnd, closed, error };

  using ClientCallback = std::function<void(HTTPReadStream &stream, Event event)>;
  // Runs the function where the client wants its events, later (never before it returns);
  // any thread may call it.
  using Scheduler = std::function<void(std::function<void()>)>;

  // A stream for the request (method, headers and time-out are taken from it; a body is not sent).
  static Ref<HTTPReadStream> streamWithRequest(const URLRequest &request);
  ~HTTPReadStream() override;

  // Before open: follow redirections (default off); answers whether the property was taken.
  bool setShouldAutoRedirect(bool follow);
  // Before open: accept replies without a status line (default off).
  void setAllowsHTTP09(bool allow) { allowHTTP09_ = allow; }
  // Sets (or, with an empty callback, removes) the client. Events come only for the kinds in
  // `events`, through the scheduler. Set it before or right after open.
  void setClient(unsigned events, ClientCallback callback, Scheduler scheduler);

  // Starts the transfer. False for an address that is not http or https, or a second open.
  bool open();
  // Stops the transfer; no event follows. The stream may be dropped at once.
  void close();

  Status status() const;
  bool hasBytesAvailable() const;
  // Copies up to `max` unread body bytes: the count, 0 when none are there now (or at the end),
  // -1 after an error once every earlier byte has been read.
  long read(uint8_t *buffer, size_t max);

  int statusCode() const;
  // A header of the final reply by name in any case, "" when absent.
  std::string headerValue(const std::string &name) const;
  URLResponse response() const;
  URLError error() const;

  struct State;

private:
  URLRequest request_;
  bool followRedirects_ = false;
  bool allowHTTP09_ = false;
  size_t maxBuffered_ = 64 * 1024;
  bool opened_ = false;
  std::shared_ptr<State> state_;
};
