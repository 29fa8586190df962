// The desktop's secret service for tests: a private session bus (dbus-daemon) with a keyring
// daemon of its own (gnome-keyring-daemon, secrets only) in a temporary folder, its login
// collection made and unlocked with a password given on standard input. Nothing of the
// machine's own session is used. The bus stays up until stop(); keyrings come and go on it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class SecretServiceFixture {
public:
  SecretServiceFixture() = default;
  ~SecretServiceFixture(); // stops
  SecretServiceFixture(const SecretServiceFixture &) = delete;
  SecretServiceFixture &operator=(const SecretServiceFixture &) = delete;

  // Whether the tools are installed (dbus-daemon, dbus-send, gnome-keyring-daemon).
  static bool toolsInstalled();

  // Starts the bus; false with the reason in error().
  bool startBus();
  // Starts a keyring daemon in a fresh folder on the bus and waits until it owns the secret
  // service's name. With `login`, its login collection (the default one) is made and unlocked;
  // without, it has no collection at all.
  bool startKeyring(bool login);
  void stopKeyring();
  void stop();

  // The bus's address (for DBUS_SESSION_BUS_ADDRESS).
  const std::string &address() const { return address_; }
  // Whether something owns "org.freedesktop.secrets" on the bus.
  bool secretServiceRuns() const;
  // Locks the default collection, as the desktop does when the screen locks.
  bool lockDefaultCollection() const;
  const std::string &error() const { return error_; }

private:
  // dbus-send on the bus; its output, or nothing when it failed.
  bool send(const std::vector<std::string> &args, std::string *out) const;

  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::string dir_;
  std::string address_;
  std::string error_;
  int keyrings_ = 0;
};
