// The localisation table: "<bundle>/Localizable.strings" in the old-style strings format
//   /* comment */  "KEY" = "text";  // comment
// with C-style escapes (\n, \t, \", \\, \Uxxxx, octal), unquoted words, and "KEY"; meaning
// "KEY" = "KEY";. The file is UTF-8, or UTF-16 with a byte-order mark.
#pragma once

#include "Platform/base/Value.h"

#include <map>
#include <string>

class Localization {
public:
  // Replaces the table with the bundle's. A missing file leaves the table empty (false). A
  // syntax error is logged with its line; the entries before it are kept (false).
  static bool load(const std::string &bundleDir);
  static bool loadFile(const std::string &path);
  // The text for key; the key itself when the table has none.
  static std::string localizedString(const std::string &key);
  static void clear();

  // Decodes a strings file's bytes to UTF-8 (byte-order marks of UTF-8 and UTF-16, and UTF-16
  // without a mark when its zero bytes give it away).
  static std::string decodeText(const Data &bytes);
  // Parses strings-file text into out; false with *error ("line N: ...") at the first syntax
  // error, out then holding the entries before it.
  static bool parse(const std::string &text, std::map<std::string, std::string> &out,
                    std::string *error = nullptr);
};

inline std::string LS(const std::string &key) { return Localization::localizedString(key); }
// The text for key; `fallback` when the table has none (as when the bundle's table is missing).
inline std::string LSOr(const std::string &key, const std::string &fallback) {
  std::string text = Localization::localizedString(key);
  return text == key ? fallback : text;
}
// The comment is for translators only.
inline std::string LS(const std::string &key, const std::string & /*comment*/) {
  return Localization::localizedString(key);
}
