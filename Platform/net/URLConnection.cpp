/*
 * Runs HTTP and HTTPS requests through libcurl, either on the calling thread or on a worker whose
 * events are posted to the main run loop. performTransfer does the work for both: it sets up a
 * curl handle, and the callbacks in Transfer turn what curl reads into one response followed by
 * body chunks for a TransferSink. The synchronous call collects these in a local sink, while
 * URLConnection::State passes them on as blocks. The cancelled flag in State both stops the
 * transfer and silences blocks still queued.
 */
#include "Platform/net/URLConnection.h"

#include "Platform/base/RunLoop.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "Platform/net/CurlSupport.h"
#include "Platform/net/HTTPReplyHead.h"

namespace {

// Where a transfer's events go. Called on the transfer's thread.
struct TransferSink {
  virtual ~TransferSink() = default;
  virtual void response(const URLResponse &r) = 0;
  virtual void data(const uint8_t *bytes, size_t n) = 0;
  virtual bool cancelled() const = 0;
};

struct Transfer {
  Transfer(const URLRequest &r, TransferSink &s) : request(r), sink(s) {}
  const URLRequest &request;
  TransferSink &sink;
  CURL *curl = nullptr;
  HTTPReplyHead head; // the latest reply's
  bool responseSent = false;
  bool tooLarge = false;
  uint64_t received = 0;
  URLResponse response;

  // Takes effect once per transfer: at the blank line ending the final head, at the first body
  // chunk, or after a successful transfer, whichever comes first.
  void sendResponse() {
    if (responseSent)
      return;
    responseSent = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    char *effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : request.url();
    head.fill(response, status);
    sink.response(response);
  }

  static size_t onHeader(char *buffer, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    std::string line(buffer, size * count);
    if (t->responseSent)
      return size * count; // trailers
    if (line != "\r\n" && line != "\n") {
      t->head.takeLine(line); // a status line begins a new head: a redirect or an interim reply came before
    } else {
      // The end of a head: the final reply's unless it is interim or a redirect to follow.
      long status = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
      // A 301 with a Location is held back, since curl goes on to the next address; a 304 without
      // one is final and is sent.
      bool interim = status >= 100 && status < 200;
      bool followed = status >= 300 && status < 400 && t->head.hasField("Location");
      if (!interim && !followed)
        t->sendResponse();
    }
    return size * count;
  }

  static size_t onBody(char *buffer, size_t size, size_t count, void *user) {
    auto *t = static_cast<Transfer *>(user);
    size_t n = size * count;
    if (t->sink.cancelled())
      return 0;
    uint64_t limit = t->request.maxBodyBytes();
    // A chunk that would pass the limit is dropped whole: with a limit of 100 and 90 received, 20
    // more make 110, so the sink keeps its 90. The flag lets errorFor tell this stop from other
    // write errors.
    if (limit && t->received + n > limit) {
      t->tooLarge = true;
      return 0;
    }
    t->sendResponse();
    t->received += n;
    if (n)
      t->sink.data(reinterpret_cast<const uint8_t *>(buffer), n);
    return n;
  }

  // Also called while no bytes arrive, so a cancel takes effect during a silent wait; a nonzero
  // result makes curl abort.
  static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer *>(user)->sink.cancelled() ? 1 : 0;
  }
};

URLError errorFor(CURLcode code, const char *detail, bool tooLarge, uint64_t limit) {
  URLError e = curlError(code, detail, URLError::Other);
  // An oversized reply shows up in two ways: onBody stops it while counting, or curl refuses it
  // beforehand from its announced length.
  if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    e.code = URLError::ReplyTooLarge;
    e.description = "the reply is larger than " + std::to_string(limit) + " bytes";
  }
  return e;
}

