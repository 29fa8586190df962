/*
 * Signs a user in to Twitter with OAuth 1.0a and posts status updates. Sign-in takes three steps:
 * the engine fetches a request token, the sign-in screen shows the authorize page in a web view
 * until it is sent to the callback address, and the engine trades the verifier found there for an
 * access token. credentials_ holds whichever token signs the next request, so its content changes
 * with each step. Replies return through closures that hold their owner weakly, and the screen
 * reports one outcome to its delegate.
 */
#include "Classes/more/TwitterEngine.h"

#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/UUID.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Log.h"
#include "Platform/net/URLConnection.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

#include <nlohmann/json.hpp>

namespace {
std::string twitterSetting(const char *key) { return BuildSettings::value(key).stringValue(); }

// Returns the first match. A missing field and an empty one both give "", and the callers treat
// them alike.
std::string param(const OAuth1::Params &params, const std::string &name) {
  for (const auto &[k, v] : params)
    if (k == name)
      return v;
  return "";
}

// Whether a 403 reply says the status repeats an earlier one.
bool isDuplicateStatusReply(const std::string &body) {
  // Parsing with exceptions turned off yields a discarded value for malformed text, which is not
  // an object, so a reply that is not JSON counts as no duplicate.
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object() || !json.contains("errors") || !json["errors"].is_array())
    return false;
  for (const auto &e : json["errors"])
    if (e.is_object() && e.contains("code") && e["code"].is_number_integer() &&
        e["code"].get<int>() == TwitterEngine::kDuplicateStatusCode)
      return true;
  return false;
}

// The page of the sign-in screen.
class SignInPage : public ViewController {
public:
  std::function<void()> onLoad;
  void viewDidLoad() override {
    if (onLoad)
      onLoad();
  }
};
} // namespace

// ---- engine ----

void TwitterEngine::initOAuthWithDelegate(const Ref<TwitterEngineDelegate> &delegate) {
  delegate_ = delegate;
}

std::string TwitterEngine::apiURL(const std::string &path) {
  // Trailing slashes are dropped because the paths passed in begin with one. An unset address
  // gives "" and not a bare path, which lets requestRequestToken see that the service is not
  // configured.
  std::string base = strWithoutTrailingSlashes(twitterSetting("TwitterAPIURL"));
  return base.empty() ? "" : base + path;
}

std::string TwitterEngine::callbackURL() { return twitterSetting("TwitterCallbackURL"); }

bool TwitterEngine::isCallbackURL(const std::string &url) {
  std::string cb = callbackURL();
  // A matching prefix is not enough: the address must end there or go on with '?', '#' or '/'.
  // Otherwise a longer host or path that merely begins with the callback's text would be taken for
  // it. An unset callback matches nothing.
  return !cb.empty() && strHasPrefix(url, cb) &&
         (url.size() == cb.size() || url[cb.size()] == '?' || url[cb.size()] == '#' || url[cb.size()] == '/');
}

bool TwitterEngine::adoptAccessData(const std::string &data) {
  OAuth1::Params p = OAuth1::parseForm(data);
  std::string token = param(p, "oauth_token"), secret = param(p, "oauth_token_secret");
  // Both halves are checked before anything is assigned, so incomplete data leaves the present
  // credentials and user name untouched.
  if (token.empty() || secret.empty())
    return false;
  credentials_.token = token;
  credentials_.tokenSecret = secret;
  username_ = param(p, "screen_name");
  return true;
}

bool TwitterEngine::isAuthorized() {
  // While requestToken_ is set, credentials_ may hold the temporary token of a sign-in under way,
  // which does not count as authorized. The delegate's cached data is then tried, and adopting it
  // changes credentials_ and username_, so this query can alter state.
  if (!credentials_.token.empty() && !credentials_.tokenSecret.empty() && requestToken_.empty())
    return true;
  if (auto d = delegate_.lock())
    return adoptAccessData(d->cachedTwitterOAuthDataForUsername(username_));
  return false;
}

void TwitterEngine::clearAccessToken() {
  credentials_.token.clear();
  credentials_.tokenSecret.clear();
  username_.clear();
}

