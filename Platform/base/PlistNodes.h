// The nodes of a property list, reached two ways with the same operations: libplist's tree,
// for property lists in XML, and the bytes of a binary property list read in place, which spares
// building (and freeing) a tree of every object of a large keyed archive such as the channel
// catalogue. The keyed archive's reader works on either.
#pragma once

#include "Platform/base/PropertyList.h"
#include "Platform/base/Value.h"

#include <plist/plist.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plist_nodes {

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
  // A plain value; a record (a dictionary), an array or a reference is none, as in the binary form.
  std::optional<Value> scalar(Node n) const {
    NodeKind k = kind(n);
    if (k == NodeKind::None || k == NodeKind::Uid || k == NodeKind::Array || k == NodeKind::Dict)
      return std::nullopt;
    return valueFromPlistNode(n);
  }
};

// A binary property list ("bplist00") read where it lies: objects by their index, every offset,
// length and reference checked against the bytes.
class BinaryDoc {
public:
  using Node = uint64_t;
  static constexpr Node kNone = ~uint64_t(0);

  bool open(const Data &d);
  Node top() const { return top_; }

  NodeKind kind(Node n) const;
  Node dictGet(Node n, const char *key) const;
  size_t dictSize(Node n) const;
  std::vector<Node> items(Node n) const;
  bool uidValue(Node n, uint64_t &v) const;
  bool uintValue(Node n, uint64_t &v) const;
  bool realValue(Node n, double &v) const;
  bool stringValue(Node n, std::string &out) const;
  std::optional<Value> scalar(Node n) const;

  // An object as it lies, for readers that walk a document of a known shape: the marker's kind
  // (its high four bits: 0x0 simple, 0x1 integer, 0x2 real, 0x3 date, 0x4 data, 0x5 ASCII text,
  // 0x6 UTF-16 text, 0x8 UID, 0xA array, 0xC set, 0xD dictionary) and low four bits, and the
  // content's extent, inside the objects' bytes.
  struct Obj {
    uint8_t kind = 0xFF, info = 0;
    uint64_t pos = 0, length = 0; // where the content starts; its count of bytes, units or refs
  };
  // False when n is no object or does not lie inside the objects' bytes.
  bool object(Node n, Obj &o) const;
  // A container's i-th reference (i below length, twice that for a dictionary: its keys, then
  // its values); the node it names is checked when it is read.
  Node ref(const Obj &o, uint64_t i) const { return readBigEndian(data_ + o.pos + i * refSize_, refSize_); }
  const uint8_t *bytes(const Obj &o) const { return data_ + o.pos; }
  uint64_t integerOf(const Obj &o) const;
  bool readReal(const Obj &o, double &v) const;
  // The text of a string object as libplist's tree holds it; false for another object, for a
  // zero character (the tree refuses the file), and for an empty UTF-16 string or a UTF-16
  // surrogate out of its pair (the tree reads them otherwise).
  bool exactText(const Obj &o, std::string &out) const;

private:
  bool textOf(const Obj &o, std::string &out) const;

  static uint64_t readBigEndian(const uint8_t *p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
      v = v << 8 | p[i];
    return v;
  }
  static void appendUTF8(std::string &out, uint32_t c);

  const uint8_t *data_ = nullptr;
  size_t offsetSize_ = 0, refSize_ = 0;
  uint64_t count_ = 0, top_ = 0, table_ = 0;
};

} // namespace plist_nodes
