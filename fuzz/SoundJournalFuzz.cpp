// The sound server's journal of the sinks a ring changed, as a start reads it back.
#include "FuzzInput.h"
#include "Platform/audio/SinkJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  (void)SinkJournal::sinks(fuzzText(data, size));
  return 0;
}
