/*
 * Drives one wall post as a chain of asynchronous steps that meet again in post(). With a valid
 * session post() sends the text at once; otherwise the login runs, fbDidLogin stores the token and
 * asks for "me", and that reply stores the user id and calls post() again with the text still held
 * in strMessage_. Replies to "me" and to the post arrive in the same callbacks and are told apart
 * by meRequest_. Results reach the delegate through report(). There is one text at a time: a new
 * publishMessage overwrites the one under way.
 */
#include "Classes/more/FacebookManager.h"

#include "Classes/more/StoredCredential.h"
#include "Platform/base/Settings.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/View.h"

#include <mutex>

namespace {
constexpr const char *kUserIDKey = "FacebookManagerUserID";
constexpr const char *kAccessTokenKey = "FacebookManagerAccessToken";
constexpr const char *kExpirationDateKey = "FacebookManagerExpirationDate";

std::string appID() { return BuildSettings::value("FacebookAppID").stringValue(); }
} // namespace

// initManager runs inside the once block, so no caller gets the manager before its client exists
// and the stored session has been read.
Ref<FacebookManager> FacebookManager::defaultFBManager() {
  static std::once_flag once;
  static Ref<FacebookManager> manager;
  std::call_once(once, [] {
    manager = make<FacebookManager>();
    manager->initManager();
  });
  return manager;
}

void FacebookManager::initManager() {
  facebook_ = make<FacebookClient>();
  loadSession();
}

void FacebookManager::loadSession() {
  uid_ = Settings::standard().get(kUserIDKey).stringValue();
  facebook_->setAccessToken(StoredCredential::load(kAccessTokenKey));
  Value expiry = Settings::standard().get(kExpirationDateKey);
  // An expiry that is missing or not a date becomes 0, which the client reads as none.
  facebook_->setExpirationDate(expiry.isDate() ? expiry.dateValue() : 0);
  // post() sends the user id beside the token, so a token without an id is dropped as well. That
  // happens when the app ends after fbDidLogin stored the token but before the "me" reply stored
  // the id; the next post then logs in again.
  if (uid_.empty() || !facebook_->isSessionValid()) {
    facebook_->setAccessToken("");
    facebook_->setExpirationDate(0);
  }
}

void FacebookManager::saveSessionWithAccessToken_withExpirationDate(const std::string &token,
                                                                    double expirationDate) {
  StoredCredential::save(kAccessTokenKey, token);
  Settings::standard().set(kExpirationDateKey, Value::date(expirationDate));
}

void FacebookManager::saveSessionWithUID(const std::string &uid) {
  Settings::standard().set(kUserIDKey, uid);
}

// Removes the stored copies only. uid_ and the client's token stay in memory, so a caller that
// must forget those too does it itself, as request_didFailWithError does.
void FacebookManager::clearSession() {
  removeOverlay(true);
  Settings::standard().remove(kUserIDKey);
  StoredCredential::remove(kAccessTokenKey);
  Settings::standard().remove(kExpirationDateKey);
}

void FacebookManager::removeOverlay(bool animated) {
  if (!viewController_)
    return;
  auto overlay = ActivityOverlay::overlayInView(viewController_->view());
  if (!overlay)
    return;
  if (animated)
    overlay->removeAnimated();
  else
    overlay->removeImmediately();
}

void FacebookManager::report(int code) {
  if (auto d = delegate())
    d->facebookManager_didFinishWithResult(self<FacebookManager>(), code);
}

void FacebookManager::publishMessage(const std::string &text) {
  strMessage_ = text;
  loginOffered_ = false;
  post();
}

void FacebookManager::post() {
  if (viewController_)
    ActivityOverlay::showInView(viewController_->view(), "Loading...");
  if (facebook_->isSessionValid()) {
    facebook_->requestWithParams_andDelegate(
        {{"method", "stream.publish"}, {"api_key", appID()}, {"uid", uid_}, {"message", strMessage_}},
        self<FacebookManager>());
    return;
  }
  showSetAccount();
}

void FacebookManager::showSetAccount() {
  facebook_->logout(self<FacebookManager>());
  facebook_->authorize_permissions_delegate(appID(), {"publish_stream", "offline_access"},
                                            self<FacebookManager>());
}

void FacebookManager::updateUID() {
  meRequest_ = facebook_->requestWithGraphPath_andDelegate("me", self<FacebookManager>());
}

void FacebookManager::fbDidLogin() {
  saveSessionWithAccessToken_withExpirationDate(facebook_->accessToken(), facebook_->expirationDate());
  updateUID();
  removeOverlay(false);
}

void FacebookManager::fbDidNotLogin(bool cancelled) {
  clearSession();
  // Nothing went out: the caller hears it, so its waiting state ends. A login the user turned
  // down ends quietly; one that could not happen (no dialog, an error page) is a failure the
  // user is told about.
  report(cancelled ? 3 : 2);
}

void FacebookManager::fbDidLogout() { clearSession(); }

void FacebookManager::request_didLoad(const Ref<FacebookRequest> &request, const Value &result) {
  removeOverlay(true);
  // Only the answer to "me" names the user; the post's answer may hold an "id" too (the new
  // post's), and taking it for the user's would post again and again.
  if (request && request == meRequest_) {
    // Cleared before post(), so the reply to the post that follows falls through to report(0).
    meRequest_.reset();
    Value id = result.isDictionary() ? result.get("id") : Value();
    if (id.isNil() || (id.isString() && id.stringValue().empty())) {
      report(2);
      return;
    }
    // The id may come as text or as a number; the number 1234 is kept as "1234".
    uid_ = id.isString() ? id.stringValue() : std::to_string(id.intValue());
    saveSessionWithUID(uid_);
    post();
    return;
  }
  report(0);
}

void FacebookManager::request_didFailWithError(const Ref<FacebookRequest> &request, const URLError &) {
  removeOverlay(true);
  if (request == meRequest_)
    meRequest_.reset();
  if (request && request->sessionRefused()) {
    // A token the service no longer takes would refuse every later post the same way.
    clearSession();
    facebook_->logout(nullptr);
    uid_.clear();
    // The first refusal sets the flag and goes back to post(); a second one for the same text
    // falls through to report(2), so login and refusal cannot alternate forever.
    if (!loginOffered_) {
      loginOffered_ = true;
      post();
      return;
    }
  }
  report(2);
}

void FacebookManager::request_didFailWithDuplicateMessage_message(const Ref<FacebookRequest> &,
                                                                  const URLError &, const std::string &) {
  removeOverlay(true);
  report(1);
}
