// Text comparisons for lists shown to people: the order of the device's locale, and the
// substring test that ignores case and diacritics ("name contains[cd] %@").
#pragma once

#include <string>

// The text with its case folded and its diacritics removed ("Café Müller" -> "cafe muller"),
// the form in which two texts are compared by strContainsIgnoringCaseAndDiacritics. Folding a
// text once and testing its folded form with std::string::find is the same test.
std::string strSearchFold(const std::string &s);
// Whether needle occurs in hay, ignoring case and diacritics; an empty needle never does.
bool strContainsIgnoringCaseAndDiacritics(const std::string &hay, const std::string &needle);
// The order of the device's current locale: -1, 0 or 1 (a localized compare).
int strLocalizedCompare(const std::string &a, const std::string &b);
