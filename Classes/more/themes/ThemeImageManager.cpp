#include "Classes/more/themes/ThemeImageManager.h"

#include "Classes/more/themes/ThemeMethods.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"

#include <optional>

namespace {

bool isLandscapeOrientation(int orientation) { return orientation == 3 || orientation == 4; }

// The first entry of the list whose uid equals uid exactly.
Value entryWithUID(const Value &list, const std::string &uid) {
  for (const Value &entry : list.arrayRef())
    if (entry.get("themeUID").stringValue() == uid)
      return entry;
  return Value();
}

std::string imagePathOf(const Value &entry) {
  if (entry.isNil())
    return std::string();
  std::string image = entry.get("themeImage").stringValue();
  // A list from a downloaded pack must not point the screens at files outside the theme root.
  if (!ThemeMethods::isSafeThemePath(image))
    return std::string();
  return Sandbox::cachesDirectory() + "/theme/" + image;
}

Rect rectOf(const Value &entry) {
  if (entry.isNil())
    return Rect::zero();
  return ThemeImageManager::rectFromFrameText(entry.get("themeRect").stringValue());
}

void readList(const std::string &themeID, const char *orientation, Value &list) {
  std::string path = Sandbox::cachesDirectory() + "/theme/" + themeID + "/" + orientation + "/datalist.txt";
  std::optional<std::string> text = readTextFile(path);
  if (!text || text->empty())
    return;
  ThemeImageManager::parseDataList(*text, list);
}

} // namespace

Ref<ThemeImageManager> ThemeImageManager::defaultThemeImageManager() {
  // Made once, under the lock of the local static's initialisation.
  static Ref<ThemeImageManager> shared = [] {
    Ref<ThemeImageManager> manager = make<ThemeImageManager>();
    manager->init();
    return manager;
  }();
  return shared;
}

ThemeImageManager &ThemeImageManager::init() {
  portraitDataList_ = Value::array();
  landscapeDataList_ = Value::array();
  return *this;
}

void ThemeImageManager::reloadThemeImageData() {
  portraitDataList_.removeAll();
  landscapeDataList_.removeAll();
  themeID_ = ThemeMethods::currentThemeID();
  // No theme yet, or an id that would name a folder outside the theme root: both lists stay empty.
  if (themeID_.empty() || !ThemeMethods::isSafeThemePath(themeID_) || strContains(themeID_, "/"))
    return;
  readList(themeID_, "portrait", portraitDataList_);
  readList(themeID_, "landscape", landscapeDataList_);
  // A theme that lost its main screen's list would leave that screen black: the built-in
  // theme's pictures stand in.
  std::string builtIn = ThemeMethods::builtInThemeID();
  if (portraitDataList_.count() == 0 && themeID_ != builtIn) {
    landscapeDataList_.removeAll();
    readList(builtIn, "portrait", portraitDataList_);
    readList(builtIn, "landscape", landscapeDataList_);
  }
}

std::string ThemeImageManager::getPortraitImagePathWithUID(const std::string &uid) const {
  return imagePathOf(entryWithUID(portraitDataList_, uid));
}

std::string ThemeImageManager::getLandscapeImagePathWithUID(const std::string &uid) const {
  return imagePathOf(entryWithUID(landscapeDataList_, uid));
}

Rect ThemeImageManager::getPortraitCGRectWithUID(const std::string &uid) const {
  return rectOf(entryWithUID(portraitDataList_, uid));
}

Rect ThemeImageManager::getLandscapeCGRectWithUID(const std::string &uid) const {
  return rectOf(entryWithUID(landscapeDataList_, uid));
}

std::string ThemeImageManager::getImagePathWithUID_interfaceOrientation(const std::string &uid,
                                                                        int orientation) const {
  return isLandscapeOrientation(orientation) ? getLandscapeImagePathWithUID(uid)
                                             : getPortraitImagePathWithUID(uid);
}

Rect ThemeImageManager::getCGRectWithUID_interfaceOrientation(const std::string &uid, int orientation) const {
  bool landscape = isLandscapeOrientation(orientation);
  Rect rect = landscape ? getLandscapeCGRectWithUID(uid) : getPortraitCGRectWithUID(uid);
  if (uid == "hms_flipclock")
    rect.origin.y = landscape ? 127 : 136;
  return rect;
}
