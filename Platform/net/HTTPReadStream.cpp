/*
 * Runs one GET on a detached worker thread and hands its body to a client through a bounded
 * buffer. The State, shared by the stream and the worker under one mutex, holds the buffer, the
 * reply and the outcome. On the worker, curl's callbacks collect headers, append body bytes and
 * watch for silence or closing, and finish() records the result. New bytes and the end ask the
 * client's scheduler for deliver(), which signals one event; read() then frees room and wakes the
 * worker. The worker holds no reference to the stream, so dropping the stream closes it and ends
 * the transfer.
 */
#include "Platform/net/HTTPReadStream.h"

#include "Platform/net/HTTPReplyHead.h"

#include "Platform/base/RunLoop.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <sys/socket.h>
#include <vector>

#include "Platform/net/CurlSupport.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

} // namespace

// Can outlive the stream: the worker and each scheduled delivery hold a shared_ptr to it. Methods
// ending in Locked expect the caller to hold the mutex.
struct HTTPReadStream::State : std::enable_shared_from_this<HTTPReadStream::State> {
  mutable std::mutex mutex;
  std::condition_variable cv;

  // Unread body: bytes [head, data.size()) of data.
  std::vector<uint8_t> data;
  size_t head = 0;
  size_t maxBuffered = 64 * 1024;
  uint64_t readCount = 0; // bytes the client has read so far

  bool closed = false;
  bool ended = false;
  bool failed = false;
  bool responseReady = false;
  bool http09 = false;
  bool finalDelivered = false;
  bool pending = false;
  Status status = Status::notOpen;

  URLResponse response;
  URLError error;
  HTTPReplyHead replyHead; // of the latest reply

  unsigned events = 0;
  ClientCallback callback;
  Scheduler scheduler;
  Weak<HTTPReadStream> owner;

  // Worker side.
  CURL *curl = nullptr;
  SteadyClock::time_point lastActivity = SteadyClock::now();
  // An endless body (a station) is read in larger pieces once its rate is known: the socket
  // wakes the transfer when a quarter second of it has come, not at each network packet.
  SteadyClock::time_point bodyStart{};
  uint64_t bodyBytes = 0;
  bool pieceSizeSet = false;
  int socket = -1;
  double silenceLimit = 60;
  bool silenceTimedOut = false;

  size_t unreadLocked() const { return data.size() - head; }

  // Asks the client's thread for one delivery, unless one is on its way (lock held).
  void scheduleLocked() {
    if (pending || closed || !scheduler || !callback)
      return;
    pending = true;
    auto self = shared_from_this();
    Scheduler s = scheduler;
    // Called with the lock held: a scheduler that ran the function at once would lock the mutex a
    // second time in deliver() and hang.
    s([self] { self->deliver(); });
  }

  // On the client's thread: one event, then what follows from it.
  void deliver() {
    Ref<HTTPReadStream> stream; // released after the lock: dropping it may close the stream
    std::unique_lock<std::mutex> lock(mutex);
    // Cleared before the callback, so bytes that arrive while the client is busy can ask for the
    // next delivery.
    pending = false;
    if (closed || !callback)
      return;
    stream = owner.lock();
    if (!stream)
      return;
    Event event = EventNone;
    if (unreadLocked() > 0) {
      event = EventHasBytesAvailable;
    } else if ((ended || failed) && !finalDelivered) {
      finalDelivered = true;
      event = failed ? EventErrorOccurred : EventEndEncountered;
    }
    if (event == EventNone || !(events & event))
      return;
    uint64_t before = readCount;
    // A copy, run without the lock: the client may call read() or close() from its callback, both
    // of which take the mutex, and close() empties the stored function.
    ClientCallback cb = callback;
    lock.unlock();
    cb(*stream, event);
    lock.lock();
    if (closed || event != EventHasBytesAvailable)
      return;
    bool progressed = readCount != before;
    // With bytes left, another event follows only if the client read some; otherwise a client that
    // leaves them would be signalled in an endless loop. With none left, the end or the error may
    // still be due.
    if (unreadLocked() > 0 ? progressed : ((ended || failed) && !finalDelivered))
      scheduleLocked();
  }

  // Fixes the reply once, at the first body piece or, for a reply without a body, in finish(). It
  // reads the curl handle, so finish() calls it before clearing that pointer.
  void makeResponseLocked() {
    if (responseReady)
      return;
    responseReady = true;
    long code = 0;
    char *effective = nullptr;
    if (curl) {
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
      curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    }
    response.url = effective ? effective : "";
    // No status line came: the whole reply is body (HTTP/0.9).
    http09 = code == 0 && replyHead.empty();
    replyHead.fill(response, code);
  }

