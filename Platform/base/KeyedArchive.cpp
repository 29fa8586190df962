#include "Platform/base/KeyedArchive.h"

#include "Platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Nesting deeper than this is refused on both sides; it bounds recursion.
constexpr int kMaxArchiveDepth = 512;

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
    if (depth > kMaxArchiveDepth)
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
      plist_t rec = plist_new_dict();
      uint64_t self = append(rec);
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

// Two ways to reach the nodes of an archive's property list: libplist's tree, for archives in
// XML, and the bytes of a binary property list read in place, which spares building (and
// freeing) a tree of every object of a large archive such as the channel catalogue.
enum class NodeKind { None, Bool, Integer, Real, Date, Data, String, Uid, Array, Dict };

class TreeDoc {
public:
  using Node = plist_t;
  static constexpr Node kNone = nullptr;

  NodeKind kind(Node n) const {
    if (!n)
      return NodeKind::None;
    switch (plist_get_node_type(n)) {
    case PLIST_BOOLEAN:
      return NodeKind::Bool;
    case PLIST_UINT:
      return NodeKind::Integer;
    case PLIST_REAL:
      return NodeKind::Real;
    case PLIST_DATE:
      return NodeKind::Date;
    case PLIST_DATA:
      return NodeKind::Data;
    case PLIST_STRING:
      return NodeKind::String;
    case PLIST_UID:
      return NodeKind::Uid;
    case PLIST_ARRAY:
      return NodeKind::Array;
    case PLIST_DICT:
      return NodeKind::Dict;
    default:
      return NodeKind::None;
    }
  }
  Node dictGet(Node n, const char *key) const {
    return kind(n) == NodeKind::Dict ? plist_dict_get_item(n, key) : nullptr;
  }
  size_t dictSize(Node n) const { return kind(n) == NodeKind::Dict ? plist_dict_get_size(n) : 0; }
  std::vector<Node> items(Node n) const {
    std::vector<Node> out;
    for (PlistNode item : plistArrayItems(n))
      out.push_back(plist_t(item));
    return out;
  }
  bool uidValue(Node n, uint64_t &v) const {
    if (kind(n) != NodeKind::Uid)
      return false;
    plist_get_uid_val(n, &v);
    return true;
  }
  bool uintValue(Node n, uint64_t &v) const {
    if (kind(n) != NodeKind::Integer)
      return false;
    plist_get_uint_val(n, &v);
    return true;
  }
  bool realValue(Node n, double &v) const {
    if (kind(n) != NodeKind::Real)
      return false;
    plist_get_real_val(n, &v);
    return true;
  }
  bool stringValue(Node n, std::string &out) const {
    if (kind(n) != NodeKind::String)
      return false;
    uint64_t len = 0;
    const char *s = plist_get_string_ptr(n, &len);
    if (!s)
      return false;
    out.assign(s, size_t(len));
    return true;
  }
  std::optional<Value> scalar(Node n) const { return valueFromPlistNode(n); }
};

// A binary property list ("bplist00") read where it lies: objects by their index, every offset,
// length and reference checked against the bytes.
class BinaryDoc {
public:
  using Node = uint64_t;
  static constexpr Node kNone = ~uint64_t(0);

