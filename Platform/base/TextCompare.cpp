#include "Platform/base/TextCompare.h"

#include "Platform/base/Locale.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

std::string strSearchFold(const std::string &s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string out = s;
    for (char &c : out)
      if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
  if (U_SUCCESS(status))
    text = nfd->normalize(text, status);
  if (U_FAILURE(status))
    text = icu::UnicodeString::fromUTF8(s);
  // The marks that decomposition split off are the diacritics.
  icu::UnicodeString bare;
  for (int32_t i = 0; i < text.length();) {
    UChar32 c = text.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK)
      bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase();
  std::string out;
  bare.toUTF8String(out);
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
