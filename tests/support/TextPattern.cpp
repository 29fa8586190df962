/*
 * Keeps std::regex inside this one source: a pattern is compiled once at construction, and every
 * check then runs against that stored expression.
 */
#include "TextPattern.h"

#include <iterator>
#include <regex>

struct TextPattern::Compiled {
  std::regex expression;
};

TextPattern::TextPattern(const std::string &pattern) : compiled_(new Compiled{std::regex(pattern)}) {}
// Defined where Compiled is complete, which unique_ptr needs in order to delete it.
TextPattern::~TextPattern() = default;

bool TextPattern::matches(const std::string &text) const {
  return std::regex_match(text, compiled_->expression);
}

bool TextPattern::search(const std::string &text, std::vector<std::string> *groups) const {
  std::smatch m;
  bool found = std::regex_search(text, m, compiled_->expression);
  if (groups) {
    groups->clear();
    for (const auto &group : m)
      groups->push_back(group.str());
  }
  return found;
}

size_t TextPattern::count(const std::string &text) const {
  // Matches do not overlap: "aa" is counted twice in "aaaa".
  return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), compiled_->expression),
                              std::sregex_iterator()));
}
