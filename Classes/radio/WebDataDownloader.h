// One HTTP GET into memory for the channel features (the catalogue, the favourites seeding, the
// directory lists): a 10 s time-out, a bounded body, reported once to a DataDownloaderDelegate on
// the main thread. Any completed reply counts as success, whatever its HTTP status.
//
// Without an internet connection nothing is sent: the no-connection alert is shown and
// startDownload answers NO, so that an owner waiting for the reply can end its busy state
// (the delegate is not told).
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <cstdint>
#include <optional>
#include <string>

class URLConnection;

class DataDownloaderDelegate {
public:
  virtual ~DataDownloaderDelegate() = default;
  // success YES with the body; NO with nothing when the request failed or timed out.
  virtual void dataDownloadCompleted_withData(bool success, const std::optional<Data> &data) = 0;
};

class WebDataDownloader : public Object {
public:
  static constexpr double kTimeout = 10.0;
  // The whole catalogue in one reply stays far below this.
  static constexpr uint64_t kMaxReplyBytes = 32ull << 20;

  ~WebDataDownloader() override;

  // Stores both; nothing is sent yet.
  void initWithURL_delegate(const std::string &url, const Weak<DataDownloaderDelegate> &delegate);
  // Starts the request (main thread). NO when there is no internet connection: the alert is
  // shown and no request is sent.
  bool startDownload();
  // Stops a running request and forgets the delegate; nothing is reported.
  void cancel();

  void setDataDelegate(const Weak<DataDownloaderDelegate> &delegate) { dataDelegate_ = delegate; }
  void setRequestURL(const std::string &url) { requestURL_ = url; }
  const std::string &requestURL() const { return requestURL_; }
  // The largest body accepted; a longer reply fails like a broken connection.
  void setMaxReplyBytes(uint64_t bytes) { maxReplyBytes_ = bytes; }
  bool isRunning() const { return urlConnection_ != nullptr; }

  // The alert without title that says there is no internet connection; shown on the main
  // thread without waiting, from any thread.
  static void showNoInternetConnectionAlert();
  // Whether the reachability monitor reports an internet connection.
  static bool isInternetReachable();

private:
  void stop();
  // Reports the body, or nothing for a failure.
  void finish(std::optional<Data> body);

  std::string requestURL_;
  Ref<URLConnection> urlConnection_;
  Weak<DataDownloaderDelegate> dataDelegate_;
  uint64_t maxReplyBytes_ = kMaxReplyBytes;
};
