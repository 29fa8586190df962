#include "Classes/more/themes/ThemeMethods.h"

#include "Classes/more/themes/ThemeImageManager.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/ui/Image.h"
#include "XRProjectSetting/Components/Unzip.h"

#include <cctype>
#include <optional>

namespace {
const char *const kCurrentThemeKey = "useCurrentThemeID";
const char *const kBuiltInThemeID = "theme_01";
} // namespace

std::string ThemeMethods::currentThemeID() {
  Value id = Settings::standard().get(kCurrentThemeKey);
  return id.isString() ? id.stringValue() : std::string();
}

unsigned ThemeMethods::currentThemeIndex() {
  std::string id = currentThemeID();
  if (id.empty())
    return 0;
  std::vector<std::string> pieces = strSplit(id, "_");
  const std::string &last = pieces.back();
  // Leading digits only: a sign is no digit, so "theme_-1" has index 0.
  unsigned index = 0;
  for (char c : last) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      break;
    unsigned next = index * 10 + unsigned(c - '0');
    if (next < index)
      return 0;
    index = next;
  }
  return index;
}

bool ThemeMethods::unCompressedWithPath_unDirPath(const std::string &zipPath, const std::string &dirPath) {
  return unzipFileAtPath(zipPath, dirPath, true);
}

std::string ThemeMethods::themeRootDirectory() { return Sandbox::cachesDirectory() + "/theme"; }

bool ThemeMethods::isSafeThemePath(const std::string &path) {
  if (path.empty() || path[0] == '/')
    return false;
  for (const std::string &piece : strSplit(path, "/"))
    if (piece == "..")
      return false;
  return true;
}

bool ThemeMethods::isPlainThemeID(const std::string &themeID) {
  static const std::string prefix = "theme_";
  if (themeID.size() <= prefix.size() || themeID.size() > 64 ||
      themeID.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (char c : themeID)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

std::string ThemeMethods::builtInThemeID() { return kBuiltInThemeID; }

bool ThemeMethods::isInstalledThemeIntact(const std::string &themeID) {
  if (!isPlainThemeID(themeID))
    return false;
  std::string root = themeRootDirectory();
  for (const char *orientation : {"portrait", "landscape"}) {
    std::optional<std::string> text =
        readTextFile(root + "/" + themeID + "/" + orientation + "/datalist.txt");
    Value list = Value::array();
    if (text)
      ThemeImageManager::parseDataList(*text, list);
    if (list.count() == 0)
      return false;
    for (const Value &entry : list.arrayRef()) {
      std::string image = entry.get("themeImage").stringValue();
      if (!isSafeThemePath(image))
        return false;
      std::string path = root + "/" + image;
      // The flip clock's entry names the folder of its digits.
      bool folder = false;
      if (FileManager::fileExists(path, &folder) && folder)
        continue;
      // Checked without decoding (every launch asks): present, and whole as far as its
      // header and its end tell.
      if (!Image::fileLooksWhole(path))
        return false;
    }
  }
  return true;
}

void ThemeMethods::updateThemeWithFileName(const std::string &fileName) {
  if (!isSafeThemePath(fileName))
    return;
  std::string caches = Sandbox::cachesDirectory();
  std::string source = Bundle::resourcePath() + "/" + fileName;
  std::string destination = caches + "/" + fileName;
  std::string root = caches + "/theme";

  // The copied pack marks the install as done, unless the installed theme lost a list or a
  // picture (a damaged disk, a half-finished copy): then the screens would show nothing, so it is
  // unpacked again from the bundle's pack, leaving the current theme as it is.
  bool repair = false;
  if (FileManager::fileExists(destination)) {
    if (isInstalledThemeIntact(kBuiltInThemeID))
      return;
    repair = true;
    FileManager::removeItem(destination);
  }
  if (!FileManager::fileExists(root))
    FileManager::createDirectory(root, false);
  FileManager::copyItem(source, destination);

  if (unCompressedWithPath_unDirPath(destination, root)) {
    if (!repair || currentThemeID().empty())
      Settings::standard().set(kCurrentThemeKey, Value(kBuiltInThemeID));
  } else {
    // Without this, one failed copy or extraction (a full disk, say) would leave a pack that
    // marks the install done and the application without a theme for good; removing it lets the
    // next launch try again.
    if (FileManager::fileExists(destination))
      FileManager::removeItem(destination);
  }
}
