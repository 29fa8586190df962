// OAuth 1.0a request signing (HMAC-SHA1): the percent-encoding, the signature base string, the
// signature and the "Authorization: OAuth ..." header, and reading such a header back (for a
// server that checks a request).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

class OAuth1 {
public:
  using Params = std::vector<std::pair<std::string, std::string>>;

  struct Credentials {
    std::string consumerKey, consumerSecret;
    std::string token, tokenSecret; // empty before a token was granted
  };

  // Every byte but the unreserved characters (letters, digits, "-._~") becomes "%XX".
  static std::string percentEncode(const std::string &s);
  // "a=1&b=2" (form or query text, "+" as blank) -> decoded pairs, in order.
  static Params parseForm(const std::string &text);
  // Pairs -> "a=1&b=2" with percentEncode.
  static std::string formEncode(const Params &params);

  // The base string URI: lower-case scheme and host, the default port dropped, no query or
  // fragment.
  static std::string baseStringURI(const std::string &url);
  // "METHOD&uri&params": the query of the url, the given parameters (form body and oauth_*),
  // encoded, sorted by name then value, and joined.
  static std::string signatureBaseString(const std::string &method, const std::string &url,
                                         const Params &params);
  // Base64 of HMAC-SHA1 over the base string with "consumerSecret&tokenSecret" as key.
  static std::string hmacSHA1Signature(const std::string &baseString, const std::string &consumerSecret,
                                       const std::string &tokenSecret);

  // The protocol parameters of one request (oauth_consumer_key, oauth_token when there is one,
  // the given extras such as oauth_callback or oauth_verifier, oauth_nonce,
  // oauth_signature_method, oauth_timestamp, oauth_version) with oauth_signature computed over
  // them, the url's query and bodyParams.
  static Params signedProtocolParameters(const std::string &method, const std::string &url,
                                         const Params &bodyParams, const Credentials &credentials,
                                         const Params &extraOAuth, const std::string &nonce,
                                         const std::string &timestamp);
  // "OAuth k="v", ..." from protocol parameters (an optional realm first, not signed).
  static std::string authorizationHeader(const Params &protocolParams, const std::string &realm = "");
  // A fresh nonce (random hex) and the current Unix time as text.
  static std::string makeNonce();
  static std::string makeTimestamp();

  // The parameters of an "OAuth ..." header, decoded; empty when it is no OAuth header.
  static std::map<std::string, std::string> parseAuthorizationHeader(const std::string &header);
};
