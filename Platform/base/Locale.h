// Locales: a value holding a locale identifier ("en_US", "ko_KR"), with the device's current
// locale and preferred languages, which the device layer sets from its profile.
#pragma once

#include <string>
#include <vector>

class Locale {
public:
  // Posted through NotificationCenter::defaultCenter() (no object) after the current locale
  // changes to another identifier.
  static constexpr const char *CurrentLocaleDidChangeNotification = "NSCurrentLocaleDidChangeNotification";

  // The system locale (identifier ""), which formats like "en_US_POSIX".
  Locale() = default;
  Locale(std::string identifier) : id_(std::move(identifier)) {}
  Locale(const char *identifier) : id_(identifier ? identifier : "") {}

  // The device's locale ("en_US" until set).
  static Locale currentLocale();
  static void setCurrentLocale(const std::string &identifier);
  // The locale-neutral system locale.
  static Locale systemLocale() { return Locale(); }

  // The device's languages, most preferred first (["en"] until set; an empty list reads as ["en"]).
  static std::vector<std::string> preferredLanguages();
  static void setPreferredLanguages(std::vector<std::string> languages);

  // Two-letter region codes ("AD" ... "ZW").
  static std::vector<std::string> ISOCountryCodes();

  const std::string &identifier() const { return id_; }
  // "en" for "en_US"; "" for the system locale.
  std::string languageCode() const;
  // "US" for "en_US"; "" when the identifier names no region.
  std::string countryCode() const;

  // The region's name in this locale ("United States" for "US" in "en"); "" for an unknown code.
  std::string displayNameForCountry(const std::string &code) const;
  static std::string displayNameForCountry(const std::string &code, const Locale &inLocale) {
    return inLocale.displayNameForCountry(code);
  }
  // The language's name in this locale ("Korean" for "ko" in "en"); "" for an unknown code.
  std::string displayNameForLanguage(const std::string &code) const;

  // The identifier the formatting engine uses: "en_US_POSIX" for the system locale.
  std::string formattingIdentifier() const { return id_.empty() ? "en_US_POSIX" : id_; }

  bool operator==(const Locale &o) const { return id_ == o.id_; }
  bool operator!=(const Locale &o) const { return id_ != o.id_; }

private:
  std::string id_;
};
