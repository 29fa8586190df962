// A theme's layout lists ("datalist.txt") read into entries: the text of a downloaded pack, kept
// apart from the manager so that it can be fed any bytes alone.
#include "Classes/more/themes/ThemeImageManager.h"

#include "Platform/base/StringUtil.h"

namespace {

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

} // namespace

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