  static size_t onHeader(char *buffer, size_t size, size_t count, void *user) {
    auto *s = static_cast<State *>(user);
    size_t n = size * count;
    std::string line(buffer, n);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->lastActivity = SteadyClock::now();
    if (s->responseReady)
      return n; // trailers
    s->replyHead.takeLine(line);
    return n;
  }

  static size_t onBody(char *buffer, size_t size, size_t count, void *user) {
    auto *s = static_cast<State *>(user);
    size_t n = size * count;
    std::unique_lock<std::mutex> lock(s->mutex);
    if (s->closed)
      return 0;
    s->makeResponseLocked();
    if (s->status == Status::opening)
      s->status = Status::open;
    s->readInLargerPiecesLocked(n);
    size_t at = 0;
    while (at < n) {
      // Back-pressure: wait until the client has read enough to make room.
      s->cv.wait(lock, [&] { return s->closed || s->unreadLocked() < s->maxBuffered; });
      if (s->closed)
        return 0;
      // Read bytes are dropped only when they make up about half of the vector or more, which
      // keeps the moves cheap: with 40000 of 65536 bytes read, 25536 move. The vector stays below
      // twice maxBuffered.
      if (s->head > 0 && s->head >= s->data.size() / 2) {
        s->data.erase(s->data.begin(), s->data.begin() + long(s->head));
        s->head = 0;
      }
      // With 60000 of 65536 bytes unread, a piece of 16384 first puts in 5536, then waits for the
      // client before adding more of the other 10848.
      size_t room = s->maxBuffered - s->unreadLocked();
      size_t k = std::min(room, n - at);
      s->data.insert(s->data.end(), buffer + at, buffer + at + k);
      at += k;
      s->scheduleLocked();
    }
    // Taken again after the waits, so time spent on a slow client does not count as silence of the
    // server.
    s->lastActivity = SteadyClock::now();
    return n;
  }

  // After two seconds of an endless body, the socket wakes the transfer only when a quarter
  // second of it (at most 32 KB, at least 2 KB) waits; an ending body keeps waking at each piece.
  void readInLargerPiecesLocked(size_t n) {
    if (pieceSizeSet || response.expectedContentLength >= 0 || socket < 0)
      return;
    auto now = SteadyClock::now();
    if (bodyBytes == 0)
      bodyStart = now;
    bodyBytes += n;
    double elapsed = std::chrono::duration<double>(now - bodyStart).count();
    if (elapsed < 2)
      return;
    pieceSizeSet = true;
    // 32768 bytes in 2 seconds give a piece of 4096. 16000 bytes give 2000, under the 2048 floor,
    // so the socket keeps its setting, and pieceSizeSet rules out a second try.
    int piece = int(std::min(32768.0, double(bodyBytes) / elapsed / 4));
    if (piece >= 2048)
      setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &piece, sizeof piece);
  }

  // The connection's socket, as the transfer makes it (the last one, after redirections).
  static int onSocket(void *user, curl_socket_t fd, curlsocktype) {
    auto *s = static_cast<State *>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->socket = int(fd);
    return CURL_SOCKOPT_OK;
  }

  // curl calls this about once a second even when nothing arrives, so a close or a silent server
  // is noticed while no body comes. A non-zero answer aborts the transfer.
  static int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto *s = static_cast<State *>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    if (s->closed)
      return 1;
    double quiet = std::chrono::duration<double>(SteadyClock::now() - s->lastActivity).count();
    if (quiet > s->silenceLimit) {
      s->silenceTimedOut = true;
      return 1;
    }
    return 0;
  }

  // Runs on the worker. An error status such as 404 still comes as CURLE_OK, since curl is not
  // told to fail on it; the client finds it in statusCode().
  void finish(CURLcode code, const char *detail) {
    std::lock_guard<std::mutex> lock(mutex);
    if (code == CURLE_OK) {
      makeResponseLocked();
      ended = true;
      status = Status::atEnd;
    } else {
      failed = true;
      status = Status::error;
      URLError failure = curlError(code, detail, URLError::NetworkLost);
      error.code = failure.code;
      error.description = failure.description;
      // The abort from onProgress() arrives as Cancelled, so the real cause replaces it.
      if (silenceTimedOut) {
        error.code = URLError::TimedOut;
        error.description = "the server stayed silent";
      }
      if (responseReady)
        error.httpStatus = response.statusCode;
    }
    curl = nullptr;
    scheduleLocked();
  }
};

Ref<HTTPReadStream> HTTPReadStream::streamWithRequest(const URLRequest &request) {
  auto s = make<HTTPReadStream>();
  s->request_ = request;
  s->state_ = std::make_shared<State>();
  return s;
}

HTTPReadStream::~HTTPReadStream() { close(); }

bool HTTPReadStream::setShouldAutoRedirect(bool follow) {
  if (opened_)
    return false;
  followRedirects_ = follow;
  return true;
}

