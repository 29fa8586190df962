// The keychain: small secrets (tokens) by service and key.
//
// Where the desktop runs a secret service that can be used without asking anybody, the secrets
// are kept there, in its default collection: only when the session bus's address is in the
// environment (the bus is never started for this), the service's name has an owner on it (it
// is never started either), the default collection exists and it is unlocked (nobody is ever
// asked to unlock it). Otherwise, and whenever the service fails, they are kept in
// "<home>/Library/Keychain.plist", a file only the user can read or write (mode 0600), written
// whole through a temporary file of the same mode and a rename; a secret found there while the
// service can be used moves into the service. Values are never logged.
#pragma once

#include <optional>
#include <string>

class Keychain {
public:
  static bool set(const std::string &service, const std::string &key, const std::string &value);
  static std::optional<std::string> get(const std::string &service, const std::string &key);
  static bool remove(const std::string &service, const std::string &key);
  // The file in use when the secret service is not (the sandbox's unless set; tests set their
  // own).
  static std::string path();
  static void setPath(const std::string &path);
  // Whether the secret service can be used now (for the log and the tests).
  static bool secretServiceUsable();
};
