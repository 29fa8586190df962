#include "Platform/base/KeyedArchive.h"

#include "Platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Nesting deeper than this is refused on both sides; it bounds recursion.
constexpr int kMaxDepth = 512;

const char *const kArrayClasses[] = {"NSMutableArray", "NSArray", "NSObject"};
const char *const kDictionaryClasses[] = {"NSMutableDictionary", "NSDictionary", "NSObject"};
const char *const kDateClasses[] = {"NSDate", "NSObject"};
const char *const kNullClasses[] = {"NSNull", "NSObject"};

// ---- writing ----

class Writer {
public:
  Writer() : objects_(plist_new_array()) { plist_array_append_item(objects_, plist_new_string("$null")); }
  ~Writer() {
    if (objects_)
      plist_free(objects_);
  }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // The UID of the value's record; false on a cycle or too deep a nesting.
  bool encode(const Value &v, int depth, bool nilAsNull, uint64_t &uid) {
    if (depth > kMaxDepth)
      return false;
    switch (v.type()) {
    case Value::Type::Nil:
      if (!nilAsNull) {
        uid = 0;
        return true;
      }
      if (!nullUid_) {
        plist_t rec = plist_new_dict();
        plist_dict_set_item(rec, "$class", plist_new_uid(classUid("NSNull", kNullClasses, 2)));
        nullUid_ = append(rec);
      }
      uid = nullUid_;
      return true;
    case Value::Type::String: {
      auto it = strings_.find(v.stringValue());
      if (it != strings_.end()) {
        uid = it->second;
        return true;
      }
      uid = append(plistNewString(v.stringValue()));
      strings_.emplace(v.stringValue(), uid);
      return true;
    }
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Data:
      uid = append(plistNodeFromValue(v));
      return true;
    case Value::Type::Date: {
      plist_t rec = plist_new_dict();
      plist_dict_set_item(rec, "NS.time", plist_new_real(v.dateValue()));
      plist_dict_set_item(rec, "$class", plist_new_uid(classUid("NSDate", kDateClasses, 2)));
      uid = append(rec);
      return true;
    }
    case Value::Type::Array:
    case Value::Type::Dictionary: {
      const void *identity = v.isArray() ? static_cast<const void *>(v.arrayPtr()) : v.dictPtr();
      if (auto it = done_.find(identity); it != done_.end()) {
        uid = it->second;
        return true;
      }
      if (!open_.insert(identity).second)
        return false; // the container holds itself
      // The record's place is taken first, its members follow it, as the platform lays it out.
      uint64_t self = append(plist_new_dict());
      std::vector<uint64_t> keyUids, objectUids;
      if (v.isArray()) {
        for (const Value &e : v.arrayRef()) {
          uint64_t u;
          if (!encode(e, depth + 1, true, u))
            return false;
          objectUids.push_back(u);
        }
      } else {
        for (const auto &[k, e] : v.dictRef()) {
          uint64_t ku, eu;
          if (!encode(Value(k), depth + 1, true, ku) || !encode(e, depth + 1, true, eu))
            return false;
          keyUids.push_back(ku);
          objectUids.push_back(eu);
        }
      }
      plist_t rec = plist_array_get_item(objects_, uint32_t(self));
      if (v.isDictionary())
        plist_dict_set_item(rec, "NS.keys", uidArray(keyUids));
      plist_dict_set_item(rec, "NS.objects", uidArray(objectUids));
      uint64_t cls = v.isArray() ? classUid("NSMutableArray", kArrayClasses, 3)
                                 : classUid("NSMutableDictionary", kDictionaryClasses, 3);
      plist_dict_set_item(rec, "$class", plist_new_uid(cls));
      open_.erase(identity);
      done_.emplace(identity, self);
      uid = self;
      return true;
    }
    }
    return false;
  }

