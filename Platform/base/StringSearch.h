// Searching and ordering texts as people read them: the filter "KEY contains[cd] WORD" (a
// substring test that ignores case and diacritics) and ordering with localizedCompare: (the
// collation of the device's current locale).
#pragma once

#include "Platform/base/Value.h"

#include <string>

// The text as the [cd] tests see it: each letter's canonical decomposition without accents and
// other combining marks, case-folded in full ("Ça" -> "ca", "Straße" -> "strasse"); Hangul
// syllables stay whole. Pure ASCII only changes case.
std::string strFoldCaseAndDiacritics(const std::string &s);

// "hay contains[cd] needle". An empty needle is never contained, as with strContains.
bool strContainsCD(const std::string &hay, const std::string &needle);

// The elements of an array of dictionaries whose string value under key contains[cd] word, in
// the array's order (a new array sharing the elements). With an empty key the elements are
// strings tested themselves. Elements without a string there are left out; an empty word or a
// non-array gives an empty array.
Value filteredArrayContainsCD(const Value &array, const std::string &key, const std::string &word);

// a localizedCompare: b in the current locale (Locale::currentLocale()): -1, 0 or 1.
int strLocalizedCompare(const std::string &a, const std::string &b);

// A new array of the elements ordered by localizedCompare: of their string value under key
// (the elements themselves with an empty key); equal texts keep their order, elements without
// a string there sort as "". A non-array gives an empty array.
Value sortedArrayUsingLocalizedCompare(const Value &array, const std::string &key = "");
