/*
 * Keeps the process-wide current identifier and language list behind one mutex, and answers
 * questions about a single locale through ICU. The static getters return copies made under the
 * lock, so a Locale already handed out does not follow later changes. Codes and display names are
 * worked out from the object's own identifier on each call, without the lock or the shared state.
 */
#include "Platform/base/Locale.h"
#include "Platform/base/IcuBridge.h"
#include "Platform/base/StringUtil.h"

#include "Platform/base/NotificationCenter.h"

#include <unicode/locid.h>

#include <cctype>
#include <mutex>

namespace {

// A static inside a function is built on first use, so these three can be called even while other
// globals are being initialised.
std::mutex &localeMutex() {
  static std::mutex m;
  return m;
}
std::string &currentIdentifier() {
  static std::string id = "en_US";
  return id;
}
std::vector<std::string> &languages() {
  static std::vector<std::string> list{"en"};
  return list;
}

} // namespace

Locale Locale::currentLocale() {
  std::lock_guard<std::mutex> lock(localeMutex());
  return Locale(currentIdentifier());
}

void Locale::setCurrentLocale(const std::string &identifier) {
  bool changed = false;
  {
    // The lock ends with this block, before the notification is posted: an observer that asked for
    // currentLocale while it was held would wait on it for ever.
    std::lock_guard<std::mutex> lock(localeMutex());
    changed = currentIdentifier() != identifier;
    currentIdentifier() = identifier;
  }
  if (changed)
    NotificationCenter::defaultCenter().post(CurrentLocaleDidChangeNotification);
}

std::vector<std::string> Locale::preferredLanguages() {
  std::lock_guard<std::mutex> lock(localeMutex());
  return languages();
}

void Locale::setPreferredLanguages(std::vector<std::string> list) {
  if (list.empty())
    list = {"en"};
  std::lock_guard<std::mutex> lock(localeMutex());
  languages() = std::move(list);
}

std::vector<std::string> Locale::ISOCountryCodes() {
  std::vector<std::string> codes;
  // ICU's list ends with a null pointer.
  for (const char *const *p = icu::Locale::getISOCountries(); p && *p; ++p)
    codes.emplace_back(*p);
  return codes;
}

std::string Locale::languageCode() const { return icu::Locale(id_.c_str()).getLanguage(); }

std::string Locale::countryCode() const { return icu::Locale(id_.c_str()).getCountry(); }

std::string Locale::displayNameForCountry(const std::string &code) const {
  if (code.empty())
    return "";
  // An empty language makes the code count as a region, so "US" is not read as a language.
  icu::Locale region("", code.c_str());
  if (region.isBogus() || region.getCountry()[0] == 0)
    return "";
  icu::UnicodeString name;
  region.getDisplayCountry(icu::Locale(formattingIdentifier().c_str()), name);
  std::string out = utf8FromICU(name);
  // The engine echoes a code it has no name for.
  return strEqualIgnoringASCIICase(out, code) ? "" : out;
}

std::string Locale::displayNameForLanguage(const std::string &code) const {
  if (code.empty())
    return "";
  icu::Locale language(code.c_str());
  if (language.isBogus() || language.getLanguage()[0] == 0)
    return "";
  icu::UnicodeString name;
  language.getDisplayLanguage(icu::Locale(formattingIdentifier().c_str()), name);
  std::string out = utf8FromICU(name);
  // Case is ignored because ICU lower-cases language codes: an unnamed "QQX" would come back as
  // "qqx".
  return strEqualIgnoringASCIICase(out, code) ? "" : out;
}