  bool open(const Data &d) {
    data_ = d.data();
    size_t size = d.size();
    if (size < 8 + 32 || std::memcmp(data_, "bplist00", 8) != 0)
      return false;
    const uint8_t *t = data_ + size - 32;
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = readBigEndian(t + 8, 8);
    top_ = readBigEndian(t + 16, 8);
    table_ = readBigEndian(t + 24, 8);
    uint64_t bodyEnd = size - 32;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || top_ >= count_)
      return false;
    return table_ >= 8 && table_ <= bodyEnd && count_ <= (bodyEnd - table_) / offsetSize_;
  }
  Node top() const { return top_; }

  NodeKind kind(Node n) const {
    Obj o;
    if (!object(n, o))
      return NodeKind::None;
    switch (o.kind) {
    case 0x0:
      return o.info == 0x8 || o.info == 0x9 ? NodeKind::Bool : NodeKind::None;
    case 0x1:
      return NodeKind::Integer;
    case 0x2:
      return NodeKind::Real;
    case 0x3:
      return NodeKind::Date;
    case 0x4:
      return NodeKind::Data;
    case 0x5:
    case 0x6:
      return NodeKind::String;
    case 0x8:
      return NodeKind::Uid;
    case 0xA:
    case 0xC:
      return NodeKind::Array;
    case 0xD:
      return NodeKind::Dict;
    default:
      return NodeKind::None;
    }
  }
  Node dictGet(Node n, const char *key) const {
    Obj o;
    if (!object(n, o) || o.kind != 0xD)
      return kNone;
    size_t keyLength = std::strlen(key);
    for (uint64_t i = 0; i < o.length; ++i) {
      Obj k;
      // Keys are plain strings; the archiver writes them in ASCII.
      if (object(ref(o, i), k) && k.kind == 0x5 && k.length == keyLength &&
          std::memcmp(data_ + k.pos, key, keyLength) == 0)
        return ref(o, o.length + i);
    }
    // A key in UTF-16 compares as text.
    for (uint64_t i = 0; i < o.length; ++i) {
      std::string text;
      Obj k;
      if (object(ref(o, i), k) && k.kind == 0x6 && textOf(k, text) && text == key)
        return ref(o, o.length + i);
    }
    return kNone;
  }
  size_t dictSize(Node n) const {
    Obj o;
    return object(n, o) && o.kind == 0xD ? size_t(o.length) : 0;
  }
  std::vector<Node> items(Node n) const {
    std::vector<Node> out;
    Obj o;
    if (!object(n, o) || (o.kind != 0xA && o.kind != 0xC))
      return out;
    out.reserve(size_t(o.length));
    for (uint64_t i = 0; i < o.length; ++i)
      out.push_back(ref(o, i));
    return out;
  }
  bool uidValue(Node n, uint64_t &v) const {
    Obj o;
    if (!object(n, o) || o.kind != 0x8)
      return false;
    v = readBigEndian(data_ + o.pos, size_t(o.length));
    return true;
  }
  bool uintValue(Node n, uint64_t &v) const {
    Obj o;
    if (!object(n, o) || o.kind != 0x1)
      return false;
    v = integerOf(o);
    return true;
  }
  bool realValue(Node n, double &v) const {
    Obj o;
    if (!object(n, o) || o.kind != 0x2)
      return false;
    return readReal(o, v);
  }
  bool stringValue(Node n, std::string &out) const {
    Obj o;
    return object(n, o) && textOf(o, out);
  }
  std::optional<Value> scalar(Node n) const {
    Obj o;
    if (!object(n, o))
      return std::nullopt;
    switch (o.kind) {
    case 0x0:
      if (o.info == 0x8 || o.info == 0x9)
        return Value(o.info == 0x9);
      return std::nullopt;
    case 0x1:
      return Value(static_cast<long long>(integerOf(o)));
    case 0x2: {
      double d = 0;
      if (!readReal(o, d))
        return std::nullopt;
      return Value(d);
    }
    case 0x3: {
      double d = 0;
      if (!readReal(o, d))
        return std::nullopt;
      // The tree reader keeps whole microseconds.
      double whole = std::trunc(d);
      return Value::date(whole + std::round((d - whole) * 1e6) / 1e6);
    }
    case 0x4:
      return Value(Data(data_ + o.pos, data_ + o.pos + o.length));
    case 0x5:
    case 0x6: {
      std::string text;
      if (!textOf(o, text))
        return std::nullopt;
      return Value(std::move(text));
    }
    default:
      return std::nullopt;
    }
  }

