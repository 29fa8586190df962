// The pack of one theme ("theme/<id>.zip" in the cloud object store) fetched in the background:
// progress in megabytes while the bytes arrive, then the archive written to
// <caches>/theme/<id>.zip and unpacked into the theme root, and one report of the result.
// Callbacks and the writing run on the main thread. A new attempt is a new downloader.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/net/CloudObjectRequest.h"

#include <string>

class ThemeDownloaderDelegate {
public:
  virtual ~ThemeDownloaderDelegate() = default;
  // YES when the pack was received, written and unpacked.
  virtual void completedDownThemeDataWithState(bool state) = 0;
  // Sizes in megabytes (1024 x 1024 bytes); the total is 0 while the reply gives no size.
  virtual void currentDataDownloadWithTotalSize_currentSize(float, float) {}
};

class ThemeDownloader : public Object, public CloudObjectRequestDelegate {
public:
  // The most bytes a pack may have; a longer reply fails the download.
  static constexpr size_t kMaxPackBytes = 64 * 1024 * 1024;

  ~ThemeDownloader() override;

  // Keeps both and starts the download at once. An id that is not a plain theme id
  // (ThemeMethods::isPlainThemeID) fetches nothing and reports NO on the main run loop.
  void initWithDownDelegate_withThemeID(const Ref<ThemeDownloaderDelegate> &delegate,
                                        const std::string &themeID);
  void startDownload();
  // Empties the buffer and stops the request; nothing reaches the delegate afterwards. The
  // owner cancels a downloader it lets go of while it runs.
  void cancel();

  void request_didReceiveResponseHeaders(CloudObjectRequest &request, const Value &headers) override;
  void request_didReceiveData(CloudObjectRequest &request, const Data &data) override;
  void requestFinished(CloudObjectRequest &request) override;
  void requestFailed(CloudObjectRequest &request) override;
  // Writes and unpacks the received pack, then reports.
  void makeUpThemeDataFile();

  const std::string &strPath() const { return strPath_; }
  const std::string &themeID() const { return themeID_; }
  float totalFileSize() const { return totalFileSize_; }
  Ref<CloudObjectRequest> downRequest() const { return downRequest_; }
  Ref<ThemeDownloaderDelegate> downDelegate() const { return downDelegate_.lock(); }

private:
  void reportProgress();
  void report(bool state);
  Ref<CloudObjectRequest> downRequest_;
  std::string strPath_;
  Data receivedData_;
  std::string themeID_;
  float totalFileSize_ = 0;
  bool reported_ = false;
  bool cancelled_ = false;
  Weak<ThemeDownloaderDelegate> downDelegate_;
};
