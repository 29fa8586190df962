/*
 * Fetches one object, named by bucket and key, either from a local folder or, when an endpoint is
 * configured, by a signed HTTP GET. The asynchronous way checks the names, picks the back end and
 * brings both to the same three deliveries: headers, data, then one end that is either finished or
 * failed. The folder's worker thread posts these to the main run loop, and a shared State tells
 * late events that the request was cancelled or has ended. The synchronous way uses the same
 * signing but returns the body directly and leaves State and the delegate alone.
 */
#include "Platform/net/CloudObjectRequest.h"
#include "Platform/base/StringUtil.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/net/CloudObjectStore.h"
#include "Platform/net/SignatureV4.h"
#include "Platform/net/URLConnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kErrorBodyLimit = 4096;
const char *kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The text of <Code>...</Code> in an S3 error reply, "" when there is none.
std::string errorCode(const std::string &body) {
  // In "<Code>NoSuchKey</Code>" the tags are found at 0 and 15, so 9 characters are taken from
  // position 6. A closing tag before the opening one counts as no code.
  size_t b = body.find("<Code>");
  size_t e = body.find("</Code>");
  if (b == std::string::npos || e == std::string::npos || e < b)
    return "";
  return body.substr(b + 6, e - b - 6);
}

} // namespace

// Held by shared_ptr in the request and in the closures it hands out, so a closure that runs after
// the request is gone can still read `cancelled` before it touches the request.
struct CloudObjectRequest::State {
  std::atomic<bool> cancelled{false};
  bool ended = false;   // main thread: finished or failed was delivered
  bool failing = false; // main thread: an error status came; its body is the error text
  std::string errorBody;
};

Ref<CloudObjectRequest> CloudObjectRequest::requestWithBucket_key(const std::string &bucket,
                                                                  const std::string &key) {
  auto r = make<CloudObjectRequest>();
  r->bucket_ = bucket;
  r->key_ = key;
  // The keys are taken when the request is made, while the endpoint and region are looked up when
  // it starts.
  r->accessKeyId_ = CloudObjectStore::accessKeyId();
  r->secret_ = CloudObjectStore::secretAccessKey();
  return r;
}

// Cancelling here is what allows the closures below to hold a plain pointer to the request.
CloudObjectRequest::~CloudObjectRequest() { cancel(); }

void CloudObjectRequest::cancel() {
  // The flag stops the folder worker and drops what it has already posted; the endpoint's handlers
  // do not look at it and rely on the connection being cancelled. Both pointers are null before a
  // start.
  if (state_)
    state_->cancelled = true;
  if (connection_)
    connection_->cancel();
}

void CloudObjectRequest::startAsynchronous() {
  // A request starts once; a second call does nothing, even after the first has ended.
  if (started_)
    return;
  started_ = true;
  state_ = std::make_shared<State>();
  RunLoop::main();
  if (!CloudObjectStore::isValidBucket(bucket_) || !CloudObjectStore::isValidKey(key_)) {
    URLError e{URLError::BadURL, 0, "invalid object name: " + bucket_ + "/" + key_};
    // A local copy for the closure to capture: `state_` itself would be reached through `this`,
    // which may be gone by then.
    auto state = state_;
    // Posted rather than delivered at once, so the delegate does not hear of the failure while the
    // caller is still inside startAsynchronous().
    RunLoop::main().post([this, state, e] {
      if (!state->cancelled)
        deliverEnd(e);
    });
    return;
  }
  std::string endpoint = CloudObjectStore::endpoint();
  if (endpoint.empty())
    startFromFolder(CloudObjectStore::objectsRoot());
  else
    startFromEndpoint(endpoint, CloudObjectStore::region());
}

