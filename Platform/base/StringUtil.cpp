/*
 * Stateless helpers for UTF-8 text held in std::string: searching, splitting, trimming, changing
 * case, parsing numbers, escaping, comparing, quoting, and reading or writing a whole text file.
 * The number parsers are lenient and answer 0 or false when nothing usable is found, while hex
 * decoding, file reading and quoted reading report failure apart from an empty result. Code that
 * must respect characters walks the bytes with ICU's UTF-8 macros, and strAppendUTF8 encodes the
 * single code points that the quoted reader and the UTF-8 repair produce.
 */
#include "Platform/base/StringUtil.h"

#include "Platform/base/FileManager.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

bool strContains(const std::string &hay, const std::string &needle) {
  // An empty needle answers false, although find would report it at 0; the prefix and suffix tests
  // keep the same rule.
  return !needle.empty() && hay.find(needle) != std::string::npos;
}

bool strHasPrefix(const std::string &s, const std::string &prefix) {
  return !prefix.empty() && s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool strHasSuffix(const std::string &s, const std::string &suffix) {
  return !suffix.empty() && s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Empty pieces are kept, so n separators give n + 1 pieces: ",a," split at "," gives "", "a" and
// "". An empty text gives one empty piece, and an empty separator leaves the text whole.
std::vector<std::string> strSplit(const std::string &s, const std::string &sep) {
  if (sep.empty())
    return {s};
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string::npos)
      break;
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(s.substr(start));
  return out;
}

std::string strJoin(const std::vector<std::string> &parts, const std::string &sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i)
      out += sep;
    out += parts[i];
  }
  return out;
}

std::string strJoin(const Value &array, const std::string &sep) {
  std::string out;
  const Array &a = array.arrayRef();
  for (size_t i = 0; i < a.size(); ++i) {
    if (i)
      out += sep;
    out += a[i].description();
  }
  return out;
}

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
  // Tab, the line breaks and U+0085 are control characters in Unicode, not separators, so the
  // category test below would miss them.
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85)
    return true;
  int8_t type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isAscii(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Skips leading white space (ASCII and Unicode) and returns the index of the first other byte.
size_t skipLeadingSpace(const std::string &s) {
  int32_t i = 0, n = int32_t(s.size());
  while (i < n) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // An ill-formed byte counts as text and ends the skip. When the text is all white space the
    // result is its size, so callers must check the index before reading there.
    if (c < 0 || !isWhitespaceOrNewline(c))
      return size_t(at);
  }
  return s.size();
}

} // namespace

