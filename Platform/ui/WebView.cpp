/*
 * Runs one page load at a time and shows the result as labels and link buttons in a scroll view.
 * startLoad and loadHTMLString_baseURL give each load a new number in generation_ and queue its
 * work on the run loop; file, blank and network loads end in finish, which stores a loaded page
 * and calls showPage. Queued blocks and connection handlers carry their load's number, and one
 * that no longer equals generation_ marks them as stale. loadingURL_ belongs to the latest load,
 * pageURL_ to the page last finished. initWithFrame must run first, since layout and display use
 * its views.
 */
#include "Platform/ui/WebView.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/net/URLConnection.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/WebPageText.h"

#include <algorithm>
#include <regex>
#include <sstream>

namespace {

class LoadHolder : public Object {};

constexpr double kMargin = 8;
constexpr double kLinkHeight = 30;

// The file's path: the address after "file://", unescaped, without a query or fragment.
std::string decodeFileURL(const std::string &url) {
  std::string path = url.substr(7);
  // Cut before unescaping, so that an escaped "%3F" in a file's name does not end the path.
  path = path.substr(0, path.find_first_of("?#"));
  return strPercentUnescape(path);
}

} // namespace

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
  auto label = [this](const Ref<Font> &font) {
    auto l = make<Label>();
    l->initWithFrame(Rect{});
    l->setNumberOfLines(0);
    l->setFont(font);
    l->setBackgroundColor(Color::clear());
    l->setLineBreakMode(LineBreakMode::WordWrap);
    scrollView_->addSubview(l);
    return l;
  };
  titleLabel_ = label(Font::boldSystemFontOfSize(17));
  textLabel_ = label(Font::systemFontOfSize(14));
}

void WebView::layoutSubviews() {
  Rect b = bounds();
  scrollView_->setFrame(b);
  // A view 320 wide leaves 304 for content; one narrower than both margins gets zero, not a
  // negative width.
  double w = std::max(0.0, b.width() - 2 * kMargin);
  double y = kMargin;
  for (const auto &l : {titleLabel_, textLabel_}) {
    // Empty text takes no height and, below, no gap either, so a page without a title starts with
    // its text. The height of 1e6 lets wrapped text grow as far as it needs.
    double h = l->text().empty() ? 0
                                 : l->font()
                                       ->sizeWithFont_constrainedToSize_lineBreakMode(l->text(), {w, 1e6},
                                                                                      LineBreakMode::WordWrap)
                                       .height;
    l->setFrame(rectMake(kMargin, y, w, h));
    y += h > 0 ? h + kMargin : 0;
  }
  for (const auto &button : linkButtons_) {
    button->setFrame(rectMake(kMargin, y, w, kLinkHeight));
    y += kLinkHeight + 4;
  }
  // At least as tall as the view, even when the page is short.
  scrollView_->setContentSize({b.width(), std::max(b.height(), y + kMargin)});
}

// While a load runs this is its address, which a redirect may have changed; otherwise it is the
// current history entry, or empty when the history is.
std::string WebView::currentURL() const {
  if (loading_)
    return loadingURL_;
  return historyIndex_ >= 0 ? history_[size_t(historyIndex_)] : "";
}

void WebView::loadRequest(const URLRequest &request) {
  startLoad(request, WebViewNavigationType::Other, true);
}

void WebView::followLink_(const std::string &url) {
  startLoad(URLRequest(url, timeout_), WebViewNavigationType::LinkClicked, true);
}

