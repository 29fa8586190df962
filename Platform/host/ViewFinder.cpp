/*
 * Turns a textual target into views and views into text. parse splits the target into steps; find
 * runs them in turn, collecting the visible views under the current scope, keeping those that
 * match and making them the scope of the next step. findOne adds the demand for a single result.
 * Errors carry the path walked so far and what could have been named instead, and describe gives
 * both the tree listing and the ambiguity message their wording.
 */
#include "Platform/host/ViewFinder.h"

#include "Platform/host/ConsoleValue.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace {

// Looks at the view's own state only; what lies inside a hidden view is left out because collect
// and treeLines do not descend into it.
bool shown(const View &v) { return !v.isHidden() && v.alpha() >= 0.01; }

// The class name as the console shows it (a file-local class loses its namespace prefix).
std::string classOf(const View &v) {
  std::string n = v.className();
  const std::string anon = "(anonymous namespace)::";
  // Searches again after each erase, so a class nested in several such namespaces loses every
  // prefix.
  for (size_t p; (p = n.find(anon)) != std::string::npos;)
    n.erase(p, anon.size());
  return n;
}

// Visible views in screen-tree order (pre-order, back to front).
void collect(const Ref<View> &v, bool includeSelf, std::vector<Ref<View>> &out) {
  if (!v || !shown(*v))
    return;
  // Only the starting view can be left out: the recursion passes true for everything below it.
  if (includeSelf)
    out.push_back(v);
  for (const auto &s : v->subviews())
    collect(s, true, out);
}

bool matches(const ViewFinder::Step &s, const View &v) {
  switch (s.kind) {
  case ViewFinder::Step::Kind::Text:
    return v.consoleText() == s.text;
  case ViewFinder::Step::Kind::Tag:
    return v.tag() == s.tag;
  case ViewFinder::Step::Kind::Class:
    return classOf(v) == s.text;
  }
  return false;
}

std::string stepText(const ViewFinder::Step &s) {
  std::string t;
  switch (s.kind) {
  case ViewFinder::Step::Kind::Text:
    t = ConsoleValue::quote(s.text);
    break;
  case ViewFinder::Step::Kind::Tag:
    t = "#" + std::to_string(s.tag);
    break;
  case ViewFinder::Step::Kind::Class:
    t = "@" + s.text;
    break;
  }
  // The index is written back too, so the path in an error reads like the target that was typed.
  if (s.index)
    t += "[" + std::to_string(*s.index) + "]";
  return t;
}

// What a step of this kind could have named, among the searched views.
std::string candidates(const ViewFinder::Step &s, const std::vector<Ref<View>> &searched) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  // Classes are counted and come out sorted by name, as in "@Label (3)"; texts and tags are listed
  // once each, in the order first met.
  std::map<std::string, int> classes;
  for (const auto &v : searched) {
    std::string n;
    switch (s.kind) {
    case ViewFinder::Step::Kind::Text:
      if (!v->consoleText().empty())
        n = ConsoleValue::quote(v->consoleText());
      break;
    case ViewFinder::Step::Kind::Tag:
      // Tag 0 is not offered as a candidate, though a step "#0" does match views that have it.
      if (v->tag() != 0)
        n = "#" + std::to_string(v->tag());
      break;
    case ViewFinder::Step::Kind::Class:
      ++classes[classOf(*v)];
      break;
    }
    if (!n.empty() && seen.insert(n).second)
      names.push_back(n);
  }
  for (const auto &[c, count] : classes)
    names.push_back("@" + c + (count > 1 ? " (" + std::to_string(count) + ")" : ""));
  if (names.empty())
    return "no candidates";
  std::string out = "candidates: ";
  // With 30 names, 25 are listed and the text ends in "... (5 more)".
  size_t shownCount = std::min<size_t>(names.size(), 25);
  for (size_t i = 0; i < shownCount; ++i)
    out += (i ? ", " : "") + names[i];
  if (names.size() > shownCount)
    out += ", ... (" + std::to_string(names.size() - shownCount) + " more)";
  return out;
}

} // namespace

