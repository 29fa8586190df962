/*
 * Shows a feedback web page with a row of buttons under it, and leads from the share button to a
 * support mail. The view handles page loading and the two questions asked before a mail, then
 * passes the request to its delegate, the screen. The screen picks the page address, builds the
 * mail and reports how it ended. When the screen leaves its parent it detaches the view, which
 * ends loading and page callbacks.
 */
#include "Classes/more/UserVoiceView.h"

#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Connection.h"
#include "Classes/core/DebugControlTower.h"
#include "Classes/more/MailControlTower.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/device/Device.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Window.h"
#include "XRProjectSetting/Components/CommonMethods.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <cmath>

// ---- the web view with its buttons ----

void UserVoiceView::initWithFrame_userVoiceUrlString(const Rect &frame, const std::string &url) {
  View::initWithFrame(frame);
  urlStr_ = url;
  // The web view has to exist first, because the toolbar takes its vertical position from the web
  // view's lower edge.
  createWebView();
  createToolbar();
}

void UserVoiceView::createWebView() {
  bool pad = CommonMethods::deviceCheckCurrentDeviceisiPad();
  webView_ = make<WebView>();
  webView_->initWithFrame(rectMake(0, 0, pad ? 540 : 320, pad ? 519 : 376));
  webView_->setDelegate(self<UserVoiceView>());
  webView_->setBackgroundColor(Color::clear());
  webView_->setOpaque(false);
  // Hides the image views the scroll view brings along, which would otherwise show around the page
  // on the clear background. The cast gives null for other kinds of subview, so those stay
  // visible.
  for (const auto &v : webView_->scrollView()->subviews())
    if (std::dynamic_pointer_cast<ImageView>(v))
      v->setHidden(true);
  addSubview(webView_);
  active_ = make<ActivityIndicatorView>();
  active_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::Gray);
  // The web view starts at 0,0, so half its size is also its centre in this view. Rounding down
  // keeps whole coordinates: a height of 519 gives 259 instead of 259.5.
  active_->setCenter({std::floor(webView_->frame().width() / 2), std::floor(webView_->frame().height() / 2)});
  addSubview(active_);
  if (urlStr_.empty()) {
    // This build has no feedback page: the mail button still works.
    showPageMessage(LS("SERVICE_NOT_AVAILABLE_MSG"));
    return;
  }
  webView_->loadRequest(urlStr_);
  active_->startAnimating();
}

// Replaces the spinner with a text over the page area. The tag lookup keeps it to one label, so
// after repeated failures the first text stays until a page finishes loading. It needs webView_
// and active_ to exist already.
void UserVoiceView::showPageMessage(const std::string &text) {
  active_->stopAnimating();
  active_->setHidden(true);
  if (viewWithTag(BaseCommon::kPageMessageTag))
    return;
  Rect f = webView_->frame();
  addSubview(BaseCommon::pageMessageLabel(rectMake(f.x() + 20, f.y(), f.width() - 40, f.height()), text));
}

void UserVoiceView::webView_didFailLoadWithError(const Ref<WebView> &, const std::string &) {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  showPageMessage(LS("SERVICE_UNREACHABLE_MSG"));
}

// The button takes its size from its picture, or 80 by 88 when the picture is missing. Off the
// iPad both sides are halved and rounded down, so the fallback becomes 40 by 44. The picture's
// name also serves as the name of the action.
Ref<Button> UserVoiceView::toolButton(const std::string &image, double x, double y,
                                      std::function<void()> action) {
  Ref<Image> picture = CommonMethods::imageFromBundleImageName(image);
  Size size = picture ? picture->size() : Size{80, 88};
  if (!CommonMethods::deviceCheckCurrentDeviceisiPad())
    size = {std::floor(size.width / 2), std::floor(size.height / 2)};
  auto b = Button::buttonWithType(ButtonType::Custom);
  b->setFrame(rectMake(x, y, size.width, size.height));
  b->setBackgroundImage_forState(picture, ControlStateNormal);
  b->addTarget(
      self<UserVoiceView>(), image, [action](const Ref<Object> &) { action(); }, ControlEventTouchUpInside);
  addSubview(b);
  return b;
}