void HTTPReadStream::setClient(unsigned events, ClientCallback callback, Scheduler scheduler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->events = callback ? events : 0;
  state_->callback = std::move(callback);
  state_->scheduler = std::move(scheduler);
  state_->owner = self<HTTPReadStream>();
  // What arrived before the client was set has had no delivery, so one is asked for here.
  if (state_->callback && (state_->unreadLocked() > 0 || state_->ended || state_->failed))
    state_->scheduleLocked();
}

bool HTTPReadStream::open() {
  if (opened_ || !hasWebScheme(request_.url()))
    return false;
  opened_ = true;
  initCurlOnce();
  auto state = state_;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->maxBuffered = maxBuffered_;
    state->status = Status::opening;
    state->owner = self<HTTPReadStream>();
    double timeout = request_.timeoutInterval() > 0 ? request_.timeoutInterval() : 60.0;
    state->silenceLimit = std::max(1.0, timeout);
  }
  // Copies for the worker, which must not touch the stream: it may be gone before the transfer
  // ends.
  URLRequest request = request_;
  bool follow = followRedirects_, http09 = allowHTTP09_;
  detachNewThread(
      [state, request, follow, http09] {
        CURL *curl = curl_easy_init();
        if (!curl) {
          state->finish(CURLE_FAILED_INIT, "could not make a transfer");
          return;
        }
        // curl may write here until the handle is cleaned up, so the buffer must last as long. It
        // starts empty so that curlError() can tell whether curl gave a detail.
        char errorText[CURL_ERROR_SIZE] = {0};
        curl_easy_setopt(curl, CURLOPT_URL, request.url().c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTP09_ALLOWED, http09 ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        keepLoopbackOffProxies(curl);
        double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : 60.0;
        // Limits the connecting only. The whole transfer has no limit, so an endless body can run
        // on while onProgress() watches for silence.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeout * 1000));
        curl_slist *headerList = nullptr;
        for (const auto &[name, value] : request.allHTTPHeaderFields()) {
          if (name.find_first_of("\r\n:") != std::string::npos ||
              value.find_first_of("\r\n") != std::string::npos)
            continue; // a field that would split the request head
          // curl sends "Name;" as a field with no value, whereas "Name:" would remove the field.
          std::string line = value.empty() ? name + ";" : name + ": " + value;
          headerList = curl_slist_append(headerList, line.c_str());
        }
        if (headerList)
          curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
        // No User-Agent of our own: a request without one sends none.
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &State::onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, state.get());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &State::onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, state.get());
        curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &State::onSocket);
        curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, state.get());
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, state.get());
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->curl = curl;
          // The clock was last set when the State was made, perhaps long before open().
          state->lastActivity = SteadyClock::now();
        }
        CURLcode code = curl_easy_perform(curl);
        bool wasClosed;
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          wasClosed = state->closed;
        }
        if (!wasClosed)
          state->finish(code, errorText);
        {
          std::lock_guard<std::mutex> lock(state->mutex);
          state->curl = nullptr;
        }
        // curl reads the list during the transfer without copying it, so it is freed only now.
        curl_slist_free_all(headerList);
        curl_easy_cleanup(curl);
      },
      "HTTPReadStream", DetachedThreadEnd::NotWaited);
  return true;
}

// Does not wait for the worker: one blocked in onBody() wakes at the notify, and one waiting for
// the network leaves at the next onProgress().
void HTTPReadStream::close() {
  if (!state_)
    return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->closed)
    return;
  state_->closed = true;
  state_->status = Status::closed;
  state_->callback = nullptr;
  state_->scheduler = nullptr;
  state_->cv.notify_all();
}

HTTPReadStream::Status HTTPReadStream::status() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->status;
}

bool HTTPReadStream::hasBytesAvailable() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return !state_->closed && state_->unreadLocked() > 0;
}

long HTTPReadStream::read(uint8_t *buffer, size_t max) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  State &s = *state_;
  if (s.closed || !buffer)
    return 0;
  size_t n = std::min(max, s.unreadLocked());
  if (n == 0)
    return s.failed ? -1 : 0;
  std::memcpy(buffer, s.data.data() + s.head, n);
  s.head += n;
  s.readCount += n;
  if (s.head == s.data.size()) {
    s.data.clear();
    s.head = 0;
  }
  s.cv.notify_all();
  return long(n);
}

// Answers 0 until the first body piece or the end has fixed the reply, even if header lines have
// already come.
int HTTPReadStream::statusCode() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->responseReady ? state_->response.statusCode : 0;
}

std::string HTTPReadStream::headerValue(const std::string &name) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->responseReady ? state_->response.headerValue(name) : std::string();
}

URLResponse HTTPReadStream::response() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->response;
}

URLError HTTPReadStream::error() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->error;
}
