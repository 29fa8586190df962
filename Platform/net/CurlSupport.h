// Small pieces shared by the curl-based readers: one global set-up, the web-scheme test,
// header field trimming, loopback kept off proxies and the URL error of a failed transfer.
#pragma once

#include "Platform/net/URLRequest.h"

#include <curl/curl.h>
#include <string>

void initCurlOnce();
// Whether the address starts with "http://" or "https://" (any case) and has more after it.
bool hasWebScheme(const std::string &url);
// A header field without surrounding blanks and line ends.
std::string trimHeaderField(const std::string &s);
// The URL error of a failed transfer: its kind from curl's code (`otherwise` for the codes that
// name no kind of their own), and curl's detail (else its text for the code) as description.
URLError curlError(CURLcode code, const char *detail, URLError::Code otherwise);
// Keeps loopback, and what no_proxy / NO_PROXY name, off any proxy from the environment.
void keepLoopbackOffProxies(CURL *curl);
