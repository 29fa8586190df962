/*
 * Pulls titles, text, colours and links out of raw HTML with regular expressions and string scans,
 * building no document tree. Text passes through one pipeline: tags become spaces, character
 * references are decoded, then white space is folded. The order matters, because decoded text may
 * itself contain angle brackets. A link's label comes from the same pipeline, while its address is
 * decoded and then resolved against the page's address.
 */
#include "Platform/ui/WebPageText.h"

#include <unicode/unistr.h>

#include <regex>
#include <sstream>

namespace {

// Appends one code point to out as UTF-8. Zero, surrogates (0xD800 to 0xDFFF) and values above
// 0x10FFFF become U+FFFD, the replacement character.
void appendUTF8(std::string &out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = 0xFFFD;
  icu::UnicodeString(UChar32(cp)).toUTF8String(out);
}

// Character references: the named ones of markup and of the Latin-1 letters, and numeric ones.
std::string decodeEntities(const std::string &s) {
  static const std::pair<const char *, unsigned long> named[] = {
      {"amp", '&'},       {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
      {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019},
      {"ldquo", 0x201C},  {"rdquo", 0x201D}, {"euro", 0x20AC},  {"trade", 0x2122}, {"nbsp", 160},
      {"iexcl", 161},     {"cent", 162},     {"pound", 163},    {"curren", 164},   {"yen", 165},
      {"brvbar", 166},    {"sect", 167},     {"uml", 168},      {"copy", 169},     {"ordf", 170},
      {"laquo", 171},     {"not", 172},      {"shy", 173},      {"reg", 174},      {"macr", 175},
      {"deg", 176},       {"plusmn", 177},   {"sup2", 178},     {"sup3", 179},     {"acute", 180},
      {"micro", 181},     {"para", 182},     {"middot", 183},   {"cedil", 184},    {"sup1", 185},
      {"ordm", 186},      {"raquo", 187},    {"frac14", 188},   {"frac12", 189},   {"frac34", 190},
      {"iquest", 191},    {"Agrave", 192},   {"Aacute", 193},   {"Acirc", 194},    {"Atilde", 195},
      {"Auml", 196},      {"Aring", 197},    {"AElig", 198},    {"Ccedil", 199},   {"Egrave", 200},
      {"Eacute", 201},    {"Ecirc", 202},    {"Euml", 203},     {"Igrave", 204},   {"Iacute", 205},
      {"Icirc", 206},     {"Iuml", 207},     {"ETH", 208},      {"Ntilde", 209},   {"Ograve", 210},
      {"Oacute", 211},    {"Ocirc", 212},    {"Otilde", 213},   {"Ouml", 214},     {"times", 215},
      {"Oslash", 216},    {"Ugrave", 217},   {"Uacute", 218},   {"Ucirc", 219},    {"Uuml", 220},
      {"Yacute", 221},    {"THORN", 222},    {"szlig", 223},    {"agrave", 224},   {"aacute", 225},
      {"acirc", 226},     {"atilde", 227},   {"auml", 228},     {"aring", 229},    {"aelig", 230},
      {"ccedil", 231},    {"egrave", 232},   {"eacute", 233},   {"ecirc", 234},    {"euml", 235},
      {"igrave", 236},    {"iacute", 237},   {"icirc", 238},    {"iuml", 239},     {"eth", 240},
      {"ntilde", 241},    {"ograve", 242},   {"oacute", 243},   {"ocirc", 244},    {"otilde", 245},
      {"ouml", 246},      {"divide", 247},   {"oslash", 248},   {"ugrave", 249},   {"uacute", 250},
      {"ucirc", 251},     {"uuml", 252},     {"yacute", 253},   {"thorn", 254},    {"yuml", 255}};
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
    // The semicolon must lie within ten bytes of the ampersand, else the ampersand is plain text.
    // This also bounds numeric references to eight decimal or seven hex digits, so std::stoul
    // below cannot go out of range and throw.
    if (semi == std::string::npos || semi - i > 10) {
      out += s[i];
      continue;
    }
    std::string name = s.substr(i + 1, semi - i - 1);
    bool done = false;
    if (name.size() > 1 && name[0] == '#') {
      bool hex = name[1] == 'x' || name[1] == 'X';
      std::string digits = name.substr(hex ? 2 : 1);
      if (!digits.empty() &&
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
        appendUTF8(out, std::stoul(digits, nullptr, hex ? 16 : 10));
        done = true;
      }
    } else {
      for (const auto &[n, cp] : named)
        if (name == n) {
          // A named nbsp becomes an ordinary space so that collapseSpace can fold it with its
          // neighbours.
          appendUTF8(out, cp == 0xA0 ? ' ' : cp);
          done = true;
          break;
        }
    }
    // A decoded reference is skipped whole and its result is not scanned again, so "&amp;lt;"
    // gives "&lt;" and not "<". An unknown one, such as "&foo;", stays in the text as written.
    if (done)
      i = semi;
    else
      out += s[i];
  }
  return out;
}

std::string collapseSpace(const std::string &s) {
  std::string text = std::regex_replace(s, std::regex("\\s+"), " ");
  if (!text.empty() && text.front() == ' ')
    text.erase(0, 1);
  // Tested for empty again, since text of white space alone is already used up by the erase above.
  if (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// Scripts, styles and the head go first with their contents, since removing only their tags would
// leave code in the text. Each other tag becomes a space, which keeps the words of "one<br>two"
// apart. Decoding follows, so "&lt;b&gt;" survives as visible text.
std::string stripTags(const std::string &html) {
  static const std::regex hidden("<(script|style|head)[^>]*>[\\s\\S]*?</\\1>", std::regex::icase);
  static const std::regex tags("<[^>]*>");
  return collapseSpace(decodeEntities(std::regex_replace(std::regex_replace(html, hidden, " "), tags, " ")));
}

bool hasScheme(const std::string &u) {
  static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
  return std::regex_search(u, scheme);
}

// A link's address against the page's: absolute, protocol-relative, host-relative, a query or
// fragment of the page, or relative to its folder with "." and ".." segments.
std::string resolveLink(const std::string &link, const std::string &base) {
  if (link.empty() || hasScheme(link) || base.empty())
    return link;
  size_t schemeEnd = base.find("://");
  std::string scheme = schemeEnd == std::string::npos ? "" : base.substr(0, schemeEnd);
  if (link.rfind("//", 0) == 0)
    return scheme + ":" + link;
  size_t pathStart = schemeEnd == std::string::npos ? 0 : base.find('/', schemeEnd + 3);
  std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (link[0] == '#' || link[0] == '?')
    return origin + path + link;
  std::string joined = link[0] == '/' ? link : path.substr(0, path.rfind('/') + 1) + link;
  std::string tail;
  if (auto q = joined.find_first_of("?#"); q != std::string::npos) {
    tail = joined.substr(q);
    joined.erase(q);
  }
  std::vector<std::string> parts;
  std::stringstream ss(joined);
  for (std::string seg; std::getline(ss, seg, '/');) {
    if (seg == "..") {
      // At the root there is nothing left to remove, so a further ".." is ignored.
      if (!parts.empty())
        parts.pop_back();
    } else if (seg != "." && !seg.empty()) {
      parts.push_back(seg);
    }
  }
  std::string out = origin;
  for (const auto &p : parts)
    out += "/" + p;
  // Splitting loses a trailing slash, so a path that names a folder, such as "sub/" or "..", gets
  // it back here.
  bool folder = joined.empty() || joined.back() == '/' || joined.ends_with("/.") || joined.ends_with("/..") ||
                joined == "." || joined == "..";
  if (folder || parts.empty())
    out += "/";
  return out + tail;
}

} // namespace

// Searches the raw page, because stripTags drops the head where a title usually stands. The first
// title counts.
std::string webPageTitle(const std::string &html) {
  std::smatch m;
  static const std::regex title("<title[^>]*>([\\s\\S]*?)</title>", std::regex::icase);
  if (std::regex_search(html, m, title))
    return collapseSpace(decodeEntities(std::regex_replace(m[1].str(), std::regex("<[^>]*>"), " ")));
  return "";
}

std::string webPageText(const std::string &html) { return stripTags(html); }

std::optional<std::string> webPageBodyColor(const std::string &html, const std::string &attribute) {
  static const std::regex body("<body\\b[^>]*>", std::regex::icase);
  std::smatch tag;
  if (!std::regex_search(html, tag, body))
    return std::nullopt;
  // Built on each call because the attribute is part of the pattern; it must be a plain name, as
  // it is not escaped. The leading white space keeps "link" from matching inside "vlink", and
  // "#fff" gives no colour since six digits are required.
  const std::regex value("\\s" + attribute + "\\s*=\\s*[\"']?#([0-9a-fA-F]{6})\\b", std::regex::icase);
  std::smatch m;
  // A named copy, because the match keeps iterators into the string it searched.
  std::string t = tag.str();
  if (std::regex_search(t, m, value))
    return m[1].str();
  return std::nullopt;
}

std::vector<WebPageLink> webPageLinks(const std::string &html, const std::string &pageURL) {
  std::vector<WebPageLink> out;
  static const std::regex anchor("<a\\s[^>]*href\\s*=\\s*[\"']([^\"']*)[\"'][^>]*>([\\s\\S]*?)</a>",
                                 std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), anchor); it != std::sregex_iterator(); ++it) {
    // Decoded before resolving, so "?a=1&amp;b=2" becomes "?a=1&b=2".
    std::string url = resolveLink(decodeEntities((*it)[1].str()), pageURL);
    std::string text = stripTags((*it)[2].str());
    out.push_back({text.empty() ? url : text, url});
  }
  return out;
}
