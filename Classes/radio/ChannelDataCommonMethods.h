// The channel server's replies as values: JSON read into the property-list model, and the rows
// of an update reply made into channel dictionaries.
#pragma once

#include "Platform/base/Value.h"

#include <optional>

class ChannelDataCommonMethods {
public:
  // Containers nested deeper than this make a reply unreadable.
  static constexpr size_t kMaxJSONDepth = 64;
  // Room reserved for the channels of one update reply.
  static constexpr size_t kReservedChannels = 7000;

  // The JSON value of the data (objects as dictionaries, arrays, numbers, strings, booleans; a
  // null as nil); nil when there is no data or it is no JSON.
  static Value parseWithJSON(const std::optional<Data> &data);
  // One dictionary per row: each value under the key at its position ("title" is stored as
  // "name"; values beyond the last key are ignored), plus "SuccessRate" 0. Nil when the rows or
  // the keys are missing or empty.
  static Value doMakeChannelListWithRowChannelData_withKeyData(const Value &rows, const Value &keys);
};
