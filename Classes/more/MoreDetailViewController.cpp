/*
 * Shows one of several detail pages, chosen by a mode letter that the init functions store and
 * loadView turns into a title and contents: 'a' the promotion page, 'b' the about pictures, 'c'
 * the notices, 'e' the how-to web page. The second stored choice, modal or pushed, decides which
 * bar button leads out. Buttons, the timer and the countdown hold the page weakly and do nothing
 * once it is gone. In mode 'e' the web view's callbacks end the waiting state that
 * createHowToAirPlay began.
 */
#include "Classes/more/MoreDetailViewController.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/more/MoreLook.h"
#include "Classes/more/NoticePageView.h"
#include "Classes/more/UserVoiceView.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Font.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

namespace {

// A picture read from the bundle's resources ("<resources>/images/...").
Ref<Image> resourcePicture(const std::string &relative) {
  return Image::imageWithContentsOfFile(strFormat("%@/%@", Bundle::resourcePath(), relative));
}

// A custom button at the origin in its picture's size, whose touch-up sends the page's
// operation while the page lives.
Ref<Button> pageButton(MoreDetailViewController &page, const std::string &picture, bool asBackground,
                       Point origin, const std::string &selector,
                       void (MoreDetailViewController::*action)()) {
  auto image = Image::imageNamed(picture);
  auto button = Button::buttonWithType(ButtonType::Custom);
  if (asBackground)
    button->setBackgroundImage_forState(image, ControlStateNormal);
  else
    button->setImage_forState(image, ControlStateNormal);
  button->setFrame(Rect{origin, Image::sizeOf(image)});
  // The closure holds the page weakly: the page's view holds the button, so a strong reference
  // here would form a cycle and keep the page alive.
  Weak<MoreDetailViewController> weak = page.self<MoreDetailViewController>();
  button->addTarget(
      page.self<MoreDetailViewController>(), selector,
      [weak, action](const Ref<Object> &) {
        if (auto me = weak.lock())
          ((*me).*action)();
      },
      ControlEventTouchUpInside);
  page.view()->addSubview(button);
  return button;
}

void openSite(const char *setting) {
  std::string address = BuildSettings::value(setting).stringValue();
  // A build without this setting yields an empty address, and the tap then opens nothing.
  if (!address.empty())
    Application::shared().openURL(strPercentEscape(address));
}

} // namespace

// Call this or initModalWithMode before the view is first used, because loadView reads both fields
// once and does not rebuild the page when they change later.
void MoreDetailViewController::initWithMode(char mode) {
  init();
  currentViewMode_ = mode;
  isModalViewOn_ = false;
}

void MoreDetailViewController::initModalWithMode(char mode) {
  init();
  currentViewMode_ = mode;
  isModalViewOn_ = true;
}

// Mode 'b' is titled with the app's version instead of a localized text. An unknown letter gives
// an empty title, matching createDetailView, which then adds no contents.
std::string MoreDetailViewController::titleForMode(char mode) {
  switch (mode) {
  case 'a':
    return LS("ALARMCONFIG_TABLEVIEW_CELL_RECOMMENDED_APPS");
  case 'b':
    return BaseCommon::getCurrentAppVersion();
  case 'c':
    return LS("ALARMCONFIG_TABLEVIEW_CELL_NOTICE");
  case 'e':
    return LS("SETTING_HOW_TO_USE");
  default:
    return "";
  }
}

void MoreDetailViewController::loadView() {
  ViewController::loadView();
  if (!isModalViewOn_)
    setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
  else if (currentViewMode_ != 'a')
    setNavRightDisMissButton();
  createDetailViewTitle();
  createDetailView();
}

// Set on each appearance and not once in loadView, so the bar look also comes back after the
// pushed feedback screen has been closed.
void MoreDetailViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  more_look::showBlackNavigationBar(navigationController());
}

