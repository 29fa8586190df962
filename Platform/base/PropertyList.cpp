#include "Platform/base/PropertyList.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/StringUtil.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

namespace {

// Deeper nesting than this is refused: no real document needs it, and it bounds recursion.
constexpr int kMaxDepth = 512;

bool isPlistValue(const Value &v, int depth, std::unordered_set<const void *> &path) {
  if (depth > kMaxDepth)
    return false;
  switch (v.type()) {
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
  auto validSize = [](size_t n) { return n == 1 || n == 2 || n == 4 || n == 8; };
  if (!validSize(offsetSize) || !validSize(refSize) || count == 0 || top >= count)
    return -1;
  size_t bodyEnd = size - 32;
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
    if (!container && !text)
      return true;
    uint64_t length = marker & 0x0F, pos = off + 1;
    if (length == 0x0F) {
      if (pos >= tableOffset || (data[pos] >> 4) != 0x1)
        return false;
      size_t bytes = size_t(1) << (data[pos] & 0x0F);
      if (bytes > 8 || pos + 1 + bytes > tableOffset)
        return false;
      length = readBigEndian(data + pos + 1, bytes);
      pos += 1 + bytes;
    }
    if (text) {
      // libplist aborts on a string holding a zero character, so such a file is refused here.
      uint64_t unit = kind == 0x6 ? 2 : 1;
      if (length > (tableOffset - pos) / unit)
        return false;
      for (uint64_t k = 0; k < length; ++k)
        if (data[pos + k * unit] == 0 && data[pos + k * unit + unit - 1] == 0)
          return false;
      return true;
    }
    uint64_t refs = kind == 0xD ? length * 2 : length;
    if (length > tableOffset || refs > (tableOffset - pos) / refSize)
      return false;
    first = pos;
    n = refs;
    return true;
  };
  std::vector<int32_t> depth(size_t(count), -1); // -1 not seen, -2 being measured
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
    Frame &f = stack.back();
    if (f.next == f.n) {
      int32_t d = f.best + 1;
      depth[f.obj] = d;
      stack.pop_back();
      if (!stack.empty())
        stack.back().best = std::max(stack.back().best, d);
      continue;
    }
    uint64_t child = readBigEndian(data + f.first + f.next * refSize, refSize);
    ++f.next;
    if (child >= count || depth[child] == -2)
      return -1;
    if (depth[child] >= 0) {
      f.best = std::max(f.best, depth[child]);
      continue;
    }
    if (!push(child))
      return -1;
    if (long(stack.size()) > kMaxDepth + 1)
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
    if (!(after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\n' || after == '\r'))
      continue;
    const char *gt = static_cast<const char *>(std::memchr(p + nameAt, '>', n - nameAt));
    if (!gt)
      break;
    bool selfClosing = gt[-1] == '/';
    if (closing) {
      --depth;
    } else if (!selfClosing) {
      deepest = std::max(deepest, ++depth);
    }
    i = size_t(gt - p);
  }
  return deepest;
}

plist_t nodeFromValue(const Value &v, int depth) {
  if (depth > kMaxDepth)
    return nullptr;
  switch (v.type()) {
  case Value::Type::Nil:
    return nullptr;
  case Value::Type::Bool:
    return plist_new_bool(v.boolValue() ? 1 : 0);
  case Value::Type::Integer:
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
  if (!std::isfinite(secondsSince2001))
    secondsSince2001 = 0;
  secondsSince2001 = std::fmax(-limit, std::fmin(limit, secondsSince2001));
  double whole = std::trunc(secondsSince2001);
  int32_t usec = int32_t(std::lround((secondsSince2001 - whole) * 1e6));
  int32_t sec = int32_t(whole);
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

std::optional<Value> valueFromPlistNode(plist_t node, int depth) {
  if (!node || depth > kMaxDepth)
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
    uint32_t n = plist_array_get_size(node);
    out.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      auto e = valueFromPlistNode(plist_array_get_item(node, i), depth + 1);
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

plist_t plistParse(const Data &data, PropertyListFormat *format) {
  if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max())
    return nullptr;
  const char *p = reinterpret_cast<const char *>(data.data());
  uint32_t len = uint32_t(data.size());
  bool binary = data.size() >= 8 && std::equal(data.begin(), data.begin() + 8, "bplist00");
  plist_t root = nullptr;
  if (binary) {
    long depth = binaryNestingDepth(data.data(), data.size());
    if (depth < 0 || depth > kMaxDepth)
      return nullptr;
    plist_from_bin(p, len, &root);
  } else {
    // The XML reader wants no byte-order mark, and no zero bytes (libplist aborts on a string
    // holding one); trailing zeros some writers add are dropped.
    if (len >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      p += 3;
      len -= 3;
    }
    while (len > 0 && p[len - 1] == 0)
      --len;
    if (len == 0 || std::memchr(p, 0, len))
      return nullptr;
    if (xmlNestingDepth(p, len) > kMaxDepth)
      return nullptr;
    plist_from_xml(p, len, &root);
  }
  if (root && format)
    *format = binary ? PropertyListFormat::Binary : PropertyListFormat::XML;
  return root;
}

Data plistSerialize(plist_t node, PropertyListFormat format) {
  char *bytes = nullptr;
  uint32_t len = 0;
  if (format == PropertyListFormat::Binary)
    plist_to_bin(node, &bytes, &len);
  else
    plist_to_xml(node, &bytes, &len);
  Data out;
  if (bytes)
    out.assign(reinterpret_cast<uint8_t *>(bytes), reinterpret_cast<uint8_t *>(bytes) + len);
  if (format == PropertyListFormat::Binary)
    plist_to_bin_free(bytes);
  else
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
  plist_free(root);
  return v;
}

Data propertyListToData(const Value &value, PropertyListFormat format) {
  if (!isPropertyListValue(value))
    return {};
  plist_t node = plistNodeFromValue(value);
  if (!node)
    return {};
  Data out = plistSerialize(node, format);
  plist_free(node);
  return out;
}

std::optional<Value> readPropertyListFile(const std::string &path) {
  auto data = FileManager::readData(path);
  if (!data)
    return std::nullopt;
  return propertyListFromData(*data);
}

bool writePropertyListFile(const std::string &path, const Value &value, PropertyListFormat format) {
  Data bytes = propertyListToData(value, format);
  if (bytes.empty())
    return false;
  return FileManager::writeDataAtomically(path, bytes);
}
