/*
 * Wraps one URLConnection whose two outcomes, body and error, meet in finish, which tells the
 * delegate. A set urlConnection_ means that a request is running; finish and stop both clear it
 * and switch the activity indicator off. A new startDownload replaces a running request without
 * reporting it.
 */
#include "Classes/radio/WebDataDownloader.h"

#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/net/Reachability.h"
#include "Platform/net/URLConnection.h"
#include "Platform/ui/AlertView.h"

// The indicator is touched only while a request is running, so destroying an idle downloader does
// not switch off an indicator that another download has turned on.
WebDataDownloader::~WebDataDownloader() {
  if (urlConnection_) {
    urlConnection_->cancel();
    Application::shared().setNetworkActivityIndicatorVisible(false);
  }
}

void WebDataDownloader::initWithURL_delegate(const std::string &url,
                                             const Weak<DataDownloaderDelegate> &delegate) {
  requestURL_ = url;
  dataDelegate_ = delegate;
}

bool WebDataDownloader::isInternetReachable() {
  return Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() != NotReachable;
}

void WebDataDownloader::showNoInternetConnectionAlert() {
  performOnMainThread(
      [] {
        auto alert = make<AlertView>();
        alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
            "", Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"), nullptr,
            Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_BUTTON_OK"), {});
        alert->show();
      },
      false);
}

bool WebDataDownloader::startDownload() {
  if (!isInternetReachable()) {
    showNoInternetConnectionAlert();
    return false;
  }
  // Comes after the reachability check, so a refused start leaves a running request alone. Unlike
  // cancel, stop keeps the delegate for the new request.
  stop();
  URLRequest request(requestURL_, kTimeout);
  request.setMaxBodyBytes(maxReplyBytes_);
  Weak<WebDataDownloader> weak = self<WebDataDownloader>();
  urlConnection_ = URLConnection::connectionWithRequest_completion(
      request,
      [weak](Data body) {
        if (auto me = weak.lock())
          me->finish(std::move(body));
      },
      [weak](const URLError &) {
        if (auto me = weak.lock())
          me->finish(std::nullopt);
      });
  Application::shared().setNetworkActivityIndicatorVisible(true);
  return true;
}

void WebDataDownloader::finish(std::optional<Data> body) {
  // The delegate may let go of this downloader while it is told.
  Ref<WebDataDownloader> keep = self<WebDataDownloader>();
  Application::shared().setNetworkActivityIndicatorVisible(false);
  // Cleared before the delegate is told, so that it sees isRunning() as false and may call
  // startDownload from inside the call. Cleared afterwards, the new connection would be dropped.
  urlConnection_.reset();
  // An empty body still counts as success, because only a failure passes nothing at all.
  if (auto d = dataDelegate_.lock())
    d->dataDownloadCompleted_withData(body.has_value(), body);
}

void WebDataDownloader::cancel() {
  stop();
  dataDelegate_.reset();
}

void WebDataDownloader::stop() {
  if (urlConnection_) {
    urlConnection_->cancel();
    urlConnection_.reset();
    Application::shared().setNetworkActivityIndicatorVisible(false);
  }
}
