// A small Twitter client: an OAuth 1.0a engine (request token, the sign-in page in a web view,
// access token, status updates, every request signed) and its sign-in screen. The service's
// address, the sign-in callback address, the consumer key and secret are settings of the build
// ("TwitterAPIURL", "TwitterCallbackURL", "TwitterConsumerKey", "TwitterConsumerSecret").
//
// The access data is handed to the delegate as the service's access-token reply
// ("oauth_token=...&oauth_token_secret=...&user_id=...&screen_name=...") for it to keep, and
// asked back from it; the engine itself stores nothing and logs no secret.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/net/OAuth1.h"
#include "Platform/net/URLRequest.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/WebView.h"

#include <functional>
#include <map>
#include <string>

class URLConnection;
class TwitterEngine;
class TwitterSignInViewController;

// Every operation is optional.
class TwitterEngineDelegate {
public:
  virtual ~TwitterEngineDelegate() = default;
  virtual void storeCachedTwitterOAuthData_forUsername(const std::string &, const std::string &) {}
  virtual std::string cachedTwitterOAuthDataForUsername(const std::string &) { return ""; }
  virtual void requestSucceeded(const std::string &) {}
  virtual void requestFailed_withError(const std::string &, const URLError &) {}
  // A request refused with HTTP status 403 because it repeats an earlier status update.
  virtual void reqeustForbiddenError_withError(const std::string &, const URLError &) {}
};

class TwitterSignInDelegate {
public:
  virtual ~TwitterSignInDelegate() = default;
  virtual void OAuthTwitterController_authenticatedWithUsername(const Ref<TwitterSignInViewController> &,
                                                                const std::string &) {}
  virtual void OAuthTwitterControllerFailed(const Ref<TwitterSignInViewController> &) {}
  virtual void OAuthTwitterControllerCanceled(const Ref<TwitterSignInViewController> &) {}
};

class TwitterEngine : public Object {
public:
  static constexpr double kTimeout = 30.0;
  static constexpr uint64_t kMaxReplyBytes = 256 * 1024;
  // The service's error code of a status update that repeats an earlier one.
  static constexpr int kDuplicateStatusCode = 187;

  void initOAuthWithDelegate(const Ref<TwitterEngineDelegate> &delegate);
  void setConsumerKey(const std::string &k) { credentials_.consumerKey = k; }
  void setConsumerSecret(const std::string &s) { credentials_.consumerSecret = s; }

  // Whether valid access data is held (asked from the delegate when none is held yet).
  bool isAuthorized();
  void clearAccessToken();
  const std::string &username() const { return username_; }

  // The sign-in steps: a request token (done(ok)), the page the user signs in on, and the
  // exchange of the verifier for the access data, which goes to the delegate.
  void requestRequestToken(std::function<void(bool ok)> done);
  std::string authorizeURLString() const;
  void requestAccessTokenWithVerifier(const std::string &token, const std::string &verifier,
                                      std::function<void(bool ok)> done);
  // Whether an address is the sign-in callback (the web view hands it over instead of loading).
  static bool isCallbackURL(const std::string &url);

  // Posts a status update; answers the request's identifier. The outcome goes to the delegate.
  std::string sendUpdate(const std::string &status);

  static std::string apiURL(const std::string &path);
  static std::string callbackURL();

private:
  struct Reply {
    int status = 0;
    std::string body;
    URLError error;
  };
  // A signed form POST; done gets the reply on the main thread.
  std::string post(const std::string &url, const OAuth1::Params &body, const OAuth1::Params &extraOAuth,
                   std::function<void(const Reply &)> done);
  bool adoptAccessData(const std::string &data);

  Weak<TwitterEngineDelegate> delegate_;
  OAuth1::Credentials credentials_;
  std::string requestTokenSecret_;
  std::string requestToken_;
  std::string username_;
  std::map<std::string, Ref<URLConnection>> connections_;
};

// The sign-in screen: the service's sign-in page in a web view, with a Cancel button.
class TwitterSignInViewController : public NavigationController, public WebViewDelegate {
public:
  // The screen for the engine, or null when the engine already holds valid access data.
  static Ref<TwitterSignInViewController>
  controllerToEnterCredentialsWithTwitterEngine_delegate(const Ref<TwitterEngine> &engine,
                                                         const Ref<TwitterSignInDelegate> &delegate);
  // Always the screen, even with valid access data.
  static Ref<TwitterSignInViewController> controllerToEnterCredentialsWithTwitterEngine_delegate_forceLogin(
      const Ref<TwitterEngine> &engine, const Ref<TwitterSignInDelegate> &delegate);

  void initWithEngine_delegate(const Ref<TwitterEngine> &engine, const Ref<TwitterSignInDelegate> &delegate);
  Ref<WebView> webView() const { return webView_; }
  // The Cancel button.
  void cancel_();

  bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &url,
                                                         WebViewNavigationType) override;

private:
  void pageDidLoad();
  void finishWith(int outcome); // 0 signed in, 1 failed, 2 cancelled
  Ref<TwitterEngine> engine_;
  Weak<TwitterSignInDelegate> delegate_;
  Ref<WebView> webView_;
  bool finished_ = false;
};