// Runs one request to its end on the calling thread. Returns the failure, or a None error.
URLError performTransfer(const URLRequest &request, TransferSink &sink) {
  if (!hasWebScheme(request.url())) {
    URLError e;
    e.code = URLError::BadURL;
    e.description = "unsupported URL: " + (request.url().empty() ? std::string("(empty)") : request.url());
    return e;
  }
  initCurlOnce();
  CURL *curl = curl_easy_init();
  if (!curl)
    return URLError{URLError::Other, 0, "could not make a transfer"};

  Transfer t(request, sink);
  t.curl = curl;
  char errorText[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(curl, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // The head of a proxy's CONNECT reply would otherwise go through onHeader, where its blank line
  // could pass for the end of the real head.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  keepLoopbackOffProxies(curl);

  // The time-out bounds connecting and any silence after it, not the whole transfer.
  double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : 60.0;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeout * 1000));
  // Fails the transfer when it stays under 1 byte a second for the whole period. The period takes
  // whole seconds, so a time-out of 2.5 gives 2500 ms to connect and 3 s of silence.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(std::max(1.0, std::ceil(timeout))));

  if (request.maxBodyBytes())
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBodyBytes()));

  const std::string &method = request.httpMethod();
  const Data &body = request.httpBody();
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (method == "GET" || method.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // Other methods carrying a body, such as PUT, borrow curl's POST set-up and have the method
    // name replaced below. A DELETE without body needs only the name.
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
      // curl does not copy these bytes, so the request must live until the transfer ends. A null
      // pointer would make curl ask a read callback for the body, hence the empty text.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                       body.empty() ? "" : reinterpret_cast<const char *>(body.data()));
    }
    if (method != "POST")
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_slist *headerList = nullptr;
  bool hasAgent = false, hasExpect = false;
  for (const auto &[name, value] : request.allHTTPHeaderFields()) {
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      continue; // a field that would split the request head
    if (strcasecmp(name.c_str(), "User-Agent") == 0)
      hasAgent = true;
    if (strcasecmp(name.c_str(), "Expect") == 0)
      hasExpect = true;
    // curl reads "Name:" with nothing after it as an order to leave that header out; "Name;" sends
    // it with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headerList = curl_slist_append(headerList, line.c_str());
  }
  // An empty Expect keeps curl from announcing 100-continue and waiting for the server's go-ahead
  // before a larger body.
  if (!hasExpect && !body.empty())
    headerList = curl_slist_append(headerList, "Expect:");
  if (!hasAgent)
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Larkwave/1.0");
  if (headerList)
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(curl);
  URLError error;
  if (code == CURLE_OK) {
    t.sendResponse(); // a reply without body still has its head
  } else {
    error = errorFor(code, errorText, t.tooLarge, request.maxBodyBytes());
    // Cancelling makes a callback abort, which curl reports as an ordinary failure, so the sink is
    // asked for the real cause.
    if (t.sink.cancelled())
      error.code = URLError::Cancelled;
  }
  if (t.responseSent)
    error.httpStatus = t.response.statusCode;
  curl_slist_free_all(headerList);
  curl_easy_cleanup(curl);
  return error;
}

} // namespace

// Must be owned by a shared_ptr, since each event takes shared_from_this to keep the State alive
// until its block has run. The sink methods run on the worker; after start the handlers are
// touched only on the main thread.
struct URLConnection::State : TransferSink, std::enable_shared_from_this<URLConnection::State> {
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> running{true};
  Handlers handlers;

  bool cancelled() const override { return cancelled_.load(); }

  void response(const URLResponse &r) override {
    auto self = shared_from_this();
    // The flag is read again inside the block, as cancel() may come after the event was queued.
    RunLoop::main().post([self, r] {
      if (!self->cancelled_ && self->handlers.response)
        self->handlers.response(r);
    });
  }
  void data(const uint8_t *bytes, size_t n) override {
    auto self = shared_from_this();
    RunLoop::main().post([self, chunk = Data(bytes, bytes + n)] {
      if (!self->cancelled_ && self->handlers.data)
        self->handlers.data(chunk);
    });
  }
  // The last event: delivered unless cancelled, and the handlers are dropped either way, so
  // what they hold is released.
  void end(const URLError &error) {
    auto self = shared_from_this();
    RunLoop::main().post([self, error] {
      // Cleared before the handler runs, so isRunning() is already false inside finished or
      // failed.
      self->running = false;
      // The handlers move to a local and go away when this block ends; the reset follows because a
      // moved-from std::function has no specified content.
      Handlers h = std::move(self->handlers);
      self->handlers = Handlers{};
      if (self->cancelled_)
        return;
      if (error) {
        if (h.failed)
          h.failed(error);
      } else if (h.finished) {
        h.finished();
      }
    });
  }
};

