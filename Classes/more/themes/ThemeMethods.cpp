#include "Classes/more/themes/ThemeMethods.h"

#include "Platform/base/Bundle.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "XRProjectSetting/Components/Unzip.h"

#include <cctype>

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

void ThemeMethods::updateThemeWithFileName(const std::string &fileName) {
  if (!isSafeThemePath(fileName))
    return;
  std::string caches = Sandbox::cachesDirectory();
  std::string source = Bundle::resourcePath() + "/" + fileName;
  std::string destination = caches + "/" + fileName;
  std::string root = caches + "/theme";

  // The copied pack marks the install as done.
  if (FileManager::fileExists(destination))
    return;
  if (!FileManager::fileExists(root))
    FileManager::createDirectory(root, false);
  FileManager::copyItem(source, destination);

  if (unCompressedWithPath_unDirPath(destination, root)) {
    Settings::standard().set(kCurrentThemeKey, Value(kBuiltInThemeID));
  } else {
    // Without this, one failed copy or extraction (a full disk, say) would leave a pack that
    // marks the install done and the application without a theme for good; removing it lets the
    // next launch try again.
    if (FileManager::fileExists(destination))
      FileManager::removeItem(destination);
  }
}