// The folder back end: the file is read on a worker thread and handed over in chunks.
void CloudObjectRequest::startFromFolder(const std::string &root) {
  auto state = state_;
  std::string path = root.empty() ? std::string() : root + "/" + bucket_ + "/" + key_;
  CloudObjectRequest *self = this; // events reach a living request only: ~CloudObjectRequest cancels
  // The flag is tested on the main thread when the event runs, not when it is posted, so a cancel
  // in between still drops the event. `self` is not touched before that test.
  auto post = [state, self](std::function<void(CloudObjectRequest &)> fn) {
    RunLoop::main().post([state, self, fn = std::move(fn)] {
      if (!state->cancelled)
        fn(*self);
    });
  };
  detachNewThread(
      [state, path, post] {
        // Opened once and looked at as opened: a pipe in the folder never holds the worker.
        std::string why;
        // With no objects folder the path is empty, nothing is opened and the answer is the same
        // 404 as for a missing file.
        int fd = path.empty() ? -1 : FileManager::openRegularFile(path, FileManager::Links::follow, &why);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
          // Closed by hand, as the Closer that covers the later returns does not exist yet.
          if (fd >= 0)
            ::close(fd);
          URLError e{URLError::NotFound, 404, "NoSuchKey: the object does not exist"};
          post([e](CloudObjectRequest &r) { r.deliverEnd(e); });
          return;
        }
        struct Closer {
          int fd;
          ~Closer() { ::close(fd); }
        } closer{fd};
        uint64_t size = uint64_t(st.st_size);
        // The length is the one at opening; the loop below reads until the end of the file and
        // does not compare against it.
        Value headers = Value::dictionary(
            {{"Content-Length", std::to_string(size)}, {"Content-Type", "application/octet-stream"}});
        post([headers](CloudObjectRequest &r) { r.deliverHeaders(200, headers); });
        Data chunk(kChunkSize);
        // A cancel ends the reading between two chunks; the end posted after the loop is then
        // dropped by `post`.
        while (!state->cancelled) {
          ssize_t n = ::read(fd, chunk.data(), chunk.size());
          // A signal interrupted the read before it got any bytes, so it is tried again rather
          // than reported.
          if (n < 0 && errno == EINTR)
            continue;
          if (n < 0) {
            URLError e{URLError::Other, 0, "could not read the object"};
            post([e](CloudObjectRequest &r) { r.deliverEnd(e); });
            return;
          }
          if (n == 0)
            break;
          // Copied because `chunk` is filled again by the next read, perhaps before the main
          // thread gets to this piece. Only the `n` bytes read are taken: the last piece is
          // usually shorter.
          Data piece(chunk.begin(), chunk.begin() + n);
          post([piece = std::move(piece)](CloudObjectRequest &r) { r.deliverData(piece); });
        }
        post([](CloudObjectRequest &r) { r.deliverEnd(URLError{}); });
      },
      "CloudObjectRequest");
}

