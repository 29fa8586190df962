// The radio player's readers of what a station sends as text: the addresses it may play, its
// playlists (PLS, M3U, ASX) and its ICY song titles. They keep no state, so they stand apart from
// the player and can be fed any bytes alone.
#include "Classes/radio/RadioPlayer.h"

#include "Platform/base/StringUtil.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

// The first place of "ttp://" or "ttps://" (an http or https address), npos when none.
size_t findWebAddress(const std::string &text) {
  size_t a = text.find("ttp://"), b = text.find("ttps://");
  return std::min(a, b);
}

bool isWordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// What a search for \w+://.* finds: the first "://" with a word character before it, from the
// start of the word characters there to the end of the line ("." takes no line break).
std::optional<std::string> firstAddressLike(const std::string &text) {
  for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 1)) {
    size_t start = at;
    while (start > 0 && isWordCharacter(text[start - 1]))
      --start;
    if (start == at)
      continue;
    size_t end = text.find_first_of("\r\n", at + 3);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return std::nullopt;
}

// What a search for \d+ finds: the first run of digits.
std::optional<std::string> firstDigits(const std::string &text) {
  size_t start = text.find_first_of("0123456789");
  if (start == std::string::npos)
    return std::nullopt;
  size_t end = text.find_first_not_of("0123456789", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

// Schemes are read in any case ("HTTP://", "Mms://"); the rest of an address stays as it is.
bool RadioPlayer::isStreamAddress(const std::string &address) {
  std::string a = lowerStreamScheme(address);
  return strHasPrefix(a, "http://") || strHasPrefix(a, "https://");
}

std::string RadioPlayer::lowerStreamScheme(const std::string &address) {
  size_t end = address.find("://");
  if (end == std::string::npos)
    return address;
  std::string scheme = strLower(address.substr(0, end));
  for (const char *known : {"http", "https", "mms", "mmsh", "mmst", "rtsp"})
    if (scheme == known)
      return scheme + address.substr(end);
  return address;
}

bool RadioPlayer::isMMSAddress(const std::string &address) {
  std::string a = lowerStreamScheme(address);
  return strHasPrefix(a, "mms://") || strHasPrefix(a, "mmsh://") || strHasPrefix(a, "mmst://");
}

std::optional<std::string> RadioPlayer::useRegularExpressionWithURL(const std::optional<std::string> &text) {
  return useRegularExpressionWithURL_withPattern(text, "\\w+://.*");
}

std::optional<std::string>
RadioPlayer::useRegularExpressionWithURL_withPattern(const std::optional<std::string> &text,
                                                     const std::string &pattern) {
  if (!text)
    return std::nullopt;
  // The standard library's regular expressions match by recursion, a frame or more a character:
  // a long line (a playlist may hold 256 KiB of one) overflows the stack. The player's own two
  // patterns are matched here, as a search for them finds them.
  if (pattern == "\\w+://.*")
    return firstAddressLike(*text);
  if (pattern == "\\d+")
    return firstDigits(*text);
  try {
    std::regex re(pattern);
    std::smatch m;
    if (std::regex_search(*text, m, re))
      return m.str(0);
  } catch (const std::regex_error &) {
  }
  return std::nullopt;
}

std::optional<std::string> RadioPlayer::streamMetaData(const std::optional<std::string> &raw) {
  if (!raw || raw->empty())
    return std::nullopt;
  std::string part = *raw;
  if (size_t semi = part.find(';'); semi != std::string::npos)
    part = part.substr(0, semi);
  if (size_t eq = part.rfind('='); eq != std::string::npos)
    part = part.substr(eq + 1);
  return strReplace(part, "'", "");
}

std::optional<std::string> RadioPlayer::removeSpecialCharacterSet(const std::string &input) {
  std::string text = input;
  if (size_t nl = text.find('\n'); nl != std::string::npos)
    text = text.substr(0, nl);
  if (size_t eq = text.find('='); eq != std::string::npos)
    text = text.substr(eq + 1);
  text = strReplace(text, "\r", "");
  if (size_t quote = text.find('"'); quote != std::string::npos)
    text = text.substr(0, quote);
  if (isStreamAddress(text) || strHasPrefix(lowerStreamScheme(text), "mms://"))
    return text;
  std::vector<std::string> parts = strSplit(text, "=");
  if (parts.size() < 2)
    return std::nullopt;
  return parts.back();
}

std::optional<std::string> RadioPlayer::plsEntry(const std::optional<std::string> &text) {
  if (!text)
    return std::nullopt;
  std::vector<std::string> pieces = strSplit(*text, "File");
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::optional<std::string> entry = removeSpecialCharacterSet(pieces[i]);
    if (entry && !entry->empty())
      return entry; // only the first collected entry is used
  }
  return std::nullopt;
}

std::optional<std::string> RadioPlayer::m3uEntry(const std::optional<std::string> &text) {
  if (!text)
    return std::nullopt;
  size_t at = findWebAddress(*text);
  if (at == std::string::npos)
    return std::nullopt;
  std::string rest = text->substr(at > 0 ? at - 1 : 0);
  std::optional<std::string> entry = removeSpecialCharacterSet(rest);
  // What the cleaning leaves may be no address at all (the tail of a query with two "=", "mp3" of
  // "?sid=1&type=mp3"): that is not played, and the expression takes the address from the line.
  if (entry && entry->find("://") != std::string::npos)
    return entry;
  return useRegularExpressionWithURL(rest);
}

std::vector<std::string> RadioPlayer::asxEntries(const std::optional<std::string> &text) {
  std::vector<std::string> out;
  if (!text)
    return out;
  std::string lower = strLower(*text);
  if (!strContains(lower, "<entry"))
    return out;
  std::vector<std::string> pieces = strSplit(lower, "<entry");
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (!strContains(pieces[i], "<ref href"))
      continue;
    std::string normalized = strReplace(strReplace(pieces[i], "\r\n", "\n"), "\r", "\n");
    for (const std::string &line : strSplit(normalized, "\n")) {
      if (line.empty() || !strContains(line, "<ref href"))
        continue;
      std::string after = line.substr(line.rfind("<ref href") + 9);
      std::vector<std::string> parts = strSplit(after, "\"");
      if (parts.size() >= 2)
        out.push_back(parts[1]);
      break;
    }
  }
  return out;
}