std::string TwitterEngine::post(const std::string &url, const OAuth1::Params &body,
                                const OAuth1::Params &extraOAuth, std::function<void(const Reply &)> done) {
  std::string identifier = newUUIDString();
  URLRequest request(url, kTimeout);
  request.setHTTPMethod("POST");
  request.setMaxBodyBytes(kMaxReplyBytes);
  request.setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  // The signature covers the address, the body fields and the credentials as they are now, so
  // credentials_ has to be right before post is called. The body sent below must encode the same
  // fields, or the service would reject the signature. Values in extraOAuth travel in the header
  // and not in the body.
  auto oauth = OAuth1::signedProtocolParameters("POST", url, body, credentials_, extraOAuth,
                                                OAuth1::makeNonce(), OAuth1::makeTimestamp());
  request.setValue_forHTTPHeaderField(OAuth1::authorizationHeader(oauth), "Authorization");
  request.setHTTPBody(OAuth1::formEncode(body));

  // One Reply is shared by the handlers below: status and body collect in it until the connection
  // finishes or fails, and then done gets it.
  auto reply = std::make_shared<Reply>();
  Weak<TwitterEngine> weak = self<TwitterEngine>();
  auto finish = [weak, identifier, reply, done] {
    auto me = weak.lock();
    // If the engine is gone by the time the connection ends, done is not called at all.
    if (!me)
      return;
    me->connections_.erase(identifier);
    done(*reply);
  };
  URLConnection::Handlers h;
  h.response = [reply](const URLResponse &r) {
    reply->status = r.statusCode;
    // A new response starts the body afresh, so data from an earlier one on the same connection is
    // not mixed in.
    reply->body.clear();
  };
  h.data = [reply](const Data &d) { reply->body.append(d.begin(), d.end()); };
  h.finished = finish;
  h.failed = [reply, finish](const URLError &e) {
    reply->error = e;
    // Callers tell failure by testing the error, so a failed connection that brings no error code
    // is given one.
    if (!reply->error)
      reply->error.code = URLError::Other;
    finish();
  };
  // The map keeps the connection under its identifier until finish removes it.
  connections_[identifier] = URLConnection::connectionWithRequest(request, std::move(h));
  return identifier;
}

void TwitterEngine::requestRequestToken(std::function<void(bool)> done) {
  std::string url = apiURL("/oauth/request_token");
  if (url.empty() || callbackURL().empty()) {
    Log::line("Twitter: the service is not configured");
    // Posted to the run loop so that done is not called from inside this method, just as with a
    // network reply.
    RunLoop::main().post([done] { done(false); });
    return;
  }
  // No user token exists at this step, so the request is signed without one; a leftover access
  // token would enter the signature. This also means that starting a sign-in drops the current
  // authorization from memory.
  credentials_.token.clear();
  credentials_.tokenSecret.clear();
  Weak<TwitterEngine> weak = self<TwitterEngine>();
  post(url, {}, {{"oauth_callback", callbackURL()}}, [weak, done](const Reply &r) {
    auto me = weak.lock();
    if (!me)
      return;
    OAuth1::Params p = OAuth1::parseForm(r.body);
    // OAuth 1.0a requires the service to confirm the callback, so a reply with a token but without
    // that confirmation is refused too.
    if (r.error || r.status != 200 || param(p, "oauth_token").empty() ||
        param(p, "oauth_callback_confirmed") != "true") {
      Log::line(strFormat("Twitter: request token refused (status %d)", r.status));
      return done(false);
    }
    me->requestToken_ = param(p, "oauth_token");
    me->requestTokenSecret_ = param(p, "oauth_token_secret");
    done(true);
  });
}

std::string TwitterEngine::authorizeURLString() const {
  // Depends on requestToken_, so it makes sense only after requestRequestToken has reported true.
  return apiURL("/oauth/authorize") + "?oauth_token=" + OAuth1::percentEncode(requestToken_);
}

