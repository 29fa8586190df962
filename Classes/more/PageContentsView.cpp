/*
 * Shows web pages unpacked from a zip pack and keeps them current from a server. Set-up uses the
 * pack in the contents folder, or copies the bundled one there and unpacks it, loads the index
 * page and asks for the latest version number. A higher number starts a download, which replaces
 * the pack, is unpacked in a staging folder and merged into the pages folder; then the version is
 * stored and the page loaded again. Subclasses supply names, folders and the version store, and
 * the promotion flag decides the layering and when the spinner goes.
 */
#include "Classes/more/PageContentsView.h"

#include "Platform/base/BuildSettings.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/ImageView.h"
#include "XRProjectSetting/Components/Unzip.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string extern_PromotionPage_ZipFile;
std::string extern_NOTICE_DEFAULT_CONTENTS_THEMEID;
std::string extern_NOTICE_DEFAULT_CONTENTS_FILE;

namespace {

// The last path component only: file names come from the localisation table.
std::string plainFileName(const std::string &name) {
  // "a/b/pack.zip" becomes "pack.zip". A name ending in a slash gives an empty result, as the dot
  // names do, and packPath turns that into an empty path.
  std::string base = fs::path(name).filename().string();
  return base == ".." || base == "." ? "" : base;
}

// Whether path lies inside folder (both made absolute and normal, links not followed).
bool isInside(const std::string &path, const std::string &folder) {
  std::string p = fs::path(path).lexically_normal().string();
  std::string f = fs::path(folder).lexically_normal().string();
  // The closing slash makes the prefix end at a folder boundary: without it "/c/_notice2/x" would
  // count as inside "/c/_notice". Normalising has already turned "/c/_notice/../x" into "/c/x".
  if (!f.empty() && f.back() != '/')
    f += '/';
  return strHasPrefix(p, f);
}

// Copies the staged folder's files over the destination, replacing files of the same name: each
// through the one writer (a file of its own renamed over the name), so that a link at a name of
// the destination is replaced, never followed.
bool mergeInto(const fs::path &from, const fs::path &to) {
  // This adds and replaces but does not clear the destination first, so files that the new pack
  // lacks stay there.
  if (!FileManager::createDirectory(to.string(), true))
    return false;
  std::error_code ec;
  // The walk reaches a folder before its contents, so the parent of each file already exists when
  // the file is written.
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::path target = to / fs::relative(it->path(), from, ec);
    if (it->is_symlink())
      return false;
    // Not finding the target is ordinary for a new file, so that error goes into a code of its own
    // that nobody reads. The status is the link's own, not that of what it points to.
    std::error_code none;
    fs::file_status there = fs::symlink_status(target, none);
    if (it->is_directory()) {
      // Something else (a file, a link) where a folder goes is replaced by the folder.
      if (fs::exists(there) && !fs::is_directory(there) && !FileManager::removeItem(target.string()))
        return false;
      if (!FileManager::createDirectory(target.string(), true))
        return false;
    } else if (it->is_regular_file()) {
      if (fs::is_directory(there) && !FileManager::removeItem(target.string()))
        return false;
      std::optional<Data> bytes =
          FileManager::readData(it->path().string(), PromotionDataDownloader::kMaxReplyBytes);
      if (!bytes || !FileManager::writeDataAtomically(target.string(), *bytes))
        return false;
    }
  }
  // A failed step also turns the iterator into the end iterator, so only the error code tells a
  // broken walk from a complete one.
  return !ec;
}
} // namespace

std::string pageURLHost(const std::string &url) {
  size_t s = url.find("://");
  if (s == std::string::npos)
    return "";
  size_t start = s + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last "@" counts, so whatever stands before it cannot pass for the host.
  if (size_t at = authority.rfind('@'); at != std::string::npos)
    authority = authority.substr(at + 1);
  // An address in brackets has colons of its own, so it is kept whole, with its port if it has
  // one.
  if (size_t colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']') == std::string::npos)
    authority = authority.substr(0, colon);
  return strASCIILower(authority);
}

// ---- set-up ----

