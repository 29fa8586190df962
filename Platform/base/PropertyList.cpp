/*
 * Converts between Value trees and property lists in binary or XML form, with libplist nodes as
 * the step between. Reading goes through plistParse(), which measures nesting before libplist sees
 * the bytes, then valueFromPlistNode(). Writing checks the value with isPropertyListValue(),
 * builds nodes, and serializes them with BinaryPlistWriter or libplist's XML writer. Functions
 * that return a plist_t hand over a tree the caller must free, and one depth limit holds for both
 * directions. Failure shows as null, nullopt or empty Data.
 */
#include "Platform/base/PropertyList.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Deeper nesting than this is refused: no real document needs it, and it bounds recursion.
constexpr int kMaxPlistDepth = 512;

// The path set holds the containers between the root and the current value, not all those visited.
// Meeting one again is therefore a cycle and fails, while an array used in two places passes
// because it is erased on the way out. After a failure the set is left filled, so a new check
// needs a fresh one.
bool isPlistValue(const Value &v, int depth, std::unordered_set<const void *> &path) {
  if (depth > kMaxPlistDepth)
    return false;
  switch (v.type()) {
  // Nil has no property-list form, so one nil at any level fails the whole value.
  case Value::Type::Nil:
    return false;
  case Value::Type::Array: {
    if (!path.insert(v.arrayPtr()).second)
      return false;
    for (const Value &e : v.arrayRef())
      if (!isPlistValue(e, depth + 1, path))
        return false;
    path.erase(v.arrayPtr());
    return true;
  }
  case Value::Type::Dictionary: {
    if (!path.insert(v.dictPtr()).second)
      return false;
    for (const auto &[k, e] : v.dictRef())
      if (!isPlistValue(e, depth + 1, path))
        return false;
    path.erase(v.dictPtr());
    return true;
  }
  default:
    return true;
  }
}

uint64_t readBigEndian(const uint8_t *p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i)
    v = v << 8 | p[i];
  return v;
}

// libplist reads and frees nested containers recursively, so a hostile file nested deeply
// enough would overflow the stack. These scans measure the nesting first, without recursion.