void MoreDetailViewController::setNavLeftBackButtonItem(const std::string &text) {
  navigationItem()->setLeftBarButtonItem(nullptr);
  Weak<MoreDetailViewController> weak = self<MoreDetailViewController>();
  navigationItem()->setLeftBarButtonItem(BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(
      text, self<MoreDetailViewController>(), "backBtnPressed:", [weak] {
        if (auto me = weak.lock())
          me->backBtnPressed();
      }));
}

void MoreDetailViewController::setNavRightDisMissButton() {
  Weak<MoreDetailViewController> weak = self<MoreDetailViewController>();
  auto confirm = make<BarButtonItem>();
  confirm->initWithTitle_style_target_action(LS("ALARMSET_NAVIBARBUTTON_CONFIRM"),
                                             BarButtonItemStyle::Bordered, self<MoreDetailViewController>(),
                                             "confirmBtnPressed:", [weak](const Ref<Object> &) {
                                               if (auto me = weak.lock())
                                                 me->confirmBtnPressed();
                                             });
  navigationItem()->setRightBarButtonItem(confirm);
}

void MoreDetailViewController::createDetailViewTitle() {
  navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(titleForMode(currentViewMode_)));
}

// Each branch that calls createBackgroundView does so first, because later subviews lie on top;
// added last, the background would cover the contents. Mode 'c' has no such view and colours the
// page's own view instead.
void MoreDetailViewController::createDetailView() {
  switch (currentViewMode_) {
  case 'a':
    createBackgroundView();
    createRecommendView();
    break;
  case 'b':
    createBackgroundView();
    createDetailInfomation();
    break;
  case 'c':
    createNoticeView();
    break;
  case 'e':
    createBackgroundView();
    createHowToAirPlay();
    break;
  default:
    break;
  }
}

void MoreDetailViewController::createBackgroundView() {
  SettingsAppearance::addBackgroundView(view(), Screen::mainScreen()->bounds());
}

// Builds the promotion page and, when modal, starts the way out: after one second
// showModalRightButtonItem puts up the countdown button, whose action createLeftBackButton
// replaces it with the confirm button. A pushed page already has its back button from loadView and
// needs no timer.
void MoreDetailViewController::createRecommendView() {
  // Written before the page view is built, since the file name is not among the arguments of its
  // init function.
  extern_PromotionPage_ZipFile = LS("PROMOTION_DEFAULT_CONTENTS_FILE");
  auto page = make<PromotionPageView>();
  page->setDelegate(std::static_pointer_cast<PromotionPageViewDelegate>(self<MoreDetailViewController>()));
  page->initWithFrame_withThemeID(Rect{0, 0, 320, 416}, LS("PROMOTION_THEMEID"));
  page->webView()->setBackgroundColor(Color::clear());
  page->backgroundView()->setBackgroundColor(Color::clear());
  page->setBackgroundColor(Color::clear());
  page->setTag(kRecommendViewTag);
  view()->addSubview(page);
  if (isModalViewOn_) {
    Weak<MoreDetailViewController> weak = self<MoreDetailViewController>();
    // The user may have left within the second, so the block locks the weak reference before
    // touching the bar.
    RunLoop::main().performAfter(1.0, self<MoreDetailViewController>(), "showModalRightButtonItem", [weak] {
      if (auto me = weak.lock())
        me->showModalRightButtonItem();
    });
  }
}

void MoreDetailViewController::showModalRightButtonItem() {
  Weak<MoreDetailViewController> weak = self<MoreDetailViewController>();
  auto countdown = make<PromotionCloseBarButtonItem>();
  countdown->initWithTitle_style_target_action(
      "", BarButtonItemStyle::Bordered, self<MoreDetailViewController>(), "createLeftBackButton", [weak] {
        if (auto me = weak.lock())
          me->createLeftBackButton();
      });
  navigationItem()->setRightBarButtonItem(countdown);
}

