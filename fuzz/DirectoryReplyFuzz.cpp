// The station directory's XML replies: station lists and genre lists.
#include "Classes/radio/XMLDataDownloader.h"
#include "FuzzInput.h"

#include <libxml/parser.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Data body = fuzzData(data, size);
  (void)XMLDataDownloader::stationsInReply(body, "http://tunein.invalid/sbin/tunein-station.pls");
  (void)XMLDataDownloader::genresInReply(body);
  return 0;
}
