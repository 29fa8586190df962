/*
 * Downloads one object from the cloud store into memory, unpacks it below Caches and moves its
 * channel list into channelData. The request calls back with headers, then data, then its end;
 * requestFinished schedules doUnCompressedFiles, whose result goes through deliverResult to the
 * delegate on the main thread. A failed unpack is reported to the delegate as false. The other
 * failures show an alert, and dismissing it ends the application.
 */
#include "Classes/core/CUpdateAlertView.h"

#include "Classes/core/BaseCommon.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Log.h"
#include "Platform/net/CloudObjectStore.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// An empty build setting selects the fixed default name, so the request does not go out with an
// empty bucket.
std::string CUpdateAlertView::bucketName() {
  std::string bucket = BuildSettings::value("ObjectStoreBucket").stringValue();
  return bucket.empty() ? "larkwave" : bucket;
}

// Gives 0 for a length that is missing or not made of digits alone, and callers read 0 as size
// unknown: "1048576" gives 1048576, while "-5" and "12a" give 0.
uint64_t CUpdateAlertView::usableContentLength(const Value &headers) {
  // Header names are compared without regard to case.
  std::string text;
  for (const auto &[name, value] : headers.dictRef())
    if (strLower(name) == "content-length")
      text = strTrim(value.description());
  // Up to 18 digits stay below 10^18, well inside 64 bits, so the sum below can't overflow.
  if (text.empty() || text.size() > 18)
    return 0;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return 0;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

void CUpdateAlertView::initWithDirectory_withFileName(const std::string &folder, const std::string &file) {
  Application::shared().setNetworkActivityIndicatorVisible(true);
  targetDirectoryName_ = folder;
  targetFileName_ = file;
  totalFileSize_ = 0;
  totalBytes_ = 0;
  // The same folder and file name form the object's key in the store and, later, the place of the
  // archive below Caches.
  s3Request_ = CloudObjectRequest::requestWithBucket_key(bucketName(), strFormat("%@/%@", folder, file));
  s3Request_->setDelegate(std::static_pointer_cast<CloudObjectRequestDelegate>(self<CUpdateAlertView>()));
  s3Request_->setSecretAccessKey(CloudObjectStore::secretAccessKey());
  s3Request_->setAccessKey(CloudObjectStore::accessKeyId());
  s3Request_->startAsynchronous();
  receivedData_.clear();
}

void CUpdateAlertView::request_didReceiveResponseHeaders(CloudObjectRequest &, const Value &headers) {
  // Each response starts the body afresh, so bytes of an earlier one can't end up in front of it.
  receivedData_.clear();
  totalBytes_ = usableContentLength(headers);
  // Without a usable size the progress is unknown: no fraction is reported (never a division by 0).
  totalFileSize_ = float(double(totalBytes_) * (1.0 / 1024) * (1.0 / 1024));
}

void CUpdateAlertView::request_didReceiveData(CloudObjectRequest &, const Data &data) {
  // The bytes are stored before any of the early returns, so the body is complete even when nobody
  // follows the progress.
  receivedData_.insert(receivedData_.end(), data.begin(), data.end());
  auto delegate = delegate_.lock();
  auto object = std::dynamic_pointer_cast<Object>(delegate);
  // The delegate is held weakly and may be gone, and progress is optional for it: one that doesn't
  // answer to this selector is passed over.
  if (!delegate || !object || !object->respondsToSelector("cUpdateCurrentProgressByPercentage:byValue:"))
    return;
  if (totalBytes_ == 0 || !(totalFileSize_ > 0))
    return;
  // Both sides are in units of 1024 * 1024 bytes. With 5242880 bytes announced and 2621440
  // received this is 2.5 / 5, and the delegate gets 50 and 0.5.
  double receivedMegabytes = double(receivedData_.size()) * (1.0 / 1024) * (1.0 / 1024);
  double fraction = receivedMegabytes / double(totalFileSize_);
  if (fraction > 1)
    fraction = 1; // a body longer than announced
  delegate->cUpdateCurrentProgressByPercentage_byValue(float(fraction * 100), float(fraction));
}

void CUpdateAlertView::requestFinished(CloudObjectRequest &request) {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  Log::line(
      strFormat("CUpdateAlertView received %@ (%d bytes)", request.key(), (long long)receivedData_.size()));
  auto self = this->self<CUpdateAlertView>();
  // The captured reference keeps this downloader alive until the delay is over. The call is
  // virtual, so a subclass's own way of storing the data runs here.
  RunLoop::main().performAfter(0.1, self, "doUnCompressedFiles", [self] { self->doUnCompressedFiles(); });
}

void CUpdateAlertView::requestFailed(CloudObjectRequest &request) {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  Log::line(strFormat("CUpdateAlertView could not fetch %@: %@", request.key(), request.error().description));
  showErrorMessage();
}

void CUpdateAlertView::doUnCompressedFiles() {
  if (receivedData_.empty()) {
    showErrorMessage();
    return;
  }
  std::string caches = XRProjectSetting::xrCommonGetLibraryCacheDirectory();
  XRProjectSetting::xrCommonCreateDirectoryInLibraryCacheWithName(targetDirectoryName_);
  std::string zipPath = strFormat("%@/%@/%@", caches, targetDirectoryName_, targetFileName_);
  // The unpacker works from a path, so the archive has to be on disk before it is called.
  if (!FileManager::writeDataAtomically(zipPath, receivedData_)) {
    showErrorMessage();
    return;
  }
  std::string unpackFolder = caches + "/" + targetDirectoryName_;
  if (!XRProjectSetting::xrOpenSourceUnCompressWithExistPath_unDirectoryPath(zipPath, unpackFolder)) {
    Log::line("CUpdateAlertView could not unpack " + targetDirectoryName_ + "/" + targetFileName_);
    // Unlike the other failures in this method, this one shows no alert: the delegate learns of it
    // and the application keeps running.
    deliverResult(false);
    return;
  }
  XRProjectSetting::xrCommonCreateDirectoryInLibraryCacheWithName("channelData");
  std::string from = strFormat("%@/channelListData", unpackFolder);
  std::string to = strFormat("%@/channelData/channelListData", caches);
  // The pack's list replaces a list already there (one the catalogue may have written after an
  // earlier failed unpack): a plain move would fail onto it at every launch. rename() swaps the
  // file in one step, so the old list stays whole until the new one is in place.
  bool fromIsFolder = true, toIsFolder = false;
  // The pack must have brought a plain file of this name; a missing one or a folder counts as a
  // failure.
  bool ok = FileManager::fileExists(from, &fromIsFolder) && !fromIsFolder;
  // rename() can't put a file over a folder, so a folder in that place is removed first. A plain
  // file is left for rename() to replace.
  if (ok && FileManager::fileExists(to, &toIsFolder) && toIsFolder)
    ok = FileManager::removeItem(to);
  if (ok && std::rename(from.c_str(), to.c_str()) != 0)
    ok = false;
  if (!ok) {
    Log::line("CUpdateAlertView could not move the channel list into channelData");
    showErrorMessage();
    return;
  }
  Log::line("CUpdateAlertView unpacked " + targetDirectoryName_ + "/" + targetFileName_);
  deliverResult(true);
}

void CUpdateAlertView::deliverResult(bool success) {
  auto self = this->self<CUpdateAlertView>();
  // The last argument makes the call wait, so the delegate has been told by the time deliverResult
  // returns. The captured reference keeps this object alive meanwhile.
  performOnMainThread([self, success] { self->didUncompressedFiles(success); }, true);
}

void CUpdateAlertView::didUncompressedFiles(bool success) {
  auto keep = self<CUpdateAlertView>(); // the delegate may let go of this downloader
  if (auto delegate = delegate_.lock())
    delegate->cUpdateAlert_completedUpdate(keep, success);
}

// This object is the alert's delegate, so the dismissal comes back to
// alertView_willDismissWithButtonIndex below. Code that calls this returns without delivering a
// result.
void CUpdateAlertView::showErrorMessage() {
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", kErrorMessage, std::static_pointer_cast<AlertViewDelegate>(self<CUpdateAlertView>()), "OK", {});
  alert->show();
}

// The button index is ignored: however the alert is dismissed, the process ends.
void CUpdateAlertView::alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long) {
  BaseCommon::forceApplicationTerminate();
}
