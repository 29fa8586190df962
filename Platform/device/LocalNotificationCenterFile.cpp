#include "Platform/device/LocalNotificationCenterFile.h"

#include "Platform/base/PlistNodes.h"
#include "Platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

namespace {

using plist_nodes::BinaryDoc;

// The direct reader takes the file as the center writes it: a dictionary of the two lists, each
// scheduled entry a dictionary of its notification and its pending firing, each notification a
// dictionary of the keys LocalNotification::toValue writes, of the kinds it writes them in. Every
// object it reads is checked against the bytes; anything else (another key or kind, a key twice,
// a text the tree would spell otherwise, user info nested deeper than kMaxInfoDepth, more member
// reads than the file has bytes) leaves the file to the general reader, whose answer for it
// stands. A file the direct reader takes is read by the general one to the same lists.
constexpr int kMaxInfoDepth = 32;

class DirectReader {
public:
  explicit DirectReader(const Data &bytes) : budget_(bytes.size()) { opened_ = doc_.open(bytes); }

  std::optional<KeptNotifications> read() {
    BinaryDoc::Obj root;
    if (!opened_ || !doc_.object(doc_.top(), root) || root.kind != 0xD)
      return std::nullopt;
    KeptNotifications out;
    bool seen[2] = {false, false};
    for (uint64_t i = 0; i < root.length; ++i) {
      int which = keyIndex(doc_.ref(root, i), {"scheduled", "shown"});
      if (which < 0 || seen[which])
        return std::nullopt;
      seen[which] = true;
      BinaryDoc::Obj list;
      if (!member(doc_.ref(root, root.length + i), list) || list.kind != 0xA)
        return std::nullopt;
      for (uint64_t k = 0; k < list.length; ++k) {
        BinaryDoc::Obj item;
        if (!member(doc_.ref(list, k), item) || item.kind != 0xD)
          return std::nullopt;
        if (which == 0 ? !scheduledEntry(item, out) : !shownEntry(item, out))
          return std::nullopt;
      }
    }
    return out;
  }

private:
  // The object a container names, counted against the budget.
  bool member(BinaryDoc::Node n, BinaryDoc::Obj &o) {
    if (budget_ == 0)
      return false;
    --budget_;
    return doc_.object(n, o);
  }

  // Which of the names the dictionary key is (an ASCII string, as the writer spells every key);
  // -1 for none.
  int keyIndex(BinaryDoc::Node n, std::initializer_list<std::string_view> names) {
    BinaryDoc::Obj k;
    if (!member(n, k) || k.kind != 0x5)
      return -1;
    std::string_view key(reinterpret_cast<const char *>(doc_.bytes(k)), size_t(k.length));
    int i = 0;
    for (std::string_view name : names) {
      if (key == name)
        return i;
      ++i;
    }
    return -1;
  }

  // A date as libplist's tree gives it back: whole seconds and whole microseconds, each cut
  // toward zero (the seconds as a 32-bit number, so a date beyond them is left to the tree).
  static bool treeDate(double d, double &out) {
    if (!std::isfinite(d) || std::fabs(d) >= 2147483648.0)
      return false;
    int32_t sec = int32_t(d);
    int32_t usec = int32_t(std::fabs((d - double(int64_t(d))) * 1000000));
    double frac = std::fabs(double(usec)) / 1e6;
    out = sec < 0 ? double(sec) - frac : double(sec) + frac;
    return true;
  }

  // A date's marker says its eight bytes too (0x33); libplist refuses any other.
  bool date(const BinaryDoc::Obj &o, double &out) const {
    double d = 0;
    return o.kind == 0x3 && o.info == 0x3 && doc_.readReal(o, d) && treeDate(d, out);
  }

