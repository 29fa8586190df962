/*
 * Stores request headers and looks up reply headers without regard to case, and puts header names
 * into one standard spelling.
 */
#include "Platform/net/URLRequest.h"

#include <strings.h>

void URLRequest::setValue_forHTTPHeaderField(const std::string &value, const std::string &field) {
  for (auto &h : headers_) {
    if (strcasecmp(h.first.c_str(), field.c_str()) == 0) {
      // The field keeps its place and its first spelling; only the value changes.
      h.second = value;
      return;
    }
  }
  headers_.emplace_back(field, value);
}

std::string URLResponse::headerValue(const std::string &name) const {
  for (const auto &[key, value] : allHeaderFields.dictRef())
    if (strcasecmp(key.c_str(), name.c_str()) == 0)
      return value.stringValue();
  return "";
}

std::string canonicalHeaderName(const std::string &name) {
  std::string out = name;
  bool wordStart = true;
  for (char &c : out) {
    if (c >= 'a' && c <= 'z' && wordStart)
      c = char(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z' && !wordStart)
      c = char(c - 'A' + 'a');
    // A dash starts a new word, so "cONTENT-type" becomes "Content-Type".
    wordStart = (c == '-');
  }
  return out;
}
