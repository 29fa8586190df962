/*
 * Builds the sheet of ways to recommend the application and carries out the chosen one. Mail,
 * Twitter and Facebook start in a sendTo method and end later in a delegate method, which turns
 * the service's result into YES or NO; a KakaoTalk link is reported straight away. All results
 * leave through report, which calls the single registered callback. The message and that
 * registration are shared by all ways, so one recommendation should end before the next begins.
 */
#include "Classes/more/RecommendControlTower.h"

#include "Classes/more/MailControlTower.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Log.h"
#include "Platform/ui/ViewController.h"

namespace {

// An empty setting is treated like an absent one and gives the fallback.
std::string settingOr(const char *key, const char *fallback) {
  std::string v = BuildSettings::value(key).stringValue();
  return v.empty() ? fallback : v;
}

// Percent-escapes a query value completely ("&", "=", "+" and "?" included).
std::string queryValue(const std::string &s) {
  // The general escaping has to run first: done last, it would escape the percent signs added here
  // and turn "%26" into "%2526". For example, "a&b=c" ends as "a%26b%3Dc".
  std::string out = strPercentEscape(s);
  for (auto [from, to] : {std::pair{"&", "%26"}, {"=", "%3D"}, {"+", "%2B"}, {"?", "%3F"}, {"#", "%23"}})
    out = strReplace(out, from, to);
  return out;
}
} // namespace

// ---- KakaoTalk link ----

KakaoLinkCenter &KakaoLinkCenter::defaultCenter() {
  static KakaoLinkCenter center;
  return center;
}

bool KakaoLinkCenter::canOpenKakaoLink() const { return Application::shared().canOpenURL(kLinkAddress); }

bool KakaoLinkCenter::openKakaoLinkWithURL_appVersion_appBundleID_message(const std::string &url,
                                                                          const std::string &appVersion,
                                                                          const std::string &appID,
                                                                          const std::string &message) {
  // Each value is escaped on its own, before joining; an "&" in the message would otherwise end
  // "msg" and start a new key.
  std::string link = std::string(kLinkAddress) + "?url=" + queryValue(url) + "&msg=" + queryValue(message) +
                     "&appver=" + queryValue(appVersion) + "&appid=" + queryValue(appID);
  return Application::shared().openURL(link);
}

// ---- sheet ----

void RecommendActionSheet::initWithRecommendDelegate(const Ref<ActionSheetDelegate> &delegate) {
  // The cancel and destructive titles stay empty here because the closing button is added by
  // createRecommendButton, after the ways, and marked there.
  initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles("", delegate, "", "", {});
  createRecommendButton();
}

void RecommendActionSheet::createRecommendButton() {
  addButtonWithTitle(LS("ACTION_SHEET_NAME_01"));
  addButtonWithTitle(LS("ACTION_SHEET_NAME_02"));
  addButtonWithTitle(LS("ACTION_SHEET_NAME_03"));
  // Indices count from 0, so three ways put the closing button at 3. With KakaoTalk, 3 is the
  // KakaoTalk button and closing moves to 4, so code handling a tap cannot take 3 to mean closing
  // without checking.
  long closing = 3;
  if (KakaoLinkCenter::defaultCenter().canOpenKakaoLink()) {
    addButtonWithTitle(LS("ACTION_SHEET_NAME_04"));
    closing = 4;
  }
  addButtonWithTitle(LS("REMOVE_ALL_ITEM_CANCLE"));
  setDestructiveButtonIndex(closing);
}

// The list is emptied first, so a second call replaces the titles instead of adding to them. Style
// 0 must keep the order of createRecommendButton for positions in both to match. Style 1 has an
// order of its own, with "_03" before "_02".
void RecommendData::initWithStyle(int style) {
  dataArray_.clear();
  if (style == 0) {
    for (const char *k : {"ACTION_SHEET_NAME_01", "ACTION_SHEET_NAME_02", "ACTION_SHEET_NAME_03"})
      dataArray_.push_back(LS(k));
    if (KakaoLinkCenter::defaultCenter().canOpenKakaoLink())
      dataArray_.push_back(LS("ACTION_SHEET_NAME_04"));
    dataArray_.push_back(LS("REMOVE_ALL_ITEM_CANCLE"));
  } else if (style == 1) {
    for (const char *k : {"ACTION_SHEET_NAME_03", "ACTION_SHEET_NAME_02", "REMOVE_ALL_ITEM_CANCLE"})
      dataArray_.push_back(LS(k));
  }
}

// ---- coordinator ----

Ref<RecommendControlTower> RecommendControlTower::defaultControlTower() {
  static std::once_flag once;
  static Ref<RecommendControlTower> tower;
  std::call_once(once, [] { tower = make<RecommendControlTower>(); });
  return tower;
}

// There is one registration only: a new one replaces the old, and a way still under way then
// reports to the new callback.
void RecommendControlTower::setCallBackTarget_withSelector(const Ref<Object> &target,
                                                           const std::string &selector, Callback callback) {
  callBackTarget_ = target;
  callBackSelector_ = selector;
  callBack_ = std::move(callback);
}

// Also lets go of the target, which the tower, itself kept for the life of the process, holds by a
// counted reference until it is cleaned or replaced.
void RecommendControlTower::cleanCallBackValue() {
  callBackTarget_.reset();
  callBackSelector_.clear();
  callBack_ = nullptr;
}