  // Hands the finished archive over as a root node.
  plist_t finish(uint64_t rootUid) {
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(rootUid));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$objects", objects_);
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    objects_ = nullptr;
    return archive;
  }

private:
  uint64_t append(plist_t node) {
    plist_array_append_item(objects_, node);
    return count_++;
  }

  uint64_t classUid(const char *name, const char *const *chain, size_t chainLength) {
    auto it = classes_.find(name);
    if (it != classes_.end())
      return it->second;
    plist_t rec = plist_new_dict();
    plist_t list = plist_new_array();
    for (size_t i = 0; i < chainLength; ++i)
      plist_array_append_item(list, plist_new_string(chain[i]));
    plist_dict_set_item(rec, "$classes", list);
    plist_dict_set_item(rec, "$classname", plist_new_string(name));
    uint64_t uid = append(rec);
    classes_.emplace(name, uid);
    return uid;
  }

  static plist_t uidArray(const std::vector<uint64_t> &uids) {
    plist_t a = plist_new_array();
    for (uint64_t u : uids)
      plist_array_append_item(a, plist_new_uid(u));
    return a;
  }

  plist_t objects_;
  uint64_t count_ = 1; // "$null" is at 0
  uint64_t nullUid_ = 0;
  std::map<std::string, uint64_t> strings_;
  std::map<std::string, uint64_t> classes_;
  std::unordered_map<const void *, uint64_t> done_;
  std::unordered_set<const void *> open_;
};

// ---- reading ----

enum class Kind { Unknown, Array, Dictionary, String, Data, Date, Null };

Kind kindOfClassName(const std::string &name) {
  static const std::map<std::string, Kind> kinds = {
      {"NSArray", Kind::Array},
      {"NSMutableArray", Kind::Array},
      {"NSSet", Kind::Array},
      {"NSMutableSet", Kind::Array},
      {"NSOrderedSet", Kind::Array},
      {"NSMutableOrderedSet", Kind::Array},
      {"NSDictionary", Kind::Dictionary},
      {"NSMutableDictionary", Kind::Dictionary},
      {"NSString", Kind::String},
      {"NSMutableString", Kind::String},
      {"NSData", Kind::Data},
      {"NSMutableData", Kind::Data},
      {"NSDate", Kind::Date},
      {"NSNull", Kind::Null},
  };
  auto it = kinds.find(name);
  return it == kinds.end() ? Kind::Unknown : it->second;
}

bool stringOf(plist_t node, std::string &out) {
  if (!node || plist_get_node_type(node) != PLIST_STRING)
    return false;
  uint64_t len = 0;
  const char *s = plist_get_string_ptr(node, &len);
  if (!s)
    return false;
  out.assign(s, size_t(len));
  return true;
}

// A reference: a UID, or its XML spelling {"CF$UID": n}.
bool uidOf(plist_t node, uint64_t &uid) {
  if (!node)
    return false;
  if (plist_get_node_type(node) == PLIST_UID) {
    plist_get_uid_val(node, &uid);
    return true;
  }
  if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_size(node) == 1) {
    plist_t n = plist_dict_get_item(node, "CF$UID");
    if (n && plist_get_node_type(n) == PLIST_UINT) {
      plist_get_uint_val(n, &uid);
      return true;
    }
  }
  return false;
}

class Reader {
public:
  explicit Reader(plist_t objects)
      : objects_(objects), count_(plist_array_get_size(objects)), state_(count_, 0), cache_(count_) {}

  bool decodeRef(plist_t ref, int depth, Value &out) {
    uint64_t uid;
    return uidOf(ref, uid) && decodeIndex(uid, depth, out);
  }

private:
  bool decodeIndex(uint64_t uid, int depth, Value &out) {
    if (uid == 0) {
      out = Value();
      return true;
    }
    if (uid >= count_ || depth > kMaxDepth)
      return false;
    if (state_[uid] == 2) {
      out = cache_[uid];
      return true;
    }
    if (state_[uid] == 1)
      return false; // an object that contains itself
    state_[uid] = 1;
    Value v;
    if (!decodeObject(plist_array_get_item(objects_, uint32_t(uid)), depth, v))
      return false;
    state_[uid] = 2;
    cache_[uid] = v;
    out = v;
    return true;
  }

