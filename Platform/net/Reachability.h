// Network reachability: whether, and how, this machine reaches the network.
//
// The status comes from the host: an interface that is up and carries a default route makes the
// network reachable; a wireless interface counts as Wi-Fi, a "wwan" device as cellular, any
// other (ethernet) as Wi-Fi. An override (the console's `device network wifi|cellular|none`)
// replaces the host's answer. A monitor whose notifier is started posts
// kNetworkReachabilityChangedNotification, with itself as object, on the main run loop when its
// status changes.
#pragma once

#include "Platform/base/Object.h"

#include <optional>
#include <string>

extern const char *const kNetworkReachabilityChangedNotification;

enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability : public Object {
public:
  // A monitor of the internet connection in general.
  static Ref<Reachability> reachabilityForInternetConnection();
  // A monitor of the local Wi-Fi network: Wi-Fi or not reachable.
  static Ref<Reachability> reachabilityForLocalWiFi();
  ~Reachability() override;

  NetworkStatus currentReachabilityStatus() const;
  // Starts and stops the change notices of this monitor. startNotifier answers whether it runs.
  bool startNotifier();
  void stopNotifier();

  // Replaces the host's status for every monitor (nullopt: the host decides again), and posts the
  // change notice of every started monitor whose status changes.
  static void setOverride(std::optional<NetworkStatus> status);

  // The host's status, read from <root>/proc/net/route and <root>/sys/class/net (root "" is the
  // real system). A test may point it at a folder of its own.
  static NetworkStatus hostStatus();
  static void setSystemRoot(const std::string &root);

  // "NotReachable", "ReachableViaWiFi", "ReachableViaWWAN".
  static std::string statusName(NetworkStatus status);

  // Main thread, from the notifier: posts the change notice when the status for this internet
  // status differs from the one last told.
  void noteStatus(NetworkStatus internet);

private:
  bool localWiFi_ = false;
  bool notifying_ = false;
  NetworkStatus lastStatus_ = NotReachable;
  NetworkStatus statusFor(NetworkStatus internet) const;
};