// The deepest nesting of arrays and dictionaries in a binary property list; -1 when the
// layout (trailer, offsets, references) is broken or has a cycle.
long binaryNestingDepth(const uint8_t *data, size_t size) {
  if (size < 8 + 32)
    return -1;
  const uint8_t *trailer = data + size - 32;
  size_t offsetSize = trailer[6], refSize = trailer[7];
  uint64_t count = readBigEndian(trailer + 8, 8), top = readBigEndian(trailer + 16, 8),
           tableOffset = readBigEndian(trailer + 24, 8);
  // Writers use the fewest bytes that hold the largest offset or reference: 3 is common.
  auto validSize = [](size_t n) { return n >= 1 && n <= 8; };
  if (!validSize(offsetSize) || !validSize(refSize) || count == 0 || top >= count)
    return -1;
  size_t bodyEnd = size - 32;
  // Dividing the room by the offset width avoids overflow in count * offsetSize; the earlier tests
  // ensure the subtraction cannot wrap.
  if (tableOffset < 8 || tableOffset > bodyEnd || count > (bodyEnd - tableOffset) / offsetSize)
    return -1;
  auto offsetOf = [&](uint64_t obj) {
    return readBigEndian(data + tableOffset + obj * offsetSize, offsetSize);
  };
  // The references held by a container object; false when it does not fit in the body.
  auto children = [&](uint64_t obj, uint64_t &first, uint64_t &n) -> bool {
    uint64_t off = offsetOf(obj);
    n = 0;
    if (off < 8 || off >= tableOffset)
      return false;
    uint8_t marker = data[off];
    uint8_t kind = marker >> 4;
    bool container = kind == 0xA || kind == 0xC || kind == 0xD, text = kind == 0x5 || kind == 0x6;
    // Other scalars have no references and count as leaves.
    if (!container && !text)
      return true;
    uint64_t length = marker & 0x0F, pos = off + 1;
    if (length == 0x0F) {
      if (pos >= tableOffset || (data[pos] >> 4) != 0x1)
        return false;
      // The low bits are a power of two, so 3 means 8 bytes; larger lengths would not fit in the
      // 64-bit result.
      size_t bytes = size_t(1) << (data[pos] & 0x0F);
      if (bytes > 8 || pos + 1 + bytes > tableOffset)
        return false;
      length = readBigEndian(data + pos + 1, bytes);
      pos += 1 + bytes;
    }
    if (text) {
      // libplist aborts on a string holding a zero character, so such a file is refused here.
      uint64_t unit = kind == 0x6 ? 2 : 1;
      // The length is bounded before the loop, which would otherwise read past the objects.
      if (length > (tableOffset - pos) / unit)
        return false;
      for (uint64_t k = 0; k < length; ++k)
        if (data[pos + k * unit] == 0 && data[pos + k * unit + unit - 1] == 0)
          return false;
      return true;
    }
    uint64_t refs = kind == 0xD ? length * 2 : length;
    // The first test guards the doubling above: a dictionary length of 2^63 wraps to 0 references
    // and would pass the second test alone.
    if (length > tableOffset || refs > (tableOffset - pos) / refSize)
      return false;
    first = pos;
    n = refs;
    return true;
  };
  // Remembering finished depths means an object shared by many parents is measured once, so the
  // work grows with the number of references and not of paths.
  std::vector<int32_t> depth(size_t(count), -1); // -1 not seen, -2 being measured
  // One container being walked, in place of a recursive call: next is the reference to visit, best
  // the greatest depth among the children finished so far.
  struct Frame {
    uint64_t obj, first, n, next;
    int32_t best;
  };
  std::vector<Frame> stack;
  auto push = [&](uint64_t obj) -> bool {
    Frame f{obj, 0, 0, 0, 0};
    if (!children(obj, f.first, f.n))
      return false;
    depth[obj] = -2;
    stack.push_back(f);
    return true;
  };
  if (!push(top))
    return -1;
  while (!stack.empty()) {
    // push() may reallocate the stack and leave f dangling, so f is not used after a child is
    // pushed.
    Frame &f = stack.back();
    if (f.next == f.n) {
      // A leaf measures 1, so an array holding an array holding a number measures 3.
      int32_t d = f.best + 1;
      depth[f.obj] = d;
      stack.pop_back();
      if (!stack.empty())
        stack.back().best = std::max(stack.back().best, d);
      continue;
    }
    uint64_t child = readBigEndian(data + f.first + f.next * refSize, refSize);
    // Advanced before descending, so that the walk resumes at the next sibling once the child is
    // popped.
    ++f.next;
    // A child marked -2 is still on the stack, which means that the object contains itself.
    if (child >= count || depth[child] == -2)
      return -1;
    if (depth[child] >= 0) {
      f.best = std::max(f.best, depth[child]);
      continue;
    }
    if (!push(child))
      return -1;
    // Gives up early on deep input: the returned size already exceeds the limit, which is all
    // plistParse() needs to refuse it.
    if (long(stack.size()) > kMaxPlistDepth + 1)
      return long(stack.size());
  }
  return depth[top];
}

// The deepest nesting of <array> and <dict> elements in XML text (an upper bound: tags inside
// comments and CDATA are skipped, self-closing ones do not count).
long xmlNestingDepth(const char *p, size_t n) {
  long depth = 0, deepest = 0;
  auto startsWith = [&](size_t i, const char *word) {
    size_t len = std::strlen(word);
    return i + len <= n && std::memcmp(p + i, word, len) == 0;
  };
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '<')
      continue;
    if (startsWith(i, "<!--")) {
      const char *end = static_cast<const char *>(memmem(p + i, n - i, "-->", 3));
      if (!end)
        break;
      // Lands on the final '>' of the comment; the loop's increment then steps past it.
      i = size_t(end - p) + 2;
      continue;
    }
    if (startsWith(i, "<![CDATA[")) {
      const char *end = static_cast<const char *>(memmem(p + i, n - i, "]]>", 3));
      if (!end)
        break;
      i = size_t(end - p) + 2;
      continue;
    }
    bool closing = i + 1 < n && p[i + 1] == '/';
    size_t nameAt = i + (closing ? 2 : 1);
    size_t nameLen = startsWith(nameAt, "array") ? 5 : startsWith(nameAt, "dict") ? 4 : 0;
    if (!nameLen || nameAt + nameLen >= n)
      continue;
    char after = p[nameAt + nameLen];
    // The name must end here, or an element such as <dictionary> would count as <dict>.
    if (!(after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r'))
      continue;
    const char *gt = static_cast<const char *>(std::memchr(p + nameAt, '>', n - nameAt));
    if (!gt)
      break;
    // The '>' lies beyond the name, so the character before it exists; <array/> opens nothing and
    // leaves the depth alone.
    bool selfClosing = gt[-1] == '/';
    if (closing) {
      --depth;
    } else if (!selfClosing) {
      // Raises the depth before comparing, so a single <array> gives 1.
      deepest = std::max(deepest, ++depth);
    }
    i = size_t(gt - p);
  }
  return deepest;
}

