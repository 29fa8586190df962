// A web page as the web view reads it: its title, its text, its body's colours and its links,
// resolved against the address on the input's first line.
#include "FuzzInput.h"
#include "Platform/ui/WebPageText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzzText(data, size);
  size_t line = text.find('\n');
  std::string url = line == std::string::npos ? "" : text.substr(0, line);
  std::string html = line == std::string::npos ? text : text.substr(line + 1);
  (void)webPageTitle(html);
  (void)webPageText(html);
  for (const char *attribute : {"text", "link"})
    if (auto hex = webPageBodyColor(html, attribute); hex && hex->size() != 6)
      std::abort();
  for (const WebPageLink &link : webPageLinks(html, url))
    if (link.text.empty() && !link.url.empty())
      std::abort();
  return 0;
}
