#include "Platform/base/StringUtil.h"

// The printf-like formatter over Values (strFormatValues, declared in StringUtil.h).

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {

// snprintf under the C locale, whatever the process locale is, so "." stays the decimal point.
template <class T> std::string cFormat(const std::string &spec, T value) {
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  locale_t previous = cLocale ? uselocale(cLocale) : locale_t(0);
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), value);
  std::string out;
  if (n >= 0 && size_t(n) < sizeof small) {
    out.assign(small, size_t(n));
  } else if (n >= 0) {
    out.resize(size_t(n) + 1);
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(size_t(n));
  }
  if (previous)
    uselocale(previous);
  return out;
}

// Pads text to a width in characters (not bytes), honouring the '-' flag.
std::string pad(const std::string &text, int width, bool left) {
  if (width <= 0)
    return text;
  size_t chars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80)
      ++chars;
  if (chars >= size_t(width))
    return text;
  std::string fill(size_t(width) - chars, ' ');
  return left ? text + fill : fill + text;
}

// Cuts text to at most `precision` characters without splitting a UTF-8 sequence.
std::string truncateChars(const std::string &text, int precision) {
  if (precision < 0)
    return text;
  size_t chars = 0, i = 0;
  while (i < text.size()) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == size_t(precision))
        break;
      ++chars;
    }
    ++i;
  }
  return text.substr(0, i);
}

// The arguments of a format: taken one after another, or by their position ("%2$@").
class FormatArguments {
public:
  FormatArguments(const Value *args, size_t count) : args_(args), count_(count) {}
  Value at(size_t index) const { return index < count_ ? args_[index] : Value(); }
  Value next() { return at(next_++); }

private:
  const Value *args_;
  size_t count_;
  size_t next_ = 0;
};

// One conversion: "%[N$][flags][width][.precision][length]conv".
struct Conversion {
  long position = -1; // the argument "N$" names, -1 for the next one
  std::string flags;
  int width = -1, precision = -1;
  bool longModifier = false;
  char conv = 0;
};

// A count written in digits from fmt[i], at most 4096.
int readCount(const std::string &fmt, size_t &i, bool &any) {
  int v = 0;
  any = false;
  while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
    v = std::min(v * 10 + (fmt[i++] - '0'), 4096);
    any = true;
  }
  return v;
}

// Reads the conversion that starts after its '%' at fmt[i], up to and with its conversion
// character; false when the format ends before it. A width or precision given as '*' takes the
// next argument.
bool readConversion(const std::string &fmt, size_t &i, FormatArguments &args, Conversion &c) {
  const size_t n = fmt.size();
  // Positional argument "N$".
  {
    size_t j = i;
    long num = 0;
    while (j < n && fmt[j] >= '0' && fmt[j] <= '9' && num < 100000)
      num = num * 10 + (fmt[j++] - '0');
    if (j > i && j < n && fmt[j] == '$' && num > 0) {
      c.position = num - 1;
      i = j + 1;
    }
  }
  while (i < n && std::strchr("-+ 0#'", fmt[i])) {
    if (fmt[i] != '\'')
      c.flags += fmt[i];
    ++i;
  }
  bool any = false;
  if (i < n && fmt[i] == '*') {
    ++i;
    int64_t w = args.next().intValue();
    if (w < 0) {
      c.flags += '-';
      w = -w;
    }
    c.width = int(std::min<int64_t>(w, 4096));
  } else if (int w = readCount(fmt, i, any); any) {
    c.width = w;
  }
  if (i < n && fmt[i] == '.') {
    ++i;
    if (i < n && fmt[i] == '*') {
      ++i;
      int64_t p = args.next().intValue();
      c.precision = p < 0 ? -1 : int(std::min<int64_t>(p, 4096));
    } else {
      c.precision = readCount(fmt, i, any);
    }
  }
  while (i < n && std::strchr("hlqLzjt", fmt[i])) {
    if (fmt[i] != 'h')
      c.longModifier = true;
    ++i;
  }
  if (i >= n)
    return false;
  c.conv = fmt[i++];
  return true;
}

// The text of one conversion with its argument; false for a conversion character that takes
// none, which the format then keeps as it is written.
bool formatConversion(const Conversion &c, FormatArguments &args, std::string &out) {
  auto take = [&]() -> Value { return c.position >= 0 ? args.at(size_t(c.position)) : args.next(); };
  std::string spec = "%" + c.flags;
  if (c.width >= 0)
    spec += std::to_string(c.width);
  if (c.precision >= 0)
    spec += "." + std::to_string(c.precision);
  bool left = c.flags.find('-') != std::string::npos;
  switch (c.conv) {
  case '@':
    out += pad(truncateChars(take().description(), c.precision), c.width, left);
    return true;
  case 's': {
    Value v = take();
    std::string text = v.isNil() ? "(null)" : v.isString() ? v.stringValue() : v.description();
    out += pad(truncateChars(text, c.precision), c.width, left);
    return true;
  }
  case 'd':
  case 'i':
    out += cFormat(spec + "lld", static_cast<long long>(take().intValue()));
    return true;
  case 'u':
  case 'x':
  case 'X':
  case 'o': {
    int64_t v = take().intValue();
    unsigned long long u = static_cast<unsigned long long>(v);
    // Without a length modifier the argument is a 32-bit int, as the platform reads it.
    if (!c.longModifier && v >= std::numeric_limits<int32_t>::min() &&
        v <= std::numeric_limits<uint32_t>::max())
      u = static_cast<uint32_t>(v);
    out += cFormat(spec + "ll" + c.conv, u);
    return true;
  }
  case 'c':
    out += pad(std::string(1, char(take().intValue())), c.width, left);
    return true;
  case 'C': {
    std::string text;
    strAppendUTF8(text, int32_t(take().intValue()));
    out += pad(text, c.width, left);
    return true;
  }
  case 'f':
  case 'F':
  case 'e':
  case 'E':
  case 'g':
  case 'G':
  case 'a':
  case 'A':
    out += cFormat(spec + c.conv, take().doubleValue());
    return true;
  case 'p':
    out += pad(take().description(), c.width, left);
    return true;
  default:
    return false;
  }
}

} // namespace

std::string strFormatValues(const std::string &fmt, const Value *args, size_t count) {
  std::string out;
  FormatArguments arguments(args, count);
  size_t i = 0;
  const size_t n = fmt.size();
  while (i < n) {
    if (fmt[i] != '%') {
      size_t pct = fmt.find('%', i);
      if (pct == std::string::npos)
        pct = n;
      out.append(fmt, i, pct - i);
      i = pct;
      continue;
    }
    size_t specStart = i++;
    if (i >= n) {
      out += '%';
      break;
    }
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    Conversion c;
    if (!readConversion(fmt, i, arguments, c)) {
      out.append(fmt, specStart, std::string::npos);
      break;
    }
    if (!formatConversion(c, arguments, out))
      out.append(fmt, specStart, i - specStart);
  }
  return out;
}