std::string strWithoutTrailingSlashes(std::string s) {
  // A path of slashes alone, "/" included, becomes empty.
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

std::string strTrim(const std::string &s) {
  const char *p = s.data();
  int32_t n = int32_t(s.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (c < 0 || !isWhitespaceOrNewline(c))
      break;
    begin = next;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    // Reading backwards stops at begin, so the two trims cannot cross, and a text of white space
    // alone gives an empty result.
    U8_PREV(p, begin, prev, c);
    if (c < 0 || !isWhitespaceOrNewline(c))
      break;
    end = prev;
  }
  return s.substr(size_t(begin), size_t(end - begin));
}

std::string strUpper(const std::string &s) {
  if (isAscii(s)) {
    std::string out = s;
    for (char &c : out)
      if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    return out;
  }
  std::string out;
  // The root locale keeps the result the same on every device: "i" becomes "I" even under Turkish
  // settings. The length may change, as "ß" becomes "SS".
  icu::UnicodeString::fromUTF8(s).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string strLower(const std::string &s) {
  if (isAscii(s)) {
    std::string out = s;
    for (char &c : out)
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string strASCIILower(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return s;
}

bool strEqualIgnoringASCIICase(const std::string &a, const std::string &b) {
  // Lowering ASCII letters never changes the length, so texts of different sizes are told apart
  // without making copies.
  return a.size() == b.size() && strASCIILower(a) == strASCIILower(b);
}

std::string strReplace(const std::string &s, const std::string &from, const std::string &to) {
  if (from.empty())
    return s;
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(from, start);
    if (at == std::string::npos)
      break;
    out.append(s, start, at - start);
    out += to;
    // The search goes on after the match in the source text, so what was put in is not searched
    // again, and replacing "a" with "aa" ends.
    start = at + from.size();
  }
  out.append(s, start, std::string::npos);
  return out;
}

int64_t strIntValue(const std::string &s) {
  size_t i = skipLeadingSpace(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  // Accumulate as a negative number so INT64_MIN is reachable, then saturate.
  int64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    // This asks, without overflowing, whether v * 10 - d would fall below the minimum; the
    // division rounds toward zero. With v at -922337203685477580, a digit 8 gives exactly
    // INT64_MIN and passes, while a digit 9 raises the limit to -922337203685477579 and sets
    // overflow. Once set, it stays set and further digits are only skipped.
    if (v < (std::numeric_limits<int64_t>::min() + d) / 10)
      overflow = true;
    if (!overflow)
      v = v * 10 - d;
  }
  if (overflow)
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  if (negative)
    return v;
  // The minimum has no positive counterpart, so negating it would overflow; it saturates to the
  // maximum instead.
  return v == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -v;
}

double strDoubleValue(const std::string &s) {
  size_t i = skipLeadingSpace(s);
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    negative = s[i++] == '-';
  size_t numberStart = i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9')
    ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      ++i, ++digits;
  }
  // A sign or a point alone is no number. Digits on either side of the point are enough, so "5."
  // and ".5" both count.
  if (digits == 0)
    return 0;
  size_t mantissaEnd = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-'))
      ++j;
    // The exponent belongs to the number only when a digit follows it: "2e3" reads as 2000, but
    // "2em" and "2e+" read as 2.
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      while (j < s.size() && s[j] >= '0' && s[j] <= '9')
        ++j;
      mantissaEnd = j;
    }
  }
  // from_chars does not take a leading '+' and reads "." forms; it is locale-independent.
  std::string number = s.substr(numberStart, mantissaEnd - numberStart);
  if (number[0] == '.')
    number.insert(number.begin(), '0');
  double d = 0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), d);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow goes to infinity, underflow to zero, as strtod does.
    bool tiny = false;
    size_t e = number.find_first_of("eE");
    if (e != std::string::npos && number.size() > e + 1 && number[e + 1] == '-')
      tiny = true;
    d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (res.ec != std::errc()) {
    return 0;
  }
  // The sign is applied last, so "-0" gives negative zero and an overflowing negative number gives
  // minus infinity.
  return negative ? -d : d;
}

bool strBoolValue(const std::string &s) {
  size_t i = skipLeadingSpace(s);
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    ++i;
  // Leading zeros decide nothing; the first character after them does. "007" is true through its
  // 7, "0" runs out and is false, and "no" is false.
  while (i < s.size() && s[i] == '0')
    ++i;
  if (i >= s.size())
    return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

namespace {
// "%XX" for every byte but letters, digits and the punctuation given.
std::string percentEscapeExcept(const std::string &s, const char *punctuation) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // The test of c comes first because strchr also finds the terminator, which would let a zero
    // byte through unescaped. Bytes above 0x7F are escaped one by one, so "é" becomes "%C3%A9".
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                (c && std::strchr(punctuation, c));
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
  return out;
}
} // namespace

std::string strPercentEscape(const std::string &s) { return percentEscapeExcept(s, "!#$&'()*+,-./:;=?@_~"); }

// Text between existing escapes gathers in run and is escaped when the next escape or the end is
// reached. "a%20b c" gives "a%20b%20c" where strPercentEscape would turn its "%" into "%25"; a "%"
// without two hex digits after it still becomes "%25".
std::string strPercentEscapeKeepingEscapes(const std::string &s) {
  std::string out, run;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += strPercentEscape(run) + s.substr(i, 3);
      run.clear();
      i += 3;
    } else {
      run += s[i++];
    }
  }
  return out + strPercentEscape(run);
}

