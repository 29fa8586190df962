// Reading keyed archives, in binary or XML, from the bytes of the property list's nodes.
#include "Platform/base/KeyedArchive.h"

#include "Platform/base/PlistNodes.h"
#include "Platform/base/PropertyList.h"

#include <plist/plist.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using plist_nodes::BinaryDoc;
using plist_nodes::NodeKind;
using plist_nodes::TreeDoc;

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
