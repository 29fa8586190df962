/*
 * Tests dictionaries for a key and loads them from property lists in the Library folder, answering
 * every failed load with an empty Value.
 */
#include "XRProjectSetting/Components/NSDictionaryMethods.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/StringUtil.h"
#include "XRProjectSetting/Components/CommonMethods.h"

bool NSDictionaryMethods::isHaveAKeyWithName_dataDic(const std::string &key, const Value &dictionary) {
  return dictionary.isDictionary() && dictionary.has(key);
}

Value NSDictionaryMethods::getReadToFileWithDirectory_withFile(const std::string &folder,
                                                               const std::string &file) {
  std::string library = CommonMethods::getLibraryDirectory();
  // The longer pattern with an empty folder would leave a double slash in the path.
  std::string path =
      folder.empty() ? strFormat("%@/%@", library, file) : strFormat("%@/%@/%@", library, folder, file);
  if (!FileManager::fileExists(path))
    return Value();
  auto value = readPropertyListFile(path);
  // A list that parses but has, say, an array at its top is turned away too.
  if (!value || !value->isDictionary())
    return Value();
  return *value;
}
