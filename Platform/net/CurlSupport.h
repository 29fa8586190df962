// Small pieces shared by the curl-based readers: one global set-up, the web-scheme test and
// header field trimming.
#pragma once

#include <string>

void initCurlOnce();
// Whether the address starts with "http://" or "https://" (any case) and has more after it.
bool hasWebScheme(const std::string &url);
// A header field without surrounding blanks and line ends.
std::string trimHeaderField(const std::string &s);
