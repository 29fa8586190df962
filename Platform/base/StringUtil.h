// String helpers with the platform's string semantics, on UTF-8 std::string.
//
// Where application code depends on a particular answer, these keep it: an empty needle, prefix
// or suffix is never found; splitting "" gives one empty piece; the numeric value of a text is
// its leading number; "%@" prints a value's description and nil as "(null)".
#pragma once

#include "Platform/base/FileManager.h"
#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

bool strContains(const std::string &hay, const std::string &needle);
bool strHasPrefix(const std::string &s, const std::string &prefix);
bool strHasSuffix(const std::string &s, const std::string &suffix);

// Pieces between occurrences of sep: "" -> [""], "a,,b" -> ["a", "", "b"], "a," -> ["a", ""].
// An empty separator gives the whole text as the only piece.
std::vector<std::string> strSplit(const std::string &s, const std::string &sep);
std::string strJoin(const std::vector<std::string> &parts, const std::string &sep);
// Joins the descriptions of an array's elements (nothing for a non-array).
std::string strJoin(const Value &array, const std::string &sep);

// Removes white space and line breaks (ASCII and Unicode) at both ends.
std::string strTrim(const std::string &s);
// s without the slashes at its end ("a/b//" -> "a/b").
std::string strWithoutTrailingSlashes(std::string s);
// Locale-independent case mapping of the whole Unicode range.
std::string strUpper(const std::string &s);
std::string strLower(const std::string &s);
// Protocol names and identifiers (schemes, hosts, header names, column names): only the ASCII
// letters fold, whatever the locale.
std::string strASCIILower(std::string s);
bool strEqualIgnoringASCIICase(const std::string &a, const std::string &b);
// Every occurrence of `from` replaced, left to right; an empty `from` changes nothing.
std::string strReplace(const std::string &s, const std::string &from, const std::string &to);

// The leading number after white space, ignoring what follows; 0 when there is none.
// Integers saturate at the 64-bit range. Locale-independent ("." is the decimal point).
int64_t strIntValue(const std::string &s);
double strDoubleValue(const std::string &s);
// YES for a leading "Y", "y", "T", "t" or a non-zero digit (after white space, a sign and
// leading zeros): "YES", "true", "1", "007" are YES; "NO", "0", "", "false" are NO.
bool strBoolValue(const std::string &s);

// printf-like formatting over Values. Conversions: %@ (description; nil is "(null)"),
// %d %i %u %x %X %o %c %C %s %f %F %e %E %g %G %a %A %%, with flags, width, precision
// ("%02d", "%.1f", "%-8s", "%*d"), length modifiers (ignored: every integer is 64-bit) and
// positional arguments ("%2$@"). A missing argument reads as nil. The decimal point is
// always ".". An unknown conversion is copied as it is.
std::string strFormatValues(const std::string &fmt, const Value *args, size_t count);
inline std::string strFormat(const std::string &fmt, std::initializer_list<Value> args) {
  return strFormatValues(fmt, args.begin(), args.size());
}

// A translated text that carries a count ("Alarm %d", "Shake %d times"): the count goes to the
// text's conversions through the value formatter above (never C's printf, so %@, %s or more
// conversions than counts cannot read what is not there). A text without a conversion gets the
// count appended after a space, so texts made for different counts always differ.
std::string strFormatCount(const std::string &format, long long count);

// How a strFormat argument becomes a Value: anything a Value is made from, plus string views,
// 64-bit unsigned numbers and objects (their description).
inline Value formatArgument(const Value &v) { return v; }
inline Value formatArgument(const std::string &s) { return Value(s); }
inline Value formatArgument(std::string_view s) { return Value(std::string(s)); }
inline Value formatArgument(const char *s) { return s ? Value(s) : Value(); }
inline Value formatArgument(unsigned long long v) { return Value(static_cast<long long>(v)); }
template <class T>
requires std::is_base_of_v<Object, T> Value formatArgument(const Ref<T> &object) {
  return object ? Value(object->description()) : Value();
}
template <class T>
requires(std::is_constructible_v<Value, const T &> && !std::is_same_v<std::decay_t<T>, Value> &&
         !std::is_convertible_v<const T &, std::string_view>) Value formatArgument(const T &v) {
  return Value(v);
}

template <class... A> std::string strFormat(const std::string &fmt, const A &...args) {
  if constexpr (sizeof...(A) == 0) {
    return strFormatValues(fmt, nullptr, 0);
  } else {
    const Value values[] = {formatArgument(args)...};
    return strFormatValues(fmt, values, sizeof...(A));
  }
}

// URL percent escapes of UTF-8 bytes: everything but letters, digits and the URL punctuation
// !#$&'()*+,-./:;=?@_~ becomes "%XX" (upper-case hex). strPercentUnescape reverses it and leaves
// a malformed escape as it is.
std::string strPercentEscape(const std::string &s);
std::string strPercentUnescape(const std::string &s);
// The value of one hexadecimal digit, -1 for any other character.
int strHexDigitValue(char c);
// Every byte as two lower-case hexadecimal digits, and back (nullopt for an odd count or a
// character that is no digit).
std::string strHexEncode(const std::string &bytes);
std::optional<std::string> strHexDecode(const std::string &digits);
// As strPercentEscape, but an escape already in the text ("%20") stays as it is: for a whole
// address whose parts may have been escaped before.
std::string strPercentEscapeKeepingEscapes(const std::string &s);
// Escapes for one query value or path segment: everything but letters, digits and "-._~"
// becomes "%XX", so the value cannot end its parameter ("&", "#", "=", "/", "?", "+", "%").
std::string strPercentEscapeComponent(const std::string &s);
// As strPercentEscape, but also "/", "?", "#", "&" and ";": the text stays one path segment.
std::string strPercentEscapePathSegment(const std::string &s);

// Comparison where runs of digits compare by their numeric value ("10.0" > "9.1",
// "5.0" > "4.3.1", "file2" < "file10"); everything else compares by character. -1, 0 or 1.
int strNumericCompare(const std::string &a, const std::string &b);

// Whether the bytes are well-formed UTF-8.
bool strIsValidUTF8(std::string_view s);
// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string strToValidUTF8(std::string_view s);

// Appends the character as UTF-8 (U+FFFD for a surrogate or a number beyond Unicode).
void strAppendUTF8(std::string &out, int32_t codePoint);
// The text in double quotes with JSON's escapes (\" \\ \n \r \t, \u00XX for other control
// characters).
std::string strQuoted(const std::string &s);
// Reads text in double quotes starting at s[i] (the opening quote), with the escapes of JSON and
// of strings files: \n \t \r \a \b \f \v, \uXXXX or \UXXXX (a surrogate pair is one
// character), octal \ooo; any other escaped character stands for itself. On success i is just
// after the closing quote; false (i unchanged) without one.
bool strReadQuoted(const std::string &s, size_t &i, std::string &out);

// Writes the text as UTF-8 through a temporary file and a rename.
bool writeTextFileAtomically(const std::string &path, const std::string &text);
// The file's text (a UTF-8 byte-order mark removed), read as FileManager::readData reads (a
// regular file, no link, at most maxBytes); nullopt when it cannot be read or is not valid UTF-8.
std::optional<std::string> readTextFile(const std::string &path, size_t maxBytes = FileManager::kReadLimit);
