// A URL request (what to fetch and how) and the reply's head (status and headers).
#pragma once

#include "Platform/base/Value.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class URLRequest {
public:
  URLRequest() = default;
  explicit URLRequest(std::string url, double timeoutInterval = 60.0)
      : url_(std::move(url)), timeout_(timeoutInterval) {}
  static URLRequest requestWithURL(const std::string &url, double timeoutInterval = 60.0) {
    return URLRequest(url, timeoutInterval);
  }

  const std::string &url() const { return url_; }

  // "GET" (default), "POST", "PUT", "HEAD", "DELETE".
  const std::string &httpMethod() const { return method_; }
  void setHTTPMethod(const std::string &method) { method_ = method; }

  // Header fields in the order set; setting a field again replaces it (names compare without case).
  const std::vector<std::pair<std::string, std::string>> &allHTTPHeaderFields() const { return headers_; }
  void setValue_forHTTPHeaderField(const std::string &value, const std::string &field);

  const Data &httpBody() const { return body_; }
  void setHTTPBody(const std::string &body) { body_.assign(body.begin(), body.end()); }

  // Seconds the connection may take to connect, and may stay silent afterwards, before it fails.
  double timeoutInterval() const { return timeout_; }

  // The most bytes of body accepted; a longer reply fails with URLError::ReplyTooLarge. 0: no limit.
  uint64_t maxBodyBytes() const { return maxBody_; }
  void setMaxBodyBytes(uint64_t bytes) { maxBody_ = bytes; }

private:
  std::string url_;
  std::string method_ = "GET";
  std::vector<std::pair<std::string, std::string>> headers_;
  Data body_;
  double timeout_ = 60.0;
  uint64_t maxBody_ = 0;
};

// The head of an HTTP reply: the final one when redirects were followed.
struct URLResponse {
  std::string url; // the address that answered (after redirects)
  int statusCode = 0;
  // Header fields by name, each word capitalised ("Content-Length"); repeated fields are
  // joined with ", ".
  Value allHeaderFields = Value::dictionary();
  // Content-Length, -1 when the reply did not give one.
  int64_t expectedContentLength = -1;

  // A header's value by name in any case, "" when absent.
  std::string headerValue(const std::string &name) const;
};

// Why a request failed.
struct URLError {
  enum Code {
    None = 0,
    BadURL,        // empty, malformed, or a scheme other than http and https
    CannotConnect, // host not found, connection refused
    TimedOut,
    SecureConnectionFailed,
    TooManyRedirects,
    ReplyTooLarge, // the body passed the request's limit
    NetworkLost,   // the transfer broke off
    HTTPStatus,    // a status the caller treats as failure (see httpStatus)
    NotFound,      // a missing object (object store)
    Cancelled,
    Other,
  };
  Code code = None;
  int httpStatus = 0; // the reply's status when there was one
  std::string description;

  explicit operator bool() const { return code != None; }
};

// "Content-Length" style: each dash-separated word starts with a capital, the rest lower case.
std::string canonicalHeaderName(const std::string &name);
