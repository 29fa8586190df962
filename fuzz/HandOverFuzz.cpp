// What a later start hands over on the home's socket: the request line (a notification's key,
// the display it carries), read as the program holding the home reads it.
#include "FuzzInput.h"
#include "Platform/host/HomeLock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string request = fuzzText(data, size);
  (void)HomeLock::keyOfRequest(request);
  (void)HomeLock::displayOfRequest(request);
  (void)HomeLock::keyOfRequest(HomeLock::withoutDisplay(request));
  return 0;
}