  bool scheduledEntry(const BinaryDoc::Obj &entry, KeptNotifications &out) {
    Ref<LocalNotification> n;
    std::optional<double> next;
    for (uint64_t i = 0; i < entry.length; ++i) {
      int which = keyIndex(doc_.ref(entry, i), {"notification", "nextFireDate"});
      BinaryDoc::Obj v;
      if (which < 0 || !member(doc_.ref(entry, entry.length + i), v))
        return false;
      if (which == 0) {
        if (n || v.kind != 0xD || !(n = notification(v)))
          return false;
      } else {
        double d = 0;
        if (next || !date(v, d))
          return false;
        next = d;
      }
    }
    if (!n)
      return false;
    out.scheduled.emplace_back(std::move(n), next);
    return true;
  }

  bool shownEntry(const BinaryDoc::Obj &entry, KeptNotifications &out) {
    auto n = notification(entry);
    if (!n)
      return false;
    out.shown.push_back(std::move(n));
    return true;
  }

  // The notification as LocalNotification::fromValue makes it from the dictionary's value.
  Ref<LocalNotification> notification(const BinaryDoc::Obj &dict) {
    enum Key {
      Identifier,
      FireDate,
      TimeZoneName,
      Repeat,
      Body,
      Action,
      HasAction,
      Sound,
      Badge,
      Info,
    };
    auto n = make<LocalNotification>();
    unsigned seen = 0;
    for (uint64_t i = 0; i < dict.length; ++i) {
      int which = keyIndex(doc_.ref(dict, i), {"identifier", "fireDate", "timeZone", "repeatInterval",
                                               "alertBody", "alertAction", "hasAction", "soundName",
                                               "applicationIconBadgeNumber", "userInfo"});
      BinaryDoc::Obj v;
      if (which < 0 || (seen & (1u << which)) || !member(doc_.ref(dict, dict.length + i), v))
        return nullptr;
      seen |= 1u << which;
      std::string text;
      switch (Key(which)) {
      case FireDate: {
        double d = 0;
        if (!date(v, d))
          return nullptr;
        n->fireDate = d;
        break;
      }
      case HasAction:
        if (v.kind != 0x0 || (v.info != 0x8 && v.info != 0x9))
          return nullptr;
        n->hasAction = v.info == 0x9;
        break;
      case Badge:
        if (v.kind != 0x1 || v.length > 8)
          return nullptr;
        n->applicationIconBadgeNumber = long(static_cast<long long>(doc_.integerOf(v)));
        break;
      case Info: {
        if (v.kind != 0xD)
          return nullptr;
        Value info;
        if (!value(v, 0, info))
          return nullptr;
        n->userInfo = std::move(info);
        break;
      }
      default:
        if (!doc_.exactText(v, text))
          return nullptr;
        switch (Key(which)) {
        case Identifier:
          n->identifier = std::move(text);
          break;
        case TimeZoneName:
          n->timeZone = std::move(text);
          break;
        case Repeat:
          n->repeatInterval = repeatIntervalFromName(text);
          break;
        case Body:
          n->alertBody = std::move(text);
          break;
        case Action:
          n->alertAction = std::move(text);
          break;
        default:
          n->soundName = std::move(text);
          break;
        }
      }
    }
    return n;
  }

