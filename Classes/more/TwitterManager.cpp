/*
 * Turns signing in and posting into a chain of callbacks that ends in a result code for the
 * delegate. A sign-in call builds a fresh engine, then either shows the sign-in screen or reports
 * at once that access is already held; the caller follows with the text to post. Success, failure
 * and refusal of a post all let go of the engine, so the next post has to start with a sign-in
 * call again. The web page screen at the end is separate and shares no state with the manager.
 */
#include "Classes/more/TwitterManager.h"

#include "Classes/more/StoredCredential.h"
#include "Platform/base/Localization.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Application.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/device/Device.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/BarButtonItem.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/View.h"

#include <mutex>

namespace {
constexpr const char *kAuthDataKey = "authData";
}

Ref<TwitterManager> TwitterManager::defaultTwitterManager() {
  static std::once_flag once;
  static Ref<TwitterManager> manager;
  std::call_once(once, [] { manager = make<TwitterManager>(); });
  return manager;
}

// The delegate and both consumer values are set before the engine goes to a sign-in screen,
// because the engine asks its delegate for stored access data when it holds none. The engine
// refers back to the manager weakly, so the two do not keep each other alive.
void TwitterManager::makeEngine() {
  engine_.reset();
  engine_ = make<TwitterEngine>();
  engine_->initOAuthWithDelegate(self<TwitterManager>());
  engine_->setConsumerKey(BuildSettings::value("TwitterConsumerKey").stringValue());
  engine_->setConsumerSecret(BuildSettings::value("TwitterConsumerSecret").stringValue());
}

void TwitterManager::presentSignIn(const Ref<TwitterSignInViewController> &screen,
                                   const Ref<ViewController> &vc) {
  if (Device::current().isPad())
    screen->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
  if (vc)
    vc->presentModalViewController_animated(screen, true);
}

// Starts a new post, so the one repeat of the sign-in is available again. The repeat itself goes
// through signIn, which leaves the flag alone.
void TwitterManager::OAuthTwitterWithController(const Ref<ViewController> &vc) {
  signInOffered_ = false;
  signIn(vc);
}

void TwitterManager::signIn(const Ref<ViewController> &vc) {
  presenter_ = vc;
  makeEngine();
  auto screen = TwitterSignInViewController::controllerToEnterCredentialsWithTwitterEngine_delegate(
      engine_, self<TwitterManager>());
  if (screen)
    return presentSignIn(screen, vc);
  // A null screen means the engine already holds valid access data. The delegate gets the same
  // code as after a completed sign-in, so it can send its text in both cases.
  report(2);
}

void TwitterManager::resetOAuthTwitterWithController(const Ref<ViewController> &vc) {
  makeEngine();
  auto screen =
      TwitterSignInViewController::controllerToEnterCredentialsWithTwitterEngine_delegate_forceLogin(
          engine_, self<TwitterManager>());
  if (screen)
    presentSignIn(screen, vc);
  if (vc)
    if (auto overlay = ActivityOverlay::overlayInView(vc->view()))
      overlay->removeAnimated();
}

// Without an engine the text is dropped and no code is reported. That is the state before the
// first sign-in call and after each finished post.
void TwitterManager::sendTwitterMessage(const std::string &text) {
  if (!engine_)
    return;
  engine_->sendUpdate(text);
}

void TwitterManager::report(int code) {
  if (auto d = twitDelegate())
    d->twitterManagerSentToMessage(code);
}

// The user name is ignored: there is one slot, and a later sign-in overwrites the earlier
// account's data.
void TwitterManager::storeCachedTwitterOAuthData_forUsername(const std::string &data, const std::string &) {
  StoredCredential::save(kAuthDataKey, data);
}

std::string TwitterManager::cachedTwitterOAuthDataForUsername(const std::string &) {
  return StoredCredential::load(kAuthDataKey);
}

void TwitterManager::requestSucceeded(const std::string &) {
  // Released before the report, so that an engine created by the delegate while it handles the
  // code is not thrown away afterwards.
  engine_.reset();
  report(0);
}

void TwitterManager::requestFailed_withError(const std::string &, const URLError &error) {
  engine_.reset();
  if (error.code == URLError::HTTPStatus && error.httpStatus == 401) {
    // The service no longer takes the stored access (revoked, expired): keeping it would refuse
    // every later post the same way. It is dropped and, once per post, the sign-in comes again.
    StoredCredential::remove(kAuthDataKey);
    // On a first 401 the flag is false, so the sign-in comes back and no failure is reported. If
    // the repeated post also gets 401, the flag is true and code 1 goes out, which prevents an
    // endless loop. A presenter that no longer exists also leads to code 1.
    if (Ref<ViewController> presenter = presenter_.lock(); presenter && !signInOffered_) {
      signInOffered_ = true;
      signIn(presenter);
      return;
    }
  }
  report(1);
}

void TwitterManager::reqeustForbiddenError_withError(const std::string &, const URLError &) {
  engine_.reset();
  report(3);
}

void TwitterManager::OAuthTwitterController_authenticatedWithUsername(
    const Ref<TwitterSignInViewController> &, const std::string &) {
  report(2);
}

void TwitterManager::OAuthTwitterControllerFailed(const Ref<TwitterSignInViewController> &) { report(1); }

void TwitterManager::OAuthTwitterControllerCanceled(const Ref<TwitterSignInViewController> &) { report(4); }

// ---- web page screen ----

void TwitterViewController::initWithStrURL(const std::string &url) {
  init();
  strURL_ = url;
}

void TwitterViewController::loadView() {
  ViewController::loadView();
  Ref<View> v = view();
  v->setBackgroundColor(Color::black().withAlpha(0.7));
  navigationItem()->setTitle(Localization::localizedString("MORE_ACCOUNT_TWITTER"));
  auto close = make<BarButtonItem>();
  // The screen holds the button through its navigation item, so a strong capture would form a
  // cycle and keep the screen alive.
  Weak<TwitterViewController> weak = self<TwitterViewController>();
  close->initWithTitle_style_target_action(Localization::localizedString("UIBARBUTTONITEM_CLOSE_BUTTON"),
                                           BarButtonItemStyle::Bordered, nullptr,
                                           "closeBtnPressed:", [weak](const Ref<Object> &) {
                                             if (auto me = weak.lock())
                                               me->closeBtnPressed();
                                           });
  navigationItem()->setRightBarButtonItem(close);
  Application::shared().setNetworkActivityIndicatorVisible(false);
  bool pad = Device::current().isPad();
  webView_ = make<WebView>();
  webView_->initWithFrame(rectMake(0, 0, pad ? 620 : 288, pad ? 540 : 480));
  webView_->setScalesPageToFit(true);
  webView_->setBackgroundColor(Color::clear());
  webView_->setOpaque(false);
  webView_->setDelegate(self<TwitterViewController>());
  v->addSubview(webView_);
  active_ = make<ActivityIndicatorView>();
  active_->initWithActivityIndicatorStyle(ActivityIndicatorViewStyle::White);
  // Both views sit in the same parent, so the web view's centre can be used unchanged.
  active_->setCenter(webView_->center());
  active_->startAnimating();
  v->addSubview(active_);
  webView_->loadRequest(strPercentEscape(strURL_));
}

void TwitterViewController::webViewDidFinishLoad(const Ref<WebView> &) {
  active_->stopAnimating();
  Application::shared().setNetworkActivityIndicatorVisible(false);
}

void TwitterViewController::closeBtnPressed() { dismissModalViewControllerAnimated(true); }
