// Request signing for cloud object stores: AWS signature version 4 in the Authorization header.
#pragma once

#include <string>
#include <utility>
#include <vector>

class SignatureV4 {
public:
  struct Request {
    std::string method = "GET";
    std::string path = "/"; // already URI-encoded, as sent
    std::string query;      // already encoded, "" when none
    // Every header to sign, as sent (the host header included).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string payloadHash; // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
  };
  struct Credentials {
    std::string accessKeyId;
    std::string secretAccessKey;
  };

  // "20130524T000000Z" for a Unix time.
  static std::string amzDate(long long unixSeconds);
  // Lower-case hex SHA-256 of bytes.
  static std::string sha256Hex(const std::string &bytes);
  static std::string sha256Hex(const void *bytes, size_t n);

  // The canonical request, the string to sign and the Authorization header value.
  // `amzDateText` is the x-amz-date value of the request.
  static std::string canonicalRequest(const Request &request);
  static std::string stringToSign(const Request &request, const std::string &amzDateText,
                                  const std::string &region, const std::string &service);
  static std::string authorization(const Request &request, const Credentials &credentials,
                                   const std::string &amzDateText, const std::string &region,
                                   const std::string &service);

  // Percent-encodes a path for the request line and the canonical request: unreserved characters
  // and "/" stay, every other byte becomes %XX.
  static std::string encodePath(const std::string &path);
};
