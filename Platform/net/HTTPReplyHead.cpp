/*
 * Collects the header fields of the latest reply head line by line, then writes them with the
 * status into a URLResponse. A status line empties the list, so after redirects fill() sees the
 * last head alone.
 */
#include "Platform/net/HTTPReplyHead.h"

#include "Platform/net/CurlSupport.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

void HTTPReplyHead::takeLine(const std::string &line) {
  if (line.rfind("HTTP/", 0) == 0) {
    fields_.clear(); // a new head: what came before was a redirect or an interim reply
    return;
  }
  size_t colon = line.find(':');
  if (colon != std::string::npos && colon > 0)
    fields_.emplace_back(trimHeaderField(line.substr(0, colon)), trimHeaderField(line.substr(colon + 1)));
}

bool HTTPReplyHead::hasField(const std::string &name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto &field) { return strcasecmp(field.first.c_str(), name.c_str()) == 0; });
}

void HTTPReplyHead::fill(URLResponse &response, long code) const {
  response.allHeaderFields = Value::dictionary();
  response.statusCode = int(code == 0 && fields_.empty() ? 200 : code);
  for (const auto &[name, value] : fields_) {
    std::string key = canonicalHeaderName(name);
    Value old = response.allHeaderFields.get(key);
    response.allHeaderFields.set(key, old.isString() ? old.stringValue() + ", " + value : value);
  }
  std::string length = response.headerValue("Content-Length");
  if (!length.empty()) {
    char *end = nullptr;
    long long n = std::strtoll(length.c_str(), &end, 10);
    // A repeated length, joined above as "12, 12", stops the parse at the comma, so the expected
    // length stays as it was.
    if (end && *end == '\0' && n >= 0)
      response.expectedContentLength = n;
  }
}
