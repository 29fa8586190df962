// A web view: loads pages through the URL layer (http and https with URLConnection, file URLs
// from disk, about:blank), keeps its history (back and forward), and tells its delegate about
// loading and link requests. It lays out no HTML: it shows the page's title and text, and its
// links as buttons that follow them as a tapped link does (the delegate is asked first), in the
// colours of the body's "text" and "link" attributes when the page gives them.
#pragma once

#include "Platform/base/Value.h"
#include "Platform/net/URLRequest.h"
#include "Platform/ui/ScrollView.h"

#include <string>
#include <vector>

class Button;
class Label;
class URLConnection;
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
  // The most bytes of a page kept; a longer page fails to load.
  static constexpr uint64_t kMaxPageBytes = 8 * 1024 * 1024;

  void initWithFrame(const Rect &frame) override;

  // Starts a load the delegate allows: webViewDidStartLoad on the next turn of the run loop,
  // then webViewDidFinishLoad or webView_didFailLoadWithError. A page that answers with an
  // error status still loads (its text is shown). The request's timeout applies; its cache
  // policy has no meaning here (pages are not cached).
  void loadRequest(const URLRequest &request);
  void loadRequest(const std::string &url) { loadRequest(URLRequest(url)); }
  void loadHTMLString_baseURL(const std::string &html, const std::string &baseURL);
  // Cancels a load: no callback follows for it.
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
  // The page's text without its tags, scripts and styles, entities decoded.
  std::string pageText() const;
  // The colour the page's body gives under the attribute ("text", "link"), else the fallback.
  Color bodyColor(const std::string &attribute, const Color &fallback) const;
  // The addresses of the page's links (href attributes), resolved against its address.
  std::vector<std::string> links() const;
  // What tapping a link does: the delegate is asked (link clicked), then the page loads. A page
  // from the network (http, https) loads only network addresses this way.
  void followLink_(const std::string &url);
  // "document.title" answers the title; anything else gives "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string &script);

  void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }
  Ref<ScrollView> scrollView() const { return scrollView_; }
  Ref<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const Ref<WebViewDelegate> &d) { delegate_ = d; }

  void layoutSubviews() override;
  std::string consoleText() const override;

private:
  struct Link {
    std::string text, url;
  };
  void startLoad(const URLRequest &request, WebViewNavigationType type, bool addToHistory);
  void finish(uint64_t generation, bool ok, const Data &body, const std::string &error);
  void showPage();
  Ref<ScrollView> scrollView_;
  Ref<Label> titleLabel_, textLabel_;
  std::vector<Ref<Button>> linkButtons_;
  Weak<WebViewDelegate> delegate_;
  Ref<URLConnection> connection_;
  std::vector<std::string> history_;
  long historyIndex_ = -1;
  std::string html_, loadingURL_, pageURL_;
  std::vector<Link> links_;
  bool loading_ = false;
  bool scalesPageToFit_ = false;
  uint64_t generation_ = 0;
  double timeout_ = 60;
};