URLRequest CloudObjectRequest::signedRequest(const std::string &endpoint, const std::string &region) const {
  // endpoint: scheme://authority[/prefix]
  size_t schemeEnd = endpoint.find("://");
  std::string scheme = schemeEnd == std::string::npos ? "" : strASCIILower(endpoint.substr(0, schemeEnd));
  std::string rest = schemeEnd == std::string::npos ? endpoint : endpoint.substr(schemeEnd + 3);
  size_t slash = rest.find('/');
  std::string authority = strASCIILower(rest.substr(0, slash));
  std::string prefix = slash == std::string::npos ? "" : rest.substr(slash);
  // The Host header as signed and as sent; a default port is left out.
  std::string host = authority;
  // A port is dropped only with its own scheme: ":80" stays on https and ":443" stays on http.
  if ((scheme == "http" && host.size() > 3 && host.compare(host.size() - 3, 3, ":80") == 0))
    host.resize(host.size() - 3);
  if ((scheme == "https" && host.size() > 4 && host.compare(host.size() - 4, 4, ":443") == 0))
    host.resize(host.size() - 4);

  // Encoded once and used both in the signature and in the URL; two encodings that differ would
  // make the signature fail.
  std::string path = SignatureV4::encodePath(prefix + "/" + bucket_ + "/" + key_);
  // A signing time of 0 or more is used as given, which makes the signature repeatable; a negative
  // one means now.
  long long when = signingTime_ >= 0 ? signingTime_ : (long long)std::time(nullptr);
  std::string date = SignatureV4::amzDate(when);

  SignatureV4::Request sig;
  sig.method = "GET";
  sig.path = path;
  sig.payloadHash = kEmptyPayloadHash;
  // Whatever is listed here must also be set on the request below with the same value, the extra
  // headers included.
  sig.headers = {{"host", host}, {"x-amz-content-sha256", kEmptyPayloadHash}, {"x-amz-date", date}};
  for (const auto &h : extraHeaders_)
    sig.headers.push_back(h);

  URLRequest request(scheme + "://" + authority + path, 60.0);
  request.setValue_forHTTPHeaderField(host, "Host");
  request.setValue_forHTTPHeaderField(kEmptyPayloadHash, "x-amz-content-sha256");
  request.setValue_forHTTPHeaderField(date, "x-amz-date");
  for (const auto &[name, value] : extraHeaders_)
    request.setValue_forHTTPHeaderField(value, name);
  // Without an access key the request goes out unsigned, still with the date and payload hash
  // headers.
  if (!accessKeyId_.empty())
    request.setValue_forHTTPHeaderField(
        SignatureV4::authorization(sig, {accessKeyId_, secret_}, date, region, "s3"), "Authorization");
  return request;
}

// The S3 back end: a path-style GET signed with signature version 4.
void CloudObjectRequest::startFromEndpoint(const std::string &endpoint, const std::string &region) {
  URLRequest request = signedRequest(endpoint, region);
  CloudObjectRequest *self = this; // the connection is ours and ends with us
  auto state = state_;
  URLConnection::Handlers h;
  // A status of 400 or more switches the request to failing: the delegate gets no headers and no
  // data, the body is collected as error text, and the failure is delivered once the reply has
  // finished.
  h.response = [self, state](const URLResponse &r) {
    if (r.statusCode >= 400) {
      state->failing = true;
      self->status_ = r.statusCode;
      return;
    }
    self->deliverHeaders(r.statusCode, r.allHeaderFields);
  };
  h.data = [self, state](const Data &chunk) {
    if (!state->failing) {
      self->deliverData(chunk);
    } else if (state->errorBody.size() < kErrorBodyLimit) {
      // The limit is tested before appending, so the text can pass 4096 bytes by part of one
      // chunk; later chunks are dropped.
      state->errorBody.append(chunk.begin(), chunk.end());
    }
  };
  h.finished = [self, state] {
    if (!state->failing) {
      self->deliverEnd(URLError{});
      return;
    }
    // The message joins status and code, as in "HTTP 403 AccessDenied", or is just "HTTP 403" when
    // the body has no code.
    std::string code = errorCode(state->errorBody);
    URLError e{self->status_ == 404 ? URLError::NotFound : URLError::HTTPStatus, self->status_,
               "HTTP " + std::to_string(self->status_) + (code.empty() ? "" : " " + code)};
    self->deliverEnd(e);
  };
  h.failed = [self](const URLError &e) { self->deliverEnd(e); };
  // Kept in the request so that cancel() and the destructor can reach it.
  connection_ = URLConnection::connectionWithRequest(request, std::move(h));
}

