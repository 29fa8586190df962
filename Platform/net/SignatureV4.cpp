/*
 * Signs a request with AWS signature version 4 by reducing it to one canonical text, hashing that,
 * and signing the hash with a key derived from the secret, day, region and service. authorization
 * drives the chain: it calls stringToSign, which calls canonicalRequest, which uses the helpers
 * for headers and query. Nothing is stored between calls, so the request, date text, region and
 * service must be the same ones that are sent.
 */
#include "Platform/net/SignatureV4.h"
#include "Platform/base/StringUtil.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>
#include <map>

namespace {

std::string hex(const unsigned char *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; i++) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Returns the raw digest bytes, not hex, because each result serves as the key of the next step in
// authorization. The length is passed along since the bytes may include zeros.
std::string hmac(const std::string &key, const std::string &message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char *>(message.data()),
       message.size(), out, &len);
  return std::string(reinterpret_cast<char *>(out), len);
}

// Trims the ends and folds inner runs of spaces to one, as the canonical form wants.
std::string canonicalValue(const std::string &v) {
  std::string out;
  bool space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t') {
      // A blank is only remembered here and written before the next other character, so leading
      // and trailing ones never reach the output: "  a   b " gives "a b".
      space = !out.empty();
      continue;
    }
    if (space)
      out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Lower-cased names, sorted; repeated names joined with ",".
std::map<std::string, std::string> canonicalHeaders(const SignatureV4::Request &r) {
  // The map's order is the sorted order the signature needs, and both the header lines and the
  // signed name list come from it, so the two agree. Repeated names keep the order in which their
  // values came: "1" then "2" gives "1,2".
  std::map<std::string, std::string> h;
  for (const auto &[name, value] : r.headers) {
    std::string key = strASCIILower(canonicalValue(name));
    std::string v = canonicalValue(value);
    auto it = h.find(key);
    if (it == h.end())
      h.emplace(key, v);
    else
      it->second += "," + v;
  }
  return h;
}

std::string signedHeaderList(const SignatureV4::Request &r) {
  std::string out;
  for (const auto &[name, value] : canonicalHeaders(r)) {
    if (!out.empty())
      out += ';';
    out += name;
  }
  return out;
}

// Query parameters sorted by name, then value; each already encoded as sent.
std::string canonicalQuery(const std::string &query) {
  if (query.empty())
    return "";
  std::vector<std::pair<std::string, std::string>> params;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      // A parameter without "=" gets an empty value and is written with one: "b&a=1" becomes
      // "a=1&b=".
      if (eq == std::string::npos)
        params.emplace_back(part, "");
      else
        params.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    }
    if (amp == std::string::npos)
      break;
    start = amp + 1;
  }
  std::sort(params.begin(), params.end());
  std::string out;
  for (const auto &[k, v] : params) {
    if (!out.empty())
      out += '&';
    out += k + "=" + v;
  }
  return out;
}

} // namespace

std::string SignatureV4::amzDate(long long unixSeconds) {
  time_t t = time_t(unixSeconds);
  struct tm tm {};
  // UTC, not local time; the first eight characters of the result serve as the day in the
  // credential scope.
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

std::string SignatureV4::sha256Hex(const void *bytes, size_t n) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(static_cast<const unsigned char *>(bytes), n, digest);
  return hex(digest, sizeof digest);
}

std::string SignatureV4::sha256Hex(const std::string &bytes) { return sha256Hex(bytes.data(), bytes.size()); }

std::string SignatureV4::encodePath(const std::string &path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes from 0x80 up as valid indexes into the digits. A "%" is escaped
  // too, so encoding twice changes the path: "/a b" gives "/a%20b", then "/a%2520b".
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string SignatureV4::canonicalRequest(const Request &r) {
  std::string out = r.method + "\n" + (r.path.empty() ? "/" : r.path) + "\n" + canonicalQuery(r.query) + "\n";
  for (const auto &[name, value] : canonicalHeaders(r))
    out += name + ":" + value + "\n";
  // Each header line already ends in a line break, so this one makes the blank line that closes
  // the header block.
  out += "\n" + signedHeaderList(r) + "\n" + r.payloadHash;
  return out;
}

std::string SignatureV4::stringToSign(const Request &r, const std::string &amzDateText,
                                      const std::string &region, const std::string &service) {
  std::string day = amzDateText.substr(0, 8);
  return "AWS4-HMAC-SHA256\n" + amzDateText + "\n" + day + "/" + region + "/" + service + "/aws4_request\n" +
         sha256Hex(canonicalRequest(r));
}

std::string SignatureV4::authorization(const Request &r, const Credentials &c, const std::string &amzDateText,
                                       const std::string &region, const std::string &service) {
  std::string day = amzDateText.substr(0, 8);
  // Each step keys the next, which ties the final key to one day, region and service. The order
  // must match the scope written in stringToSign.
  std::string key = hmac("AWS4" + c.secretAccessKey, day);
  key = hmac(key, region);
  key = hmac(key, service);
  key = hmac(key, "aws4_request");
  std::string sig = hmac(key, stringToSign(r, amzDateText, region, service));
  return "AWS4-HMAC-SHA256 Credential=" + c.accessKeyId + "/" + day + "/" + region + "/" + service +
         "/aws4_request,SignedHeaders=" + signedHeaderList(r) +
         ",Signature=" + hex(reinterpret_cast<const unsigned char *>(sig.data()), sig.size());
}
