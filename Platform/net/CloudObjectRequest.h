// One GET of an object from the cloud object store, with its delegate protocol.
//
// The delegate hears, on the main run loop and in this order: the reply headers (a dictionary of
// strings; "Content-Length" gives the size when known), the data (zero or more chunks), then
// exactly one of finished or failed. After cancel(), or once the last Ref to the request is gone,
// nothing more is delivered. A request may instead run synchronously on the calling thread (any
// thread), without a delegate. Where the objects come from is set by CloudObjectStore.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/net/URLRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CloudObjectRequest;
class URLConnection;

class CloudObjectRequestDelegate {
public:
  virtual ~CloudObjectRequestDelegate() = default;
  virtual void request_didReceiveResponseHeaders(CloudObjectRequest &, const Value &) {}
  virtual void request_didReceiveData(CloudObjectRequest &, const Data &) {}
  virtual void requestFinished(CloudObjectRequest &) {}
  // The reason is in request.error().
  virtual void requestFailed(CloudObjectRequest &) {}
};

class CloudObjectRequest : public Object {
public:
  // A GET of `key` ("data/alarmbasic_channel.zip") in `bucket`, with the store's configured
  // credentials and endpoint; not started yet.
  static Ref<CloudObjectRequest> requestWithBucket_key(const std::string &bucket, const std::string &key);
  ~CloudObjectRequest() override;

  void setDelegate(const Weak<CloudObjectRequestDelegate> &delegate) { delegate_ = delegate; }
  void setAccessKey(const std::string &accessKeyId) { accessKeyId_ = accessKeyId; }
  void setSecretAccessKey(const std::string &secret) { secret_ = secret; }
  // An extra request header, signed with the others ("Range").
  void addRequestHeader(const std::string &name, const std::string &value) {
    extraHeaders_.emplace_back(name, value);
  }
  // The signing moment (Unix seconds); the system clock at start when not set.
  void setSigningTime(long long unixSeconds) { signingTime_ = unixSeconds; }

  // Starts the GET; the events follow on the main run loop.
  void startAsynchronous();
  // Runs the GET on the calling thread and waits for it; no run loop needs to turn. Returns the
  // body, or nothing when the request failed (the reason in error(); a missing object, an error
  // status, a body longer than maxBytes when that is not 0). The delegate is not told.
  std::optional<Data> startSynchronous(uint64_t maxBytes = 0);
  void cancel();

  const std::string &bucket() const { return bucket_; }
  const std::string &key() const { return key_; }
  int responseStatusCode() const { return status_; }
  // Why the request failed (None while it has not).
  const URLError &error() const { return error_; }

  struct State;

private:
  void startFromFolder(const std::string &root);
  void startFromEndpoint(const std::string &endpoint, const std::string &region);
  // The path-style GET of this object at the endpoint, signed with signature version 4.
  URLRequest signedRequest(const std::string &endpoint, const std::string &region) const;
  void deliverHeaders(int status, const Value &headers);
  void deliverData(const Data &chunk);
  void deliverEnd(const URLError &error);

  std::string bucket_, key_;
  std::string accessKeyId_, secret_;
  std::vector<std::pair<std::string, std::string>> extraHeaders_;
  long long signingTime_ = -1;
  Weak<CloudObjectRequestDelegate> delegate_;
  int status_ = 0;
  Value headers_ = Value::dictionary();
  URLError error_;
  bool started_ = false;
  std::shared_ptr<State> state_;
  Ref<URLConnection> connection_;
};
