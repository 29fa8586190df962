/*
 * Reads a binary property list directly from the caller's bytes, without building a tree. open()
 * checks the trailer and must succeed before other calls; it keeps only a pointer, so the data
 * must outlive the reader unchanged. Nodes are object indexes: object() looks one up in the offset
 * table and checks its extent, and the other accessors build on that result. Text is converted to
 * UTF-8 by textOf().
 */
#include "Platform/base/PlistNodes.h"

#include <cmath>
#include <cstring>

namespace plist_nodes {

bool BinaryDoc::open(const Data &d) {
  data_ = d.data();
  size_t size = d.size();
  if (size < 8 + 32 || std::memcmp(data_, "bplist00", 8) != 0)
    return false;
  // The last 32 bytes are the trailer: byte 6 is the offset width, byte 7 the reference width,
  // then come three 8-byte numbers, the object count, the top object and the table's position.
  const uint8_t *t = data_ + size - 32;
  offsetSize_ = t[6];
  refSize_ = t[7];
  count_ = readBigEndian(t + 8, 8);
  top_ = readBigEndian(t + 16, 8);
  table_ = readBigEndian(t + 24, 8);
  uint64_t bodyEnd = size - 32;
  if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || count_ == 0 || top_ >= count_)
    return false;
  // Dividing avoids overflow in count_ * offsetSize_. With the table at 100, the body ending at
  // 108 and 2-byte offsets, at most 4 objects fit.
  return table_ >= 8 && table_ <= bodyEnd && count_ <= (bodyEnd - table_) / offsetSize_;
}

NodeKind BinaryDoc::kind(Node n) const {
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

BinaryDoc::Node BinaryDoc::dictGet(Node n, const char *key) const {
  Obj o;
  if (!object(n, o) || o.kind != 0xD)
    return kNone;
  // The first pass compares raw bytes and builds no strings; UTF-16 keys are decoded only when it
  // finds nothing.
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

size_t BinaryDoc::dictSize(Node n) const {
  Obj o;
  return object(n, o) && o.kind == 0xD ? size_t(o.length) : 0;
}

std::vector<BinaryDoc::Node> BinaryDoc::items(Node n) const {
  std::vector<Node> out;
  Obj o;
  if (!object(n, o) || (o.kind != 0xA && o.kind != 0xC))
    return out;
  // object() has checked the length against the bytes present, so a false count cannot cause a
  // huge allocation.
  out.reserve(size_t(o.length));
  for (uint64_t i = 0; i < o.length; ++i)
    out.push_back(ref(o, i));
  return out;
}

bool BinaryDoc::uidValue(Node n, uint64_t &v) const {
  Obj o;
  if (!object(n, o) || o.kind != 0x8)
    return false;
  v = readBigEndian(data_ + o.pos, size_t(o.length));
  return true;
}

bool BinaryDoc::uintValue(Node n, uint64_t &v) const {
  Obj o;
  if (!object(n, o) || o.kind != 0x1)
    return false;
  // A negative integer arrives as its 64-bit two's complement pattern; scalar() casts the same
  // bits back to signed.
  v = integerOf(o);
  return true;
}

bool BinaryDoc::realValue(Node n, double &v) const {
  Obj o;
  if (!object(n, o) || o.kind != 0x2)
    return false;
  return readReal(o, v);
}

bool BinaryDoc::stringValue(Node n, std::string &out) const {
  Obj o;
  return object(n, o) && textOf(o, out);
}

std::optional<Value> BinaryDoc::scalar(Node n) const {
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
    // 1.23456789 becomes 1.234568.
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

// A 16-byte number keeps its low eight bytes, as the tree reader does.
uint64_t BinaryDoc::integerOf(const Obj &o) const {
  return o.length > 8 ? readBigEndian(data_ + o.pos + o.length - 8, 8)
                      : readBigEndian(data_ + o.pos, size_t(o.length));
}

bool BinaryDoc::textOf(const Obj &o, std::string &out) const {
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
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c == 0)
      return false;
    // A surrogate without its partner becomes the replacement character, while a zero character
    // above fails the whole string.
    if (c >= 0xD800 && c <= 0xDFFF)
      c = 0xFFFD;
    appendUTF8(out, c);
  }
  return true;
}

bool BinaryDoc::exactText(const Obj &o, std::string &out) const {
  if (o.kind == 0x5)
    return textOf(o, out);
  // libplist makes no text of an empty UTF-16 string (as a key it refuses the file).
  if (o.kind != 0x6 || o.length == 0)
    return false;
  // Checks the pairing first, so textOf() below has no surrogate to replace.
  for (uint64_t i = 0; i < o.length; ++i) {
    uint32_t c = uint32_t(readBigEndian(data_ + o.pos + 2 * i, 2));
    if (c >= 0xDC00 && c <= 0xDFFF)
      return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= o.length)
        return false;
      uint32_t low = uint32_t(readBigEndian(data_ + o.pos + 2 * (i + 1), 2));
      if (low < 0xDC00 || low > 0xDFFF)
        return false;
      ++i;
    }
  }
  return textOf(o, out);
}

// Writes one to four bytes by the size of c: U+00E9 becomes C3 A9.
void BinaryDoc::appendUTF8(std::string &out, uint32_t c) {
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

// Only 4-byte and 8-byte reals are taken; for another width v stays as it was.
bool BinaryDoc::readReal(const Obj &o, double &v) const {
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

// The object's marker and extent; false when it does not lie inside the objects' bytes.
bool BinaryDoc::object(Node n, Obj &o) const {
  // Also turns away kNone, since open() bounds count_ by the size of the data.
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
    // The low bits are a power of two: 3 means 8 bytes, 4 means 16.
    o.length = uint64_t(1) << o.info;
    // The offset is below table_, so pos is at most table_ and the subtraction cannot wrap.
    return o.length <= table_ - o.pos;
  case 0x3:
    o.length = 8;
    return o.length <= table_ - o.pos;
  case 0x8:
    // A UID stores its width less one: marker 0x81 has two bytes.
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
  // Low bits of 15 mean that the length follows as an integer object. For 5F 10 14 the length is
  // 20 and the content starts three bytes after the object's offset.
  if (o.info == 0x0F) {
    if (o.pos >= table_ || (data_[o.pos] >> 4) != 0x1 || (data_[o.pos] & 0x0F) > 3)
      return false;
    size_t bytes = size_t(1) << (data_[o.pos] & 0x0F);
    if (bytes > table_ - o.pos - 1)
      return false;
    o.length = readBigEndian(data_ + o.pos + 1, bytes);
    o.pos += 1 + bytes;
  }
  // Length counts units, so the room is divided by the unit size instead of multiplying, which
  // could overflow. With 2-byte references, a dictionary of 3 pairs needs 12 bytes.
  return o.length <= (table_ - o.pos) / unit;
}

} // namespace plist_nodes
