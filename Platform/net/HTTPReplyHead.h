// The head of an HTTP reply read line by line as the transfer hands its lines over (a redirect's
// or an interim reply's head first, each begun by its status line): the fields of the latest head,
// and the response they make. The lines come from the network: any bytes are read.
#pragma once

#include "Platform/net/URLRequest.h"

#include <string>
#include <utility>
#include <vector>

class HTTPReplyHead {
public:
  // One line as it came, line break included. A status line begins a new head.
  void takeLine(const std::string &line);
  // Whether any field came.
  bool empty() const { return fields_.empty(); }
  // Whether a field of that name (in any case) came.
  bool hasField(const std::string &name) const;
  // The response of the head with its status code; a reply without a status line or a field
  // (code 0, HTTP/0.9) reads as status 200. Fields by their canonical names, repeated ones joined
  // with ", "; the expected length from a Content-Length that is a whole number.
  void fill(URLResponse &response, long code) const;

private:
  std::vector<std::pair<std::string, std::string>> fields_;
};
