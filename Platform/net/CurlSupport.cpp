#include "Platform/net/CurlSupport.h"

#include <cctype>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasWebScheme(const std::string &url) {
  auto starts = [&](const char *prefix) {
    size_t n = std::strlen(prefix);
    if (url.size() <= n)
      return false;
    for (size_t i = 0; i < n; i++)
      if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i])
        return false;
    return true;
  };
  return starts("http://") || starts("https://");
}

std::string trimHeaderField(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    e--;
  return s.substr(b, e - b);
}
