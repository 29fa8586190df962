#include "Classes/more/FacebookManager.h"

#include "Classes/more/StoredCredential.h"
#include "Platform/base/Settings.h"
#include "Platform/device/BuildSettings.h"
#include "Platform/ui/ActivityOverlay.h"
#include "Platform/ui/View.h"

#include <mutex>

namespace {
constexpr const char *kUserIDKey = "FacebookManagerUserID";
constexpr const char *kAccessTokenKey = "FacebookManagerAccessToken";
constexpr const char *kExpirationDateKey = "FacebookManagerExpirationDate";

std::string appID() { return BuildSettings::value("FacebookAppID").stringValue(); }
} // namespace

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
  facebook_->setExpirationDate(expiry.isDate() ? expiry.dateValue() : 0);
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
  if (viewController_)
    ActivityOverlay::showInView(viewController_->view(), "Loading...");
  strMessage_ = text;
  if (facebook_->isSessionValid()) {
    facebook_->requestWithParams_andDelegate(
        {{"method", "stream.publish"}, {"api_key", appID()}, {"uid", uid_}, {"message", text}},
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
  facebook_->requestWithGraphPath_andDelegate("me", self<FacebookManager>());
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

void FacebookManager::request_didLoad(const Ref<FacebookRequest> &, const Value &result) {
  removeOverlay(true);
  if (result.isDictionary()) {
    Value id = result.get("id");
    if (id.isNil())
      return;
    uid_ = id.isString() ? id.stringValue() : std::to_string(id.intValue());
    saveSessionWithUID(uid_);
    publishMessage(strMessage_);
    return;
  }
  report(0);
}

void FacebookManager::request_didFailWithError(const Ref<FacebookRequest> &, const URLError &) {
  removeOverlay(true);
  report(2);
}

void FacebookManager::request_didFailWithDuplicateMessage_message(const Ref<FacebookRequest> &,
                                                                  const URLError &, const std::string &) {
  removeOverlay(true);
  report(1);
}