void PageContentsView::initWithFrame(const Rect &frame) {
  // The views are built at zero size; the setFrame at the end lays them out once they all exist.
  View::initWithFrame(Rect{});
  versionChecker_.reset();
  contentsDownloader_.reset();
  versionCheckFailed_ = false;
  themeID_ = defaultThemeID();

  backgroundView_ = make<View>();
  backgroundView_->initWithFrame(bounds());
  backgroundView_->setBackgroundColor(Color::whiteColor());
  addSubview(backgroundView_);

  webView_ = make<WebView>();
  webView_->initWithFrame(bounds());
  webView_->setScalesPageToFit(true);
  webView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  webView_->setDelegate(self<PageContentsView>());
  webView_->setBackgroundColor(Color::clear());
  webView_->setOpaque(false);
  // The web view stays invisible until webViewDidFinishLoad fades it in.
  webView_->setAlpha(0);
  // The page shadows are picture views inside the scroll view.
  for (const auto &v : webView_->scrollView()->subviews())
    if (std::dynamic_pointer_cast<ImageView>(v))
      v->setHidden(true);
  if (!isPromotion())
    webView_->setBackgroundColor(Color::whiteColor());

  loadingView_ = make<ActivityIndicatorView>();
  loadingView_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::Gray);
  loadingView_->startAnimating();
  // The later view lies on top: a promotion shows its spinner over the page, while a notice page
  // covers the spinner once it fades in.
  if (isPromotion()) {
    addSubview(webView_);
    addSubview(loadingView_);
  } else {
    addSubview(loadingView_);
    addSubview(webView_);
  }

  // This must come before the load, as it sets isHasZipFile_ and may unpack the first pages.
  initContents();
  if (isHasZipFile_)
    loadContents();
  checkUpdate();
  setFrame(frame);
}

void PageContentsView::initWithFrame_withThemeID(const Rect &frame, const std::string &themeID) {
  initWithFrame(frame);
  // Set after initWithFrame, which puts the default theme in. The version check has been started
  // by then, but the theme is read only when updateContentsWithVersion builds the download
  // address.
  themeID_ = themeID;
}

void PageContentsView::setFrame(const Rect &frame) {
  View::setFrame(frame);
  // The checks let this run before the children are made. Children use this view's own
  // coordinates, hence the origin 0, 0; a frame of 320 by 480 puts the spinner at 160, 240.
  if (webView_)
    webView_->setFrame(rectMake(0, 0, frame.width(), frame.height()));
  if (backgroundView_)
    backgroundView_->setFrame(rectMake(0, 0, frame.width(), frame.height()));
  if (loadingView_)
    loadingView_->setCenter({frame.width() / 2, frame.height() / 2});
}

std::string PageContentsView::centerURL() const {
  // centerPath brings its own leading slash, so trailing ones are cut here to avoid a double
  // slash. An empty result tells checkUpdate that there is no server.
  std::string server = strWithoutTrailingSlashes(BuildSettings::value("AppsServerURL").stringValue());
  return server.empty() ? "" : server + centerPath();
}

std::string PageContentsView::packPath() const {
  std::string name = plainFileName(packFileName());
  return name.empty() ? "" : contentsFolder() + "/" + name;
}

// ---- local contents ----

void PageContentsView::initContents() {
  FileManager::createDirectory(contentsFolder(), true);
  std::string pack = packPath();
  isHasZipFile_ = false;
  if (pack.empty())
    return;
  // Reading the pack shows that it is there and readable; the bytes are dropped. A pack found here
  // is not unpacked again: the pages from its earlier unpacking are used.
  if (FileManager::readData(pack, PromotionDataDownloader::kMaxReplyBytes)) {
    isHasZipFile_ = true;
    return;
  }
  std::string first = Bundle::resourcePath() + "/" + plainFileName(packFileName());
  std::string error;
  // If the copy fails, isHasZipFile_ stays false and set-up skips the first load, but the update
  // check still runs and can bring a pack.
  if (!FileManager::copyItem(first, pack, &error)) {
    Log::line(strFormat("Fail to copy file from %@ to %@", first, pack));
    return;
  }
  isHasZipFile_ = true;
  unzipContents();
}

