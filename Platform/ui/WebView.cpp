#include "Platform/ui/WebView.h"

#include "Platform/base/RunLoop.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace {
WebView::ContentLoader &loader() {
  static WebView::ContentLoader l;
  return l;
}

class LoadHolder : public Object {};

std::string decodeFileURL(const std::string &url) {
  std::string path = url.substr(7); // "file://"
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      out += char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  auto q = out.find_first_of("?#");
  if (q != std::string::npos)
    out.erase(q);
  return out;
}

std::string stripTags(const std::string &html) {
  std::string noScript =
      std::regex_replace(html, std::regex("<(script|style)[^>]*>[\\s\\S]*?</\\1>", std::regex::icase), " ");
  std::string text = std::regex_replace(noScript, std::regex("<[^>]*>"), " ");
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  if (!text.empty() && text.front() == ' ')
    text.erase(0, 1);
  if (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}
} // namespace

void WebView::setContentLoader(ContentLoader l) { loader() = std::move(l); }

void WebView::initWithFrame(const Rect &frame) {
  View::initWithFrame(frame);
  setBackgroundColor(Color::whiteColor());
  scrollView_ = make<ScrollView>();
  scrollView_->initWithFrame(bounds());
  scrollView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(scrollView_);
  // The page shadows: picture views inside the scroll view, as applications expect to find.
  for (int i = 0; i < 4; ++i) {
    auto shadow = make<ImageView>();
    shadow->initWithFrame(Rect{});
    scrollView_->addSubview(shadow);
  }
  auto text = make<Label>();
  text->initWithFrame(bounds().insetBy(8, 8).isNull() ? Rect{} : bounds().insetBy(8, 8));
  text->setNumberOfLines(0);
  text->setFont(Font::systemFontOfSize(14));
  text->setBackgroundColor(Color::clear());
  text->setLineBreakMode(LineBreakMode::WordWrap);
  textView_ = text;
  scrollView_->addSubview(text);
}

void WebView::layoutSubviews() {
  Rect b = bounds();
  scrollView_->setFrame(b);
  Rect t = b.insetBy(8, 8);
  textView_->setFrame(t.isNull() ? Rect{} : rectMake(8, 8, t.width(), t.height()));
}

std::string WebView::currentURL() const {
  if (loading_)
    return loadingURL_;
  return historyIndex_ >= 0 ? history_[size_t(historyIndex_)] : "";
}

void WebView::loadRequest(const std::string &url) { startLoad(url, WebViewNavigationType::Other, true); }

void WebView::followLink_(const std::string &url) {
  startLoad(url, WebViewNavigationType::LinkClicked, true);
}

void WebView::startLoad(const std::string &url, WebViewNavigationType type, bool addToHistory) {
  Ref<WebView> me = self<WebView>();
  if (auto d = delegate(); d && !d->webView_shouldStartLoadWithRequest_navigationType(me, url, type))
    return;
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingURL_ = url;
  if (addToHistory) {
    if (historyIndex_ + 1 < long(history_.size()))
      history_.resize(size_t(historyIndex_ + 1));
    history_.push_back(url);
    historyIndex_ = long(history_.size()) - 1;
  }
  Weak<WebView> weak = me;
  RunLoop::main().performAfter(0, make<LoadHolder>(), "startLoad", [weak, gen, url] {
    auto w = weak.lock();
    if (!w || w->generation_ != gen)
      return;
    if (auto d = w->delegate())
      d->webViewDidStartLoad(w);
    if (url.rfind("file://", 0) == 0) {
      std::ifstream in(decodeFileURL(url), std::ios::binary);
      if (!in)
        return w->finish(gen, false, {}, "The requested file does not exist.");
      std::stringstream ss;
      ss << in.rdbuf();
      std::string s = ss.str();
      return w->finish(gen, true, Data(s.begin(), s.end()), "");
    }
    if (url.rfind("about:blank", 0) == 0)
      return w->finish(gen, true, {}, "");
    if (!loader())
      return w->finish(gen, false, {}, "No network connection.");
    loader()(url, [weak, gen](bool ok, const Data &body, const std::string &error) {
      if (auto w2 = weak.lock())
        w2->finish(gen, ok, body, error);
    });
  });
}

void WebView::finish(uint64_t generation, bool ok, const Data &body, const std::string &error) {
  if (generation != generation_ || !loading_)
    return;
  loading_ = false;
  Ref<WebView> me = self<WebView>();
  if (!ok) {
    if (auto d = delegate())
      d->webView_didFailLoadWithError(me, error);
    return;
  }
  html_.assign(body.begin(), body.end());
  std::static_pointer_cast<Label>(textView_)->setText(stripTags(html_));
  if (auto d = delegate())
    d->webViewDidFinishLoad(me);
}

void WebView::loadHTMLString_baseURL(const std::string &html, const std::string &baseURL) {
  Ref<WebView> me = self<WebView>();
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingURL_ = baseURL;
  Data body(html.begin(), html.end());
  Weak<WebView> weak = me;
  RunLoop::main().performAfter(0, make<LoadHolder>(), "startLoad", [weak, gen, body] {
    auto w = weak.lock();
    if (!w || w->generation_ != gen)
      return;
    if (auto d = w->delegate())
      d->webViewDidStartLoad(w);
    w->finish(gen, true, body, "");
  });
}

void WebView::stopLoading() {
  if (!loading_)
    return;
  ++generation_;
  loading_ = false;
}

void WebView::reload() {
  std::string url = currentURL();
  if (!url.empty())
    startLoad(url, WebViewNavigationType::Reload, false);
}

void WebView::goBack() {
  if (!canGoBack())
    return;
  --historyIndex_;
  startLoad(history_[size_t(historyIndex_)], WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (!canGoForward())
    return;
  ++historyIndex_;
  startLoad(history_[size_t(historyIndex_)], WebViewNavigationType::BackForward, false);
}

std::string WebView::pageTitle() const {
  std::smatch m;
  if (std::regex_search(html_, m, std::regex("<title[^>]*>([\\s\\S]*?)</title>", std::regex::icase)))
    return stripTags(m[1].str());
  return "";
}

std::vector<std::string> WebView::links() const {
  std::vector<std::string> out;
  std::regex href("<a\\s[^>]*href\\s*=\\s*[\"']([^\"']*)[\"']", std::regex::icase);
  std::string base = currentURL();
  for (auto it = std::sregex_iterator(html_.begin(), html_.end(), href); it != std::sregex_iterator(); ++it) {
    std::string u = (*it)[1].str();
    if (u.find("://") == std::string::npos && u.rfind("mailto:", 0) != 0 && !base.empty()) {
      // Relative to the page's folder (or its host for "/...").
      if (!u.empty() && u[0] == '/') {
        auto p = base.find("://");
        auto slash = p == std::string::npos ? std::string::npos : base.find('/', p + 3);
        u = (slash == std::string::npos ? base : base.substr(0, slash)) + u;
      } else {
        auto slash = base.rfind('/');
        u = (slash == std::string::npos ? base : base.substr(0, slash + 1)) + u;
      }
    }
    out.push_back(u);
  }
  return out;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string &script) {
  if (script == "document.title")
    return pageTitle();
  return "";
}

std::string WebView::consoleText() const { return currentURL(); }
