// The keychain: small secrets (tokens) by service and key, kept in
// "<home>/Library/Keychain.plist", a file only the user can read or write (mode 0600), written
// whole through a temporary file of the same mode and a rename. Values are never logged.
#pragma once

#include <optional>
#include <string>

class Keychain {
public:
  static bool set(const std::string &service, const std::string &key, const std::string &value);
  static std::optional<std::string> get(const std::string &service, const std::string &key);
  static bool remove(const std::string &service, const std::string &key);
  // The file in use (the sandbox's unless set; tests set their own).
  static std::string path();
  static void setPath(const std::string &path);
};