// Separators are escaped too, so a value cannot break out of its place in a query: "a/b&c" becomes
// "a%2Fb%26c".
std::string strPercentEscapeComponent(const std::string &s) { return percentEscapeExcept(s, "-._~"); }

std::string strPercentEscapePathSegment(const std::string &s) {
  // "/", "?" and "#" are left out of this list, so they are escaped and cannot end the segment.
  return percentEscapeExcept(s, "!$'()*+,-.:=@_~");
}

int strHexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

std::string strHexEncode(const std::string &bytes) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> strHexDecode(const std::string &digits) {
  // Two digits make a byte, so an odd count is refused whole. An empty text decodes to an empty
  // string, which is not a failure.
  if (digits.size() % 2 != 0)
    return std::nullopt;
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = strHexDigitValue(digits[i]), lo = strHexDigitValue(digits[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    bytes += char(hi * 16 + lo);
  }
  return bytes;
}

std::string strPercentUnescape(const std::string &s) {
  auto hexValue = strHexDigitValue;
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it stays as written, and "+" is not turned into a space.
    // Decoded bytes are not looked at again, so "%2541" gives "%41"; they may also form ill-formed
    // UTF-8.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Digit runs compare by value and other bytes by their code, so "file2" comes before "file10".
// Leading zeros carry no weight: "a01" and "a1" answer 0 though the texts differ, so 0 does not
// mean identical.
int strNumericCompare(const std::string &a, const std::string &b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      // Compare the digit runs as numbers: skip leading zeros, then longer is larger, then
      // digit by digit.
      size_t ai = i, bj = j;
      while (ai < a.size() && a[ai] == '0')
        ++ai;
      while (bj < b.size() && b[bj] == '0')
        ++bj;
      size_t ae = ai, be = bj;
      while (ae < a.size() && isDigit(a[ae]))
        ++ae;
      while (be < b.size() && isDigit(b[be]))
        ++be;
      size_t al = ae - ai, bl = be - bj;
      // With the zeros skipped, the run with more digits is the larger number, so no conversion is
      // needed and runs of any length work. A run of zeros alone has length 0 and equals another
      // such run.
      if (al != bl)
        return al < bl ? -1 : 1;
      int c = a.compare(ai, al, b, bj, bl);
      if (c != 0)
        return c < 0 ? -1 : 1;
      i = ae;
      j = be;
      continue;
    }
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb)
      return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  bool aDone = i >= a.size(), bDone = j >= b.size();
  if (aDone && bDone)
    return 0;
  // Everything shared was equal, so the text that ended first comes first.
  return aDone ? -1 : 1;
}

bool strIsValidUTF8(std::string_view s) {
  int32_t i = 0, n = int32_t(s.size());
  // ICU's macros index with int32_t, so a longer text is refused before n is used.
  if (s.size() > size_t(std::numeric_limits<int32_t>::max()))
    return false;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0)
      return false;
  }
  return true;
}

std::string strToValidUTF8(std::string_view s) {
  if (strIsValidUTF8(s))
    return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  int32_t i = 0, n = int32_t(std::min<size_t>(s.size(), size_t(std::numeric_limits<int32_t>::max())));
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    // Well-formed sequences are copied byte for byte, and each ill-formed one that U8_NEXT steps
    // over becomes a single U+FFFD.
    if (c < 0)
      strAppendUTF8(out, 0xFFFD);
    else
      out.append(s.data() + start, size_t(i - start));
  }
  return out;
}

bool writeTextFileAtomically(const std::string &path, const std::string &text) {
  return FileManager::writeDataAtomically(path, text);
}

std::optional<std::string> readTextFile(const std::string &path, size_t maxBytes) {
  auto data = FileManager::readData(path, maxBytes);
  if (!data)
    return std::nullopt;
  std::string text(data->begin(), data->end());
  // The byte order mark is dropped so that it does not become part of the first line. A file that
  // cannot be read and one that is not UTF-8 both give nullopt.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    text.erase(0, 3);
  if (!strIsValidUTF8(text))
    return std::nullopt;
  return text;
}

