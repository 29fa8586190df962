// What the notice and recommended-app page views share: a local copy of the maker's HTML pages
// (a first pack from the bundle, unpacked on first use) shown at once in a web view and brought
// up to date from the maker's apps server ("<centre>/latest_version", then
// "<centre>/download/<version>/<theme id>.zip").
//
// A pack is outside input: it is unpacked into a staging folder first, and taken only when every
// entry lies inside its pages folder ("_notice" or "_promotion"); it then replaces files of that
// folder only. Pages load only from their own folder or over the web; links to the store's
// hosts leave the application through the system, every other scheme is refused.
#pragma once

#include "Classes/more/PromotionDataDownloader.h"
#include "Platform/ui/View.h"
#include "Platform/ui/WebView.h"

#include <string>

class ActivityIndicatorView;

// The page packs' file names and the notices' theme id, set by the detail page before it makes
// a page view.
extern std::string extern_PromotionPage_ZipFile;
extern std::string extern_NOTICE_DEFAULT_CONTENTS_THEMEID;
extern std::string extern_NOTICE_DEFAULT_CONTENTS_FILE;

class PageContentsView : public View, public WebViewDelegate {
public:
  void initWithFrame(const Rect &frame) override;
  void initWithFrame_withThemeID(const Rect &frame, const std::string &themeID);
  void initWithThemeID(const std::string &themeID) { initWithFrame_withThemeID(Rect{}, themeID); }
  void setFrame(const Rect &frame) override;

  Ref<WebView> webView() const { return webView_; }
  Ref<View> backgroundView() const { return backgroundView_; }
  Ref<ActivityIndicatorView> loadingView() const { return loadingView_; }
  const std::string &themeID() const { return themeID_; }
  bool versionCheckFailed() const { return versionCheckFailed_; }
  bool isHasZipFile() const { return isHasZipFile_; }
  // The centre on the apps server ("<server>/notice", "<server>/promotion").
  std::string centerURL() const;

  // The local "index.html" as text ("" when there is none).
  std::string getContents() const;
  void initContents();
  bool unzipContents();
  void loadContents();
  void checkUpdate();
  void checkUpdateCallback_withData(bool loaded, const Value &data);
  void updateContentsWithVersion(int version);
  void updateContentsCallback_withData(bool loaded, const Value &data);

  bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &url,
                                                         WebViewNavigationType) override;
  void webViewDidFinishLoad(const Ref<WebView> &) override;

  // The pieces that tell the two pages apart.
  virtual std::string contentsFolder() const = 0; // where the pack and its pages folder lie
  virtual std::string packFileName() const = 0;
  virtual std::string pagesFolderName() const = 0; // "_notice", "_promotion"
  virtual std::string centerPath() const = 0;      // "/notice", "/promotion"
  virtual std::string defaultThemeID() const = 0;
  virtual int currentVersion() const = 0;
  virtual void storeVersion(int version) = 0;
  virtual bool isPromotion() const = 0;

protected:
  void removeLoadingView();
  virtual void versionCheckDidFail() {}
  virtual void pageDidAppear() {}
  Ref<PromotionDataDownloader> versionChecker_, contentsDownloader_;

private:
  std::string packPath() const;
  std::string themeID_;
  Ref<WebView> webView_;
  Ref<View> backgroundView_;
  Ref<ActivityIndicatorView> loadingView_;
  bool versionCheckFailed_ = false;
  bool isHasZipFile_ = false;
  int latest_version_ = 0;
};

// The application's host of a URL in lower case ("" when it has none).
std::string pageURLHost(const std::string &url);
