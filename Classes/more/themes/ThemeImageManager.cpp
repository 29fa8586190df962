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

// Length of the line break starting at text[i] (U+000A-U+000D, U+0085, U+2028, U+2029), or 0.
size_t lineBreakAt(const std::string &text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c >= 0x0A && c <= 0x0D)
    return 1;
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
    return 2;
  if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
    unsigned char d = static_cast<unsigned char>(text[i + 2]);
    if (d == 0xA8 || d == 0xA9)
      return 3;
  }
  return 0;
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

void ThemeImageManager::parseDataList(const std::string &text, Value &list) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size();) {
    size_t breakLength = i < text.size() ? lineBreakAt(text, i) : 1;
    if (breakLength == 0) {
      ++i;
      continue;
    }
    std::vector<std::string> fields = strSplit(text.substr(start, i - start), "\t");
    // An empty line or a lone word cannot make an entry: it needs a uid and a frame at least.
    if (fields.size() >= 2) {
      list.append(Value::dictionary({{"themeUID", Value(fields[0])},
                                     {"themeRect", Value(fields[1])},
                                     {"themeImage", Value(fields.back())}}));
    }
    i += breakLength;
    start = i;
  }
}

Rect ThemeImageManager::rectFromFrameText(const std::string &frameText) {
  std::vector<std::string> pieces = strSplit(frameText, " ");
  float v[4] = {0, 0, 0, 0};
  for (size_t k = 0; k < 4 && k < pieces.size(); ++k)
    v[k] = float(strDoubleValue(pieces[k]));
  return rectMake(v[0], v[1], v[2], v[3]);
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