bool PageContentsView::unzipContents() {
  std::string pack = packPath();
  fs::path staging = fs::path(contentsFolder()) / ".unpacking";
  std::error_code ec;
  // Leftovers of an interrupted run must not mix with this pack. The link's own status is asked,
  // so a dangling link is found and removed too.
  if (fs::exists(fs::symlink_status(staging, ec)))
    FileManager::removeItem(staging.string());
  bool ok = unzipFileAtPath(pack, staging.string(), true);
  if (ok) {
    // Only the pages folder may come out of a pack.
    for (const auto &e : fs::directory_iterator(staging, ec)) {
      // One foreign entry rejects the whole pack: for notices, a "readme.txt" beside "_notice"
      // means that nothing is merged.
      if (e.path().filename() != pagesFolderName() || !e.is_directory() || e.is_symlink()) {
        Log::line(strFormat("Failure To Unzip Archive to :%@", contentsFolder()));
        ok = false;
        break;
      }
    }
  }
  if (ok && fs::exists(staging / pagesFolderName()))
    ok = mergeInto(staging / pagesFolderName(), fs::path(contentsFolder()) / pagesFolderName());
  // The staging folder goes on success and on failure alike.
  if (fs::exists(fs::symlink_status(staging, ec)))
    FileManager::removeItem(staging.string());
  return ok;
}

std::string PageContentsView::getContents() const {
  auto text = readTextFile(contentsFolder() + "/" + pagesFolderName() + "/index.html");
  return text ? *text : "";
}

void PageContentsView::loadContents() {
  std::string path = contentsFolder() + "/" + pagesFolderName() + "/index.html";
  // The path is escaped for characters such as spaces;
  // webView_shouldStartLoadWithRequest_navigationType unescapes it before comparing folders.
  webView_->loadRequest("file://" + strPercentEscape(path));
}

void PageContentsView::removeLoadingView() {
  if (!loadingView_)
    return;
  loadingView_->stopAnimating();
  loadingView_->removeFromSuperview();
}

// ---- updates ----

void PageContentsView::checkUpdate() {
  std::string centre = centerURL();
  if (centre.empty()) {
    // No server: the same as a check that failed.
    Weak<PageContentsView> weak = self<PageContentsView>();
    // Posted instead of called directly, so that the failure arrives after set-up has finished, as
    // a server's reply would.
    RunLoop::main().post([weak] {
      if (auto me = weak.lock())
        me->checkUpdateCallback_withData(false, Value());
    });
    return;
  }
  versionChecker_ = make<PromotionDataDownloader>();
  versionChecker_->initWithContentsURL(strFormat("%@/latest_version", centre));
  // This view owns the downloader and the downloader keeps the callback, so a strong capture would
  // make the two hold each other.
  Weak<PageContentsView> weak = self<PageContentsView>();
  versionChecker_->setCallbackTarget_action(self<PageContentsView>(),
                                            [weak](const Value &ok, const Value &data) {
                                              if (auto me = weak.lock())
                                                me->checkUpdateCallback_withData(ok.boolValue(), data);
                                            });
  versionChecker_->start();
}

void PageContentsView::checkUpdateCallback_withData(bool loaded, const Value &data) {
  if (!loaded) {
    Log::line("checkUpdateCallback failed.");
    versionCheckFailed_ = true;
    versionCheckDidFail();
    return;
  }
  // The reply body is the bare version number as text; a reply that is not data counts as empty
  // text.
  std::string text = data.isData() ? std::string(data.dataValue().begin(), data.dataValue().end()) : "";
  int latest = int(strIntValue(strToValidUTF8(text)));
  // Only a higher number downloads: with version 3 in place, a reply of 4 does and a reply of 3
  // does not.
  if (latest > currentVersion())
    return updateContentsWithVersion(latest);
  // Up to date: a promotion drops its spinner here, since webViewDidFinishLoad leaves it alone,
  // and loads its pages afresh. A notice page has nothing more to do.
  if (isPromotion()) {
    removeLoadingView();
    webView_->stopLoading();
    loadContents();
  }
}