namespace {
bool isNetworkAddress(const std::string &url) {
  std::string lower = strLower(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}
} // namespace

void WebView::startLoad(const URLRequest &request0, WebViewNavigationType type, bool addToHistory) {
  Ref<WebView> me = self<WebView>();
  const std::string url = request0.url();
  // A refusal here or in the check below comes before anything is cancelled, so a load already
  // running goes on.
  if (auto d = delegate(); d && !d->webView_shouldStartLoadWithRequest_navigationType(me, url, type))
    return;
  // A page from the network leads only to other pages from the network: a link of its to a file
  // (or to any other scheme) would show the user's own files to whoever wrote the page.
  bool followed = type == WebViewNavigationType::LinkClicked || type == WebViewNavigationType::FormSubmitted;
  if (followed && isNetworkAddress(pageURL_) && !isNetworkAddress(url)) {
    Log::line("web view: a link from a page on the network to a non-network address is not followed");
    return;
  }
  if (connection_)
    connection_->cancel();
  connection_ = nullptr;
  // From here on, blocks and handlers of earlier loads find their number out of date and do
  // nothing to the view.
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingURL_ = url;
  timeout_ = request0.timeoutInterval();
  if (addToHistory) {
    // A new address replaces the entries ahead of the current one: with a, b, c and index 0,
    // loading d leaves a, d and index 1. The entry is made before the outcome is known, so a
    // failed load keeps its place.
    if (historyIndex_ + 1 < long(history_.size()))
      history_.resize(size_t(historyIndex_ + 1));
    history_.push_back(url);
    historyIndex_ = long(history_.size()) - 1;
  }
  URLRequest request = request0;
  // A caller may ask for a smaller limit, but zero or a larger one becomes kMaxPageBytes.
  if (request.maxBodyBytes() == 0 || request.maxBodyBytes() > kMaxPageBytes)
    request.setMaxBodyBytes(kMaxPageBytes);
  Weak<WebView> weak = me;
  // Queued so that the caller returns before the delegate hears of the load. The block holds the
  // view weakly, and a view released or a load replaced or stopped in the meantime ends it at the
  // first check.
  RunLoop::main().performAfter(0, make<LoadHolder>(), "startLoad", [weak, gen, request] {
    auto w = weak.lock();
    if (!w || w->generation_ != gen)
      return;
    if (auto d = w->delegate())
      d->webViewDidStartLoad(w);
    if (w->generation_ != gen)
      return; // the delegate started another load
    const std::string &url = request.url();
    if (url.rfind("file://", 0) == 0) {
      FileManager::FileRead page = FileManager::readFile(decodeFileURL(url), kMaxPageBytes);
      if (page.outcome == FileManager::ReadOutcome::tooLarge)
        return w->finish(gen, false, {}, "The page is too large.");
      if (page.outcome != FileManager::ReadOutcome::read)
        return w->finish(gen, false, {}, "The requested file does not exist.");
      return w->finish(gen, true, std::move(page.data), "");
    }
    if (url.rfind("about:blank", 0) == 0)
      return w->finish(gen, true, {}, "");
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
      return w->finish(gen, false, {}, "The URL's scheme is not supported.");
    // Shared by two handlers: data appends each piece and finished hands over the whole. The
    // handlers hold the view weakly because the view owns the connection they are given to.
    auto body = std::make_shared<Data>();
    URLConnection::Handlers h;
    // Keeps the address the response came from, which finish later makes pageURL_. It checks the
    // number itself because it writes to the view directly; the finished and failed handlers leave
    // that check to finish.
    h.response = [weak, gen](const URLResponse &r) {
      if (auto w2 = weak.lock(); w2 && w2->generation_ == gen && !r.url.empty())
        w2->loadingURL_ = r.url;
    };
    h.data = [body](const Data &d) { body->insert(body->end(), d.begin(), d.end()); };
    h.finished = [weak, gen, body] {
      if (auto w2 = weak.lock())
        w2->finish(gen, true, *body, "");
    };
    h.failed = [weak, gen](const URLError &e) {
      if (auto w2 = weak.lock())
        w2->finish(gen, false, {}, e.description.empty() ? "The page could not be loaded." : e.description);
    };
    w->connection_ = URLConnection::connectionWithRequest(request, std::move(h));
  });
}

// Ends a load once: a stale number or a load no longer running returns at once, so a second call
// for the same load does nothing. On failure the page shown before stays, with its text, links and
// address.
void WebView::finish(uint64_t generation, bool ok, const Data &body, const std::string &error) {
  if (generation != generation_ || !loading_)
    return;
  // Cleared before the delegate is called, since the delegate may start another load from its
  // callback and that load sets these again.
  loading_ = false;
  connection_ = nullptr;
  Ref<WebView> me = self<WebView>();
  if (!ok) {
    if (auto d = delegate())
      d->webView_didFailLoadWithError(me, error);
    return;
  }
  // The page's address is where it came from after redirects; links resolve against it.
  pageURL_ = loadingURL_;
  html_.assign(body.begin(), body.end());
  showPage();
  if (auto d = delegate())
    d->webViewDidFinishLoad(me);
}

void WebView::showPage() {
  // Rebuilt from html_ and pageURL_, which finish must have set before this call.
  links_.clear();
  for (const WebPageLink &link : webPageLinks(html_, pageURL_))
    links_.push_back({link.text, link.url});
  titleLabel_->setText(pageTitle());
  textLabel_->setText(pageText());
  // The body's own colours (its "text" and "link" attributes), as a page meant for a dark
  // background sets them.
  Color textColor = bodyColor("text", Color::black());
  Color linkColor = bodyColor("link", Color::rgba(0.1, 0.3, 0.8, 1));
  titleLabel_->setTextColor(textColor);
  textLabel_->setTextColor(textColor);
  // The scroll view holds the old buttons as subviews, so clearing the list alone would leave them
  // on screen.
  for (auto &b : linkButtons_)
    b->removeFromSuperview();
  linkButtons_.clear();
  Weak<WebView> weak = self<WebView>();
  for (const auto &link : links_) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle_forState(link.text, ControlStateNormal);
    b->setTitleColor_forState(linkColor, ControlStateNormal);
    b->titleLabel()->setFont(Font::systemFontOfSize(14));
    b->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    // The button keeps its own copy of the address, as links_ is rebuilt for the next page.
    std::string url = link.url;
    b->addTarget(
        nullptr, "linkTapped:",
        [weak, url](const Ref<Object> &) {
          if (auto w = weak.lock())
            w->followLink_(url);
        },
        ControlEventTouchUpInside);
    linkButtons_.push_back(b);
    scrollView_->addSubview(b);
  }
  // A new page starts at its top, whatever the scroll position of the last one.
  scrollView_->setContentOffset({0, 0});
  layoutSubviews();
}

