/*
 * Derives the folder of the recommended-app pages and the settings key of their version from the
 * current language. Both are worked out afresh on each call, so a language change switches folder
 * and version together, and each language keeps its own number. setCurrentVersion writes the
 * dictionary that getCurrentVersion reads.
 */
#include "Classes/more/PromotionPageManager.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"

#include <mutex>

Ref<PromotionPageManager> PromotionPageManager::sharedManager() {
  static std::once_flag once;
  static Ref<PromotionPageManager> manager;
  std::call_once(once, [] { manager = make<PromotionPageManager>(); });
  return manager;
}

std::string PromotionPageManager::currentLanguage() const {
  Value languages = Settings::standard().get("AppleLanguages");
  std::string lang = languages.isArray() && languages.count() > 0 ? languages.at(0).stringValue() : "";
  // The language names a folder: keep it one plain path component.
  std::string safe;
  // Dots and slashes fall out: "zh-Hant" stays as it is, while "../ko" becomes "ko". The cast is
  // needed because isalnum is undefined for negative char values.
  for (char c : lang)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
      safe += c;
  return safe.empty() ? "en" : safe;
}

std::string PromotionPageManager::getPromotionDictory() const {
  return Sandbox::libraryDirectory() + "/promotionPageManager/" + currentLanguage();
}

// A folder that cannot be listed counts as blank too. Only an entry named exactly "images"
// directly inside "_promotion" makes the copy count as filled.
bool PromotionPageManager::isBlankPage() const {
  auto entries = FileManager::contentsOfDirectory(getPromotionDictory() + "/_promotion");
  if (!entries)
    return true;
  for (const auto &e : *entries)
    if (e == "images")
      return false;
  return true;
}

std::string PromotionPageManager::versionKey() const {
  return std::string("__promotion_current_version__") + "/" + currentLanguage();
}

int PromotionPageManager::getCurrentVersion() const {
  Value stored = Settings::standard().get(versionKey());
  // The default registered by setCurrentVersion is a plain number, not a dictionary, so it ends
  // here as well and gives 1.
  if (!stored.isDictionary())
    return 1;
  return int(stored.get("__dictionary_version__").intValue());
}

void PromotionPageManager::setCurrentVersion(int version) {
  Settings::standard().setRegistrationDefault(versionKey(), Value(1));
  Value d = Value::dictionary();
  d.set("__dictionary_language__", currentLanguage());
  d.set("__dictionary_version__", version);
  Settings::standard().set(versionKey(), d);
  Settings::standard().synchronize();
}
