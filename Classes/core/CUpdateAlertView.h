// The first-run downloader: fetches one object of the cloud object store ("<folder>/<file>" in
// the bucket "larkwave"), stores it under Library/Caches and unpacks it, then reports to its
// delegate. This class handles the data pack (a zip, unpacked into Library/Caches/<folder>, whose
// top-level "channelListData" then goes to Library/Caches/channelData/channelListData);
// CUpdate241Object stores the channel list as it came.
//
// A failed request, an empty reply, or a file that cannot be written or moved shows the alert
// "Error! Retry Download"; dismissing it ends the program (status 0), and since nothing was
// marked as done the next launch starts again. A reply that does not unpack reports NO.
// Everything runs on the main thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/net/CloudObjectRequest.h"
#include "Platform/ui/AlertView.h"

#include <string>

class CUpdateAlertView;

class CUpdateAlertViewDelegate {
public:
  virtual ~CUpdateAlertViewDelegate() = default;
  // Required: the download ended, stored (YES) or not unpacked (NO).
  virtual void cUpdateAlert_completedUpdate(const Ref<CUpdateAlertView> &downloader, bool success) = 0;
  // Optional ("cUpdateCurrentProgressByPercentage:byValue:", asked through respondsToSelector):
  // percent 0-100 and fraction 0-1 of the bytes received. Not sent while the size is unknown.
  virtual void cUpdateCurrentProgressByPercentage_byValue(float /*percent*/, float /*fraction*/) {}
};

class CUpdateAlertView : public Object, public CloudObjectRequestDelegate, public AlertViewDelegate {
public:
  static constexpr const char *kErrorMessage = "Error! Retry Download";

  // Shows the network activity indicator, keeps folder and file, sets the size to 0 and starts
  // the request.
  void initWithDirectory_withFileName(const std::string &folder, const std::string &file);

  void setDUpdateAlertDelegate(const Ref<CUpdateAlertViewDelegate> &delegate) { delegate_ = delegate; }
  Ref<CUpdateAlertViewDelegate> dUpdateAlertDelegate() const { return delegate_.lock(); }

  // Cloud request callbacks.
  void request_didReceiveResponseHeaders(CloudObjectRequest &request, const Value &headers) override;
  void request_didReceiveData(CloudObjectRequest &request, const Data &data) override;
  void requestFinished(CloudObjectRequest &request) override;
  void requestFailed(CloudObjectRequest &request) override;

  // Stores and unpacks what was received (0.1 s after the request finished).
  virtual void doUnCompressedFiles();
  // Tells the delegate the result.
  void didUncompressedFiles(bool success);
  // The alert "Error! Retry Download" with the one button "OK".
  void showErrorMessage();
  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;

  const std::string &targetDirectoryName() const { return targetDirectoryName_; }
  const std::string &targetFileName() const { return targetFileName_; }
  // The object's size in megabytes from "Content-Length"; 0 while unknown (no usable header).
  float totalFileSize() const { return totalFileSize_; }
  const Data &receivedData() const { return receivedData_; }
  Ref<CloudObjectRequest> s3Request() const { return s3Request_; }
  // The bucket: the build setting "ObjectStoreBucket", else "larkwave".
  static std::string bucketName();
  // The size in bytes a "Content-Length" text gives; 0 when it is missing, not a whole number,
  // or zero.
  static uint64_t usableContentLength(const Value &headers);

protected:
  // Delivers the result on the main thread and waits for it.
  void deliverResult(bool success);

  std::string targetDirectoryName_, targetFileName_;
  float totalFileSize_ = 0;
  uint64_t totalBytes_ = 0;
  Data receivedData_;
  Ref<CloudObjectRequest> s3Request_;
  Weak<CUpdateAlertViewDelegate> delegate_;
};
