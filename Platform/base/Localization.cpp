/*
 * Turns the bytes of a strings file into UTF-8, parses them into pairs of key and text, and keeps
 * these in one process-wide table. A load fills a fresh map first and takes the lock only to move
 * it into place, so a lookup sees the old table or the new one, not a mixture. The table is
 * replaced even when the load fails, so texts from an earlier file do not linger.
 */
#include "Platform/base/Localization.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex &tableLock() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::string> &table() {
  static std::map<std::string, std::string> t;
  return t;
}

std::string utf16ToUtf8(const Data &bytes, size_t start, bool bigEndian) {
  std::u16string units;
  units.reserve((bytes.size() - start) / 2);
  // An odd last byte is dropped. Little-endian 41 00 gives 0x00 << 8 | 0x41, which is "A".
  for (size_t i = start; i + 1 < bytes.size(); i += 2)
    units.push_back(bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1])
                              : char16_t(bytes[i + 1] << 8 | bytes[i]));
  std::string out;
  int32_t i = 0, n = int32_t(units.size());
  while (i < n) {
    UChar32 c;
    // Moves i on by one unit, or by two for a surrogate pair, which is why the loop has no step of
    // its own.
    U16_NEXT(units.data(), i, n, c);
    strAppendUTF8(out, c); // a lone surrogate becomes U+FFFD
  }
  return out;
}

// A reader of the strings syntax over UTF-8 text.
class Parser {
public:
  // Text and map are held by reference and must outlive the parser.
  Parser(const std::string &text, std::map<std::string, std::string> &out) : s_(text), out_(out) {}

  // Reads entries up to the end of the text or, if it opened with a brace, up to the matching one.
  // An entry is stored only after its semicolon, so an error leaves the earlier entries in out and
  // nothing of the broken one.
  bool run(std::string *error) {
    skip();
    bool braced = false;
    if (at('{')) {
      braced = true;
      ++i_;
    }
    for (;;) {
      skip();
      if (braced && at('}')) {
        ++i_;
        skip();
        if (i_ < s_.size())
          return fail(error, "text after the closing brace");
        // ok_ and not true: an unclosed comment makes skip jump to the end, which otherwise looks
        // like a proper finish.
        return ok_;
      }
      if (i_ >= s_.size())
        return braced ? fail(error, "missing closing brace") : ok_;
      std::string key, value;
      if (!token(key))
        return fail(error, "expected a quoted key");
      skip();
      if (at('=')) {
        ++i_;
        skip();
        if (!token(value))
          return fail(error, "expected a quoted text after \"=\"");
        skip();
      } else {
        value = key;
      }
      if (!at(';'))
        return fail(error, "expected \";\"");
      ++i_;
      // A key given twice keeps its last text.
      out_[key] = value;
    }
  }

private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

  bool fail(std::string *error, const std::string &what) {
    if (error) {
      size_t line = 1;
      for (size_t k = 0; k < i_ && k < s_.size(); ++k)
        if (s_[k] == '\n')
          ++line;
      *error = "line " + std::to_string(line) + ": " + what;
    }
    return false;
  }

  // White space and comments.
  void skip() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        size_t end = s_.find("*/", i_ + 2);
        if (end == std::string::npos) {
          // An unclosed comment runs to the end; a malformed file, but nothing follows.
          ok_ = false;
          i_ = s_.size();
          return;
        }
        i_ = end + 2;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        size_t end = s_.find('\n', i_);
        i_ = end == std::string::npos ? s_.size() : end + 1;
      } else if (static_cast<unsigned char>(c) == 0xEF && s_.compare(i_, 3, "\xEF\xBB\xBF") == 0) {
        i_ += 3; // a stray byte-order mark
      } else {
        return;
      }
    }
  }

  static bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
  }

  bool token(std::string &out) {
    if (at('"'))
      return quoted(out);
    size_t start = i_;
    while (i_ < s_.size() && isWordChar(s_[i_]))
      ++i_;
    if (i_ == start)
      return false;
    out = s_.substr(start, i_ - start);
    return true;
  }

  bool quoted(std::string &out) {
    out.clear();
    return strReadQuoted(s_, i_, out); // no closing quote: i_ stays on the opening one
  }

  const std::string &s_;
  std::map<std::string, std::string> &out_;
  size_t i_ = 0;
  bool ok_ = true;
};

} // namespace

// Byte-order marks are tried first. Without one, an even length and a single zero among the first
// two bytes point to UTF-16 text starting with a character below U+0100: 00 22 is big-endian, 22
// 00 little-endian. Other bytes pass through as they are, with no check that they are UTF-8.
std::string Localization::decodeText(const Data &b) {
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE)
    return utf16ToUtf8(b, 2, false);
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF)
    return utf16ToUtf8(b, 2, true);
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
    return std::string(b.begin() + 3, b.end());
  if (b.size() >= 2 && b.size() % 2 == 0) {
    if (b[0] == 0 && b[1] != 0)
      return utf16ToUtf8(b, 0, true);
    if (b[0] != 0 && b[1] == 0)
      return utf16ToUtf8(b, 0, false);
  }
  return std::string(b.begin(), b.end());
}

bool Localization::parse(const std::string &text, std::map<std::string, std::string> &out,
                         std::string *error) {
  Parser p(text, out);
  bool ok = p.run(error);
  if (ok)
    return true;
  // An unclosed comment between entries ends the run without a message, so one is supplied here.
  // This relies on *error being empty on entry, as it is in loadFile.
  if (error && error->empty())
    *error = "unclosed comment";
  return false;
}

bool Localization::load(const std::string &bundleDir) { return loadFile(bundleDir + "/Localizable.strings"); }

bool Localization::loadFile(const std::string &path) {
  std::map<std::string, std::string> entries;
  bool ok = false;
  if (auto bytes = FileManager::readData(path)) {
    std::string error;
    ok = parse(decodeText(*bytes), entries, &error);
    if (!ok)
      std::fprintf(stderr, "Localization: %s: %s\n", path.c_str(), error.c_str());
  }
  // Reading and parsing are done by now, so lookups on other threads wait only for the move.
  std::lock_guard<std::mutex> guard(tableLock());
  table() = std::move(entries);
  return ok;
}

std::string Localization::localizedString(const std::string &key) {
  std::lock_guard<std::mutex> guard(tableLock());
  auto it = table().find(key);
  // The text is copied while the lock is held, so a later load or clear cannot disturb what the
  // caller got.
  return it == table().end() ? key : it->second;
}

void Localization::clear() {
  std::lock_guard<std::mutex> guard(tableLock());
  table().clear();
}