void MoreDetailViewController::createNoticeView() {
  Ref<View> v = view();
  std::string themeID = LS("NoticePage_ThemeID");
  // These two defaults are globals and not init arguments, so they are set before the notice page
  // is created.
  extern_NOTICE_DEFAULT_CONTENTS_THEMEID = LS("NOTICE_DEFAULT_CONTENTS_THEMEID");
  extern_NOTICE_DEFAULT_CONTENTS_FILE = LS("NOTICE_DEFAULT_CONTENTS_FILE");
  auto page = make<NoticePageView>();
  page->initWithFrame_withThemeID(Rect{15, 115, 285, 275}, themeID);
  page->webView()->setBackgroundColor(Color::clear());
  page->backgroundView()->setBackgroundColor(Color::clear());
  page->setBackgroundColor(Color::clear());
  page->setTag(kNoticeViewTag);
  v->addSubview(page);

  auto frame = make<ImageView>();
  frame->initWithImage(resourcePicture("images/common/bg_noti.png"));
  frame->setTag(kNoticeFrameTag);
  // The frame picture is added after the notice page and so lies over it. The label and button
  // come later still, which keeps them above the picture.
  v->addSubview(frame);
  v->setBackgroundColor(XRProjectSetting::xrCommonHexColor(std::string("3a3836")));

  auto label = make<Label>();
  label->initWithFrame(Rect{13, 0, 295, 44});
  label->setFont(Font::fontWithName("HelveticaNeue-Bold", 14));
  label->setTextColor(Color::whiteColor());
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(TextAlignment::Center);
  label->setLineBreakMode(LineBreakMode::WordWrap);
  label->setNumberOfLines(2);
  label->setText(LS("SETTING_ASK_TO_APP_MESSAGE"));
  label->setTag(kNoticeLabelTag);
  v->addSubview(label);

  // The button starts where the label ends: y 0 plus height 44 puts it at 44. Changing the label's
  // frame moves the button with it, but not the notice page, which has a fixed y of 115.
  auto button = pageButton(*this, "images/common/btn_noti.png", true, Point{13, label->frame().maxY()},
                           "faqButtonPressed:", &MoreDetailViewController::faqButtonPressed);
  button->setTitle_forState(LS("SETTING_ASK_TO_APP_TITLE"), ControlStateNormal);
  button->setTitleColor_forState(Color::whiteColor(), ControlStateNormal);
  button->titleLabel()->setFont(Font::boldSystemFontOfSize(16));
  button->setTag(kNoticeButtonTag);
}

void MoreDetailViewController::createDetailInfomation() {
  Ref<View> v = view();
  // Only Korean has its own picture; every other language gets the English one.
  bool korean = BaseCommon::getStringCurrentLanguage() == "ko";
  auto about = make<ImageView>();
  about->initWithImage(
      resourcePicture(strFormat("images/more/%@", korean ? "about_kor.jpg" : "about_eng.jpg")));
  v->addSubview(about);

  auto maker =
      pageButton(*this, "images/more/btn_quorvel.png", false, Point{45, 70},
                 "quorvelBannerButtonPressed:", &MoreDetailViewController::quorvelBannerButtonPressed);
  // The second button is placed from the height of the first one's picture, with a gap of 3. If
  // that picture were 40 high, the button would sit at 70 + 40 + 3 = 113.
  pageButton(*this, "images/more/btn_shoutcast.png", false, Point{45, 70 + maker->frame().height() + 3},
             "bannerButtonPressed:", &MoreDetailViewController::bannerButtonPressed);
}

// Joins the blog address of the language with the query of its how-to post. "ko" takes
// BlogURLKorean and "?p=1443", "ja" takes BlogURLJapanese and "?p=299", and any other value, such
// as "fr", takes the English pair. Address and post are chosen separately, so a new language must
// be added to both. The result is empty when the build has no blog address, which the caller
// checks for.
std::string MoreDetailViewController::howToPageURL(const std::string &language) {
  const char *key = language == "ko"   ? "BlogURLKorean"
                    : language == "ja" ? "BlogURLJapanese"
                                       : "BlogURLEnglish";
  const char *post = language == "ko" ? "?p=1443" : language == "ja" ? "?p=299" : "?p=494";
  std::string blog = BuildSettings::value(key).stringValue();
  return blog.empty() ? "" : strPercentEscape(blog + post);
}

