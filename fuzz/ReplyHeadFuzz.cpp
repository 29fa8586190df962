// The head of a station's or a server's reply, line by line as the transfer hands it over (an
// interim or redirect head before the last), and the ICY fields read from it (the metadata
// interval, the station's name, genre and bit rate).
#include "Classes/radio/IcyStream.h"
#include "FuzzInput.h"
#include "Platform/net/HTTPReplyHead.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzzText(data, size);
  HTTPReplyHead head;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    head.takeLine(text.substr(at, end - at));
    at = end;
  }
  URLResponse response;
  head.fill(response, long(size % 600));
  if (response.expectedContentLength < -1)
    std::abort();
  for (const char *name : {"icy-metaint", "Icy-Name", "ICY-GENRE", "icy-br", "Content-Type", "Location"})
    (void)response.headerValue(name);
  unsigned interval = IcyStream::metaInterval(response.headerValue("icy-metaint"));
  if (interval > (16u << 20))
    std::abort();
  IcyStream icy;
  icy.takeHeaderInterval(response.headerValue("icy-metaint"));
  return 0;
}
