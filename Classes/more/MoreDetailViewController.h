// One screen for four pages of the more menu, by a mode given at creation: 'a' recommended apps
// (the recommended-app page view), 'b' about (a picture with links to the maker's and the
// directory's web sites), 'c' notice (the notice page view in its frame, with a button to the
// feedback page), 'e' how to use (the maker's blog post in a web view); 'd' is an empty page. The
// more menu pushes it; the modal variant is presented in a navigation controller and closes with
// its confirm button.
#pragma once

#include "Classes/more/PromotionPageView.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/WebView.h"

class ActivityIndicatorView;

class MoreDetailViewController : public ViewController,
                                 public PromotionPageViewDelegate,
                                 public WebViewDelegate {
public:
  static constexpr long kRecommendViewTag = 111, kNoticeViewTag = 222, kNoticeFrameTag = 223,
                        kNoticeButtonTag = 224, kNoticeLabelTag = 225, kHowToWebViewTag = 444;

  void initWithMode(char mode);
  void initModalWithMode(char mode);
  void loadView() override;
  void viewWillAppear(bool animated) override;

  void setNavLeftBackButtonItem(const std::string &text);
  void setNavRightDisMissButton();
  void createDetailViewTitle();
  void createDetailView();
  void createBackgroundView();
  void createRecommendView();
  void showModalRightButtonItem();
  void createNoticeView();
  void createDetailInfomation();
  void createHowToAirPlay();
  void createLeftBackButton();

  void backBtnPressed();
  void confirmBtnPressed();
  void faqButtonPressed();
  void bannerButtonPressed();
  void quorvelBannerButtonPressed();

  void promotionPageViewDidFinishLoad(const Ref<PromotionPageView> &) override { createLeftBackButton(); }
  void promotionPageViewFailed(const Ref<PromotionPageView> &) override { createLeftBackButton(); }
  void webViewDidFinishLoad(const Ref<WebView> &webView) override;
  // A how-to page that cannot be loaded says so in place of the spinner.
  void webView_didFailLoadWithError(const Ref<WebView> &webView, const std::string &error) override;

  // The how-to page's address for a language ("ko", "ja", any other), percent-escaped; "" when
  // the build has no blog for it.
  static std::string howToPageURL(const std::string &language);
  // The page title of a mode ("" for 'd').
  static std::string titleForMode(char mode);

  char currentViewMode() const { return currentViewMode_; }
  void setCurrentViewMode(char mode) { currentViewMode_ = mode; }
  bool isModalViewOn() const { return isModalViewOn_; }
  Ref<ActivityIndicatorView> active() const { return active_; }

private:
  char currentViewMode_ = 'd';
  bool isModalViewOn_ = false;
  Ref<ActivityIndicatorView> active_;
};