// Builds a new tree that the caller owns. A nil or too deep member makes the whole result null,
// and each level frees its partly built container on the way out. There is no cycle check here,
// only the depth limit; propertyListToData() rules cycles out first.
plist_t nodeFromValue(const Value &v, int depth) {
  if (depth > kMaxPlistDepth)
    return nullptr;
  switch (v.type()) {
  case Value::Type::Nil:
    return nullptr;
  case Value::Type::Bool:
    return plist_new_bool(v.boolValue() ? 1 : 0);
  case Value::Type::Integer:
    // A negative number keeps its bit pattern: -1 becomes 0xFFFFFFFFFFFFFFFF, and
    // valueFromPlistNode() casts it back to -1.
    return plist_new_uint(static_cast<uint64_t>(v.intValue()));
  case Value::Type::Real:
    return plist_new_real(v.doubleValue());
  case Value::Type::String:
    return plistNewString(v.stringValue());
  case Value::Type::Data: {
    const Data &d = v.dataValue();
    return plist_new_data(reinterpret_cast<const char *>(d.data()), d.size());
  }
  case Value::Type::Date:
    return plistNewDate(v.dateValue());
  case Value::Type::Array: {
    plist_t a = plist_new_array();
    for (const Value &e : v.arrayRef()) {
      plist_t node = nodeFromValue(e, depth + 1);
      if (!node) {
        // Frees the members already appended as well, since the array owns them.
        plist_free(a);
        return nullptr;
      }
      plist_array_append_item(a, node);
    }
    return a;
  }
  case Value::Type::Dictionary: {
    plist_t d = plist_new_dict();
    for (const auto &[k, e] : v.dictRef()) {
      plist_t node = nodeFromValue(e, depth + 1);
      if (!node) {
        plist_free(d);
        return nullptr;
      }
      plist_dict_set_item(d, strToValidUTF8(k).c_str(), node);
    }
    return d;
  }
  }
  return nullptr;
}

// The binary property-list writer. libplist's own writer uniques every object through a hash
// table of fixed size, which makes it quadratic: a catalogue of 30,000 channels took seconds.
// This one uniques scalars (strings, numbers, UIDs, dates, data) through a hash map and writes
// containers as they come, in the standard "bplist00" layout.
class BinaryPlistWriter {
public:
  // The order matters. add() first gives every object its index, because the reference width
  // depends on how many there are; only then can encode() write references. The offsets noted on
  // the way become the table, and the trailer comes last. A writer is good for one call, as its
  // object list and map are not reset. The nodes are borrowed, so the tree must live until this
  // returns.
  Data write(plist_t root) {
    if (!root)
      return {};
    uint64_t top = add(root, 0);
    if (failed_)
      return {};
    // The width must hold the largest index, not the count: 256 objects still need one byte, 257
    // need two.
    refSize_ = bytesFor(objects_.size() > 0 ? objects_.size() - 1 : 0);
    out_.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    for (const Object &o : objects_) {
      offsets.push_back(out_.size());
      encode(o);
    }
    uint64_t tableOffset = out_.size();
    // The table starts after every object, so a width that holds its position holds each offset
    // too.
    size_t offsetSize = bytesFor(tableOffset);
    for (uint64_t off : offsets)
      putBigEndian(off, offsetSize);
    // Six zero bytes, two widths and three 8-byte numbers make up the 32-byte trailer.
    for (int i = 0; i < 6; i++)
      out_.push_back(0);
    out_.push_back(uint8_t(offsetSize));
    out_.push_back(uint8_t(refSize_));
    putBigEndian(objects_.size(), 8);
    putBigEndian(top, 8);
    putBigEndian(tableOffset, 8);
    return std::move(out_);
  }

private:
  struct Object {
    plist_t node = nullptr; // null for a dictionary key
    std::string key;
    std::vector<uint64_t> refs; // members; for a dictionary its keys, then its values
  };

