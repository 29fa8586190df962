// Where the recommended-app pages of the current language live
// (Library/"promotionPageManager"/<language>) and which version of them is there (the setting
// "__promotion_current_version__/<language>", a dictionary with "__dictionary_language__" and
// "__dictionary_version__"; 1, the first pack, when none is stored).
#pragma once

#include "Platform/base/Object.h"

#include <string>

class PromotionPageManager : public Object {
public:
  static Ref<PromotionPageManager> sharedManager();

  // The first entry of "AppleLanguages" ("en" when there is none), usable as a folder name.
  std::string currentLanguage() const;
  std::string getPromotionDictory() const;
  // A local copy whose "_promotion" folder holds no "images" entry shows a blank page.
  bool isBlankPage() const;
  int getCurrentVersion() const;
  void setCurrentVersion(int version);
  std::string versionKey() const;
};
