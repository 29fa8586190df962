// Credentials that an outside service handed to the application ("authData",
// "FacebookManagerAccessToken"), kept in the keychain under the application's bundle identifier.
// A value that an earlier version kept in the settings store under the same key is moved into
// the keychain when first read, and removed from the settings. Values are never logged.
#pragma once

#include <string>

class StoredCredential {
public:
  // The stored value; "" when neither the keychain nor the settings hold one.
  static std::string load(const std::string &key);
  // Stores the value (an empty one removes it); false when the keychain refused it.
  static bool save(const std::string &key, const std::string &value);
  static void remove(const std::string &key);
  // The keychain service of the application's items.
  static std::string service();
};
