// Station playlists (PLS, M3U, ASX) as the radio player picks their entries, and an address as
// it cleans it.
#include "Classes/radio/RadioPlayer.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzzText(data, size);
  (void)RadioPlayer::plsEntry(text);
  (void)RadioPlayer::m3uEntry(text);
  (void)RadioPlayer::asxEntries(text);
  (void)RadioPlayer::removeSpecialCharacterSet(text);
  (void)RadioPlayer::isMMSAddress(text);
  return 0;
}
