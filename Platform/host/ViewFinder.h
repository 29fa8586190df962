// Finding views for the console and describing the screen.
//
// A target is a path of steps joined by "/" (outside quotes); each step searches the visible
// views inside the previous step's matches (the first step searches the windows on screen,
// the windows included):
//   "TEXT"        a view whose console text (a label's text, a button's title) is exactly TEXT;
//                 a match inside another match of the same step is dropped (a button's title
//                 label), so a titled button matches once
//   #TAG          a view with that tag
//   @Class        a view whose class is exactly Class
//   STEP[N]       the N-th match of the step (from 0, in screen-tree order)
// Hidden views, views with alpha below 0.01 and everything inside them are not visible.
#pragma once

#include "Platform/base/Object.h"

#include <optional>
#include <string>
#include <vector>

class View;

class ViewFinder {
public:
  struct Step {
    enum class Kind { Text, Tag, Class } kind = Kind::Text;
    std::string text; // Text: the text; Class: the class name
    long tag = 0;
    std::optional<long> index;
  };
  static std::optional<std::vector<Step>> parse(const std::string &target, std::string *error);

  // The windows on screen (not hidden), in window order.
  static std::vector<Ref<View>> screenRoots();

  // Every match of the target among the roots' visible views (screen order); on none, an empty
  // list and *error naming the candidates.
  static std::vector<Ref<View>> find(const std::string &target, const std::vector<Ref<View>> &roots,
                                     std::string *error);
  static std::vector<Ref<View>> find(const std::string &target, std::string *error) {
    return find(target, screenRoots(), error);
  }
  // Exactly one match, else null and *error (naming the candidates).
  static Ref<View> findOne(const std::string &target, const std::vector<Ref<View>> &roots,
                           std::string *error);
  static Ref<View> findOne(const std::string &target, std::string *error) {
    return findOne(target, screenRoots(), error);
  }

  // The tree under root, one view a line: indentation, depth, class, frame in the superview,
  // flags (hidden, alpha=0.50, selected, highlighted, disabled, ...), #tag, "text",
  // image=NAME. A hidden or transparent view is listed but not what it holds.
  static std::vector<std::string> treeLines(const Ref<View> &root, int depth = 0);
  // One view's line without indentation and depth ("Button (10 20; 44 44) selected "Alarm"").
  static std::string describe(const View &v);
  // Numbers as the tree prints them: whole numbers bare, else at most two decimals.
  static std::string number(double d);
};
