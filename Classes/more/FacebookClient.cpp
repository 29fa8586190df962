/*
 * Logs a user in to Facebook through a web dialog and sends requests with the token gained.
 * authorize_permissions_delegate() shows the dialog, whose web view hands the redirect address
 * back to the client; the client reads token and expiry from it and tells the session delegate.
 * The two request methods add the token when there is one and start a FacebookRequest. That
 * request holds itself until its reply, failure or cancellation, and parseReply() decides whether
 * the delegate hears of a result or an error.
 */
#include "Classes/more/FacebookClient.h"

#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Log.h"
#include "Platform/net/OAuth1.h"
#include "Platform/net/URLConnection.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

#include <nlohmann/json.hpp>

namespace {
std::string facebookSetting(const char *key) { return BuildSettings::value(key).stringValue(); }

// Converts recursively, so nested objects and arrays keep their shape. A JSON null becomes an
// empty Value.
Value jsonToValue(const nlohmann::json &j) {
  if (j.is_object()) {
    Value d = Value::dictionary();
    for (auto it = j.begin(); it != j.end(); ++it)
      d.set(it.key(), jsonToValue(it.value()));
    return d;
  }
  if (j.is_array()) {
    Value a = Value::array();
    for (const auto &e : j)
      a.append(jsonToValue(e));
    return a;
  }
  if (j.is_string())
    return Value(j.get<std::string>());
  if (j.is_boolean())
    return Value(j.get<bool>());
  // Must come before the general number test, which integers also pass: as doubles, identifiers
  // above 2^53 would lose digits.
  if (j.is_number_integer())
    return Value(static_cast<long long>(j.get<int64_t>()));
  if (j.is_number())
    return Value(j.get<double>());
  return Value();
}

// The login dialog: the service's page in a web view, with a Cancel button.
class LoginDialog : public NavigationController, public WebViewDelegate {
public:
  Weak<FacebookClient> client;
  Ref<WebView> webView;
  std::string url;
  // Set by closeDialog(). The dialog can still receive events while it is being dismissed, and
  // this flag stops them from reporting a second outcome.
  bool done = false;

  class Page : public ViewController {
  public:
    std::function<void()> onLoad;
    void viewDidLoad() override {
      if (onLoad)
        onLoad();
    }
  };

  void setUp(const std::string &address) {
    url = address;
    auto page = make<Page>();
    page->init();
    page->setTitle("Facebook");
    // The dialog holds the page and the page holds this closure, so a strong reference would keep
    // both alive for good.
    Weak<LoginDialog> weak = self<LoginDialog>();
    // The web view is made when the page's view has loaded, because it takes its size from that
    // view; the address waits in url until then.
    page->onLoad = [weak] {
      auto me = weak.lock();
      if (!me)
        return;
      auto p = me->viewControllers().front();
      me->webView = make<WebView>();
      me->webView->initWithFrame(p->view()->bounds());
      me->webView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
      me->webView->setScalesPageToFit(true);
      me->webView->setDelegate(me);
      p->view()->addSubview(me->webView);
      me->webView->loadRequest(me->url);
    };
    initWithRootViewController(page);
    auto cancel = make<BarButtonItem>();
    cancel->initWithBarButtonSystemItem_target_action(BarButtonSystemItem::Cancel, nullptr,
                                                      "cancel:", [weak](const Ref<Object> &) {
                                                        auto me = weak.lock();
                                                        if (!me || me->done)
                                                          return;
                                                        if (auto c = me->client.lock())
                                                          c->dialogDidCancel();
                                                      });
    page->navigationItem()->setLeftBarButtonItem(cancel);
  }

  bool webView_shouldStartLoadWithRequest_navigationType(const Ref<WebView> &, const std::string &u,
                                                         WebViewNavigationType) override {
    if (!FacebookClient::isRedirectURL(u))
      return true;
    if (auto c = client.lock(); c && !done)
      c->dialogDidFinishWithRedirect(u);
    // The redirect page itself is not loaded: its address already carries the answer. This holds
    // after the dialog is done, too.
    return false;
  }
};

// The first match wins. A missing parameter and an empty one both give "", which the callers treat
// alike.
std::string paramOf(const OAuth1::Params &p, const std::string &name) {
  for (const auto &[k, v] : p)
    if (k == name)
      return v;
  return "";
}
} // namespace

// ---- requests ----

FacebookRequest::Parsed FacebookRequest::parseReply(int status, const std::string &body) {
  Parsed out;
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) {
    // A body that is not JSON, such as a picture, is passed on as raw bytes, and the status alone
    // decides whether it is an error.
    out.result = Value(Data(body.begin(), body.end()));
    out.isError = status >= 400;
    return out;
  }
  out.result = jsonToValue(json);
  // These fields mark an error even under status 200, since the service can report a failure
  // inside a successful HTTP reply.
  if (json.is_object() && (json.contains("error") || json.contains("error_code") ||
                           json.contains("error_msg") || json.contains("error_reason"))) {
    out.isError = true;
    if (json.contains("error_msg") && json["error_msg"].is_string())
      out.errorMessage = json["error_msg"].get<std::string>();
    Value code = out.result.get("error_code");
    Value error = out.result.get("error");
    // Tells a refused login from other errors. The code may stand at the top level or inside the
    // "error" object, so both places are read.
    out.sessionRefused = code.intValue() == 102 || code.intValue() == 190 ||
                         error.get("type").stringValue() == "OAuthException" ||
                         error.get("code").intValue() == 190;
  } else if (status >= 400) {
    out.isError = true;
  }
  out.sessionRefused = out.sessionRefused || status == 401;
  return out;
}