std::optional<std::vector<ViewFinder::Step>> ViewFinder::parse(const std::string &target,
                                                               std::string *error) {
  // Lets each failure return in one statement, also when the caller passed no error string.
  auto fail = [&](const std::string &why) -> std::optional<std::vector<Step>> {
    if (error)
      *error = why;
    return std::nullopt;
  };
  // Split at "/" outside quotes.
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < target.size(); ++i) {
    char c = target[i];
    // Both characters are kept, since ConsoleValue::unquote reads the text later; taking them as a
    // pair keeps an escaped quote from ending the quoted stretch, where a "/" does not split.
    if (quoted && c == '\\' && i + 1 < target.size()) {
      cur += c;
      cur += target[++i];
      continue;
    }
    if (c == '"')
      quoted = !quoted;
    if (c == '/' && !quoted) {
      parts.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (quoted)
    return fail("unterminated quote in target " + target);
  // The last part is added even when empty, so that "" and a target ending in "/" are refused
  // below as an empty step.
  parts.push_back(cur);

  std::vector<Step> steps;
  for (std::string p : parts) {
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.front())))
      p.erase(p.begin());
    while (!p.empty() && std::isspace(static_cast<unsigned char>(p.back())))
      p.pop_back();
    if (p.empty())
      return fail("empty step in target " + target);
    Step s;
    // A trailing [N] (outside the quotes of a text step).
    if (p.back() == ']') {
      size_t open = p.rfind('[');
      // The bracket belongs to the text when the first quote after the opening one comes after it.
      // In "OK"[2] that quote is at 3 and the bracket at 4, so it is an index.
      bool insideQuotes = p.front() == '"' && open != std::string::npos && p.find('"', 1) > open;
      if (open != std::string::npos && !insideQuotes) {
        // For @Button[1], open is 7 and the size 10, so one character from position 8 is taken:
        // "1". Digits only are let through, so an index is never negative.
        std::string n = p.substr(open + 1, p.size() - open - 2);
        if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos)
          return fail("bad index in target step " + p);
        s.index = std::stol(n);
        p = p.substr(0, open);
      }
    }
    // A step that was nothing but an index, such as [0], has no text left here.
    if (p.empty())
      return fail("empty step in target " + target);
    if (p.front() == '"') {
      bool ok = false;
      s.kind = Step::Kind::Text;
      s.text = ConsoleValue::unquote(p, &ok);
      if (!ok)
        return fail("bad quoted text in target step " + p);
    } else if (p.front() == '#') {
      std::string n = p.substr(1);
      // One leading minus is allowed: "#-1" is a tag, while "#" and "#-" are refused for having no
      // digits.
      size_t start = !n.empty() && n[0] == '-' ? 1 : 0;
      if (n.size() <= start || n.find_first_not_of("0123456789", start) != std::string::npos)
        return fail("bad tag in target step " + p);
      s.kind = Step::Kind::Tag;
      s.tag = std::stol(n);
    } else if (p.front() == '@') {
      s.kind = Step::Kind::Class;
      s.text = p.substr(1);
      if (s.text.empty())
        return fail("missing class name in target step " + p);
    } else {
      return fail("a target step is \"TEXT\", #TAG or @Class: " + p);
    }
    steps.push_back(s);
  }
  return steps;
}

std::vector<Ref<View>> ViewFinder::screenRoots() {
  std::vector<Ref<View>> roots;
  for (const auto &w : Window::windows())
    if (w && shown(*w))
      roots.push_back(w);
  return roots;
}