// Without a target or a callback the result is dropped silently. The registration stays in place
// after a report, so later ways use it again until it is cleaned.
void RecommendControlTower::report(bool state) {
  if (!callBackTarget_ || !callBack_)
    return;
  // The callback usually clears the registration: keep both alive while it runs.
  Ref<Object> target = callBackTarget_;
  Callback callback = callBack_;
  callback(Value(state));
}

// With both flags false, as when a post is abandoned, the callback gets NO and no alert appears.
void RecommendControlTower::reportWay(bool sent, bool failed) {
  // A post that did not go out is a sharing failure, not a mail's.
  if (failed)
    showMessageAlert(LS("RECOMMEND_ALERTVIEW_SHARE_FAIL"), "OK");
  report(sent);
}

void RecommendControlTower::sendToMail_message(const Ref<ViewController> &vc, const std::string &message) {
  strRecommendMessage_ = message;
  if (!MailComposeViewController::canSendMail()) {
    // Without a mail account the mail program gets the text; whether it goes out is not known.
    Application::shared().openURL("mailto:?subject=" + queryValue(LS("CONTROL_MAIL_SUBJECT_TITLE")) +
                                  "&body=" + queryValue(message));
    report(false);
    return;
  }
  // Nothing is reported on this path yet; the result comes through the composer's delegate call.
  // The body is passed as plain text, so markup in the message is not interpreted.
  auto composer = make<MailComposeViewController>();
  composer->init();
  composer->setMailComposeDelegate(self<RecommendControlTower>());
  composer->setSubject(LS("CONTROL_MAIL_SUBJECT_TITLE"));
  composer->setMessageBody_isHTML(message, false);
  if (vc)
    vc->presentModalViewController_animated(composer, true);
}

void RecommendControlTower::mailComposeController_didFinishWithResult_error(
    const Ref<MailComposeViewController> &controller, MailComposeResult result, const std::string &) {
  Ref<RecommendControlTower> keep = self<RecommendControlTower>();
  // Only Sent counts as YES. A saved draft has not gone out, so it gives NO with its own alert,
  // while Cancelled gives NO without one.
  switch (result) {
  case MailComposeResult::Sent:
    report(true);
    break;
  case MailComposeResult::Saved:
    showMessageAlert(LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_SAVED"), "OK");
    report(false);
    break;
  case MailComposeResult::Failed:
    showMessageAlert(LS("ALARMCONFIG_ALERTVIEW_CONTACT_US_MAIL_FAIL"), "OK");
    report(false);
    break;
  case MailComposeResult::Cancelled:
    report(false);
    break;
  }
  // The composer is dismissed after the report, so the callback runs while it is still on screen.
  // Its delegate is removed first, so the dismissal cannot bring a second result here.
  if (controller) {
    controller->setMailComposeDelegate(nullptr);
    controller->dismissModalViewControllerAnimated(true);
  }
}

void RecommendControlTower::sendToTwitter_message(const Ref<ViewController> &vc, const std::string &message) {
  // The message is kept because the post is not sent here: twitterManagerSentToMessage sends it
  // once code 2 arrives.
  strRecommendMessage_ = message;
  auto twitter = TwitterManager::defaultTwitterManager();
  twitter->setTwitDelegate(self<RecommendControlTower>());
  twitter->OAuthTwitterWithController(vc);
}

void RecommendControlTower::twitterManagerSentToMessage(int code) {
  auto twitter = TwitterManager::defaultTwitterManager();
  // Code 2 is a step on the way, not an end: the kept message is sent and the delegate stays set,
  // so that the outcome can arrive in a further call.
  if (code == 2) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    twitter->sendTwitterMessage(strRecommendMessage_);
    return;
  }
  Ref<RecommendControlTower> keep = self<RecommendControlTower>();
  // The delegate is removed before the report. The callback may start another Twitter post, and
  // removing it afterwards would cut that post off from its result.
  twitter->setTwitDelegate(nullptr);
  // 3: refused as a repeat of an earlier post, which is out there already.
  reportWay(code == 0 || code == 3, code == 1);
}

void RecommendControlTower::sendToFaceBook_message(const Ref<ViewController> &vc,
                                                   const std::string &message) {
  // The lock is recursive because a result delivered during publishMessage could run the callback,
  // and that may start another post on the same thread; a plain mutex would block there.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  strRecommendMessage_ = message;
  auto facebook = FacebookManager::defaultFBManager();
  // The controller and delegate are set before publishing, so the manager already has both if it
  // needs them at once.
  facebook->setViewController(vc);
  facebook->setDelegate(self<RecommendControlTower>());
  facebook->publishMessage(message);
}

// The codes differ from Twitter's: a duplicate is 1 here and 3 there, a failure 2 here and 1
// there. Any code other than 0, 1 and 2 gives NO without an alert. As with Twitter, the delegate
// is removed before the report.
void RecommendControlTower::facebookManager_didFinishWithResult(const Ref<FacebookManager> &manager,
                                                                int code) {
  Ref<RecommendControlTower> keep = self<RecommendControlTower>();
  if (manager)
    manager->setDelegate(nullptr);
  // 1: refused as a duplicate of an earlier post.
  reportWay(code == 0 || code == 1, code == 2);
}

void RecommendControlTower::sendToKakaotalkWithMessage(const std::string &message) {
  strRecommendMessage_ = message;
  auto &kakao = KakaoLinkCenter::defaultCenter();
  if (!kakao.canOpenKakaoLink())
    return;
  kakao.openKakaoLinkWithURL_appVersion_appBundleID_message(
      "", settingOr("KakaoLinkAppVersion", "1.0"), settingOr("KakaoLinkAppID", "com.example.app"), message);
  report(true);
}