  // Any object of the user info as the tree reader makes its value.
  bool value(const BinaryDoc::Obj &o, int depth, Value &out) {
    switch (o.kind) {
    case 0x0:
      if (o.info != 0x8 && o.info != 0x9)
        return false;
      out = Value(o.info == 0x9);
      return true;
    case 0x1:
      if (o.length > 8)
        return false;
      out = Value(static_cast<long long>(doc_.integerOf(o)));
      return true;
    case 0x2: {
      double d = 0;
      if (!doc_.readReal(o, d))
        return false;
      out = Value(d);
      return true;
    }
    case 0x3: {
      double d = 0;
      if (!date(o, d))
        return false;
      out = Value::date(d);
      return true;
    }
    case 0x4:
      out = Value(Data(doc_.bytes(o), doc_.bytes(o) + o.length));
      return true;
    case 0x5:
    case 0x6: {
      std::string text;
      if (!doc_.exactText(o, text))
        return false;
      out = Value(std::move(text));
      return true;
    }
    case 0xA: {
      if (depth >= kMaxInfoDepth)
        return false;
      Array items;
      items.reserve(size_t(o.length));
      for (uint64_t i = 0; i < o.length; ++i) {
        BinaryDoc::Obj item;
        Value v;
        if (!member(doc_.ref(o, i), item) || !value(item, depth + 1, v))
          return false;
        items.push_back(std::move(v));
      }
      out = Value(std::move(items));
      return true;
    }
    case 0xD: {
      if (depth >= kMaxInfoDepth)
        return false;
      Dictionary entries;
      for (uint64_t i = 0; i < o.length; ++i) {
        BinaryDoc::Obj k, item;
        std::string key;
        Value v;
        if (!member(doc_.ref(o, i), k) || !doc_.exactText(k, key) ||
            !member(doc_.ref(o, o.length + i), item) || !value(item, depth + 1, v))
          return false;
        entries[key] = std::move(v); // a key twice: the last stands, as in the tree's value
      }
      out = Value(std::move(entries));
      return true;
    }
    default:
      return false; // no value's kind, or one the direct reader leaves to the tree (UIDs, sets)
    }
  }

  BinaryDoc doc_;
  bool opened_ = false;
  size_t budget_;
};

void takeShown(const Value &e, KeptNotifications &out) {
  if (auto n = LocalNotification::fromValue(e))
    out.shown.push_back(std::move(n));
}

void takeScheduled(const Value &e, KeptNotifications &out) {
  auto n = LocalNotification::fromValue(e.get("notification"));
  if (!n)
    return;
  Value next = e.get("nextFireDate");
  out.scheduled.emplace_back(std::move(n),
                             next.isDate() ? std::optional<double>(next.dateValue()) : std::nullopt);
}

} // namespace

std::optional<KeptNotifications> keptNotificationsFromValue(const Value &lists) {
  if (!lists.isDictionary())
    return std::nullopt;
  KeptNotifications out;
  for (const Value &e : lists.get("scheduled").arrayRef())
    takeScheduled(e, out);
  for (const Value &e : lists.get("shown").arrayRef())
    takeShown(e, out);
  return out;
}

std::optional<KeptNotifications> readKeptNotificationsDirectly(const Data &bytes) {
  return DirectReader(bytes).read();
}

// The tree is read entry by entry: the scheduled list, the long one, becomes notifications one
// entry at a time, with no values of the whole file made on the way.
std::optional<KeptNotifications> readKeptNotificationsThroughTree(const Data &bytes) {
  PlistNode root = plistParse(bytes);
  if (!root)
    return std::nullopt;
  struct Free {
    PlistNode node;
    ~Free() { plist_free(plist_t(node)); }
  } freed{root};
  if (plist_get_node_type(plist_t(root)) != PLIST_DICT)
    return std::nullopt;
  KeptNotifications out;
  auto list = [&](const char *key) -> std::optional<std::vector<PlistNode>> {
    plist_t node = plist_dict_get_item(plist_t(root), key);
    if (node && plist_get_node_type(node) != PLIST_ARRAY) {
      // Not a list: read as the file's values are read, which gives no list.
      if (!valueFromPlistNode(node, 1))
        return std::nullopt;
      return std::vector<PlistNode>{};
    }
    return plistArrayItems(node);
  };
  // Each entry of the list, as a value; false when one is of no value's kind.
  auto each = [&](const char *key, const std::function<void(const Value &)> &take) {
    auto items = list(key);
    if (!items)
      return false;
    for (PlistNode item : *items) {
      auto e = valueFromPlistNode(item, 2);
      if (!e)
        return false;
      take(*e);
    }
    return true;
  };
  if (!each("scheduled", [&](const Value &e) { takeScheduled(e, out); }) ||
      !each("shown", [&](const Value &e) { takeShown(e, out); }))
    return std::nullopt;
  return out;
}

std::optional<KeptNotifications> readKeptNotifications(const Data &bytes) {
  if (auto lists = readKeptNotificationsDirectly(bytes))
    return lists;
  return readKeptNotificationsThroughTree(bytes);
}
