// The channel server's JSON replies, and the channel rows an update reply's "rows" and "keys"
// make.
#include "Classes/radio/ChannelDataCommonMethods.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Value reply = ChannelDataCommonMethods::parseWithJSON(fuzzData(data, size));
  if (reply.isDictionary())
    (void)ChannelDataCommonMethods::doMakeChannelListWithRowChannelData_withKeyData(reply.get("rows"),
                                                                                    reply.get("keys"));
  return 0;
}