void PageContentsView::updateContentsWithVersion(int version) {
  // Kept for updateContentsCallback_withData, which receives only the bytes and must know which
  // version to store.
  latest_version_ = version;
  contentsDownloader_ = make<PromotionDataDownloader>();
  // The theme id names a file on the server: keep it inside its path segment.
  std::string theme = strPercentEscapePathSegment(themeID_);
  // Version 4 with the theme "red" asks for "/download/4/red.zip" below the centre address.
  contentsDownloader_->initWithContentsURL(strFormat("%@/download/%d/%@.zip", centerURL(), version, theme));
  Weak<PageContentsView> weak = self<PageContentsView>();
  contentsDownloader_->setCallbackTarget_action(self<PageContentsView>(),
                                                [weak](const Value &ok, const Value &data) {
                                                  if (auto me = weak.lock())
                                                    me->updateContentsCallback_withData(ok.boolValue(), data);
                                                });
  contentsDownloader_->start();
}

void PageContentsView::updateContentsCallback_withData(bool loaded, const Value &data) {
  // A failed download leaves the pack, the pages and the stored version as they were.
  if (!loaded || !data.isData()) {
    Log::line("updateContentsCallback failed.");
    return;
  }
  std::string error;
  // The new pack takes the old one's place before it is unpacked, because unzipContents reads from
  // packPath.
  if (!FileManager::writeDataAtomically(packPath(), data.dataValue(), &error)) {
    Log::line(strFormat("%@", error));
    return;
  }
  isHasZipFile_ = true;
  // The version counts only once its pages are in place, so a broken pack is fetched again.
  if (!unzipContents())
    return;
  storeVersion(latest_version_);
  loadContents();
}

// ---- web view ----

bool PageContentsView::webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &,
                                                                         const std::string &url,
                                                                         WebViewNavigationType) {
  std::string host = pageURLHost(url);
  std::string scheme = strASCIILower(url.substr(0, url.find(':')));
  if (scheme == "file") {
    // Only the pages of this view's own folder.
    std::string path = strPercentUnescape(url.substr(7));
    path = path.substr(0, path.find_first_of("?#"));
    if (isInside(path, contentsFolder() + "/" + pagesFolderName()))
      return true;
    Log::line("page link outside its folder refused");
    return false;
  }
  std::string apps = pageURLHost(BuildSettings::value("AppsServerURL").stringValue());
  // The alert only informs: there is no return, so the checks below still decide whether the page
  // loads. The flag stays set until the view is set up again.
  if (!host.empty() && host == apps && versionCheckFailed_) {
    auto alert = make<AlertView>();
    alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        "", "앱스토어로 이동하기 위해서는\n인터넷 연결이 필요합니다.", nullptr, "OK", {});
    alert->show();
  }
  for (const char *key : {"StoreWebHost", "StoreWebHostAlternate"}) {
    std::string store = strASCIILower(BuildSettings::value(key).stringValue());
    // Store links open outside the web view. An unset host is skipped, since it would otherwise
    // match every URL without a host.
    if (!store.empty() && host == store) {
      Application::shared().openURL(url);
      return false;
    }
  }
  if (scheme == "http" || scheme == "https" || url == "about:blank")
    return true;
  Log::line("page link with the scheme " + scheme + " refused");
  return false;
}

void PageContentsView::webViewDidFinishLoad(const Ref<WebView> &) {
  // For a promotion the spinner waits for the version check instead.
  if (!isPromotion())
    removeLoadingView();
  Ref<PageContentsView> me = self<PageContentsView>();
  View::beginAnimations(isPromotion() ? "__promotionView_ani_webview_appear__"
                                      : "__noticeView_ani_webview_appear__");
  View::setAnimationDuration(0.5);
  Weak<PageContentsView> weak = me;
  View::setAnimationDelegate(me);
  // Only a weak reference is captured, and pageDidAppear is called when the fade ends if the view
  // still exists.
  View::setAnimationDidStopSelector([weak](const std::string &, bool, void *) {
    if (auto v = weak.lock())
      v->pageDidAppear();
  });
  // Set between begin and commit, so the change from 0 to 1 is animated over half a second.
  webView_->setAlpha(1);
  View::commitAnimations();
}
