#include "Platform/ui/WebView.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/net/URLConnection.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"

#include <unicode/unistr.h>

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
  path = path.substr(0, path.find_first_of("?#"));
  return strPercentUnescape(path);
}

void appendUTF8(std::string &out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = 0xFFFD;
  icu::UnicodeString(UChar32(cp)).toUTF8String(out);
}

// Character references: the named ones of markup and of the Latin-1 letters, and numeric ones.
std::string decodeEntities(const std::string &s) {
  static const std::pair<const char *, unsigned long> named[] = {
      {"amp", '&'},       {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
      {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
      {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"euro", 0x20AC},  {"trade", 0x2122}, {"nbsp", 160},
      {"iexcl", 161},     {"cent", 162},     {"pound", 163},    {"curren", 164},   {"yen", 165},
      {"brvbar", 166},    {"sect", 167},     {"uml", 168},      {"copy", 169},     {"ordf", 170},
      {"laquo", 171},     {"not", 172},      {"shy", 173},      {"reg", 174},      {"macr", 175},
      {"deg", 176},       {"plusmn", 177},   {"sup2", 178},     {"sup3", 179},     {"acute", 180},
      {"micro", 181},     {"para", 182},     {"middot", 183},   {"cedil", 184},    {"sup1", 185},
      {"ordm", 186},      {"raquo", 187},    {"frac14", 188},   {"frac12", 189},   {"frac34", 190},
      {"iquest", 191},    {"Agrave", 192},   {"Aacute", 193},   {"Acirc", 194},    {"Atilde", 195},
      {"Auml", 196},      {"Aring", 197},    {"AElig", 198},    {"Ccedil", 199},   {"Egrave", 200},
      {"Eacute", 201},    {"Ecirc", 202},    {"Euml", 203},     {"Igrave", 204},   {"Iacute", 205},
      {"Icirc", 206},     {"Iuml", 207},     {"ETH", 208},      {"Ntilde", 209},   {"Ograve", 210},
      {"Oacute", 211},    {"Ocirc", 212},    {"Otilde", 213},   {"Ouml", 214},     {"times", 215},
      {"Oslash", 216},    {"Ugrave", 217},   {"Uacute", 218},   {"Ucirc", 219},    {"Uuml", 220},
      {"Yacute", 221},    {"THORN", 222},    {"szlig", 223},    {"agrave", 224},   {"aacute", 225},
      {"acirc", 226},     {"atilde", 227},   {"auml", 228},     {"aring", 229},    {"aelig", 230},
      {"ccedil", 231},    {"egrave", 232},   {"eacute", 233},   {"ecirc", 234},    {"euml", 235},
      {"igrave", 236},    {"iacute", 237},   {"icirc", 238},    {"iuml", 239},     {"eth", 240},
      {"ntilde", 241},    {"ograve", 242},   {"oacute", 243},   {"ocirc", 244},    {"otilde", 245},
      {"ouml", 246},      {"divide", 247},   {"oslash", 248},   {"ugrave", 249},   {"uacute", 250},
      {"ucirc", 251},     {"uuml", 252},     {"yacute", 253},   {"thorn", 254},    {"yuml", 255}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
    if (semi == std::string::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string digits = name.substr(hex ? 2 : 1);
      if (!digits.empty() &&
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
        appendUTF8(out, std::stoul(digits, nullptr, hex ? 16 : 10));
        done = true;
      }
    } else {
      for (const auto &[n, cp] : named)
        if (name == n) {
          appendUTF8(out, cp == 0xA0 ? ' ' : cp);
          done = true;
          break;
        }
    }
    if (done)
      i = semi;
    else
      out += s[i];
  }
  return out;
}

std::string collapseSpace(const std::string &s) {
  std::string text = std::regex_replace(s, std::regex("\\s+"), " ");
  if (!text.empty() && text.front() == ' ')
    text.erase(0, 1);
  if (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

std::string stripTags(const std::string &html) {
  static const std::regex hidden("<(script|style|head)[^>]*>[\\s\\S]*?</\\1>", std::regex::icase);
  static const std::regex tags("<[^>]*>");
  return collapseSpace(decodeEntities(std::regex_replace(std::regex_replace(html, hidden, " "), tags, " ")));
}

bool hasScheme(const std::string &u) {
  static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
  return std::regex_search(u, scheme);
}

// A link's address against the page's: absolute, protocol-relative, host-relative, a query or
// fragment of the page, or relative to its folder with "." and ".." segments.
std::string resolveLink(const std::string &link, const std::string &base) {
  if (link.empty() || hasScheme(link) || base.empty())
    return link;
  size_t schemeEnd = base.find("://");
  std::string scheme = schemeEnd == std::string::npos ? "" : base.substr(0, schemeEnd);
  if (link.rfind("//", 0) == 0)
    return scheme + ":" + link;
  size_t pathStart = schemeEnd == std::string::npos ? 0 : base.find('/', schemeEnd + 3);
  std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (link[0] == '#' || link[0] == '?')
    return origin + path + link;
  std::string joined = link[0] == '/' ? link : path.substr(0, path.rfind('/') + 1) + link;
  std::string tail;
  if (auto q = joined.find_first_of("?#"); q != std::string::npos) {
    tail = joined.substr(q);
    joined.erase(q);
  }
  std::vector<std::string> parts;
  std::stringstream ss(joined);
  for (std::string seg; std::getline(ss, seg, '/');) {
    if (seg == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (seg != "." && !seg.empty()) {
      parts.push_back(seg);
    }
  }
  std::string out = origin;
  for (const auto &p : parts)
    out += "/" + p;
  bool folder = joined.empty() || joined.back() == '/' || joined.ends_with("/.") || joined.ends_with("/..") ||
                joined == "." || joined == "..";
  if (folder || parts.empty())
    out += "/";
  return out + tail;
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
  double w = std::max(0.0, b.width() - 2 * kMargin);
  double y = kMargin;
  for (const auto &l : {titleLabel_, textLabel_}) {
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
  scrollView_->setContentSize({b.width(), std::max(b.height(), y + kMargin)});
}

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
  uint64_t gen = ++generation_;
  loading_ = true;
  loadingURL_ = url;
  timeout_ = request0.timeoutInterval();
  if (addToHistory) {
    if (historyIndex_ + 1 < long(history_.size()))
      history_.resize(size_t(historyIndex_ + 1));
    history_.push_back(url);
    historyIndex_ = long(history_.size()) - 1;
  }
  URLRequest request = request0;
  if (request.maxBodyBytes() == 0 || request.maxBodyBytes() > kMaxPageBytes)
    request.setMaxBodyBytes(kMaxPageBytes);
  Weak<WebView> weak = me;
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
    auto body = std::make_shared<Data>();
    URLConnection::Handlers h;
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

void WebView::finish(uint64_t generation, bool ok, const Data &body, const std::string &error) {
  if (generation != generation_ || !loading_)
    return;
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
  links_.clear();
  static const std::regex anchor("<a\\s[^>]*href\\s*=\\s*[\"']([^\"']*)[\"'][^>]*>([\\s\\S]*?)</a>",
                                 std::regex::icase);
  for (auto it = std::sregex_iterator(html_.begin(), html_.end(), anchor); it != std::sregex_iterator();
       ++it) {
    std::string url = resolveLink(decodeEntities((*it)[1].str()), pageURL_);
    std::string text = stripTags((*it)[2].str());
    links_.push_back({text.empty() ? url : text, url});
  }
  titleLabel_->setText(pageTitle());
  textLabel_->setText(pageText());
  // The body's own colours (its "text" and "link" attributes), as a page meant for a dark
  // background sets them.
  Color textColor = bodyColor("text", Color::black());
  Color linkColor = bodyColor("link", Color::rgba(0.1, 0.3, 0.8, 1));
  titleLabel_->setTextColor(textColor);
  textLabel_->setTextColor(textColor);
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
  scrollView_->setContentOffset({0, 0});
  layoutSubviews();
}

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
    w->finish(gen, true, body, "");
  });
}

void WebView::stopLoading() {
  if (!loading_)
    return;
  ++generation_;
  loading_ = false;
  if (connection_)
    connection_->cancel();
  connection_ = nullptr;
}

void WebView::reload() {
  std::string url = currentURL();
  if (!url.empty())
    startLoad(URLRequest(url, timeout_), WebViewNavigationType::Reload, false);
}

void WebView::goBack() {
  if (!canGoBack())
    return;
  --historyIndex_;
  startLoad(URLRequest(history_[size_t(historyIndex_)], timeout_), WebViewNavigationType::BackForward, false);
}

void WebView::goForward() {
  if (!canGoForward())
    return;
  ++historyIndex_;
  startLoad(URLRequest(history_[size_t(historyIndex_)], timeout_), WebViewNavigationType::BackForward, false);
}

std::string WebView::pageTitle() const {
  std::smatch m;
  static const std::regex title("<title[^>]*>([\\s\\S]*?)</title>", std::regex::icase);
  if (std::regex_search(html_, m, title))
    return collapseSpace(decodeEntities(std::regex_replace(m[1].str(), std::regex("<[^>]*>"), " ")));
  return "";
}

std::string WebView::pageText() const { return stripTags(html_); }

Color WebView::bodyColor(const std::string &attribute, const Color &fallback) const {
  static const std::regex body("<body\\b[^>]*>", std::regex::icase);
  std::smatch tag;
  if (!std::regex_search(html_, tag, body))
    return fallback;
  const std::regex value("\\s" + attribute + "\\s*=\\s*[\"']?#([0-9a-fA-F]{6})\\b", std::regex::icase);
  std::smatch m;
  std::string t = tag.str();
  return std::regex_search(t, m, value) ? Color::fromHex(m[1].str()) : fallback;
}

std::vector<std::string> WebView::links() const {
  std::vector<std::string> out;
  for (const auto &l : links_)
    out.push_back(l.url);
  return out;
}

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string &script) {
  if (script == "document.title")
    return pageTitle();
  return "";
}

std::string WebView::consoleText() const { return currentURL(); }
