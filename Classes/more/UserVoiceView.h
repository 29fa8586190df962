// The feedback page: the maker's help and feedback web page with a row of back, forward, reload
// and send-mail buttons (UserVoiceView), on a screen that sends the feedback mail with
// diagnostics and the last lines of the ring log (MoreUserVoiceViewController).
#pragma once

#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/MailComposeViewController.h"
#include "Platform/ui/View.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/WebView.h"

#include <string>

class ActivityIndicatorView;
class Button;
class UserVoiceView;

class UserVoiceViewDelegate {
public:
  virtual ~UserVoiceViewDelegate() = default;
  virtual void userVoiceViewFeedback(const Ref<UserVoiceView> &view) = 0;
};

class UserVoiceView : public View,
                      public WebViewDelegate,
                      public ActionSheetDelegate,
                      public AlertViewDelegate {
public:
  void initWithFrame_userVoiceUrlString(const Rect &frame, const std::string &url);
  void createWebView();
  void createToolbar();

  void reload_();
  void goBack_();
  void goForward_();
  void share_();

  Ref<WebView> webView() const { return webView_; }
  Ref<ActivityIndicatorView> active() const { return active_; }
  Ref<Button> backBtn() const { return backBtn_; }
  Ref<Button> forwardBtn() const { return forwardBtn_; }
  Ref<Button> reloadBtn() const { return reloadBtn_; }
  Ref<Button> shareBtn() const { return shareBtn_; }
  void setDelegate(const Ref<UserVoiceViewDelegate> &d) { delegate_ = d; }
  // Switches the activity indicator off and lets go of the web view (the screen goes away).
  void detach();

  void webViewDidStartLoad(const Ref<WebView> &) override;
  void webViewDidFinishLoad(const Ref<WebView> &) override;
  // A page that cannot be loaded says so in place of the spinner.
  void webView_didFailLoadWithError(const Ref<WebView> &, const std::string &error) override;
  void actionSheet_clickedButtonAtIndex(const Ref<ActionSheet> &, long index) override;
  void alertView_clickedButtonAtIndex(const Ref<AlertView> &, long index) override;

private:
  // The spinner goes and the text shows over the page's place.
  void showPageMessage(const std::string &text);
  Ref<Button> toolButton(const std::string &image, double x, double y, std::function<void()> action);
  Ref<WebView> webView_;
  Ref<ActivityIndicatorView> active_;
  Ref<Button> backBtn_, forwardBtn_, reloadBtn_, shareBtn_;
  std::string urlStr_;
  Weak<UserVoiceViewDelegate> delegate_;
};

class MoreUserVoiceViewController : public ViewController,
                                    public UserVoiceViewDelegate,
                                    public MailComposeViewControllerDelegate {
public:
  void initWithTitle(const std::string &title);
  void loadView() override;
  void viewDidDisappear(bool animated) override;

  void userVoiceViewFeedback(const Ref<UserVoiceView> &view) override;
  void sendMailOnDevice();
  void sendMailAppOnDevice(const std::string &address);
  void mailComposeController_didFinishWithResult_error(const Ref<MailComposeViewController> &controller,
                                                       MailComposeResult result,
                                                       const std::string &error) override;
  void backBtnPressed();

  // The feedback mail's body: five empty lines, then the diagnostics and the ring log.
  static std::string feedbackMailBody();
  static std::string supportAddress();
  Ref<UserVoiceView> userVoiceView() const { return userVoiceView_; }
  const std::string &strNavTitle() const { return strNavTitle_; }

private:
  std::string strNavTitle_;
  Ref<UserVoiceView> userVoiceView_;
};
