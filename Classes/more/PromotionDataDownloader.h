// One HTTP GET for the notice and recommended-app pages: the latest version number or a page
// pack. The completion callback gets a number holding YES with the data, or NO with nil; a
// reply with an HTTP error status counts as a failure (an error page is no version and no
// pack). The optional progress callback gets the bytes received so far and the announced total
// as "%f" texts. A downloader that goes away cancels itself. Main thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <string>

class URLConnection;

class PromotionDataDownloader : public Object {
public:
  static constexpr double kTimeout = 10.0;
  static constexpr uint64_t kMaxReplyBytes = 32 * 1024 * 1024;
  using Completion = std::function<void(const Value &loaded, const Value &data)>;
  using Progress = std::function<void(const std::string &received, const std::string &total)>;

  ~PromotionDataDownloader() override;
  void initWithContentsURL(const std::string &url) { urlToRequest_ = url; }
  const std::string &urlToRequest() const { return urlToRequest_; }
  // The callbacks run while their target lives (targets are not owned).
  void setCallbackTarget_action(const Ref<Object> &target, Completion action);
  void setProgressCallBackTarget_withAction(const Ref<Object> &target, Progress action);
  void start();
  void cancel();
  long dataTotalSize() const { return dataTotalSize_; }

private:
  void complete(bool ok, const Value &data);
  std::string urlToRequest_;
  Ref<URLConnection> urlConnection_;
  Data receivedData_;
  int status_ = 0;
  long dataTotalSize_ = 0;
  Weak<Object> callbackTarget_, progressTarget_;
  Completion callbackAction_;
  Progress progressAction_;
};