void MoreDetailViewController::createHowToAirPlay() {
  Ref<View> v = view();
  auto web = make<WebView>();
  web->initWithFrame(Rect{0, 0, 320, 416});
  web->setScalesPageToFit(true);
  web->setBackgroundColor(Color::clear());
  web->setOpaque(false);
  // The delegate is set before loadRequest, so that no report about the load is missed; those
  // reports are what removes the spinner.
  web->setDelegate(std::static_pointer_cast<WebViewDelegate>(self<MoreDetailViewController>()));
  web->setTag(kHowToWebViewTag);
  v->addSubview(web);
  std::string address = howToPageURL(XRProjectSetting::xrCommonCurrentLanguage());
  if (address.empty()) {
    // This build has no blog: nothing to wait for.
    v->addSubview(BaseCommon::pageMessageLabel(Rect{20, 0, 280, 372}, LS("SERVICE_NOT_AVAILABLE_MSG")));
    // Returning here leaves the spinner and the network indicator off. Without a load no callback
    // would come to end them.
    return;
  }
  web->loadRequest(URLRequest(address, 10.0));

  active_ = make<ActivityIndicatorView>();
  active_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::White);
  Rect frame = web->frame();
  // The 44 is taken off the height before halving: a 320 by 416 frame puts the spinner at (160,
  // 186). That is also the vertical middle of the message labels, which are 372 high.
  active_->setCenter(Point{frame.size.width / 2, (frame.size.height - 44) / 2});
  active_->startAnimating();
  v->addSubview(active_);
  Application::shared().setNetworkActivityIndicatorVisible(true);
}

// Ends the waiting state after a success or, called from the failure handler, after an error. The
// spinner is dropped once removed, so a further load finishing in the same web view skips that
// part and only switches the network indicator off.
void MoreDetailViewController::webViewDidFinishLoad(const Ref<WebView> &) {
  if (active_) {
    active_->stopAnimating();
    active_->removeFromSuperview();
    active_.reset();
  }
  Application::shared().setNetworkActivityIndicatorVisible(false);
}

void MoreDetailViewController::webView_didFailLoadWithError(const Ref<WebView> &webView,
                                                            const std::string &) {
  webViewDidFinishLoad(webView);
  // The tag tells whether a message is already on the page, so repeated failures do not stack
  // labels on each other.
  if (!view()->viewWithTag(BaseCommon::kPageMessageTag))
    view()->addSubview(BaseCommon::pageMessageLabel(Rect{20, 0, 280, 372}, LS("SERVICE_UNREACHABLE_MSG")));
}

// Puts up the button that leads out, as the countdown's action. For a modal page that is the
// confirm button on the right, which takes the countdown's place; only a pushed page gets the back
// button on the left.
void MoreDetailViewController::createLeftBackButton() {
  if (isModalViewOn_)
    setNavRightDisMissButton();
  else
    setNavLeftBackButtonItem(LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"));
}

void MoreDetailViewController::backBtnPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  // The how-to page may be left while it still loads, so the network indicator is switched off
  // here and does not wait for the web view's callback.
  Application::shared().setNetworkActivityIndicatorVisible(false);
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

void MoreDetailViewController::confirmBtnPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  // Only a modal page can be dismissed; for a pushed one the press ends after the click sound.
  if (!isModalViewOn_)
    return;
  Application::shared().setNetworkActivityIndicatorVisible(false);
  dismissModalViewControllerAnimated(true);
}

void MoreDetailViewController::faqButtonPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  auto feedback = make<MoreUserVoiceViewController>();
  feedback->initWithTitle(LS("SETTING_ASK_TO_APP_TITLE"));
  // The feedback screen is pushed on the page's own navigation controller; without one it is
  // simply released and nothing is shown.
  if (auto nav = navigationController())
    nav->pushViewController_animated(feedback, true);
}

void MoreDetailViewController::bannerButtonPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  openSite("DirectoryWebSiteURL");
}

void MoreDetailViewController::quorvelBannerButtonPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  openSite("MakerWebSiteURL");
}
