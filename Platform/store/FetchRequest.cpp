/*
 * Builds predicates that are a list of key-equals-value terms joined by AND, either term by term
 * in code or by parsing a format with placeholders. The parser splits the format into tokens and
 * walks them three at a time, taking arguments in the order their placeholders appear. description
 * prints the terms back as text.
 */
#include "Platform/store/FetchRequest.h"

#include <cctype>

namespace {

// An equals sign ends a token even without blanks, so "count=%@" splits into "count", "=" and
// "%@".
std::vector<std::string> tokens(const std::string &s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (s[i] == '=') { // "=" or "=="
      size_t n = (i + 1 < s.size() && s[i + 1] == '=') ? 2 : 1;
      out.push_back(s.substr(i, n));
      i += n;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '=')
      ++j;
    out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool isKeyToken(const std::string &t) {
  if (t.empty() || std::isdigit(static_cast<unsigned char>(t[0])))
    return false;
  for (char c : t)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
      return false;
  return true;
}

bool isAnd(const std::string &t) {
  if (t == "&&")
    return true;
  if (t.size() != 3)
    return false;
  return std::toupper(static_cast<unsigned char>(t[0])) == 'A' &&
         std::toupper(static_cast<unsigned char>(t[1])) == 'N' &&
         std::toupper(static_cast<unsigned char>(t[2])) == 'D';
}

// Lets the parser report and return in one statement; error may be null.
std::optional<Predicate> fail(std::string *error, const std::string &why) {
  if (error)
    *error = why;
  return std::nullopt;
}

std::string quoted(const Value &v) {
  if (!v.isString())
    return v.description();
  std::string out = "\"";
  for (char c : v.stringValue()) {
    // Escapes quotes and backslashes, so the text a"b comes out as "a\"b".
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

} // namespace

Predicate Predicate::equals(const std::string &key, const Value &value) {
  Predicate p;
  p.terms_.push_back({key, value});
  return p;
}

// Changes this predicate and returns it, so calls can be chained; a repeated key adds another
// term.
Predicate &Predicate::andEquals(const std::string &key, const Value &value) {
  terms_.push_back({key, value});
  return *this;
}

std::optional<Predicate> Predicate::predicateWithFormat(const std::string &format,
                                                        const std::vector<Value> &args, std::string *error) {
  std::vector<std::string> t = tokens(format);
  Predicate p;
  size_t arg = 0, i = 0;
  if (t.empty())
    return fail(error, "empty predicate format");
  while (true) {
    // Each term needs three tokens. After a trailing AND, as in "a = %@ AND", i is 4 of 4 tokens,
    // so the missing term is caught here.
    if (i + 3 > t.size())
      return fail(error, "predicate format \"" + format + "\" is not KEY = %@ [AND ...]");
    std::string key;
    if (t[i] == "%K") {
      if (arg >= args.size() || !args[arg].isString())
        return fail(error, "%K needs a string argument");
      // %K uses up an argument ahead of the value: "%K = %@" takes args[0] as key and args[1] as
      // value.
      key = args[arg++].stringValue();
    } else if (isKeyToken(t[i])) {
      key = t[i];
    } else {
      return fail(error, "predicate format \"" + format + "\": \"" + t[i] + "\" is not a key");
    }
    if (t[i + 1] != "=" && t[i + 1] != "==")
      return fail(error, "predicate format \"" + format + "\": only = and == are supported");
    if (t[i + 2] != "%@")
      return fail(error, "predicate format \"" + format + "\": the value must be %@");
    if (arg >= args.size())
      return fail(error, "predicate format \"" + format + "\": missing argument");
    p.terms_.push_back({key, args[arg++]});
    i += 3;
    if (i == t.size())
      break;
    if (!isAnd(t[i]))
      return fail(error, "predicate format \"" + format + "\": terms must be joined by AND");
    ++i;
  }
  // Leftover arguments are an error too, as with two values for "a = %@".
  if (arg != args.size())
    return fail(error, "predicate format \"" + format + "\": too many arguments");
  return p;
}

std::string Predicate::description() const {
  if (terms_.empty())
    return "TRUEPREDICATE";
  std::string out;
  for (size_t i = 0; i < terms_.size(); ++i) {
    if (i)
      out += " AND ";
    out += terms_[i].key + " == " + quoted(terms_[i].value);
  }
  return out;
}