  // The bytes a number needs: 1, 2, 4 or 8 (the widths every reader takes).
  static size_t bytesFor(uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFull ? 4 : 8; }

  void putBigEndian(uint64_t v, size_t n) {
    for (size_t i = n; i-- > 0;)
      out_.push_back(uint8_t(v >> (8 * i)));
  }

  // The scalar's identity for uniquing; "" for a container.
  static std::string identity(plist_t node) {
    std::string id;
    // The tag keeps types apart whose bytes agree, such as the integer 0 and the real 0.0, which
    // are both eight zero bytes.
    auto raw = [&](char tag, const void *p, size_t n) {
      id.push_back(tag);
      id.append(static_cast<const char *>(p), n);
    };
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      id = b ? "b1" : "b0";
      break;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      raw('i', &v, sizeof v);
      break;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      raw('r', &d, sizeof d);
      break;
    }
    case PLIST_DATE: {
      double d = plistDateValue(node);
      raw('t', &d, sizeof d);
      break;
    }
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(node, &v);
      raw('u', &v, sizeof v);
      break;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t len = 0;
      const char *p = plist_get_string_ptr(node, &len);
      // An empty string still yields "s", so it is not mistaken for a node without an identity.
      raw('s', p ? p : "", p ? size_t(len) : 0);
      break;
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char *p = plist_get_data_ptr(node, &len);
      raw('d', p ? p : "", p ? size_t(len) : 0);
      break;
    }
    default:
      break;
    }
    return id;
  }

  uint64_t unique(const std::string &id, Object o) {
    // The index offered is the one the object gets if pushed now; for an identity already seen,
    // emplace changes nothing and the earlier index is returned.
    auto [it, fresh] = unique_.emplace(id, objects_.size());
    if (fresh)
      objects_.push_back(std::move(o));
    return it->second;
  }

  // Returns the node's index in objects_. The 0 returned on failure has no meaning; write() looks
  // at failed_ and discards everything.
  uint64_t add(plist_t node, int depth) {
    if (depth > kMaxPlistDepth) {
      failed_ = true;
      return 0;
    }
    plist_type type = plist_get_node_type(node);
    if (type == PLIST_ARRAY) {
      // The slot is taken before the members are added, so a root container gets index 0. It is
      // reached again by index because adding members can reallocate objects_ and would invalidate
      // a reference.
      uint64_t self = objects_.size();
      objects_.push_back(Object{node, {}, {}});
      std::vector<uint64_t> refs;
      for (PlistNode item : plistArrayItems(node))
        refs.push_back(add(plist_t(item), depth + 1));
      objects_[self].refs = std::move(refs);
      return self;
    }
    if (type == PLIST_DICT) {
      uint64_t self = objects_.size();
      objects_.push_back(Object{node, {}, {}});
      std::vector<uint64_t> keys, values;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // The iterator signals its end with null results. The key is the caller's copy to free,
        // and freeing null does nothing.
        if (!key || !value) {
          free(key);
          break;
        }
        // Uses the same "s" tag as identity(), so a key and a string value with equal text share
        // one object.
        keys.push_back(unique(std::string("s") + key, Object{nullptr, key, {}}));
        free(key);
        values.push_back(add(value, depth + 1));
      }
      free(it);
      // The format wants all keys first, then the values in the same order.
      keys.insert(keys.end(), values.begin(), values.end());
      objects_[self].refs = std::move(keys);
      return self;
    }
    std::string id = identity(node);
    // A node type that identity() does not handle cannot be written, and it fails the whole
    // document instead of being left out.
    if (id.empty()) {
      failed_ = true;
      return 0;
    }
    return unique(id, Object{node, {}, {}});
  }

  void putMarker(uint8_t kind, uint64_t length) {
    // Low bits of 15 are the sign that a length follows, so 15 itself already takes the long form.
    // An ASCII text of 20 characters starts 5F 10 14.
    if (length < 15) {
      out_.push_back(uint8_t(kind << 4 | length));
      return;
    }
    out_.push_back(uint8_t(kind << 4 | 0x0F));
    size_t n = bytesFor(length);
    out_.push_back(uint8_t(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    putBigEndian(length, n);
  }

  void putText(const char *p, size_t len) {
    bool ascii = std::all_of(p, p + len, [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) {
      putMarker(0x5, len);
      out_.insert(out_.end(), p, p + len);
      return;
    }
    std::u16string units;
    // Made well-formed first, because the loop below trusts each lead byte and reads the
    // continuation bytes without checking that they are there.
    std::string text = strToValidUTF8(std::string_view(p, len));
    for (size_t i = 0; i < text.size();) {
      unsigned char c = (unsigned char)text[i];
      uint32_t cp;
      size_t n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (c < 0x80) {
        cp = c;
        n = 1;
      } else {
        // The mask strips the length bits from the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C3 A9 gives 3 << 6 | 0x29 = U+00E9.
        cp = c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; k++)
          cp = cp << 6 | ((unsigned char)text[i + k] & 0x3F);
      }
      i += n;
      if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600, which splits into D83D and DE00.
        cp -= 0x10000;
        units.push_back(char16_t(0xD800 + (cp >> 10)));
        units.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
      } else {
        units.push_back(char16_t(cp));
      }
    }
    // The length counts 16-bit units, so a character outside the basic plane counts as two.
    putMarker(0x6, units.size());
    for (char16_t u : units)
      putBigEndian(u, 2);
  }

  void putReal(uint8_t marker, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    out_.push_back(marker);
    putBigEndian(bits, 8);
  }

  void encode(const Object &o) {
    if (!o.node) {
      putText(o.key.data(), o.key.size());
      return;
    }
    switch (plist_get_node_type(o.node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(o.node, &b);
      out_.push_back(b ? 0x09 : 0x08);
      break;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(o.node, &v);
      // One, two and four bytes read as unsigned, eight as signed (a negative number).
      size_t n = bytesFor(v);
      // The marker's low bits are the width's power of two: 300 is written as 11 01 2C.
      out_.push_back(uint8_t(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
      putBigEndian(v, n);
      break;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(o.node, &d);
      putReal(0x23, d);
      break;
    }
    case PLIST_DATE:
      putReal(0x33, plistDateValue(o.node));
      break;
    case PLIST_UID: {
      uint64_t v = 0;
      plist_get_uid_val(o.node, &v);
      size_t n = bytesFor(v);
      // A UID's marker holds the width less one, unlike an integer's power of two.
      out_.push_back(uint8_t(0x80 | (n - 1)));
      putBigEndian(v, n);
      break;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t len = 0;
      const char *p = plist_get_string_ptr(o.node, &len);
      putText(p ? p : "", p ? size_t(len) : 0);
      break;
    }
    case PLIST_DATA: {
      uint64_t len = 0;
      const char *p = plist_get_data_ptr(o.node, &len);
      putMarker(0x4, p ? len : 0);
      if (p)
        out_.insert(out_.end(), p, p + len);
      break;
    }
    case PLIST_ARRAY:
      putMarker(0xA, o.refs.size());
      for (uint64_t r : o.refs)
        putBigEndian(r, refSize_);
      break;
    case PLIST_DICT:
      // refs holds keys and values together, while the marker counts pairs.
      putMarker(0xD, o.refs.size() / 2);
      for (uint64_t r : o.refs)
        putBigEndian(r, refSize_);
      break;
    default:
      break;
    }
  }

  // An object's position here is the number that references and the offset table use, so entries
  // are not reordered or removed.
  std::vector<Object> objects_;
  std::unordered_map<std::string, uint64_t> unique_;
  Data out_;
  size_t refSize_ = 1;
  bool failed_ = false;
};

} // namespace

plist_t plistNodeFromValue(const Value &v) { return nodeFromValue(v, 0); }

plist_t plistNewString(const std::string &s) {
  // A property list holds Unicode text only; ill-formed bytes become U+FFFD rather than
  // being garbled by the writer.
  return plist_new_string(strToValidUTF8(s).c_str());
}

plist_t plistNewDate(double secondsSince2001) {
  // The node keeps seconds and microseconds as 32-bit numbers of the same sign.
  double limit = double(std::numeric_limits<int32_t>::max());
  // NaN and infinities have no date form and become 0, the reference date itself.
  if (!std::isfinite(secondsSince2001))
    secondsSince2001 = 0;
  // Clamped before the conversions below, since turning an out-of-range double into int32_t is
  // undefined.
  secondsSince2001 = std::fmax(-limit, std::fmin(limit, secondsSince2001));
  double whole = std::trunc(secondsSince2001);
  int32_t usec = int32_t(std::lround((secondsSince2001 - whole) * 1e6));
  int32_t sec = int32_t(whole);
  // Rounding can reach a full second: 1.9999999 gives 1 second and 1000000 microseconds, which
  // carries to 2 and 0.
  if (usec >= 1000000) {
    sec += 1;
    usec -= 1000000;
  } else if (usec <= -1000000) {
    sec -= 1;
    usec += 1000000;
  }
  return plist_new_date(sec, usec);
}

double plistDateValue(plist_t node) {
  int32_t sec = 0, usec = 0;
  plist_get_date_val(node, &sec, &usec);
  // The microseconds come back without their sign.
  double frac = std::fabs(double(usec)) / 1e6;
  return sec < 0 ? double(sec) - frac : double(sec) + frac;
}

// Copies the tree into a Value and leaves the node to its owner. One member that cannot be
// converted fails the whole result, so no partial document is returned.
std::optional<Value> valueFromPlistNode(plist_t node, int depth) {
  if (!node || depth > kMaxPlistDepth)
    return std::nullopt;
  switch (plist_get_node_type(node)) {
  case PLIST_BOOLEAN: {
    uint8_t b = 0;
    plist_get_bool_val(node, &b);
    return Value(b != 0);
  }
  case PLIST_UINT: {
    uint64_t u = 0;
    plist_get_uint_val(node, &u);
    return Value(static_cast<long long>(u));
  }
  case PLIST_REAL: {
    double d = 0;
    plist_get_real_val(node, &d);
    return Value(d);
  }
  case PLIST_STRING: {
    uint64_t len = 0;
    const char *s = plist_get_string_ptr(node, &len);
    return Value(s ? std::string(s, size_t(len)) : std::string());
  }
  case PLIST_DATA: {
    uint64_t len = 0;
    const char *p = plist_get_data_ptr(node, &len);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(p);
    return Value(p ? Data(bytes, bytes + len) : Data());
  }
  case PLIST_DATE:
    return Value::date(plistDateValue(node));
  case PLIST_UID: {
    // Outside keyed archives a UID reads as its XML spelling.
    uint64_t u = 0;
    plist_get_uid_val(node, &u);
    return Value::dictionary({{"CF$UID", Value(static_cast<long long>(u))}});
  }
  case PLIST_ARRAY: {
    Array out;
    std::vector<PlistNode> items = plistArrayItems(node);
    out.reserve(items.size());
    for (PlistNode item : items) {
      auto e = valueFromPlistNode(item, depth + 1);
      if (!e)
        return std::nullopt;
      out.push_back(std::move(*e));
    }
    return Value(std::move(out));
  }
  case PLIST_DICT: {
    Dictionary out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    if (!it)
      return std::nullopt;
    bool ok = true;
    for (;;) {
      char *key = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, it, &key, &item);
      if (!item) {
        std::free(key);
        break;
      }
      auto e = valueFromPlistNode(item, depth + 1);
      if (!e || !key) {
        // Each way out of the loop frees the key; the iterator is freed once after it, for success
        // and failure alike.
        std::free(key);
        ok = false;
        break;
      }
      out[key] = std::move(*e);
      std::free(key);
    }
    std::free(it);
    if (!ok)
      return std::nullopt;
    return Value(std::move(out));
  }
  default:
    return std::nullopt;
  }
}

