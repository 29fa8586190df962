// Posts a text as a Twitter status update for the sharing coordinator: signs the user in when
// no valid access data is stored, posts, and reports a result code to its delegate:
//   0 posted, 1 sign-in or posting failed, 2 signed in (or already signed in),
//   3 refused with HTTP 403 as a repeat of an earlier status, 4 sign-in cancelled.
// The access data ("authData") is kept in the keychain. A post refused with HTTP 401 (access
// revoked or expired) drops the stored access data and offers the sign-in once more, on the
// screen the sign-in was first shown on; the post follows it. Main thread.
#pragma once

#include "Classes/more/TwitterEngine.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/WebView.h"

#include <string>

class ActivityIndicatorView;

class TwitterManagerDelegate {
public:
  virtual ~TwitterManagerDelegate() = default;
  virtual void twitterManagerSentToMessage(int code) = 0;
};

class TwitterManager : public Object, public TwitterEngineDelegate, public TwitterSignInDelegate {
public:
  static Ref<TwitterManager> defaultTwitterManager();

  void setTwitDelegate(const Ref<TwitterManagerDelegate> &d) { twitDelegate_ = d; }
  Ref<TwitterManagerDelegate> twitDelegate() const { return twitDelegate_.lock(); }
  void OAuthTwitterWithController(const Ref<ViewController> &vc);
  void resetOAuthTwitterWithController(const Ref<ViewController> &vc);
  void sendTwitterMessage(const std::string &text);
  Ref<TwitterEngine> engine() const { return engine_; }

  // The client's reports.
  void storeCachedTwitterOAuthData_forUsername(const std::string &data, const std::string &username) override;
  std::string cachedTwitterOAuthDataForUsername(const std::string &username) override;
  void requestSucceeded(const std::string &identifier) override;
  void requestFailed_withError(const std::string &identifier, const URLError &error) override;
  void reqeustForbiddenError_withError(const std::string &identifier, const URLError &error) override;
  void OAuthTwitterController_authenticatedWithUsername(const Ref<TwitterSignInViewController> &,
                                                        const std::string &) override;
  void OAuthTwitterControllerFailed(const Ref<TwitterSignInViewController> &) override;
  void OAuthTwitterControllerCanceled(const Ref<TwitterSignInViewController> &) override;

private:
  void signIn(const Ref<ViewController> &vc);
  void makeEngine();
  void presentSignIn(const Ref<TwitterSignInViewController> &screen, const Ref<ViewController> &vc);
  void report(int code);
  Ref<TwitterEngine> engine_;
  Weak<TwitterManagerDelegate> twitDelegate_;
  Weak<ViewController> presenter_;
  // The sign-in was offered again after a refused access, for the post under way.
  bool signInOffered_ = false;
};

// A web page in a modal screen, titled "MORE_ACCOUNT_TWITTER", with a close button.
class TwitterViewController : public ViewController, public WebViewDelegate {
public:
  void initWithStrURL(const std::string &url);
  void loadView() override;
  void webViewDidFinishLoad(const Ref<WebView> &) override;
  Ref<WebView> webView() const { return webView_; }
  void closeBtnPressed();

private:
  std::string strURL_;
  Ref<WebView> webView_;
  Ref<ActivityIndicatorView> active_;
};
