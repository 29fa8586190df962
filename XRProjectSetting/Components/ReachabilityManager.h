// The utility library's reachability keeper: two long-lived monitors (the internet connection and
// the local Wi-Fi network), the name of the current connection, an alert when the connection is
// lost while the application is in front, and a follow-up for the target registered while its
// no-connection alert is dismissed. Main thread.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/ui/AlertView.h"

#include <functional>
#include <string>

class Reachability;
struct Notification;

class ReachabilityManager : public Object, public AlertViewDelegate {
public:
  static Ref<ReachabilityManager> defaultReachabilityManager();

  // Observes the monitors' change notice and makes the two monitors (their notifiers are not
  // started here).
  void initializeReachabilityManager();
  // "NotReachable", "ReachableViaWiFi", "ReachableViaWWAN".
  std::string currentInternetState() const;
  // YES through Wi-Fi or cellular; NO with the radio-connection alert when not reachable.
  bool currentInternetReachabilityState();

  // The follow-up of the no-connection alert: `action` is performed on the main thread when
  // the alert is dismissed, while the target is registered (the target is kept until then).
  void setCallBackTarget_selector(const Ref<Object> &target, const std::string &selector,
                                  std::function<void()> action);
  void deleteCallBackValue();

  void reachabilityChanged(const Notification &notification);
  void updateInterfaceWithReachability(const Ref<Reachability> &reachability);

  void alertView_willDismissWithButtonIndex(const Ref<AlertView> &alert, long index) override;
  bool respondsToSelector(const std::string &selector) const override;

  Ref<Reachability> internetReach() const { return internetReach_; }
  Ref<Reachability> wifiReach() const { return wifiReach_; }

  ~ReachabilityManager() override;

private:
  void showConnectionErrorAlert(bool withFollowUp);

  Ref<Reachability> internetReach_;
  Ref<Reachability> wifiReach_;
  Ref<Object> callBackTarget_;
  std::string callBackSelector_;
  std::function<void()> callBackAction_;
};
