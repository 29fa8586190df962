/*
 * Builds and reads OAuth 1.0a signatures with functions that share no state and work on lists of
 * name-value pairs. signedProtocolParameters gathers the protocol pairs, has signatureBaseString
 * and hmacSHA1Signature sign them, and returns pairs that authorizationHeader turns into header
 * text. Pairs travel decoded between these steps and are encoded only where text is built, so
 * pairs passed in already encoded would be escaped twice. parseAuthorizationHeader goes the other
 * way, from header text to decoded values.
 */
#include "Platform/net/OAuth1.h"

#include "Platform/base/StringUtil.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace {
// Form encoding: "+" is a space, then percent escapes ("%2B" stays a plus).
std::string formDecode(const std::string &s) { return strPercentUnescape(strReplace(s, "+", " ")); }

std::string base64(const unsigned char *bytes, size_t n) {
  // Four characters for every three bytes begun: a 20-byte SHA-1 digest takes 4 * 7 = 28.
  // EVP_EncodeBlock also writes a NUL after them, which lands on the string's own terminator.
  std::string out(4 * ((n + 2) / 3), '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), bytes, int(n));
  out.resize(size_t(len));
  return out;
}
} // namespace

std::string OAuth1::percentEncode(const std::string &s) { return strPercentEscapeComponent(s); }

OAuth1::Params OAuth1::parseForm(const std::string &text) {
  Params out;
  size_t start = 0;
  // The bound includes the end so that text ending in "&" still stops cleanly: for "a=1&" start
  // becomes 4, the piece is empty and skipped, and the missing "&" ends the loop.
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string piece = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!piece.empty()) {
      // Splits at the first "=" and before decoding, so "a=b=c" gives the value "b=c" and an
      // escaped "%26" or "%3D" can't be taken for a separator.
      size_t eq = piece.find('=');
      if (eq == std::string::npos)
        out.emplace_back(formDecode(piece), "");
      else
        out.emplace_back(formDecode(piece.substr(0, eq)), formDecode(piece.substr(eq + 1)));
    }
    if (amp == std::string::npos)
      break;
    start = amp + 1;
  }
  return out;
}

std::string OAuth1::formEncode(const Params &params) {
  std::string out;
  for (const auto &[k, v] : params)
    out += (out.empty() ? "" : "&") + percentEncode(k) + "=" + percentEncode(v);
  return out;
}

std::string OAuth1::baseStringURI(const std::string &url) {
  size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos)
    return url;
  std::string scheme = strASCIILower(url.substr(0, schemeEnd));
  size_t hostStart = schemeEnd + 3;
  size_t pathStart = url.find_first_of("/?#", hostStart);
  std::string authority =
      url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty())
    path = "/";
  std::string host = strASCIILower(authority);
  size_t colon = host.rfind(':');
  // A "]" after the last colon means the colon belongs to a bare IPv6 address such as "[::1]", not
  // to a port. In "[::1]:443" the colon follows the bracket, and the port is dropped for https.
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    std::string port = host.substr(colon + 1);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
      host = host.substr(0, colon);
  }
  return scheme + "://" + host + path;
}

std::string OAuth1::signatureBaseString(const std::string &method, const std::string &url,
                                        const Params &params) {
  std::vector<std::pair<std::string, std::string>> all;
  size_t q = url.find('?');
  if (q != std::string::npos) {
    std::string query = url.substr(q + 1);
    query = query.substr(0, query.find('#'));
    // Decoding and encoding again gives one spelling to equal values: "a+b" and "a%20b" in the
    // query both end as "a%20b".
    for (auto &p : parseForm(query))
      all.emplace_back(percentEncode(p.first), percentEncode(p.second));
  }
  for (const auto &[k, v] : params)
    if (k != "oauth_signature" && k != "realm")
      all.emplace_back(percentEncode(k), percentEncode(v));
  // Sorts the encoded pairs, not the joined text: "a" comes before "a-b", while "a=1" would come
  // after "a-b=1" because "-" sorts below "=".
  std::sort(all.begin(), all.end());
  std::string normalized;
  for (const auto &[k, v] : all)
    normalized += (normalized.empty() ? "" : "&") + k + "=" + v;
  std::string m = method;
  for (char &c : m)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  // The parameters are encoded a second time here, as one string: a space that became "%20" is now
  // "%2520", and the joining "=" and "&" become "%3D" and "%26". Only the two "&" between the
  // three parts stay bare.
  return m + "&" + percentEncode(baseStringURI(url)) + "&" + percentEncode(normalized);
}

