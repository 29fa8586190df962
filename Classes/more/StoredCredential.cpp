/*
 * Reads and writes small secrets in the keychain, with the settings store as a fallback for
 * reading. Every path that succeeds in reaching the keychain also clears the settings copy, so the
 * two do not drift apart.
 */
#include "Classes/more/StoredCredential.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Keychain.h"
#include "Platform/base/Log.h"

std::string StoredCredential::service() {
  std::string id = Bundle::infoValue("CFBundleIdentifier").stringValue();
  return id.empty() ? "Larkwave" : id;
}

std::string StoredCredential::load(const std::string &key) {
  if (auto v = Keychain::get(service(), key))
    return *v;
  Value legacy = Settings::standard().get(key);
  if (!legacy.isString() || legacy.stringValue().empty())
    return "";
  std::string value = legacy.stringValue();
  // An earlier version kept it in the settings file: move it where only the user can read it.
  if (Keychain::set(service(), key, value)) {
    // Forgotten only once the keychain has accepted the value; on a refusal the settings copy
    // stays, the value is still returned, and the next load tries again.
    Settings::standard().forget(key);
    Log::line("moved the stored " + key + " from the settings into the keychain");
  }
  return value;
}

bool StoredCredential::save(const std::string &key, const std::string &value) {
  if (value.empty()) {
    remove(key);
    return true;
  }
  bool ok = Keychain::set(service(), key, value);
  // After a refused write the older settings copy is left in place.
  if (ok && Settings::standard().has(key))
    Settings::standard().forget(key);
  return ok;
}

void StoredCredential::remove(const std::string &key) {
  Keychain::remove(service(), key);
  if (Settings::standard().has(key))
    Settings::standard().forget(key);
}