// Formatting with count and with count + 1 shows whether the format uses its argument. With 3, "%d
// items" gives "3 items" and "4 items", so the first is returned; "Items" gives the same text
// twice, so the number is added: "Items 3".
std::string strFormatCount(const std::string &format, long long count) {
  const Value one[] = {Value(count)}, other[] = {Value(count + 1)};
  std::string text = strFormatValues(format, one, 1);
  if (text == strFormatValues(format, other, 1))
    return text + " " + std::to_string(count);
  return text;
}

std::string strQuoted(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      // Four digits are always written, so a hex digit that follows in the text is not read as
      // part of the escape. Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact, and
      // strReadQuoted reads all these escapes back.
      if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
      } else {
        out += char(c);
      }
    }
  }
  return out + "\"";
}

void strAppendUTF8(std::string &out, int32_t codePoint) {
  UChar32 c = codePoint;
  // The unsafe macro below checks nothing, so surrogates and values out of range are replaced
  // first. Four bytes is then the longest encoding, which buf just holds.
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c))
    c = 0xFFFD;
  char buf[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(buf, size_t(n));
}

namespace {

// Up to four hexadecimal digits at s[k]; how many were read.
int readHex4(const std::string &s, size_t &k, UChar32 &value) {
  int digits = 0;
  value = 0;
  while (digits < 4 && k < s.size() && strHexDigitValue(s[k]) >= 0)
    value = value * 16 + strHexDigitValue(s[k++]), ++digits;
  return digits;
}

} // namespace

// Expects the opening quote at s[i]. On success the text is appended to out and i stands just past
// the closing quote. On failure both are left untouched, because the work is done in k and text.
bool strReadQuoted(const std::string &s, size_t &i, std::string &out) {
  if (i >= s.size() || s[i] != '"')
    return false;
  size_t k = i + 1;
  std::string text;
  while (k < s.size()) {
    char c = s[k++];
    if (c == '"') {
      out += text;
      i = k;
      return true;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (k >= s.size())
      break;
    char e = s[k++];
    switch (e) {
    case 'n':
      text += '\n';
      break;
    case 't':
      text += '\t';
      break;
    case 'r':
      text += '\r';
      break;
    case 'a':
      text += '\a';
      break;
    case 'b':
      text += '\b';
      break;
    case 'f':
      text += '\f';
      break;
    case 'v':
      text += '\v';
      break;
    case 'U':
    case 'u': {
      UChar32 c1 = 0;
      // Without a hex digit after it, the letter stands for itself.
      if (readHex4(s, k, c1) == 0) {
        text += e;
        break;
      }
      // A high surrogate followed by an escaped low one is one character.
      if (U16_IS_LEAD(c1) && k + 1 < s.size() && s[k] == '\\' && (s[k + 1] == 'U' || s[k + 1] == 'u')) {
        size_t after = k + 2;
        UChar32 c2 = 0;
        if (readHex4(s, after, c2) == 4 && U16_IS_TRAIL(c2)) {
          c1 = U16_GET_SUPPLEMENTARY(c1, c2);
          k = after;
        }
      }
      strAppendUTF8(text, c1);
      break;
    }
    default:
      // Up to three octal digits name a code point, not a raw byte: "\101" is 65, "A", and "\351"
      // is 233, "é", which takes two bytes in UTF-8.
      if (e >= '0' && e <= '7') {
        int v = e - '0', digits = 1;
        while (digits < 3 && k < s.size() && s[k] >= '0' && s[k] <= '7')
          v = v * 8 + (s[k++] - '0'), ++digits;
        strAppendUTF8(text, UChar32(v));
      } else {
        text += e; // \" \' \\ \/ \? and anything else stand for themselves
      }
    }
  }
  // The text ended before a closing quote.
  return false;
}