void TwitterEngine::requestAccessTokenWithVerifier(const std::string &token, const std::string &verifier,
                                                   std::function<void(bool)> done) {
  // The token that came back must be the one this engine asked for. This stops a callback
  // belonging to another sign-in, or one with no request pending, from being exchanged.
  if (requestToken_.empty() || token != requestToken_ || verifier.empty()) {
    Log::line("Twitter: the sign-in answered for another request");
    RunLoop::main().post([done] { done(false); });
    return;
  }
  // The exchange is signed with the request token and its secret, which therefore stand in
  // credentials_ until the reply arrives.
  credentials_.token = requestToken_;
  credentials_.tokenSecret = requestTokenSecret_;
  Weak<TwitterEngine> weak = self<TwitterEngine>();
  post(apiURL("/oauth/access_token"), {}, {{"oauth_verifier", verifier}}, [weak, done](const Reply &r) {
    auto me = weak.lock();
    if (!me)
      return;
    // The request token is used up whatever the answer. Clearing the credentials before adopting
    // new ones means that a refused exchange leaves no temporary token behind that isAuthorized
    // could mistake for an access token.
    me->requestToken_.clear();
    me->requestTokenSecret_.clear();
    me->clearAccessToken();
    if (r.error || r.status != 200 || !me->adoptAccessData(r.body)) {
      Log::line(strFormat("Twitter: access token refused (status %d)", r.status));
      return done(false);
    }
    // The reply is handed over as received, because isAuthorized later feeds the cached text
    // through the same adoptAccessData. The user name was taken from that reply just above.
    if (auto d = me->delegate_.lock())
      d->storeCachedTwitterOAuthData_forUsername(r.body, me->username_);
    done(true);
  });
}

std::string TwitterEngine::sendUpdate(const std::string &status) {
  Weak<TwitterEngine> weak = self<TwitterEngine>();
  // The closure needs the identifier, but post returns it only after the closure has been made.
  // Both share this string, which is filled in when post returns.
  auto holder = std::make_shared<std::string>();
  *holder =
      post(apiURL("/1.1/statuses/update.json"), {{"status", status}}, {}, [weak, holder](const Reply &r) {
        auto me = weak.lock();
        if (!me)
          return;
        auto d = me->delegate_.lock();
        if (!d)
          return;
        if (!r.error && r.status >= 200 && r.status < 300)
          return d->requestSucceeded(*holder);
        URLError error = r.error;
        // The connection itself worked, so the error is made from the HTTP status: a 500 becomes
        // the code HTTPStatus with the description "HTTP 500".
        if (!error) {
          error.code = URLError::HTTPStatus;
          error.httpStatus = r.status;
          error.description = strFormat("HTTP %d", r.status);
        }
        // A refusal counts apart only when it names a repeated status; any other 403 (a revoked
        // sign-in, a suspended account) is a failure like the rest.
        if (r.status == 403 && isDuplicateStatusReply(r.body))
          return d->reqeustForbiddenError_withError(*holder, error);
        Log::line(strFormat("Twitter: status update failed (%@)", error.description));
        d->requestFailed_withError(*holder, error);
      });
  return *holder;
}

// ---- sign-in screen ----

Ref<TwitterSignInViewController>
TwitterSignInViewController::controllerToEnterCredentialsWithTwitterEngine_delegate(
    const Ref<TwitterEngine> &engine, const Ref<TwitterSignInDelegate> &delegate) {
  // A null result also means that no sign-in is needed, either because the engine already holds a
  // token or because cached data was adopted during this check.
  if (!engine || engine->isAuthorized())
    return nullptr;
  return controllerToEnterCredentialsWithTwitterEngine_delegate_forceLogin(engine, delegate);
}

Ref<TwitterSignInViewController>
TwitterSignInViewController::controllerToEnterCredentialsWithTwitterEngine_delegate_forceLogin(
    const Ref<TwitterEngine> &engine, const Ref<TwitterSignInDelegate> &delegate) {
  if (!engine)
    return nullptr;
  auto c = make<TwitterSignInViewController>();
  c->initWithEngine_delegate(engine, delegate);
  return c;
}