// The handlers hold a raw pointer, not a Ref: a Ref would form a cycle through State, and dropping
// the last outside Ref would no longer cancel the transfer.
Ref<URLConnection> URLConnection::connectionWithRequest(const URLRequest &request,
                                                        const Weak<URLConnectionDelegate> &delegate) {
  auto connection = make<URLConnection>();
  URLConnection *raw = connection.get(); // events only reach a living connection (see ~URLConnection)
  Handlers h;
  h.response = [raw, delegate](const URLResponse &r) {
    if (auto d = delegate.lock())
      d->connection_didReceiveResponse(*raw, r);
  };
  h.data = [raw, delegate](const Data &chunk) {
    if (auto d = delegate.lock())
      d->connection_didReceiveData(*raw, chunk);
  };
  h.finished = [raw, delegate] {
    if (auto d = delegate.lock())
      d->connectionDidFinishLoading(*raw);
  };
  h.failed = [raw, delegate](const URLError &e) {
    if (auto d = delegate.lock())
      d->connection_didFailWithError(*raw, e);
  };
  connection->request_ = request;
  connection->start(std::move(h));
  return connection;
}

Ref<URLConnection> URLConnection::connectionWithRequest(const URLRequest &request, Handlers handlers) {
  auto connection = make<URLConnection>();
  connection->request_ = request;
  connection->start(std::move(handlers));
  return connection;
}

Ref<URLConnection>
URLConnection::connectionWithRequest_completion(const URLRequest &request,
                                                std::function<void(Data body)> finished,
                                                std::function<void(const URLError &)> failed) {
  auto body = std::make_shared<Data>();
  Handlers h;
  h.response = [body](const URLResponse &) { body->clear(); };
  h.data = [body](const Data &chunk) { body->insert(body->end(), chunk.begin(), chunk.end()); };
  h.finished = [body, finished = std::move(finished)] {
    if (finished)
      finished(std::move(*body));
  };
  h.failed = std::move(failed);
  return connectionWithRequest(request, std::move(h));
}

void URLConnection::start(Handlers handlers) {
  state_ = std::make_shared<State>();
  state_->handlers = std::move(handlers);
  RunLoop::main(); // made on the starting thread, not on the worker
  // The worker gets copies of the State pointer and the request but not the connection, which may
  // thus be destroyed while the transfer runs.
  auto state = state_;
  detachNewThread(
      [state, request = request_] {
        URLError error = performTransfer(request, *state);
        state->end(error);
      },
      "URLConnection", DetachedThreadEnd::NotWaited);
}

URLConnection::~URLConnection() {
  if (state_)
    state_->cancelled_ = true;
}

void URLConnection::cancel() {
  if (state_)
    state_->cancelled_ = true;
}

bool URLConnection::isRunning() const { return state_ && state_->running && !state_->cancelled_; }

std::optional<Data> URLConnection::sendSynchronousRequest(const URLRequest &request, URLResponse *response,
                                                          URLError *error) {
  struct Collect : TransferSink {
    Data body;
    URLResponse head;
    void response(const URLResponse &r) override { head = r; }
    void data(const uint8_t *bytes, size_t n) override { body.insert(body.end(), bytes, bytes + n); }
    bool cancelled() const override { return false; }
  } sink;
  URLError e = performTransfer(request, sink);
  // Filled in on failure too: a transfer that breaks off midway still reports the head it got, and
  // one without any reply leaves the defaults.
  if (response)
    *response = sink.head;
  if (error)
    *error = e;
  if (e)
    return std::nullopt;
  return std::move(sink.body);
}