std::string OAuth1::hmacSHA1Signature(const std::string &baseString, const std::string &consumerSecret,
                                      const std::string &tokenSecret) {
  // The "&" stays even when there is no token yet, so the key for the first request is the
  // consumer secret followed by "&".
  std::string key = percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char *>(baseString.data()),
       baseString.size(), digest, &len);
  return base64(digest, len);
}

OAuth1::Params OAuth1::signedProtocolParameters(const std::string &method, const std::string &url,
                                                const Params &bodyParams, const Credentials &credentials,
                                                const Params &extraOAuth, const std::string &nonce,
                                                const std::string &timestamp) {
  Params oauth = {{"oauth_consumer_key", credentials.consumerKey}};
  if (!credentials.token.empty())
    oauth.emplace_back("oauth_token", credentials.token);
  for (const auto &p : extraOAuth)
    oauth.push_back(p);
  oauth.emplace_back("oauth_nonce", nonce);
  oauth.emplace_back("oauth_signature_method", "HMAC-SHA1");
  oauth.emplace_back("oauth_timestamp", timestamp);
  oauth.emplace_back("oauth_version", "1.0");
  // The body pairs go into this copy only: they are covered by the signature but don't come back
  // among the pairs meant for the header. The signature is added after the base string is made,
  // since it can't cover itself.
  Params all = oauth;
  all.insert(all.end(), bodyParams.begin(), bodyParams.end());
  std::string base = signatureBaseString(method, url, all);
  oauth.emplace_back("oauth_signature",
                     hmacSHA1Signature(base, credentials.consumerSecret, credentials.tokenSecret));
  return oauth;
}

std::string OAuth1::authorizationHeader(const Params &protocolParams, const std::string &realm) {
  std::string out = "OAuth ";
  bool first = true;
  if (!realm.empty()) {
    out += "realm=\"" + percentEncode(realm) + "\"";
    first = false;
  }
  for (const auto &[k, v] : protocolParams) {
    out += (first ? "" : ", ") + percentEncode(k) + "=\"" + percentEncode(v) + "\"";
    first = false;
  }
  return out;
}

std::string OAuth1::makeNonce() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    return makeTimestamp() + std::to_string(std::rand());
  return strHexEncode(std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

std::string OAuth1::makeTimestamp() { return std::to_string(static_cast<long long>(std::time(nullptr))); }

std::map<std::string, std::string> OAuth1::parseAuthorizationHeader(const std::string &header) {
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < header.size() && std::isspace(static_cast<unsigned char>(header[i])))
    ++i;
  // The scheme must match in this exact case and with its space; otherwise the map comes back
  // empty.
  if (header.compare(i, 6, "OAuth ") != 0)
    return out;
  i += 6;
  while (i < header.size()) {
    while (i < header.size() && (header[i] == ',' || std::isspace(static_cast<unsigned char>(header[i]))))
      ++i;
    size_t eq = header.find('=', i);
    if (eq == std::string::npos)
      break;
    std::string name = header.substr(i, eq - i);
    i = eq + 1;
    std::string value;
    if (i < header.size() && header[i] == '"') {
      size_t close = header.find('"', i + 1);
      // An unclosed quote ends the reading, and the pairs found before it are kept. Looking for
      // the closing quote first lets a quoted value hold commas, while an unquoted one ends at the
      // next comma.
      if (close == std::string::npos)
        break;
      value = header.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = header.find(',', i);
      value = header.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? header.size() : end;
    }
    // Header values use plain percent-encoding: "+" is a literal plus here.
    out[name] = strPercentUnescape(value);
  }
  return out;
}