private:
  struct Obj {
    uint8_t kind = 0xFF, info = 0;
    uint64_t pos = 0, length = 0; // where the content starts; its count of bytes, units or refs
  };

  // A 16-byte number keeps its low eight bytes, as the tree reader does.
  uint64_t integerOf(const Obj &o) const {
    return o.length > 8 ? readBigEndian(data_ + o.pos + o.length - 8, 8)
                        : readBigEndian(data_ + o.pos, size_t(o.length));
  }

  bool textOf(const Obj &o, std::string &out) const {
    if (o.kind == 0x5) {
      const char *p = reinterpret_cast<const char *>(data_ + o.pos);
      if (std::memchr(p, 0, size_t(o.length)))
        return false; // the tree reader refuses text holding a zero character
      out.assign(p, size_t(o.length));
      return true;
    }
    if (o.kind != 0x6)
      return false;
    out.clear();
    out.reserve(size_t(o.length));
    for (uint64_t i = 0; i < o.length; ++i) {
      uint32_t c = uint32_t(readBigEndian(data_ + o.pos + 2 * i, 2));
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < o.length) {
        uint32_t low = uint32_t(readBigEndian(data_ + o.pos + 2 * (i + 1), 2));
        if (low >= 0xDC00 && low <= 0xDFFF) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
      if (c == 0)
        return false;
      if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
      appendUTF8(out, c);
    }
    return true;
  }

  static uint64_t readBigEndian(const uint8_t *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v = v << 8 | p[i];
    return v;
  }
  static void appendUTF8(std::string &out, uint32_t c) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | c >> 6));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | c >> 12));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | c >> 18));
      out.push_back(char(0x80 | (c >> 12 & 0x3F)));
      out.push_back(char(0x80 | (c >> 6 & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  bool readReal(const Obj &o, double &v) const {
    if (o.length == 8) {
      uint64_t bits = readBigEndian(data_ + o.pos, 8);
      std::memcpy(&v, &bits, 8);
      return true;
    }
    if (o.length == 4) {
      uint32_t bits = uint32_t(readBigEndian(data_ + o.pos, 4));
      float f;
      std::memcpy(&f, &bits, 4);
      v = f;
      return true;
    }
    return false;
  }
  Node ref(const Obj &o, uint64_t i) const { return readBigEndian(data_ + o.pos + i * refSize_, refSize_); }

  // The object's marker and extent; false when it does not lie inside the objects' bytes.
  bool object(Node n, Obj &o) const {
    if (n >= count_)
      return false;
    uint64_t off = readBigEndian(data_ + table_ + n * offsetSize_, offsetSize_);
    if (off < 8 || off >= table_)
      return false;
    o.kind = data_[off] >> 4;
    o.info = data_[off] & 0x0F;
    o.pos = off + 1;
    uint64_t unit = 1;
    switch (o.kind) {
    case 0x0:
      o.length = 0;
      return true;
    case 0x1:
    case 0x2:
      if (o.info > 4)
        return false;
      o.length = uint64_t(1) << o.info;
      return o.length <= table_ - o.pos;
    case 0x3:
      o.length = 8;
      return o.length <= table_ - o.pos;
    case 0x8:
      o.length = uint64_t(o.info) + 1;
      return o.length <= 8 && o.length <= table_ - o.pos;
    case 0x4:
    case 0x5:
      break;
    case 0x6:
      unit = 2;
      break;
    case 0xA:
    case 0xC:
      unit = refSize_;
      break;
    case 0xD:
      unit = 2 * refSize_;
      break;
    default:
      return false;
    }
    o.length = o.info;
    if (o.info == 0x0F) {
      if (o.pos >= table_ || (data_[o.pos] >> 4) != 0x1 || (data_[o.pos] & 0x0F) > 3)
        return false;
      size_t bytes = size_t(1) << (data_[o.pos] & 0x0F);
      if (bytes > table_ - o.pos - 1)
        return false;
      o.length = readBigEndian(data_ + o.pos + 1, bytes);
      o.pos += 1 + bytes;
    }
    return o.length <= (table_ - o.pos) / unit;
  }

  const uint8_t *data_ = nullptr;
  size_t offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, top_ = 0, table_ = 0;
};

template <class Doc> class Reader {
public:
  using Node = typename Doc::Node;

  Reader(const Doc &doc, std::vector<Node> objects)
      : doc_(doc), objects_(std::move(objects)), count_(objects_.size()), state_(count_, 0), cache_(count_) {}

  bool decodeRef(Node ref, int depth, Value &out) {
    uint64_t uid;
    return uidOf(ref, uid) && decodeIndex(uid, depth, out);
  }

private:
  // A reference: a UID, or its XML spelling {"CF$UID": n}.
  bool uidOf(Node n, uint64_t &uid) const {
    if (doc_.uidValue(n, uid))
      return true;
    return doc_.dictSize(n) == 1 && doc_.uintValue(doc_.dictGet(n, "CF$UID"), uid);
  }

  bool decodeIndex(uint64_t uid, int depth, Value &out) {
    if (uid == 0) {
      out = Value();
      return true;
    }
    if (uid >= count_ || depth > kMaxArchiveDepth)
      return false;
    // A plain value is read where it is referenced: keeping a copy of each would cost more than
    // reading it again. Only records are remembered, so that a shared container stays shared.
    Node node = objects_[size_t(uid)];
    if (auto v = doc_.scalar(node)) {
      out = std::move(*v);
      return true;
    }
    if (state_[uid] == 2) {
      out = cache_[uid];
      return true;
    }
    if (state_[uid] == 1)
      return false; // an object that contains itself
    state_[uid] = 1;
    Value v;
    if (!decodeObject(objects_[size_t(uid)], depth, v))
      return false;
    state_[uid] = 2;
    cache_[uid] = v;
    out = v;
    return true;
  }

  bool decodeObject(Node node, int depth, Value &out) {
    switch (doc_.kind(node)) {
    case NodeKind::String:
    case NodeKind::Bool:
    case NodeKind::Integer:
    case NodeKind::Real:
    case NodeKind::Data:
    case NodeKind::Date: {
      auto v = doc_.scalar(node);
      if (!v)
        return false;
      out = std::move(*v);
      return true;
    }
    case NodeKind::Dict:
      break;
    default:
      return false;
    }
    switch (classKind(doc_.dictGet(node, "$class"))) {
    case Kind::Null:
      out = Value();
      return true;
    case Kind::Array:
      return decodeArray(node, depth, out);
    case Kind::Dictionary:
      return decodeDictionary(node, depth, out);
    case Kind::String: {
      Node s = doc_.dictGet(node, "NS.string");
      if (s == Doc::kNone)
        s = doc_.dictGet(node, "NS.bytes");
      return decodeScalar(s, depth, Value::Type::String, out);
    }
    case Kind::Data: {
      Node d = doc_.dictGet(node, "NS.data");
      if (d == Doc::kNone)
        d = doc_.dictGet(node, "NS.bytes");
      return decodeScalar(d, depth, Value::Type::Data, out);
    }
    case Kind::Date: {
      Node t = doc_.dictGet(node, "NS.time");
      double d = 0;
      uint64_t u = 0;
      if (doc_.realValue(t, d)) {
        out = Value::date(d);
        return true;
      }
      if (doc_.uintValue(t, u)) {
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
  bool decodeScalar(Node node, int depth, Value::Type want, Value &out) {
    if (node == Doc::kNone)
      return false;
    Value v;
    uint64_t uid;
    if (uidOf(node, uid)) {
      if (!decodeIndex(uid, depth + 1, v))
        return false;
    } else {
      auto inl = doc_.scalar(node);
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
  bool memberRefs(Node node, std::vector<Node> &refs) const {
    Node list = doc_.dictGet(node, "NS.objects");
    if (list != Doc::kNone) {
      if (doc_.kind(list) != NodeKind::Array)
        return false;
      refs = doc_.items(list);
      return true;
    }
    for (uint32_t i = 0;; ++i) {
      std::string key = "NS.object." + std::to_string(i);
      Node ref = doc_.dictGet(node, key.c_str());
      if (ref == Doc::kNone)
        break;
      refs.push_back(ref);
    }
    return true;
  }

  bool decodeArray(Node node, int depth, Value &out) {
    std::vector<Node> refs;
    if (!memberRefs(node, refs))
      return false;
    Array items;
    items.reserve(refs.size());
    for (Node ref : refs) {
      Value e;
      if (!decodeRef(ref, depth + 1, e))
        return false;
      items.push_back(std::move(e));
    }
    out = Value(std::move(items));
    return true;
  }

  bool decodeDictionary(Node node, int depth, Value &out) {
    Node keys = doc_.dictGet(node, "NS.keys");
    Node objects = doc_.dictGet(node, "NS.objects");
    Dictionary d;
    if (keys == Doc::kNone && objects == Doc::kNone) {
      out = Value(std::move(d));
      return true;
    }
    if (doc_.kind(keys) != NodeKind::Array || doc_.kind(objects) != NodeKind::Array)
      return false;
    std::vector<Node> keyRefs = doc_.items(keys), objectRefs = doc_.items(objects);
    if (keyRefs.size() != objectRefs.size())
      return false;
    for (size_t i = 0; i < keyRefs.size(); ++i) {
      Value k, e;
      if (!decodeRef(keyRefs[i], depth + 1, k))
        return false;
      if (!decodeRef(objectRefs[i], depth + 1, e))
        return false;
      std::string key;
      if (k.isString())
        key = k.stringValue();
      else if (k.isNumber())
        key = k.description();
      else
        return false;
      // An NSNull value keeps its key, holding nil. The archiver writes keys in order, so each
      // usually goes last; a key given twice keeps its last value.
      if (d.empty() || std::prev(d.end())->first < key)
        d.emplace_hint(d.end(), std::move(key), std::move(e));
      else
        d[key] = std::move(e);
    }
    out = Value(std::move(d));
    return true;
  }

  // The kind named by a class record: its class name, else the first known class it derives from.
  // Class records are few and shared, so each is looked at once.
  Kind classKind(Node ref) {
    uint64_t uid;
    if (!uidOf(ref, uid) || uid == 0 || uid >= count_)
      return Kind::Unknown;
    if (auto it = classes_.find(uid); it != classes_.end())
      return it->second;
    Kind kind = readClassKind(objects_[size_t(uid)]);
    classes_.emplace(uid, kind);
    return kind;
  }
  Kind readClassKind(Node rec) const {
    if (doc_.kind(rec) != NodeKind::Dict)
      return Kind::Unknown;
    std::string name;
    if (!doc_.stringValue(doc_.dictGet(rec, "$classname"), name))
      return Kind::Unknown;
    Kind kind = kindOfClassName(name);
    if (kind != Kind::Unknown)
      return kind;
    Node chain = doc_.dictGet(rec, "$classes");
    if (doc_.kind(chain) != NodeKind::Array)
      return Kind::Unknown;
    for (Node c : doc_.items(chain)) {
      std::string super;
      if (doc_.stringValue(c, super) && (kind = kindOfClassName(super)) != Kind::Unknown)
        return kind;
    }
    return Kind::Unknown;
  }

  const Doc &doc_;
  std::vector<Node> objects_;
  uint64_t count_;
  std::vector<uint8_t> state_; // 0 not read, 1 being read, 2 read
  std::vector<Value> cache_;
  std::unordered_map<uint64_t, Kind> classes_;
};

// The root object of an archive's top-level dictionary.
template <class Doc> std::optional<Value> unarchive(const Doc &doc, typename Doc::Node root) {
  if (doc.kind(root) != NodeKind::Dict)
    return std::nullopt;
  auto objects = doc.dictGet(root, "$objects");
  auto top = doc.dictGet(root, "$top");
  if (doc.kind(objects) != NodeKind::Array || doc.kind(top) != NodeKind::Dict)
    return std::nullopt;
  Reader<Doc> reader(doc, doc.items(objects));
  Value v;
  if (!reader.decodeRef(doc.dictGet(top, "root"), 0, v))
    return std::nullopt;
  return v;
}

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
  // A binary archive is read in place; one in XML through libplist's tree.
  if (archive.size() >= 8 && std::memcmp(archive.data(), "bplist00", 8) == 0) {
    BinaryDoc doc;
    if (!doc.open(archive))
      return std::nullopt;
    return unarchive(doc, doc.top());
  }
  plist_t root = plistParse(archive);
  if (!root)
    return std::nullopt;
  std::optional<Value> result = unarchive(TreeDoc(), root);
  plist_free(root);
  return result;
}
