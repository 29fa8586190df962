// Posts a text to the user's Facebook wall for the sharing coordinator: logs in by the web
// dialog when no valid session is stored, learns the user's id ("me"), posts with the REST call
// "stream.publish" and reports a code to its delegate: 0 posted, 1 refused as a duplicate,
// 2 failed (a login that could not be shown included), 3 a login the user turned down. The
// session is stored: the user id and the expiry in the settings, the access token
// ("FacebookManagerAccessToken") in the keychain. A request refused for its token (expired,
// revoked) drops the stored session and, once per post, offers the login again; the post follows
// it. Main thread.
#pragma once

#include "Classes/more/FacebookClient.h"
#include "Platform/ui/ViewController.h"

#include <string>

class FacebookManager;

class FacebookManagerDelegate {
public:
  virtual ~FacebookManagerDelegate() = default;
  virtual void facebookManager_didFinishWithResult(const Ref<FacebookManager> &manager, int code) = 0;
};

class FacebookManager : public Object, public FacebookSessionDelegate, public FacebookRequestDelegate {
public:
  static Ref<FacebookManager> defaultFBManager();

  void setViewController(const Ref<ViewController> &vc) { viewController_ = vc; }
  Ref<ViewController> viewController() const { return viewController_; }
  void setDelegate(const Ref<FacebookManagerDelegate> &d) { delegate_ = d; }
  Ref<FacebookManagerDelegate> delegate() const { return delegate_.lock(); }
  const std::string &uid() const { return uid_; }
  Ref<FacebookClient> facebook() const { return facebook_; }

  void publishMessage(const std::string &text);
  void showSetAccount();
  void loadSession();
  void saveSessionWithAccessToken_withExpirationDate(const std::string &token, double expirationDate);
  void saveSessionWithUID(const std::string &uid);
  void clearSession();
  void updateUID();

  // The client's reports.
  void fbDidLogin() override;
  void fbDidNotLogin(bool cancelled) override;
  void fbDidLogout() override;
  void request_didReceiveResponse(const Ref<FacebookRequest> &, const URLResponse &) override {}
  void request_didLoad(const Ref<FacebookRequest> &, const Value &result) override;
  void request_didFailWithError(const Ref<FacebookRequest> &, const URLError &) override;
  bool respondsToDuplicateMessage() const override { return true; }
  void request_didFailWithDuplicateMessage_message(const Ref<FacebookRequest> &, const URLError &,
                                                   const std::string &) override;

  void initManager();

private:
  // Posts strMessage_, logging in first when no session is valid.
  void post();
  void removeOverlay(bool animated);
  void report(int code);
  Ref<FacebookClient> facebook_;
  std::string uid_;
  Weak<FacebookManagerDelegate> delegate_;
  std::string strMessage_;
  Ref<ViewController> viewController_;
  // The request for the user's own record: its reply is told apart from the post's.
  Ref<FacebookRequest> meRequest_;
  // The login was offered again after a refused token, for the post under way.
  bool loginOffered_ = false;
};
