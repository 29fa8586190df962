/*
 * Fetches one theme's zip into memory, writes it to the caches, unpacks it and reports the result.
 * The reply's headers reset the buffer and give the total, arriving chunks fill it, and a finished
 * request leads after a short delay to makeUpThemeDataFile. Success and failure meet in report,
 * where reported_ lets a single result through and cancelled_ lets none. downRequest_ is kept
 * after use, so one object makes at most one request.
 */
#include "Classes/more/themes/ThemeDownloader.h"

#include "Classes/core/CUpdateAlertView.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {
constexpr float kMegabyte = 1024.0f * 1024.0f;
}

ThemeDownloader::~ThemeDownloader() {
  if (downRequest_) {
    // Without a delegate, cancel cannot call back into an object that is being destroyed.
    downRequest_->setDelegate({});
    downRequest_->cancel();
  }
}

void ThemeDownloader::initWithDownDelegate_withThemeID(const Ref<ThemeDownloaderDelegate> &delegate,
                                                       const std::string &themeID) {
  downDelegate_ = delegate;
  themeID_ = themeID;
  strPath_ = strFormat("theme/%@.zip", themeID);
  startDownload();
}

void ThemeDownloader::startDownload() {
  if (downRequest_ || reported_)
    return;
  if (!ThemeMethods::isPlainThemeID(themeID_)) {
    // An id that could name another place gets no request; the owner hears NO as from a failed one.
    Weak<ThemeDownloader> weak = self<ThemeDownloader>();
    RunLoop::main().post([weak] {
      if (auto me = weak.lock())
        me->report(false);
    });
    return;
  }
  downRequest_ = CloudObjectRequest::requestWithBucket_key(CUpdateAlertView::bucketName(), strPath_);
  downRequest_->setDelegate(std::static_pointer_cast<CloudObjectRequestDelegate>(self<ThemeDownloader>()));
  Application::shared().setNetworkActivityIndicatorVisible(true);
  downRequest_->startAsynchronous();
}

void ThemeDownloader::cancel() {
  cancelled_ = true;
  receivedData_.clear();
  // Drops a makeUpThemeDataFile still waiting out its 0.1 seconds, so a cancelled pack is not
  // written.
  RunLoop::main().cancelPreviousPerformRequests(this);
  if (downRequest_) {
    downRequest_->setDelegate({});
    downRequest_->cancel();
  }
}

void ThemeDownloader::request_didReceiveResponseHeaders(CloudObjectRequest &, const Value &headers) {
  // A new reply starts from nothing.
  receivedData_.clear();
  totalFileSize_ = float(CUpdateAlertView::usableContentLength(headers)) / kMegabyte;
}

void ThemeDownloader::reportProgress() {
  if (auto d = downDelegate_.lock())
    d->currentDataDownloadWithTotalSize_currentSize(totalFileSize_, float(receivedData_.size()) / kMegabyte);
}

void ThemeDownloader::request_didReceiveData(CloudObjectRequest &, const Data &data) {
  if (cancelled_ || reported_)
    return;
  // Checked before the bytes are added, so the buffer stays within the limit; a pack of exactly
  // 67108864 bytes still passes.
  if (receivedData_.size() + data.size() > kMaxPackBytes) {
    // The whole pack is held in memory: a reply beyond any theme's size ends the download.
    downRequest_->setDelegate({});
    downRequest_->cancel();
    receivedData_.clear();
    Application::shared().setNetworkActivityIndicatorVisible(false);
    report(false);
    return;
  }
  receivedData_.insert(receivedData_.end(), data.begin(), data.end());
  reportProgress();
}

void ThemeDownloader::requestFinished(CloudObjectRequest &) {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  if (cancelled_ || reported_)
    return;
  reportProgress();
  Weak<ThemeDownloader> weak = self<ThemeDownloader>();
  // The delay gives the run loop a turn after the last progress call, before the write and the
  // unpacking hold up the main thread.
  RunLoop::main().performAfter(0.1, self<ThemeDownloader>(), "makeUpThemeDataFile", [weak] {
    if (auto me = weak.lock())
      me->makeUpThemeDataFile();
  });
}

void ThemeDownloader::requestFailed(CloudObjectRequest &) {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  if (cancelled_)
    return;
  report(false);
}

void ThemeDownloader::makeUpThemeDataFile() {
  if (cancelled_ || reported_)
    return;
  bool state = false;
  if (!receivedData_.empty()) {
    std::string caches = XRProjectSetting::xrCommonGetLibraryCacheDirectory();
    std::string archive = strFormat("%@/theme/%@.zip", caches, themeID_);
    if (FileManager::writeDataAtomically(archive, receivedData_))
      state = ThemeMethods::unCompressedWithPath_unDirPath(archive, caches + "/theme");
  }
  // The delegate may let go of this downloader here, and the reference kept inside report ends
  // with that call. The lines below stay valid because the run loop callback still holds one;
  // another caller must hold one too.
  report(state);
  receivedData_.clear();
  receivedData_.shrink_to_fit();
}

void ThemeDownloader::report(bool state) {
  if (reported_ || cancelled_)
    return;
  // Set before the delegate is called, so a call that comes back here from the delegate reports
  // nothing more.
  reported_ = true;
  auto keep = self<ThemeDownloader>(); // the delegate lets go of this downloader when told
  if (auto d = downDelegate_.lock())
    d->completedDownThemeDataWithState(state);
}
