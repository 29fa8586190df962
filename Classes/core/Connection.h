// The quick connection tests used before anything goes to the network: connected through Wi-Fi,
// connected only through the cellular network, connected at all (with an alert when not). Each
// question asks a fresh reachability monitor.
#pragma once

class Connection {
public:
  static bool canConnectViaWifi();
  static bool canConnectViaWWanOnly();
  // NO, with the no-connection alert, when the network cannot be reached.
  static bool checkConnectInternet();
};