std::vector<Ref<View>> ViewFinder::find(const std::string &target, const std::vector<Ref<View>> &roots,
                                        std::string *error) {
  auto steps = parse(target, error);
  if (!steps)
    return {};
  // The roots themselves can match the first step. Later steps look strictly inside the previous
  // matches, so @View/@View needs one View within another.
  std::vector<Ref<View>> scope = roots;
  bool first = true;
  std::string path;
  for (const auto &step : *steps) {
    std::vector<Ref<View>> searched;
    // Matches of a step may lie inside one another, and what the inner one holds would then be
    // collected twice. Dropping repeats keeps the match count and the [N] numbering right.
    std::set<const View *> seen;
    for (const auto &r : scope) {
      std::vector<Ref<View>> part;
      collect(r, first, part);
      for (auto &v : part)
        if (seen.insert(v.get()).second)
          searched.push_back(v);
    }
    std::vector<Ref<View>> found;
    for (const auto &v : searched) {
      if (!matches(step, *v))
        continue;
      // Pre-order puts an outer view ahead of what it holds, so comparing with the matches already
      // found is enough to drop the inner ones. Tag and class steps keep nested matches.
      if (step.kind == Step::Kind::Text) {
        bool inner = false;
        for (const auto &f : found)
          if (v->isDescendantOfView(f.get()))
            inner = true;
        if (inner)
          continue;
      }
      found.push_back(v);
    }
    path += (path.empty() ? "" : "/") + stepText(step);
    if (step.index) {
      // Counting is from 0, so [2] needs three matches. A step with an index and no match at all
      // also ends here, with a count of 0 and no candidates.
      if (*step.index >= long(found.size())) {
        if (error)
          *error = "no visible view matches " + path + " (" + std::to_string(found.size()) +
                   " match without the index)";
        return {};
      }
      // From here on the scope is this one view, so the next step searches only inside it.
      found = {found[size_t(*step.index)]};
    }
    if (found.empty()) {
      if (error)
        *error = "no visible view matches " + path + "; " + candidates(step, searched);
      return {};
    }
    scope = found;
    first = false;
  }
  return scope;
}

Ref<View> ViewFinder::findOne(const std::string &target, const std::vector<Ref<View>> &roots,
                              std::string *error) {
  auto found = find(target, roots, error);
  // find has already said why in *error.
  if (found.empty())
    return nullptr;
  if (found.size() > 1) {
    if (error) {
      // Describes up to ten of the matches, in the order [N] counts them, so that the caller can
      // pick an index.
      std::string e = std::to_string(found.size()) + " views match " + target + ":";
      for (size_t i = 0; i < found.size() && i < 10; ++i)
        e += (i ? "; " : " ") + describe(*found[i]);
      if (found.size() > 10)
        e += "; ...";
      *error = e;
    }
    return nullptr;
  }
  return found.front();
}

std::string ViewFinder::number(double d) {
  // 12.346 becomes 1234.6, rounds to 1235 and ends as 12.35. A small negative such as -0.001
  // rounds to negative zero, which compares equal to 0 and is replaced by plain 0.
  double r = std::round(d * 100) / 100;
  if (r == 0)
    r = 0; // no "-0"
  return formatReal(r);
}

std::string ViewFinder::describe(const View &v) {
  Rect f = v.frame();
  // Class and frame are always written; each later part is added only when it differs from the
  // usual, so a plain view has a short line.
  std::string s = classOf(v) + " (" + number(f.x()) + " " + number(f.y()) + "; " + number(f.width()) + " " +
                  number(f.height()) + ")";
  if (v.isHidden())
    s += " hidden";
  if (v.alpha() < 1)
    s += " alpha=" + number(v.alpha());
  for (const auto &flag : v.consoleFlags())
    s += " " + flag;
  if (v.tag() != 0)
    s += " #" + std::to_string(v.tag());
  std::string text = v.consoleText();
  if (!text.empty())
    s += " " + ConsoleValue::quote(text);
  std::string image = v.consoleImageName();
  if (!image.empty())
    s += " image=" + image;
  return s;
}

std::vector<std::string> ViewFinder::treeLines(const Ref<View> &root, int depth) {
  std::vector<std::string> out;
  if (!root)
    return out;
  // The line goes out before the visibility test, which is why a hidden view is listed without its
  // contents. Depth sets both the indentation and the number: at depth 2 the line starts with four
  // spaces and "2 ".
  out.push_back(std::string(size_t(depth) * 2, ' ') + std::to_string(depth) + " " + describe(*root));
  if (!shown(*root))
    return out;
  for (const auto &s : root->subviews()) {
    // Each subview's whole subtree is added before the next subview, the same order in which find
    // numbers its matches.
    auto sub = treeLines(s, depth + 1);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}
