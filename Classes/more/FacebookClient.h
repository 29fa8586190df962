// A small Facebook client on the old REST interface: the login dialog in a web view (the token
// comes back on the redirect address), Graph requests ("me") and REST calls such as
// "stream.publish". The addresses are settings of the build ("FacebookDialogURL",
// "FacebookRedirectURL", "FacebookGraphURL", "FacebookRESTURL"). The client keeps the access
// token and its expiry in memory only and logs no secret.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"
#include "Platform/net/URLRequest.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/WebView.h"

#include <functional>
#include <string>
#include <vector>

class URLConnection;
class FacebookClient;
class FacebookRequest;

// Every operation is optional.
class FacebookSessionDelegate {
public:
  virtual ~FacebookSessionDelegate() = default;
  virtual void fbDidLogin() {}
  virtual void fbDidNotLogin(bool /*cancelled*/) {}
  virtual void fbDidLogout() {}
};

class FacebookRequestDelegate {
public:
  virtual ~FacebookRequestDelegate() = default;
  virtual void request_didReceiveResponse(const Ref<FacebookRequest> &, const URLResponse &) {}
  // The parsed reply (a dictionary, array, string or number), or the raw data when it is no JSON.
  virtual void request_didLoad(const Ref<FacebookRequest> &, const Value &) {}
  virtual void request_didFailWithError(const Ref<FacebookRequest> &, const URLError &) {}
  // Whether the delegate takes duplicate refusals apart (else they count as failures).
  virtual bool respondsToDuplicateMessage() const { return false; }
  virtual void request_didFailWithDuplicateMessage_message(const Ref<FacebookRequest> &, const URLError &,
                                                           const std::string &) {}
};

class FacebookRequest : public Object {
public:
  static constexpr double kTimeout = 30.0;
  static constexpr uint64_t kMaxReplyBytes = 256 * 1024;

  // How a reply reads: its result, and the error with the reply's "error_msg" text.
  struct Parsed {
    Value result;
    bool isError = false;
    std::string errorMessage;
    // The service no longer takes the access token (expired, revoked, signed out): HTTP 401,
    // an "OAuthException", or the REST error codes 102 and 190.
    bool sessionRefused = false;
  };
  static Parsed parseReply(int status, const std::string &body);

  void start(const URLRequest &request, const Ref<FacebookRequestDelegate> &delegate);
  void cancel();
  const std::string &url() const { return url_; }
  // Whether the request failed because its access token was refused.
  bool sessionRefused() const { return sessionRefused_; }

private:
  void finished(int status, const std::string &body);
  std::string url_;
  bool sessionRefused_ = false;
  Weak<FacebookRequestDelegate> delegate_;
  Ref<URLConnection> connection_;
  Ref<FacebookRequest> keepAlive_;
};

class FacebookClient : public Object {
public:
  const std::string &accessToken() const { return accessToken_; }
  void setAccessToken(const std::string &t) { accessToken_ = t; }
  // Seconds since 2001; 0 when none.
  double expirationDate() const { return expirationDate_; }
  void setExpirationDate(double d) { expirationDate_ = d; }
  // A token that has not expired.
  bool isSessionValid() const;

  // Shows the login dialog over the window's top screen.
  void authorize_permissions_delegate(const std::string &appID, const std::vector<std::string> &permissions,
                                      const Ref<FacebookSessionDelegate> &delegate);
  void logout(const Ref<FacebookSessionDelegate> &delegate);
  Ref<FacebookRequest> requestWithGraphPath_andDelegate(const std::string &path,
                                                        const Ref<FacebookRequestDelegate> &delegate);
  Ref<FacebookRequest>
  requestWithParams_andDelegate(const std::vector<std::pair<std::string, std::string>> &params,
                                const Ref<FacebookRequestDelegate> &delegate);
  // The dialog shown now (null when none).
  Ref<NavigationController> loginDialog() const { return dialog_; }

  // The dialog's answer (the redirect address with the token, or an error).
  void dialogDidFinishWithRedirect(const std::string &url);
  void dialogDidCancel();

  static std::string dialogURL(const std::string &appID, const std::vector<std::string> &permissions);
  static bool isRedirectURL(const std::string &url);

private:
  void closeDialog();
  std::string accessToken_;
  double expirationDate_ = 0;
  Weak<FacebookSessionDelegate> sessionDelegate_;
  Ref<NavigationController> dialog_;
};
