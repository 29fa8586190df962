/*
 * Asks Reachability about the network and turns its status into yes or no. The Wi-Fi and cellular
 * tests share one helper and each compare its result with a single value, so both are false when
 * nothing is reachable. The third test accepts either kind of connection.
 */
#include "Classes/core/Connection.h"

#include "Platform/base/Localization.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"

namespace {
NetworkStatus statusWithNotifier() {
  auto monitor = Reachability::reachabilityForInternetConnection();
  monitor->startNotifier();
  NetworkStatus status = monitor->currentReachabilityStatus();
  monitor->stopNotifier();
  return status;
}
} // namespace

bool Connection::canConnectViaWifi() { return statusWithNotifier() == ReachableViaWiFi; }

bool Connection::canConnectViaWWanOnly() { return statusWithNotifier() == ReachableViaWWAN; }

bool Connection::checkConnectInternet() {
  if (Reachability::reachabilityForInternetConnection()->currentReachabilityStatus() != NotReachable)
    return true;
  // The alert gets a null delegate and no further buttons, so nothing here reacts when it is
  // dismissed.
  auto alert = make<AlertView>();
  alert->initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_TITLE"),
      Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_MESSAGE"), nullptr,
      Localization::localizedString("ALERTVIEW_NO_INTERNET_CONNECTION_AVAILABLE_BUTTON_OK"), {});
  alert->show();
  return false;
}