void UserVoiceView::createToolbar() {
  Weak<UserVoiceView> weak = self<UserVoiceView>();
  // Wraps a method of this view as a button action. The view owns its buttons, so capturing it
  // strongly would form a cycle; with the weak reference, a tap after the view is gone does
  // nothing.
  auto call = [weak](void (UserVoiceView::*op)()) {
    return [weak, op] {
      if (auto me = weak.lock())
        ((*me).*op)();
    };
  };
  // Each button starts where the one before it ends. With fallback sizes off the iPad, the four
  // sit at x 0, 40, 80 and 120, with y at 376.
  double y = webView_->frame().maxY(), x = 0;
  backBtn_ = toolButton("btn_uservoice_back.jpg", x, y, call(&UserVoiceView::goBack_));
  x = backBtn_->frame().maxX();
  forwardBtn_ = toolButton("btn_uservoice_next.jpg", x, y, call(&UserVoiceView::goForward_));
  x = forwardBtn_->frame().maxX();
  reloadBtn_ = toolButton("btn_uservoice_reflash.jpg", x, y, call(&UserVoiceView::reload_));
  x = reloadBtn_->frame().maxX();
  shareBtn_ = toolButton("btn_uservoice_share.jpg", x, y, call(&UserVoiceView::share_));
  // There is no page to move to yet; webViewDidFinishLoad enables both.
  backBtn_->setEnabled(false);
  forwardBtn_->setEnabled(false);
}

void UserVoiceView::reload_() { webView_->reload(); }
void UserVoiceView::goBack_() { webView_->goBack(); }
void UserVoiceView::goForward_() { webView_->goForward(); }

void UserVoiceView::share_() {
  auto sheet = make<ActionSheet>();
  sheet->initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
      "", self<UserVoiceView>(), LS("USERVOICE_CANCEL"), "", {LS("USERVOICE_SENDMAIL")});
  sheet->setActionSheetStyle(ActionSheetStyle::BlackOpaque);
  // The key window is preferred as host, and this view stands in when there is none.
  Ref<View> host = Window::keyWindow();
  sheet->showInView(host ? host : self<View>());
}

void UserVoiceView::actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &, long index) {
  // Index 0 is the send-mail button here, while the alert that follows has its feedback button at
  // index 1. The two checks are not interchangeable.
  if (index != 0)
    return;
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      "", LS("USERVOICE_CHECK_BELOW_FAQ_FIRST"), self<UserVoiceView>(), LS("USERVOICE_CANCEL"),
      {LS("USERVOICE_FEEDBACK")});
  alert->show();
}

void UserVoiceView::alertView_clickedButtonAtIndex(const Ref<AlertView> &, long index) {
  if (index != 1)
    return;
  if (auto d = delegate_.lock())
    d->userVoiceViewFeedback(self<UserVoiceView>());
}

void UserVoiceView::webViewDidStartLoad(const Ref<WebView> &) {
  Application::shared().setNetworkActivityIndicatorVisible(true);
}

void UserVoiceView::webViewDidFinishLoad(const Ref<WebView> &) {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  // A load that succeeds after a failed one, for instance through the reload button, clears the
  // message left by showPageMessage.
  if (auto message = viewWithTag(BaseCommon::kPageMessageTag))
    message->removeFromSuperview();
  active_->stopAnimating();
  active_->setHidden(true);
  backBtn_->setEnabled(true);
  forwardBtn_->setEnabled(true);
}

// Cuts the view off from its page for good, since nothing here sets the web view's delegate again.
// The network indicator is switched off by hand because no finish or failure callback will arrive
// to do it.
void UserVoiceView::detach() {
  Application::shared().setNetworkActivityIndicatorVisible(false);
  active_->stopAnimating();
  webView_->stopLoading();
  webView_->setDelegate(nullptr);
}

// ---- the screen ----

void MoreUserVoiceViewController::initWithTitle(const std::string &title) {
  init();
  strNavTitle_ = title;
}

std::string MoreUserVoiceViewController::supportAddress() {
  return BuildSettings::value("SupportMailAddress").stringValue();
}

void MoreUserVoiceViewController::loadView() {
  ViewController::loadView();
  Ref<View> v = view();
  auto background = make<ImageView>();
  background->initWithFrame(Screen::mainScreen()->bounds());
  background->setImage(Image::imageNamed(strFormat("%@/common/bg_back.jpg", BaseCommon::getImagePath())));
  v->addSubview(background);
  navigationItem()->setTitleView(BaseCommon::baseNavCustomTitleView(strNavTitle_));
  Weak<MoreUserVoiceViewController> weak = self<MoreUserVoiceViewController>();
  navigationItem()->setLeftBarButtonItem(BaseCommon::baseNavLeftBackButtonWithTitle_target_selector(
      LS("ADDALARM_NAVIBARBUTTON_BACK_WITHOUTSAVE"), self<MoreUserVoiceViewController>(),
      "backBtnPressed:", [weak] {
        if (auto me = weak.lock())
          me->backBtnPressed();
      }));
  // The page address: the build's own when it has one, else the localisation table's.
  std::string url = BuildSettings::value("UserVoiceURL").stringValue();
  // The localisation table is the second choice. If that text is empty too, the view shows its
  // "not available" message instead of loading.
  if (url.empty())
    url = LS("USERVOICE_URL");
  userVoiceView_ = make<UserVoiceView>();
  userVoiceView_->setDelegate(self<MoreUserVoiceViewController>());
  userVoiceView_->initWithFrame_userVoiceUrlString(v->bounds(), url);
  v->addSubview(userVoiceView_);
}

void MoreUserVoiceViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // The mail composer can also make this screen disappear while it still has a parent, and the
  // page must survive that. Only a screen without a parent, such as one popped by the back button,
  // detaches its view.
  if (userVoiceView_ && !parentViewController())
    userVoiceView_->detach();
}

void MoreUserVoiceViewController::backBtnPressed() {
  EffectSoundPlayer::sharedEffectSoundPlayer()->clickSoundPlayer();
  if (auto nav = navigationController())
    nav->popViewControllerAnimated(true);
}

// Five line breaks leave room for the user's own text above a separator and the details of app,
// device, country, network, alarm settings and recent history. The network value stays unset when
// neither connection test holds.
std::string MoreUserVoiceViewController::feedbackMailBody() {
  Value network;
  if (Connection::canConnectViaWifi())
    network = "Network : WiFi";
  else if (Connection::canConnectViaWWanOnly())
    network = "Network : 3G network";
  return strFormat(
      "\n\n\n\n\n%@\n%@\n%@\n%@\n%@\n%@\n%@", "_______________________________",
      strFormat("%@ %@", XRProjectSetting::xrCommonCurrentDisplayAppName(),
                XRProjectSetting::xrCommonCurrentAppVersion()),
      XRProjectSetting::xrCommonDeviceNameAndSystemVersion(),
      XRProjectSetting::xrCommonCountryNameFromCountryCode(), network,
      strFormat("Alarm : %@, %@", DetailSet::getBackgroundEmailText(), DetailSet::getHowToEmailText()),
      DebugControlTower::sharedDebugControlTower()->getLastestHistory());
}

void MoreUserVoiceViewController::userVoiceViewFeedback(const Ref<UserVoiceView> &) {
  // The composer inside the app can carry a subject and the prepared body. Without it the mail
  // address is opened as a link, which carries the recipient alone, so the details from
  // feedbackMailBody are not included.
  if (MailComposeViewController::canSendMail())
    return sendMailOnDevice();
  sendMailAppOnDevice(strFormat("mailto:%@", supportAddress()));
}

void MoreUserVoiceViewController::sendMailOnDevice() {
  auto composer = make<MailComposeViewController>();
  composer->init();
  composer->setTitle(LS("ALARMCONFIG_MAIL_TITLE"));
  // The composer is closed in this delegate's result callback, so the delegate has to be set
  // before it is shown.
  composer->setMailComposeDelegate(self<MoreUserVoiceViewController>());
  composer->setSubject(LS("ALARMCONFIG_MAIL_TITLE"));
  composer->setToRecipients({supportAddress()});
  // Sent as plain text, since the body is laid out with line breaks and not with markup.
  composer->setMessageBody_isHTML(feedbackMailBody(), false);
  presentModalViewController_animated(composer, true);
}

void MoreUserVoiceViewController::sendMailAppOnDevice(const std::string &address) {
  Application::shared().openURL(strPercentEscape(address));
}

void MoreUserVoiceViewController::mailComposeController_didFinishWithResult_error(
    const Ref<MailComposeViewController> &controller, MailComposeResult result, const std::string &) {
  // Stays null for a cancelled mail, which closes the composer without an alert. The other three
  // results each select a message, and the composer is dismissed after it in every case.
  const char *key = nullptr;
  switch (result) {
  case MailComposeResult::Saved:
    key = "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SAVED";
    break;
  case MailComposeResult::Sent:
    key = "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SEND";
    break;
  case MailComposeResult::Failed:
    key = "ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL";
    break;
  case MailComposeResult::Cancelled:
    break;
  }
  if (key)
    showMessageAlert(LS(key), "ALARMCONFIG_ALERTVIEW_CONTACT_US_BUTTON_OK");
  if (controller)
    controller->dismissModalViewControllerAnimated(true);
}
