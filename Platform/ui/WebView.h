// A web view: loads a page (file URLs from disk, other URLs through the installed content
// loader), keeps its history, and tells its delegate about loading and link requests. It keeps
// the page's text and title; it does not lay out HTML.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/ui/ScrollView.h"

#include <functional>
#include <string>
#include <vector>

class WebView;

enum class WebViewNavigationType {
  LinkClicked = 0,
  FormSubmitted,
  BackForward,
  Reload,
  FormResubmitted,
  Other
};

// Every operation is optional; the defaults allow every load.
class WebViewDelegate {
public:
  virtual ~WebViewDelegate() = default;
  virtual bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &,
                                                                 WebViewNavigationType) {
    return true;
  }
  virtual void webViewDidStartLoad(const Ref<WebView> &) {}
  virtual void webViewDidFinishLoad(const Ref<WebView> &) {}
  virtual void webView_didFailLoadWithError(const Ref<WebView> &, const std::string &) {}
};

class WebView : public View {
public:
  // Fetches a non-file URL; calls done(ok, body, error) on the main run loop.
  using ContentLoader = std::function<void(
      const std::string &url, std::function<void(bool ok, const Data &body, const std::string &error)> done)>;
  static void setContentLoader(ContentLoader loader);

  void initWithFrame(const Rect &frame) override;

  void loadRequest(const std::string &url);
  void loadHTMLString_baseURL(const std::string &html, const std::string &baseURL);
  void stopLoading();
  void reload();
  void goBack();
  void goForward();
  bool canGoBack() const { return historyIndex_ > 0; }
  bool canGoForward() const { return historyIndex_ + 1 < long(history_.size()); }
  bool isLoading() const { return loading_; }
  // The address of the page shown (or loading).
  std::string currentURL() const;
  const std::string &html() const { return html_; }
  std::string pageTitle() const;
  // The addresses of the page's links (href attributes), resolved against its address.
  std::vector<std::string> links() const;
  // What tapping a link does: the delegate is asked (link clicked), then the page loads.
  void followLink_(const std::string &url);
  // "document.title" answers the title; anything else gives "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string &script);

  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }
  Ref<ScrollView> scrollView() const { return scrollView_; }
  Ref<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<WebViewDelegate> &d) { delegate_ = d; }

  void layoutSubviews() override;
  std::string consoleText() const override;

private:
  void startLoad(const std::string &url, WebViewNavigationType type, bool addToHistory);
  void finish(uint64_t generation, bool ok, const Data &body, const std::string &error);
  Ref<ScrollView> scrollView_;
  Ref<View> textView_;
  Weak<WebViewDelegate> delegate_;
  std::vector<std::string> history_;
  long historyIndex_ = -1;
  std::string html_, loadingURL_;
  bool loading_ = false;
  bool scalesPageToFit_ = false;
  uint64_t generation_ = 0;
};