// Shows markup the caller already has. The delegate is not asked and the history is not touched.
// The base address becomes pageURL_, so it resolves the links and decides whether startLoad's rule
// for network pages applies to them.
void WebView::loadHTMLString_baseURL(const std::string &html, const std::string &baseURL) {
  if (connection_)
    connection_->cancel();
  connection_ = nullptr;
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingURL_ = baseURL;
  Data body(html.begin(), html.end());
  Weak<WebView> weak = self<WebView>();
  RunLoop::main().performAfter(0, make<LoadHolder>(), "startLoad", [weak, gen, body] {
    auto w = weak.lock();
    if (!w || w->generation_ != gen)
      return;
    if (auto d = w->delegate())
      d->webViewDidStartLoad(w);
    // If the delegate has just started another load or stopped this one, the check in finish drops
    // this call.
    w->finish(gen, true, body, "");
  });
}

void WebView::stopLoading() {
  if (!loading_)
    return;
  // The new number makes the queued block and the connection's handlers stale, which is why no
  // callback follows.
  ++generation_;
  loading_ = false;
  if (connection_)
    connection_->cancel();
  connection_ = nullptr;
}

// During a load this starts the same address again. The history keeps its entries and position.
void WebView::reload() {
  std::string url = currentURL();
  if (!url.empty())
    startLoad(URLRequest(url, timeout_), WebViewNavigationType::Reload, false);
}

void WebView::goBack() {
  if (!canGoBack())
    return;
  // The index moves first and the load adds no entry, because adding one would cut off the pages
  // ahead that goForward needs.
  --historyIndex_;
  startLoad(URLRequest(history_[size_t(historyIndex_)], timeout_), WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (!canGoForward())
    return;
  ++historyIndex_;
  startLoad(URLRequest(history_[size_t(historyIndex_)], timeout_), WebViewNavigationType::BackForward, false);
}

std::string WebView::pageTitle() const { return webPageTitle(html_); }

std::string WebView::pageText() const { return webPageText(html_); }

// Reads the colour from html_ on each call; a missing attribute or one not written as six hex
// digits gives the fallback.
Color WebView::bodyColor(const std::string &attribute, const Color &fallback) const {
  std::optional<std::string> hex = webPageBodyColor(html_, attribute);
  return hex ? Color::fromHex(*hex) : fallback;
}

std::vector<std::string> WebView::links() const {
  std::vector<std::string> out;
  for (const auto &l : links_)
    out.push_back(l.url);
  return out;
}

// Runs no script: the text must equal "document.title" exactly to get an answer.
std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string &script) {
  if (script == "document.title")
    return pageTitle();
  return "";
}

std::string WebView::consoleText() const { return currentURL(); }
