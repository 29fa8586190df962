#include "Platform/base/TextCompare.h"

#include "Platform/base/Locale.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// The folded form of one code point: decomposed, its combining marks dropped, its case folded.
// Decomposition and case folding act on each code point by itself, so folding a text code point
// by code point gives what folding it whole gives.
std::string foldCodePoint(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString text(c);
  if (U_SUCCESS(status))
    text = nfd->normalize(text, status);
  if (U_FAILURE(status))
    text = icu::UnicodeString(c);
  icu::UnicodeString bare;
  for (int32_t i = 0; i < text.length();) {
    UChar32 d = text.char32At(i);
    if (u_charType(d) != U_NON_SPACING_MARK)
      bare.append(d);
    i += U16_LENGTH(d);
  }
  bare.foldCase();
  std::string out;
  bare.toUTF8String(out);
  return out;
}

} // namespace

std::string strSearchFold(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  // Each thread keeps the code points it has folded; names repeat few of them.
  thread_local std::unordered_map<UChar32, std::string> folded;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s.data());
  int32_t length = int32_t(s.size());
  for (int32_t i = 0; i < length;) {
    if (p[i] < 0x80) {
      char c = char(p[i++]);
      out += c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
      continue;
    }
    UChar32 c;
    U8_NEXT_OR_FFFD(p, i, length, c);
    auto it = folded.find(c);
    if (it == folded.end())
      it = folded.emplace(c, foldCodePoint(c)).first;
    out += it->second;
  }
  return out;
}

bool strContainsIgnoringCaseAndDiacritics(const std::string &hay, const std::string &needle) {
  if (needle.empty())
    return false;
  std::string n = strSearchFold(needle);
  return !n.empty() && strSearchFold(hay).find(n) != std::string::npos;
}

int strLocalizedCompare(const std::string &a, const std::string &b) {
  // One collator for the current locale, made again when the locale changes; compares are
  // serialised, since one collator object is shared between threads.
  static std::mutex lock;
  static std::unique_ptr<icu::Collator> collator;
  static std::string collatorLocale;
  std::lock_guard<std::mutex> guard(lock);
  std::string id = Locale::currentLocale().identifier();
  if (!collator || collatorLocale != id) {
    UErrorCode status = U_ZERO_ERROR;
    collator.reset(icu::Collator::createInstance(icu::Locale(id.c_str()), status));
    if (U_FAILURE(status))
      collator.reset();
    collatorLocale = id;
  }
  if (!collator)
    return a < b ? -1 : (a == b ? 0 : 1);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = collator->compareUTF8(a, b, status);
  if (U_FAILURE(status))
    return a < b ? -1 : (a == b ? 0 : 1);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}
