// Keyed archives: any bytes unarchive or are refused; what unarchives archives again and reads
// back.
#include "FuzzInput.h"
#include "Platform/base/KeyedArchive.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::optional<Value> root = keyedUnarchive(fuzzData(data, size));
  if (!root)
    return 0;
  Data again = keyedArchive(*root);
  if (!again.empty() && !keyedUnarchive(again))
    std::abort();
  return 0;
}
