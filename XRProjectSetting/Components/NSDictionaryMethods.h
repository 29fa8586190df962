// Dictionary helpers of the maker's utility library.
#pragma once

#include "Platform/base/Value.h"

#include <string>

class NSDictionaryMethods {
public:
  // YES when one of the dictionary's keys is the key.
  static bool isHaveAKeyWithName_dataDic(const std::string &key, const Value &dictionary);
  // The property-list dictionary at Library/<folder>/<file>, or Library/<file> when the folder
  // is empty; nil when there is no such file or it holds no dictionary.
  static Value getReadToFileWithDirectory_withFile(const std::string &folder, const std::string &file);
};
