// Text checked against a regular expression (std::regex's ECMAScript grammar). The expression
// library's templates are compiled in this kit's own file only, not again in every batch of test
// files that checks a text (a few seconds each).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TextPattern {
public:
  explicit TextPattern(const std::string &pattern);
  ~TextPattern();

  // The whole of text matches.
  bool matches(const std::string &text) const;
  // A part of text matches; the first such match in groups when given (the whole match, then each
  // group in order; empty when none matches).
  bool search(const std::string &text, std::vector<std::string> *groups = nullptr) const;
  // How many matches text holds, each searched for after the one before.
  size_t count(const std::string &text) const;

private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};