void FacebookRequest::start(const URLRequest &request, const Ref<FacebookRequestDelegate> &delegate) {
  url_ = request.url();
  delegate_ = delegate;
  // Lets the caller drop the returned request; finished(), the failure handler and cancel() each
  // undo it.
  keepAlive_ = self<FacebookRequest>();
  // Body and status are shared by the handlers, which run one after another once this method has
  // returned.
  auto body = std::make_shared<std::string>();
  auto status = std::make_shared<int>(0);
  Weak<FacebookRequest> weak = self<FacebookRequest>();
  URLConnection::Handlers h;
  h.response = [weak, body, status](const URLResponse &r) {
    *status = r.statusCode;
    // A new response starts the body afresh, so bytes that came with an earlier one do not mix
    // with it.
    body->clear();
    auto me = weak.lock();
    if (!me)
      return;
    if (auto d = me->delegate_.lock())
      d->request_didReceiveResponse(me, r);
  };
  h.data = [body](const Data &d) { body->append(d.begin(), d.end()); };
  h.finished = [weak, body, status] {
    if (auto me = weak.lock())
      me->finished(*status, *body);
  };
  h.failed = [weak](const URLError &e) {
    auto me = weak.lock();
    if (!me)
      return;
    Ref<FacebookRequest> keep = me->keepAlive_;
    // The request lets go of itself and its connection before the delegate is told; the local
    // references keep it valid during that call.
    me->keepAlive_.reset();
    me->connection_.reset();
    if (auto d = me->delegate_.lock())
      d->request_didFailWithError(me, e);
  };
  URLRequest r = request;
  r.setMaxBodyBytes(kMaxReplyBytes);
  connection_ = URLConnection::connectionWithRequest(r, std::move(h));
}

void FacebookRequest::finished(int status, const std::string &body) {
  // Keeps the request alive through the delegate call, after it has dropped its hold on itself.
  Ref<FacebookRequest> me = self<FacebookRequest>();
  keepAlive_.reset();
  connection_.reset();
  auto d = delegate_.lock();
  if (!d)
    return;
  Parsed p = parseReply(status, body);
  if (!p.isError)
    return d->request_didLoad(me, p.result);
  // Stored before the delegate is called, so that it can already ask the request about it.
  sessionRefused_ = p.sessionRefused;
  URLError error;
  error.code = URLError::HTTPStatus;
  error.httpStatus = status;
  error.description = p.errorMessage.empty() ? strFormat("HTTP %d", status) : p.errorMessage;
  // A message containing "Duplicate" goes to its own operation if the delegate answers it,
  // otherwise it is reported as an ordinary failure.
  if (!p.errorMessage.empty() && strContains(p.errorMessage, "Duplicate") && d->respondsToDuplicateMessage())
    return d->request_didFailWithDuplicateMessage_message(me, error, p.errorMessage);
  Log::line(strFormat("Facebook: request failed (status %d)", status));
  d->request_didFailWithError(me, error);
}

void FacebookRequest::cancel() {
  if (connection_)
    connection_->cancel();
  connection_.reset();
  // Comes last, as it may release the final reference to this object. The delegate is not told
  // from here.
  keepAlive_.reset();
}

// ---- client ----

bool FacebookClient::isSessionValid() const {
  // An expiration date of 0 stands for no session, which is the state logout() leaves behind.
  return !accessToken_.empty() && expirationDate_ > 0 && expirationDate_ > Clock::now();
}

std::string FacebookClient::dialogURL(const std::string &appID, const std::vector<std::string> &permissions) {
  std::string base = facebookSetting("FacebookDialogURL");
  if (base.empty())
    return "";
  // A configured address that already has a query is continued with "&". The permissions are
  // joined before encoding, so "a" and "b" are sent as "a%2Cb".
  return base + (strContains(base, "?") ? "&" : "?") + "client_id=" + OAuth1::percentEncode(appID) +
         "&redirect_uri=" + OAuth1::percentEncode(facebookSetting("FacebookRedirectURL")) +
         "&type=user_agent&display=touch&scope=" + OAuth1::percentEncode(strJoin(permissions, ","));
}

bool FacebookClient::isRedirectURL(const std::string &url) {
  std::string r = facebookSetting("FacebookRedirectURL");
  // The prefix must end at a boundary: a redirect address ending in "/done" matches "/done?x" but
  // not "/done2". An empty setting is ruled out first, as it would be a prefix of every address.
  return !r.empty() && strHasPrefix(url, r) &&
         (url.size() == r.size() || url[r.size()] == '?' || url[r.size()] == '#' || url[r.size()] == '/');
}

