/*
 * Folds, searches and sorts UTF-8 text for lists that people read. A search folds its needle once
 * and tests each text against it, with a copy-free path for ASCII texts. Sorting takes another
 * road: an ICU collator for the current locale turns each text into a byte key, and the keys are
 * compared. The fold cache and the collator belong to one thread each, so threads never share
 * them.
 */
#include "Platform/base/StringSearch.h"

#include "Platform/base/Locale.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_map>

namespace {

bool isASCII(const std::string &s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether the ASCII text holds the folded (lower-case ASCII) needle, without making a copy:
// lists test every row on every keystroke.
bool asciiContainsFolded(const std::string &hay, const std::string &foldedNeedle) {
  // Only the text's letters are lowered here, so a needle holding a capital finds nothing. An
  // empty needle would be found at the start of the text, which is why callers stop it earlier.
  auto it = std::search(hay.begin(), hay.end(), foldedNeedle.begin(), foldedNeedle.end(),
                        [](char h, char n) { return lowerASCII(h) == n; });
  return it != hay.end();
}

// One code point without its accents and case: its canonical decomposition without the
// combining marks, case-folded in full ("ß" -> "ss"). Hangul syllables stay whole, and an
// ill-formed byte becomes U+FFFD. Folds are kept per thread: a list holds few distinct letters.
const std::string &foldedCodePoint(UChar32 c) {
  thread_local std::unordered_map<UChar32, std::string> cache;
  auto it = cache.find(c);
  if (it != cache.end())
    return it->second;
  std::string folded;
  if (c < 0) {
    folded = "\xEF\xBF\xBD";
  } else if (u_charType(c) != U_NON_SPACING_MARK) {
    icu::UnicodeString whole(c), decomposed, bare;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    // Decomposing a syllable would split it into jamo, and "가" would then be found inside "각",
    // which starts with the same two.
    bool hangul = c >= 0xAC00 && c <= 0xD7A3;
    if (U_SUCCESS(status) && !hangul && nfd->getDecomposition(c, decomposed)) {
      for (int32_t i = 0; i < decomposed.length();) {
        UChar32 d = decomposed.char32At(i);
        i += U16_LENGTH(d);
        if (u_charType(d) != U_NON_SPACING_MARK)
          bare.append(d);
      }
    } else {
      bare = whole;
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
  }
  // Clearing before the insertion keeps the returned entry alive. The reference lasts only until a
  // later call on this thread clears the cache, so its text has to be used at once.
  if (cache.size() > 4096)
    cache.clear();
  return cache.emplace(c, std::move(folded)).first->second;
}

bool containsFolded(const std::string &hay, const std::string &foldedNeedle) {
  // An ASCII text folds to ASCII, so a needle that still holds other letters after folding cannot
  // be in it.
  if (isASCII(hay))
    return isASCII(foldedNeedle) && asciiContainsFolded(hay, foldedNeedle);
  return strFoldCaseAndDiacritics(hay).find(foldedNeedle) != std::string::npos;
}

// One collator per thread for the current locale, made again when the locale changes.
const icu::Collator *currentCollator() {
  thread_local std::string localeId;
  thread_local std::unique_ptr<icu::Collator> collator;
  std::string id = Locale::currentLocale().formattingIdentifier();
  if (!collator || id != localeId) {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale(id.c_str()), status));
    // Without a collator for the locale the root order serves. If that fails too the pointer stays
    // null, the next call tries again, and callers compare bytes instead.
    if (U_FAILURE(status) || !collator) {
      status = U_ZERO_ERROR;
      collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    localeId = id;
  }
  return collator.get();
}

// The result refers into the element, or to one shared empty text, so it must not outlive the
// element.
const std::string &textOf(const Value &element, const std::string &key) {
  static const std::string empty;
  if (key.empty())
    return element.isString() ? element.stringValue() : empty;
  const Dictionary *d = element.dictPtr();
  if (!d)
    return empty;
  auto it = d->find(key);
  return it != d->end() && it->second.isString() ? it->second.stringValue() : empty;
}

} // namespace

std::string strFoldCaseAndDiacritics(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  const auto *bytes = reinterpret_cast<const uint8_t *>(s.data());
  int32_t length = int32_t(s.size());
  for (int32_t i = 0; i < length;) {
    if (bytes[i] < 0x80) {
      out += lowerASCII(char(bytes[i++]));
      continue;
    }
    UChar32 c;
    // U8_NEXT moves i past the sequence. A combining mark on its own folds to nothing, so "e"
    // followed by U+0301 gives "e", as the single letter "é" does.
    U8_NEXT(bytes, i, length, c);
    out += foldedCodePoint(c);
  }
  return out;
}

bool strContainsCD(const std::string &hay, const std::string &needle) {
  if (needle.empty())
    return false;
  std::string folded = strFoldCaseAndDiacritics(needle);
  // A needle made only of combining marks folds to nothing, and so matches nothing.
  return !folded.empty() && containsFolded(hay, folded);
}

Value filteredArrayContainsCD(const Value &array, const std::string &key, const std::string &word) {
  Value out = Value::array();
  std::string folded = strFoldCaseAndDiacritics(word);
  if (folded.empty())
    return out;
  Array &result = *out.arrayPtr();
  for (const Value &element : array.arrayRef()) {
    const std::string &text = textOf(element, key);
    if (!text.empty() && containsFolded(text, folded))
      result.push_back(element);
  }
  return out;
}

int strLocalizedCompare(const std::string &a, const std::string &b) {
  const icu::Collator *c = currentCollator();
  if (!c)
    return a < b ? -1 : (a == b ? 0 : 1);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = c->compareUTF8(a, b, status);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

Value sortedArrayUsingLocalizedCompare(const Value &array, const std::string &key) {
  const Array &in = array.arrayRef();
  // Each text's sort key is made once; comparing keys is then a byte comparison.
  std::vector<std::string> keys(in.size());
  const icu::Collator *c = currentCollator();
  for (size_t i = 0; i < in.size(); ++i) {
    const std::string &text = textOf(in[i], key);
    if (!c) {
      keys[i] = text;
      continue;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    // The first call only measures the key, with its closing zero byte; the second fills the
    // string resized to that length.
    int32_t n = c->getSortKey(u, nullptr, 0);
    keys[i].resize(size_t(std::max(n, 0)));
    if (n > 0)
      c->getSortKey(u, reinterpret_cast<uint8_t *>(keys[i].data()), n);
  }
  std::vector<size_t> order(in.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Positions are sorted instead of the elements, so keys and elements stay matched by index:
  // texts "b", "a", "a" give the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return keys[x] < keys[y]; });
  Array out;
  out.reserve(in.size());
  for (size_t i : order)
    out.push_back(in[i]);
  return Value(std::move(out));
}