// The items are borrowed from the array and stay valid only as long as it does. Null or a node of
// another type gives an empty list.
std::vector<PlistNode> plistArrayItems(PlistNode array) {
  std::vector<PlistNode> items;
  if (!array || plist_get_node_type(plist_t(array)) != PLIST_ARRAY)
    return items;
  items.reserve(plist_array_get_size(plist_t(array)));
  plist_array_iter it = nullptr;
  plist_array_new_iter(plist_t(array), &it);
  if (!it)
    return items;
  for (;;) {
    plist_t item = nullptr;
    plist_array_next_item(plist_t(array), it, &item);
    if (!item)
      break;
    items.push_back(item);
  }
  free(it);
  return items;
}

// Returns a tree to be released with plist_free(), or null. `format` is written only on success.
plist_t plistParse(const Data &data, PropertyListFormat *format) {
  // libplist takes the length as 32 bits, so larger data would be cut off by the cast below.
  if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max())
    return nullptr;
  const char *p = reinterpret_cast<const char *>(data.data());
  uint32_t len = uint32_t(data.size());
  bool binary = data.size() >= 8 && std::equal(data.begin(), data.begin() + 8, "bplist00");
  plist_t root = nullptr;
  if (binary) {
    long depth = binaryNestingDepth(data.data(), data.size());
    // Runs before libplist parses, as its recursion is what the limit protects. Leaves count as a
    // level here, so 511 nested arrays around a number still pass.
    if (depth < 0 || depth > kMaxPlistDepth)
      return nullptr;
    plist_from_bin(p, len, &root);
  } else {
    // The XML reader wants no byte-order mark, and no zero bytes (libplist aborts on a string
    // holding one); trailing zeros some writers add are dropped.
    if (len >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      p += 3;
      len -= 3;
    }
    // Trailing zeros go first; a zero byte left after that lies inside the text and refuses the
    // document.
    while (len > 0 && p[len - 1] == 0)
      --len;
    if (len == 0 || std::memchr(p, 0, len))
      return nullptr;
    if (xmlNestingDepth(p, len) > kMaxPlistDepth)
      return nullptr;
    plist_from_xml(p, len, &root);
  }
  if (root && format)
    *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
  return root;
}