// Blocks the calling thread. On failure it returns nullopt with the reason in `error_`; the
// results are reset first, so a repeated call does not show those of the last one. For the folder,
// a `maxBytes` of 0 means no limit.
std::optional<Data> CloudObjectRequest::startSynchronous(uint64_t maxBytes) {
  status_ = 0;
  headers_ = Value::dictionary();
  error_ = URLError{};
  if (!CloudObjectStore::isValidBucket(bucket_) || !CloudObjectStore::isValidKey(key_)) {
    error_ = URLError{URLError::BadURL, 0, "invalid object name: " + bucket_ + "/" + key_};
    return std::nullopt;
  }
  std::string endpoint = CloudObjectStore::endpoint();
  if (endpoint.empty()) {
    std::string root = CloudObjectStore::objectsRoot();
    std::string path = root.empty() ? std::string() : root + "/" + bucket_ + "/" + key_;
    FileManager::FileRead read =
        path.empty()
            ? FileManager::FileRead{}
            : FileManager::readFile(path, maxBytes ? size_t(maxBytes) : SIZE_MAX, FileManager::Links::follow);
    // A directory or a pipe under that name counts as a missing object, like a name that is not
    // there.
    if (read.outcome == FileManager::ReadOutcome::missing ||
        read.outcome == FileManager::ReadOutcome::notRegular) {
      error_ = URLError{URLError::NotFound, 404, "NoSuchKey: the object does not exist"};
      status_ = 404;
      return std::nullopt;
    }
    if (read.outcome == FileManager::ReadOutcome::tooLarge) {
      error_ = URLError{URLError::ReplyTooLarge, 0, "the object is larger than allowed"};
      return std::nullopt;
    }
    if (read.outcome != FileManager::ReadOutcome::read) {
      error_ = URLError{URLError::Other, 0, "could not read the object"};
      return std::nullopt;
    }
    Data body = std::move(read.data);
    status_ = 200;
    headers_ = Value::dictionary(
        {{"Content-Length", std::to_string(body.size())}, {"Content-Type", "application/octet-stream"}});
    return body;
  }
  URLRequest request = signedRequest(endpoint, CloudObjectStore::region());
  request.setMaxBodyBytes(maxBytes);
  URLResponse response;
  URLError error;
  std::optional<Data> body = URLConnection::sendSynchronousRequest(request, &response, &error);
  // Stored before the checks, so status and headers can be read even when the call returns
  // nullopt.
  status_ = response.statusCode;
  headers_ = response.allHeaderFields;
  if (!body) {
    error_ = error;
    return std::nullopt;
  }
  // An HTTP error arrives here as a reply with a body, which is searched for the code instead of
  // being returned; only its first 4096 bytes are looked at.
  if (status_ >= 400) {
    std::string code =
        errorCode(std::string(body->begin(), body->begin() + std::min(body->size(), kErrorBodyLimit)));
    error_ = URLError{status_ == 404 ? URLError::NotFound : URLError::HTTPStatus, status_,
                      "HTTP " + std::to_string(status_) + (code.empty() ? "" : " " + code)};
    return std::nullopt;
  }
  return body;
}

// Each delivery updates this request first and calls the delegate last, so a delegate that lets
// go of the request inside its callback is safe.
void CloudObjectRequest::deliverHeaders(int status, const Value &headers) {
  // Nothing reaches the delegate after the end, so an event that arrives late is ignored here and
  // in the two methods below.
  if (state_->ended)
    return;
  status_ = status;
  headers_ = headers;
  if (auto d = delegate_.lock())
    d->request_didReceiveResponseHeaders(*this, headers);
}

void CloudObjectRequest::deliverData(const Data &chunk) {
  if (state_->ended)
    return;
  if (auto d = delegate_.lock())
    d->request_didReceiveData(*this, chunk);
}

void CloudObjectRequest::deliverEnd(const URLError &error) {
  if (state_->ended)
    return;
  // Set before the delegate is called, so a second end that comes during or after the callback is
  // dropped.
  state_->ended = true;
  error_ = error;
  // An error without an HTTP status leaves the earlier one: a folder read that breaks off after
  // the headers fails with `status_` still 200.
  if (error && error.httpStatus)
    status_ = error.httpStatus;
  // The strong reference keeps the delegate alive through the callback, even if its owner lets go
  // of it there.
  auto d = delegate_.lock();
  if (!d)
    return;
  if (error)
    d->requestFailed(*this);
  else
    d->requestFinished(*this);
}
