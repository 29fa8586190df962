// Recommending the application to friends: the sheet of ways (mail, Twitter, Facebook, and
// KakaoTalk when it is installed) and the one coordinator that carries out the chosen way and
// reports YES (it went out) or NO (failed or abandoned) to one registered callback. The
// coordinator shows the failure alerts; the caller shows its thank-you on YES. Main thread.
#pragma once

#include "Classes/more/FacebookManager.h"
#include "Classes/more/TwitterManager.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/MailComposeViewController.h"

#include <functional>
#include <mutex>
#include <string>

class ViewController;

// The KakaoTalk link: whether the messenger can open "kakaolink://sendurl", and opening it with
// the query keys "url", "msg", "appver" and "appid", each value percent-escaped.
class KakaoLinkCenter {
public:
  static constexpr const char *kLinkAddress = "kakaolink://sendurl";
  static KakaoLinkCenter &defaultCenter();
  bool canOpenKakaoLink() const;
  bool openKakaoLinkWithURL_appVersion_appBundleID_message(const std::string &url,
                                                           const std::string &appVersion,
                                                           const std::string &appID,
                                                           const std::string &message);
};

// The sheet: "ACTION_SHEET_NAME_01".."_03", "_04" when KakaoTalk can be opened, and the closing
// button "REMOVE_ALL_ITEM_CANCLE" marked as the destructive one (index 3, or 4 with KakaoTalk).
class RecommendActionSheet : public ActionSheet {
public:
  void initWithRecommendDelegate(const Ref<ActionSheetDelegate> &delegate);
  void createRecommendButton();
};

// The sheet's titles: style 0 those of the sheet, style 1 Facebook, Twitter and the closing
// button; any other style none.
class RecommendData : public Object {
public:
  void initWithStyle(int style);
  const std::vector<std::string> &dataArray() const { return dataArray_; }

private:
  std::vector<std::string> dataArray_;
};

class RecommendControlTower : public Object,
                              public MailComposeViewControllerDelegate,
                              public FacebookManagerDelegate,
                              public TwitterManagerDelegate {
public:
  using Callback = std::function<void(const Value &state)>;

  static Ref<RecommendControlTower> defaultControlTower();

  // The callback runs while the target lives (the selector names it); it gets a number
  // holding the BOOL result.
  void setCallBackTarget_withSelector(const Ref<Object> &target, const std::string &selector,
                                      Callback callback);
  void cleanCallBackValue();
  const std::string &callBackSelector() const { return callBackSelector_; }
  const std::string &strRecommendMessage() const { return strRecommendMessage_; }

  void sendToMail_message(const Ref<ViewController> &vc, const std::string &message);
  void sendToTwitter_message(const Ref<ViewController> &vc, const std::string &message);
  void sendToFaceBook_message(const Ref<ViewController> &vc, const std::string &message);
  void sendToKakaotalkWithMessage(const std::string &message);

  // Reports of the ways.
  void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &controller,
                                                       MailComposeResult result,
                                                       const std::string &error) override;
  void twitterManagerSentToMessage(int code) override;
  void facebookManager_didFinishWithResult(const Ref<FacebookManager> &manager, int code) override;

private:
  void report(bool state);
  // Reports the end of a way; a failure shows the failure alert first.
  void reportWay(bool sent, bool failed);
  std::recursive_mutex lock_;
  Ref<Object> callBackTarget_;
  std::string callBackSelector_;
  Callback callBack_;
  std::string strRecommendMessage_;
};