Data plistSerialize(plist_t node, PropertyListFormat format) {
  if (format == PropertyListFormat::Binary)
    return BinaryPlistWriter().write(plist_t(node));
  char *bytes = nullptr;
  uint32_t len = 0;
  plist_to_xml(node, &bytes, &len);
  Data out;
  // Copied because the buffer belongs to libplist and is released just below.
  if (bytes)
    out.assign(reinterpret_cast<uint8_t *>(bytes), reinterpret_cast<uint8_t *>(bytes) + len);
  plist_to_xml_free(bytes);
  return out;
}

bool isPropertyListValue(const Value &value) {
  std::unordered_set<const void *> path;
  return isPlistValue(value, 0, path);
}

std::optional<Value> propertyListFromData(const Data &data, PropertyListFormat *format) {
  plist_t root = plistParse(data, format);
  if (!root)
    return std::nullopt;
  auto v = valueFromPlistNode(root, 0);
  // The Value holds its own copies, so the tree can go whether or not the conversion succeeded.
  plist_free(root);
  return v;
}

Data propertyListToData(const Value &value, PropertyListFormat format) {
  // Catches cycles before any node is built; an array that contains itself would otherwise be
  // expanded down to the depth limit.
  if (!isPropertyListValue(value))
    return {};
  plist_t node = plistNodeFromValue(value);
  if (!node)
    return {};
  Data out = plistSerialize(node, format);
  plist_free(node);
  return out;
}

// A failed read and unusable content both come back as nullopt, so the caller cannot tell them
// apart.
std::optional<Value> readPropertyListFile(const std::string &path, size_t maxBytes) {
  auto data = FileManager::readData(path, maxBytes);
  if (!data)
    return std::nullopt;
  return propertyListFromData(*data);
}

bool writePropertyListFile(const std::string &path, const Value &value, PropertyListFormat format) {
  Data bytes = propertyListToData(value, format);
  // Stops before the file is touched, so a value that cannot be serialized leaves existing content
  // in place.
  if (bytes.empty())
    return false;
  return FileManager::writeDataAtomically(path, bytes);
}
