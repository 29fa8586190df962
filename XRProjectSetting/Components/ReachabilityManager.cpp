/*
 * Watches the network through two monitors and tells the user when the connection is missing.
 * Alerts start in two ways: a change notice raises a plain one while the application is active,
 * and a caller's question through currentInternetReachabilityState raises one that reports back
 * here when dismissed. That dismissal runs the action registered with setCallBackTarget_selector.
 * The monitors must exist before any status is asked for, which defaultReachabilityManager sees
 * to.
 */
#include "XRProjectSetting/Components/ReachabilityManager.h"

#include "Platform/base/Localization.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/net/Reachability.h"

Ref<ReachabilityManager> ReachabilityManager::defaultReachabilityManager() {
  // Set-up runs inside the static's initialiser, so it happens once and before any caller gets the
  // instance.
  static Ref<ReachabilityManager> instance = [] {
    auto m = make<ReachabilityManager>();
    m->initializeReachabilityManager();
    return m;
  }();
  return instance;
}

// The registered handler holds a bare this pointer, so it must not outlive the object.
ReachabilityManager::~ReachabilityManager() { NotificationCenter::defaultCenter().removeObserver(this); }

void ReachabilityManager::initializeReachabilityManager() {
  // Removing first keeps a single registration when this is called again; otherwise one change
  // would raise two alerts.
  NotificationCenter::defaultCenter().removeObserver(this, kNetworkReachabilityChangedNotification);
  NotificationCenter::defaultCenter().addObserver(this, kNetworkReachabilityChangedNotification,
                                                  [this](const Notification &n) { reachabilityChanged(n); });
  if (!internetReach_)
    internetReach_ = Reachability::reachabilityForInternetConnection();
  if (!wifiReach_)
    wifiReach_ = Reachability::reachabilityForLocalWiFi();
}

std::string ReachabilityManager::currentInternetState() const {
  return Reachability::statusName(internetReach_->currentReachabilityStatus());
}

void ReachabilityManager::showConnectionErrorAlert(bool withFollowUp) {
  auto alert = make<AlertView>();
  Ref<AlertViewDelegate> delegate;
  // Without a delegate the alert's dismissal never reaches this object, so a plain alert leaves
  // the registered action alone.
  if (withFollowUp)
    delegate = self<ReachabilityManager>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      Localization::localizedString("RADIOCONNECTION_ALERTVIEW_ERROR_TITLE"),
      Localization::localizedString("RADIOCONNECTION_ALERTVIEW_ERROR_MESSAGE"), delegate,
      Localization::localizedString("ALERTVIEW_BUTTON_OK"), {});
  alert->show();
}

bool ReachabilityManager::currentInternetReachabilityState() {
  NetworkStatus status = internetReach_->currentReachabilityStatus();
  if (status == ReachableViaWiFi || status == ReachableViaWWAN)
    return true;
  // Asking has a visible effect here: each call while offline shows another alert.
  if (status == NotReachable)
    showConnectionErrorAlert(true);
  return false;
}

void ReachabilityManager::setCallBackTarget_selector(const Ref<Object> &target, const std::string &selector,
                                                     std::function<void()> action) {
  callBackTarget_ = target;
  callBackSelector_ = selector;
  callBackAction_ = std::move(action);
}

void ReachabilityManager::deleteCallBackValue() {
  callBackTarget_.reset();
  callBackSelector_.clear();
  callBackAction_ = nullptr;
}

void ReachabilityManager::alertView_willDismissWithButtonIndex(const Ref<AlertView> &, long) {
  if (!callBackTarget_ || !callBackAction_)
    return;
  // The local copy lets the action call deleteCallBackValue or register a new one without
  // destroying the function being run.
  auto action = callBackAction_;
  performOnMainThread(action, true);
}

bool ReachabilityManager::respondsToSelector(const std::string &selector) const {
  return selector == "alertView:willDismissWithButtonIndex:";
}

void ReachabilityManager::reachabilityChanged(const Notification &notification) {
  // The handler is registered for the notice's name alone, so the sender's type is checked here,
  // and losing either monitor's network can lead to the alert.
  auto monitor = std::dynamic_pointer_cast<Reachability>(notification.object);
  if (!monitor)
    return;
  updateInterfaceWithReachability(monitor);
}

void ReachabilityManager::updateInterfaceWithReachability(const Ref<Reachability> &reachability) {
  if (reachability->currentReachabilityStatus() != NotReachable)
    return;
  if (Application::shared().applicationState() != ApplicationState::Active)
    return;
  showConnectionErrorAlert(false);
}