  bool decodeObject(plist_t node, int depth, Value &out) {
    if (!node)
      return false;
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
    case PLIST_BOOLEAN:
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_DATA:
    case PLIST_DATE: {
      auto v = valueFromPlistNode(node);
      if (!v)
        return false;
      out = *v;
      return true;
    }
    case PLIST_DICT:
      break;
    default:
      return false;
    }
    Kind kind = classKind(plist_dict_get_item(node, "$class"));
    switch (kind) {
    case Kind::Null:
      out = Value();
      return true;
    case Kind::Array:
      return decodeArray(node, depth, out);
    case Kind::Dictionary:
      return decodeDictionary(node, depth, out);
    case Kind::String: {
      plist_t s = plist_dict_get_item(node, "NS.string");
      if (!s)
        s = plist_dict_get_item(node, "NS.bytes");
      return decodeScalar(s, depth, Value::Type::String, out);
    }
    case Kind::Data: {
      plist_t d = plist_dict_get_item(node, "NS.data");
      if (!d)
        d = plist_dict_get_item(node, "NS.bytes");
      return decodeScalar(d, depth, Value::Type::Data, out);
    }
    case Kind::Date: {
      plist_t t = plist_dict_get_item(node, "NS.time");
      if (!t)
        return false;
      if (plist_get_node_type(t) == PLIST_REAL) {
        double d = 0;
        plist_get_real_val(t, &d);
        out = Value::date(d);
        return true;
      }
      if (plist_get_node_type(t) == PLIST_UINT) {
        uint64_t u = 0;
        plist_get_uint_val(t, &u);
        out = Value::date(double(static_cast<int64_t>(u)));
        return true;
      }
      return false;
    }
    case Kind::Unknown:
      return false;
    }
    return false;
  }

  // A string or data member given inline or by reference; data read as a string must be UTF-8.
  bool decodeScalar(plist_t node, int depth, Value::Type want, Value &out) {
    if (!node)
      return false;
    Value v;
    uint64_t uid;
    if (uidOf(node, uid)) {
      if (!decodeIndex(uid, depth + 1, v))
        return false;
    } else {
      auto inl = valueFromPlistNode(node);
      if (!inl)
        return false;
      v = *inl;
    }
    if (v.type() == want) {
      out = v;
      return true;
    }
    if (want == Value::Type::String && v.isData()) {
      const Data &d = v.dataValue();
      out = Value(std::string(d.begin(), d.end()));
      return true;
    }
    if (want == Value::Type::Data && v.isString()) {
      const std::string &s = v.stringValue();
      out = Value(Data(s.begin(), s.end()));
      return true;
    }
    return false;
  }

  // The members of an array record: NS.objects, or the older NS.object.0, NS.object.1, ...
  bool memberRefs(plist_t node, const char *listKey, std::vector<plist_t> &refs) {
    plist_t list = plist_dict_get_item(node, listKey);
    if (list) {
      if (plist_get_node_type(list) != PLIST_ARRAY)
        return false;
      uint32_t n = plist_array_get_size(list);
      for (uint32_t i = 0; i < n; ++i)
        refs.push_back(plist_array_get_item(list, i));
      return true;
    }
    if (std::strcmp(listKey, "NS.objects") != 0)
      return false;
    for (uint32_t i = 0;; ++i) {
      std::string key = "NS.object." + std::to_string(i);
      plist_t ref = plist_dict_get_item(node, key.c_str());
      if (!ref)
        break;
      refs.push_back(ref);
    }
    return true;
  }

  bool decodeArray(plist_t node, int depth, Value &out) {
    std::vector<plist_t> refs;
    if (!memberRefs(node, "NS.objects", refs))
      return false;
    Array items;
    items.reserve(refs.size());
    for (plist_t ref : refs) {
      Value e;
      if (!decodeRef(ref, depth + 1, e))
        return false;
      items.push_back(e);
    }
    out = Value(std::move(items));
    return true;
  }

  bool decodeDictionary(plist_t node, int depth, Value &out) {
    plist_t keys = plist_dict_get_item(node, "NS.keys");
    plist_t objects = plist_dict_get_item(node, "NS.objects");
    Dictionary d;
    if (!keys && !objects) {
      out = Value(std::move(d));
      return true;
    }
    if (!keys || !objects || plist_get_node_type(keys) != PLIST_ARRAY ||
        plist_get_node_type(objects) != PLIST_ARRAY)
      return false;
    uint32_t n = plist_array_get_size(keys);
    if (plist_array_get_size(objects) != n)
      return false;
    for (uint32_t i = 0; i < n; ++i) {
      Value k, e;
      if (!decodeRef(plist_array_get_item(keys, i), depth + 1, k))
        return false;
      if (!decodeRef(plist_array_get_item(objects, i), depth + 1, e))
        return false;
      std::string key;
      if (k.isString())
        key = k.stringValue();
      else if (k.isNumber())
        key = k.description();
      else
        return false;
      // An NSNull value keeps its key, holding nil.
      d[key] = e;
    }
    out = Value(std::move(d));
    return true;
  }

  // The kind named by a class record: its class name, else the first known class it derives from.
  Kind classKind(plist_t ref) {
    uint64_t uid;
    if (!uidOf(ref, uid) || uid == 0 || uid >= count_)
      return Kind::Unknown;
    plist_t rec = plist_array_get_item(objects_, uint32_t(uid));
    if (!rec || plist_get_node_type(rec) != PLIST_DICT)
      return Kind::Unknown;
    std::string name;
    if (!stringOf(plist_dict_get_item(rec, "$classname"), name))
      return Kind::Unknown;
    Kind kind = kindOfClassName(name);
    if (kind != Kind::Unknown)
      return kind;
    plist_t chain = plist_dict_get_item(rec, "$classes");
    if (!chain || plist_get_node_type(chain) != PLIST_ARRAY)
      return Kind::Unknown;
    uint32_t n = plist_array_get_size(chain);
    for (uint32_t i = 0; i < n; ++i) {
      std::string super;
      if (stringOf(plist_array_get_item(chain, i), super) && (kind = kindOfClassName(super)) != Kind::Unknown)
        return kind;
    }
    return Kind::Unknown;
  }

  plist_t objects_;
  uint64_t count_;
  std::vector<uint8_t> state_; // 0 not read, 1 being read, 2 read
  std::vector<Value> cache_;
};

} // namespace

Data keyedArchive(const Value &root) {
  Writer writer;
  uint64_t rootUid = 0;
  if (!writer.encode(root, 0, false, rootUid))
    return {};
  plist_t archive = writer.finish(rootUid);
  Data out = plistSerialize(archive, PropertyListFormat::Binary);
  plist_free(archive);
  return out;
}

std::optional<Value> keyedUnarchive(const Data &archive) {
  plist_t root = plistParse(archive);
  if (!root)
    return std::nullopt;
  std::optional<Value> result;
  if (plist_get_node_type(root) == PLIST_DICT) {
    plist_t objects = plist_dict_get_item(root, "$objects");
    plist_t top = plist_dict_get_item(root, "$top");
    if (objects && top && plist_get_node_type(objects) == PLIST_ARRAY &&
        plist_get_node_type(top) == PLIST_DICT) {
      Reader reader(objects);
      Value v;
      if (reader.decodeRef(plist_dict_get_item(top, "root"), 0, v))
        result = v;
    }
  }
  plist_free(root);
  return result;
}
