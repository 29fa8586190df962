/*
 * Helpers around libcurl that keep no state except the once flag of the global set-up. A reader
 * calls initCurlOnce() before it makes a handle, applies keepLoopbackOffProxies() before the
 * transfer, and turns the resulting code into a URLError afterwards.
 */
#include "Platform/net/CurlSupport.h"

#include <cctype>
#include <cstdlib>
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

URLError curlError(CURLcode code, const char *detail, URLError::Code otherwise) {
  URLError e;
  e.code = [&] {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return URLError::BadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return URLError::CannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return URLError::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return URLError::SecureConnectionFailed;
    case CURLE_TOO_MANY_REDIRECTS:
      return URLError::TooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
      return URLError::ReplyTooLarge;
    // A callback that stops a transfer for a reason of its own ends here too, so the caller must
    // put that reason in afterwards, as HTTPReadStream does for silence.
    case CURLE_ABORTED_BY_CALLBACK:
      return URLError::Cancelled;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return URLError::NetworkLost;
    default:
      return otherwise;
    }
  }();
  e.description = (detail && *detail) ? detail : curl_easy_strerror(code);
  return e;
}

void keepLoopbackOffProxies(CURL *curl) {
  std::string noProxy = "localhost,127.0.0.1,::1";
  for (const char *var : {"no_proxy", "NO_PROXY"})
    if (const char *v = std::getenv(var); v && *v)
      noProxy += std::string(",") + v;
  curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy.c_str());
}