void TwitterSignInViewController::initWithEngine_delegate(const Ref<TwitterEngine> &engine,
                                                          const Ref<TwitterSignInDelegate> &delegate) {
  engine_ = engine;
  delegate_ = delegate;
  auto page = make<SignInPage>();
  page->init();
  page->setTitle(Localization::localizedString("MORE_ACCOUNT_TWITTER"));
  Weak<TwitterSignInViewController> weak = self<TwitterSignInViewController>();
  // Set before the page becomes the root controller, so it is in place whenever the page's view
  // loads. The page belongs to this controller, hence the weak reference.
  page->onLoad = [weak] {
    if (auto me = weak.lock())
      me->pageDidLoad();
  };
  initWithRootViewController(page);
  auto cancel = make<BarButtonItem>();
  cancel->initWithBarButtonSystemItem_target_action(BarButtonSystemItem::Cancel, nullptr,
                                                    "cancel:", [weak](const Ref<Object> &) {
                                                      if (auto me = weak.lock())
                                                        me->cancel_();
                                                    });
  page->navigationItem()->setLeftBarButtonItem(cancel);
}

void TwitterSignInViewController::pageDidLoad() {
  auto page = viewControllers().front();
  webView_ = make<WebView>();
  webView_->initWithFrame(page->view()->bounds());
  webView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  webView_->setScalesPageToFit(true);
  webView_->setDelegate(self<TwitterSignInViewController>());
  page->view()->addSubview(webView_);
  Weak<TwitterSignInViewController> weak = self<TwitterSignInViewController>();
  engine_->requestRequestToken([weak](bool ok) {
    // The user may have closed the screen while the request was running; a late answer must then
    // neither load a page nor report again.
    auto me = weak.lock();
    if (!me || me->finished_)
      return;
    if (!ok)
      return me->finishWith(1);
    me->webView_->loadRequest(me->engine_->authorizeURLString());
  });
}

bool TwitterSignInViewController::webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &,
                                                                                    const std::string &url,
                                                                                    WebViewNavigationType) {
  // Ordinary pages load as usual. The callback address is only a signal, so each path below
  // returns false and the web view never opens it.
  if (!TwitterEngine::isCallbackURL(url))
    return true;
  size_t q = url.find('?');
  OAuth1::Params p = OAuth1::parseForm(q == std::string::npos ? "" : url.substr(q + 1));
  std::string token = param(p, "oauth_token"), verifier = param(p, "oauth_verifier");
  // A refusal by the user or a callback without a verifier ends as outcome 1, a failure; outcome 2
  // is kept for the cancel button.
  if (!param(p, "denied").empty() || verifier.empty()) {
    finishWith(1);
    return false;
  }
  Weak<TwitterSignInViewController> weak = self<TwitterSignInViewController>();
  engine_->requestAccessTokenWithVerifier(token, verifier, [weak](bool ok) {
    if (auto me = weak.lock(); me && !me->finished_)
      me->finishWith(ok ? 0 : 1);
  });
  return false;
}

void TwitterSignInViewController::cancel_() { finishWith(2); }

void TwitterSignInViewController::finishWith(int outcome) {
  // The first outcome wins. If the user cancels while the token exchange is running, its later
  // result finds finished_ set and the delegate is not called twice.
  if (finished_)
    return;
  finished_ = true;
  // Keeps the controller alive to the end of this method, as dismissing it may drop the last other
  // reference.
  Ref<TwitterSignInViewController> me = self<TwitterSignInViewController>();
  // The web view is made when the page loads, so it may not exist yet. Its delegate is removed so
  // that no further navigation reaches this controller.
  if (webView_) {
    webView_->stopLoading();
    webView_->setDelegate(nullptr);
  }
  if (presentingViewController())
    dismissModalViewControllerAnimated(true);
  auto d = delegate_.lock();
  if (!d)
    return;
  if (outcome == 0)
    d->OAuthTwitterController_authenticatedWithUsername(me, engine_->username());
  else if (outcome == 1)
    d->OAuthTwitterControllerFailed(me);
  else
    d->OAuthTwitterControllerCanceled(me);
}
