// Property lists in either form (XML or binary). What reads must write again in both forms, and
// what is written must read back.
#include "FuzzInput.h"
#include "Platform/base/PropertyList.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PropertyListFormat format;
  std::optional<Value> value = propertyListFromData(fuzzData(data, size), &format);
  if (!value || !isPropertyListValue(*value))
    return 0;
  for (PropertyListFormat form : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    Data written = propertyListToData(*value, form);
    if (written.empty() || !propertyListFromData(written))
      std::abort();
  }
  return 0;
}