void FacebookClient::authorize_permissions_delegate(const std::string &appID,
                                                    const std::vector<std::string> &permissions,
                                                    const Ref<FacebookSessionDelegate> &delegate) {
  // Stored first, because each outcome, including the failure below, is reported through it.
  sessionDelegate_ = delegate;
  std::string url = dialogURL(appID, permissions);
  Ref<ViewController> top;
  if (auto w = Window::keyWindow())
    top = w->topViewController();
  if (url.empty() || facebookSetting("FacebookRedirectURL").empty() || !top) {
    Log::line("Facebook: the login dialog cannot be shown (not configured or no window)");
    Weak<FacebookClient> weak = self<FacebookClient>();
    // Posted rather than called directly, so the delegate does not get its answer before this
    // method has returned.
    RunLoop::main().post([weak] {
      if (auto me = weak.lock())
        if (auto d = me->sessionDelegate_.lock())
          d->fbDidNotLogin(false);
    });
    return;
  }
  // A dialog still open from an earlier call is closed without a report, leaving at most one.
  closeDialog();
  auto dialog = make<LoginDialog>();
  dialog->client = self<FacebookClient>();
  dialog->setUp(url);
  dialog_ = dialog;
  top->presentModalViewController_animated(dialog, true);
}

void FacebookClient::closeDialog() {
  if (!dialog_)
    return;
  Ref<NavigationController> d = dialog_;
  // Cleared before the dismissal, so a nested call finds no dialog and returns at once.
  dialog_.reset();
  if (auto l = std::dynamic_pointer_cast<LoginDialog>(d)) {
    l->done = true;
    if (l->webView) {
      l->webView->stopLoading();
      l->webView->setDelegate(nullptr);
    }
  }
  if (d->presentingViewController())
    d->dismissModalViewControllerAnimated(true);
}

void FacebookClient::dialogDidFinishWithRedirect(const std::string &url) {
  // The dialog goes first, so the delegate is free to present something of its own when it is
  // told.
  closeDialog();
  // The parameters may follow "#" or "?". From "#access_token=T&expires_in=3600" the part after
  // "#" is parsed, giving the token T and an expiry one hour from now.
  size_t cut = url.find_first_of("#?");
  OAuth1::Params p = OAuth1::parseForm(cut == std::string::npos ? "" : url.substr(cut + 1));
  std::string token = paramOf(p, "access_token");
  auto d = sessionDelegate_.lock();
  if (token.empty()) {
    // Separates a user who declined from a login that failed; the delegate receives this as its
    // argument.
    bool cancelled = paramOf(p, "error_reason") == "user_denied";
    if (d)
      d->fbDidNotLogin(cancelled);
    return;
  }
  accessToken_ = token;
  // "expires_in" 0 (or none) is a token without end (offline access).
  int64_t seconds = strIntValue(paramOf(p, "expires_in"));
  // The far-off date keeps isSessionValid() true without a special case for tokens that have no
  // end.
  expirationDate_ = seconds > 0 ? Clock::now() + double(seconds) : 64092211200.0; // 4001-01-01
  if (d)
    d->fbDidLogin();
}

void FacebookClient::dialogDidCancel() {
  closeDialog();
  if (auto d = sessionDelegate_.lock())
    d->fbDidNotLogin(true);
}

void FacebookClient::logout(const Ref<FacebookSessionDelegate> &delegate) {
  // Forgets the session locally and sends nothing to the service. The answer goes to the delegate
  // passed in, not to the one stored at login.
  accessToken_.clear();
  expirationDate_ = 0;
  if (delegate)
    delegate->fbDidLogout();
}

Ref<FacebookRequest>
FacebookClient::requestWithGraphPath_andDelegate(const std::string &path,
                                                 const Ref<FacebookRequestDelegate> &delegate) {
  std::string base = facebookSetting("FacebookGraphURL");
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  // "format" opens the query, so the token can be added with "&". Without a token the request goes
  // out unauthenticated.
  std::string url = base + "/" + OAuth1::percentEncode(path) + "?format=json";
  if (!accessToken_.empty())
    url += "&access_token=" + OAuth1::percentEncode(accessToken_);
  auto request = make<FacebookRequest>();
  request->start(URLRequest(url, FacebookRequest::kTimeout), delegate);
  return request;
}

Ref<FacebookRequest>
FacebookClient::requestWithParams_andDelegate(const std::vector<std::pair<std::string, std::string>> &params,
                                              const Ref<FacebookRequestDelegate> &delegate) {
  OAuth1::Params body(params.begin(), params.end());
  body.emplace_back("format", "json");
  if (!accessToken_.empty())
    body.emplace_back("access_token", accessToken_);
  // Here the token travels in the form body, not in the address as in the Graph request.
  URLRequest r(facebookSetting("FacebookRESTURL"), FacebookRequest::kTimeout);
  r.setHTTPMethod("POST");
  r.setValue_forHTTPHeaderField("application/x-www-form-urlencoded", "Content-Type");
  r.setHTTPBody(OAuth1::formEncode(body));
  auto request = make<FacebookRequest>();
  request->start(r, delegate);
  return request;
}
