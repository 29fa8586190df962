// The local notifications' kept file: any bytes read or are refused, and whatever the direct
// reader takes the general reader (libplist's tree) reads to the same lists, to the bit.
#include "FuzzInput.h"
#include "Platform/device/LocalNotificationCenterFile.h"

#include <cstdlib>
#include <cstring>

namespace {

// Compares the bytes, not the values: a NaN read alike by both readers matches itself, where ==
// would report a difference, and 0.0 against -0.0 counts as one, where == would hide it.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Nothing is converted between types, so an integer 1 and a real 1.0 differ. Arrays and
// dictionaries call this again for each element, down to the first difference.
bool same(const Value &a, const Value &b) {
  if (a.type() != b.type())
    return false;
  switch (a.type()) {
  case Value::Type::Nil:
    return true;
  case Value::Type::Bool:
    return a.boolValue() == b.boolValue();
  case Value::Type::Integer:
    return a.intValue() == b.intValue();
  case Value::Type::Real:
    return sameBits(a.doubleValue(), b.doubleValue());
  case Value::Type::Date:
    return sameBits(a.dateValue(), b.dateValue());
  case Value::Type::String:
    return a.stringValue() == b.stringValue();
  case Value::Type::Data:
    return a.dataValue() == b.dataValue();
  case Value::Type::Array: {
    const Array &x = a.arrayRef(), &y = b.arrayRef();
    if (x.size() != y.size())
      return false;
    for (size_t i = 0; i < x.size(); ++i)
      if (!same(x[i], y[i]))
        return false;
    return true;
  }
  case Value::Type::Dictionary: {
    const Dictionary &x = a.dictRef(), &y = b.dictRef();
    if (x.size() != y.size())
      return false;
    // Only i is tested against its end; the equal sizes checked above keep j in range. Entries
    // pair up by position, so the same keys met in another order count as a difference.
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
      if (i->first != j->first || !same(i->second, j->second))
        return false;
    return true;
  }
  }
  return false;
}

// Two absent values match, and one absent against one present does not. Once has_value agrees,
// testing a alone covers reading both.
bool same(const std::optional<double> &a, const std::optional<double> &b) {
  return a.has_value() == b.has_value() && (!a || sameBits(*a, *b));
}

bool same(const LocalNotification &a, const LocalNotification &b) {
  return a.identifier == b.identifier && same(a.fireDate, b.fireDate) && a.timeZone == b.timeZone &&
         a.repeatInterval == b.repeatInterval && a.alertBody == b.alertBody &&
         a.alertAction == b.alertAction && a.hasAction == b.hasAction && a.soundName == b.soundName &&
         a.applicationIconBadgeNumber == b.applicationIconBadgeNumber && same(a.userInfo, b.userInfo);
}

// The sizes come first because the loops index b by a's count. Order matters: the same
// notifications in another sequence differ.
bool same(const KeptNotifications &a, const KeptNotifications &b) {
  if (a.scheduled.size() != b.scheduled.size() || a.shown.size() != b.shown.size())
    return false;
  for (size_t i = 0; i < a.scheduled.size(); ++i)
    if (!same(*a.scheduled[i].first, *b.scheduled[i].first) ||
        !same(a.scheduled[i].second, b.scheduled[i].second))
      return false;
  for (size_t i = 0; i < a.shown.size(); ++i)
    if (!same(*a.shown[i], *b.shown[i]))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Data bytes = fuzzData(data, size);
  // A refusal here ends the run, so input that only the tree reader would take is no failure.
  auto direct = readKeptNotificationsDirectly(bytes);
  if (!direct)
    return 0;
  auto tree = readKeptNotificationsThroughTree(bytes);
  // The tree reader refusing what the direct one took is a mismatch too, and testing that first
  // keeps an empty result from being dereferenced.
  if (!tree || !same(*direct, *tree))
    std::abort();
  return 0;
}
