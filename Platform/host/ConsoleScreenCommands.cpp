// The console's screen commands: the tree of views, touches and drags, typing, alerts and action
// sheets, navigation, screenshots.
#include "Platform/host/ConsoleCommands.h"

#include "Platform/host/ConsoleValue.h"
#include "Platform/host/ViewFinder.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Window.h"

using namespace console_detail;

// Shows the screen as text and drives it with touches, typing and button presses. A touch command
// passes its text to touchTarget(), which has target() lay out the windows and find the view, then
// works out the window and point to touch; tap() and drag() finish in reportTouch(). When either
// helper returns null the failure is already in r, so callers simply return. Held fingers live in
// the windows, which lets hold() and release() work across separate commands.
void ConsoleCommands::tree() {
  layoutScreen();
  // Without a target the tree of every root on screen is printed; with one, the tree of each view
  // that matches, so a text that fits several views is no failure here.
  if (c.rest.empty()) {
    auto roots = ViewFinder::screenRoots();
    if (roots.empty())
      return r.fail("no window on screen");
    for (const auto &w : roots)
      for (const auto &l : ViewFinder::treeLines(w))
        r.line(l);
    return;
  }
  std::string error;
  auto found = ViewFinder::find(c.rest, &error);
  if (found.empty())
    return r.fail(error);
  for (const auto &v : found)
    for (const auto &l : ViewFinder::treeLines(v))
      r.line(l);
}

Ref<View> ConsoleCommands::target(const std::string &t) {
  layoutScreen();
  std::string error;
  auto v = ViewFinder::findOne(t, &error);
  if (!v)
    r.fail(error);
  return v;
}

// Compares the view aimed at, v, with the view that took the touch, got, which is null when none
// did.
void ConsoleCommands::reportTouch(const Ref<View> &v, const Ref<View> &got) {
  // A tap taken by a view over the target is no tap of the target: the command fails. (A
  // label's touch going to the row that holds it is the row's; a drag may scroll the view it
  // began on away.)
  if (c.name != "tap") {
    r.line("dragged " + ViewFinder::describe(*v));
    if (!got)
      r.line("the touch reached no view");
    return;
  }
  if (!got)
    return r.fail("the touch on " + ViewFinder::describe(*v) + " reached no view");
  // Passes when the touch went to the view itself, to one inside it or to one that holds it.
  // Anything else, such as a sibling lying on top, fails.
  if (got != v && !got->isDescendantOfView(v.get()) && !v->isDescendantOfView(got.get()))
    return r.fail("the touch on " + ViewFinder::describe(*v) + " went to " + ViewFinder::describe(*got));
  r.line("tapped " + ViewFinder::describe(*v));
}

// The view a touch command names, its window and its centre in the window; null (the
// command failed) when there is none.
Ref<View> ConsoleCommands::touchTarget(const std::string &t, Ref<Window> &w, Point &centre) {
  auto v = target(t);
  if (!v)
    return nullptr;
  w = v->window();
  if (!w) {
    r.fail("the view is in no window");
    return nullptr;
  }
  centre = v->convertPoint_toView(v->bounds().center(), nullptr);
  // A view whose centre a clipping view (a table, a scroll view) cuts off cannot be touched
  // there: scroll it into view first.
  for (auto up = v->superview(); up; up = up->superview())
    if (up->clipsToBounds() &&
        !up->bounds().contains(v->convertPoint_toView(v->bounds().center(), up.get()))) {
      // The centre is compared in the ancestor's own coordinates, for every clipping ancestor: a
      // row centred at y 500 fails in a table whose bounds run from 0 to 400.
      r.fail(ViewFinder::describe(*v) + " is outside " + ViewFinder::describe(*up) + "; scroll it into view");
      return nullptr;
    }
  return v;
}

void ConsoleCommands::tap() {
  if (c.rest.empty())
    return r.fail("usage: tap TARGET");
  Ref<Window> w;
  Point p;
  if (auto v = touchTarget(c.rest, w, p))
    reportTouch(v, w->tap(p));
}

// `hold TARGET`: another finger comes down on the view and stays there (a button held while
// the next command taps another); `release` lifts every held finger.
void ConsoleCommands::hold() {
  if (c.rest.empty())
    return r.fail("usage: hold TARGET");
  Ref<Window> w;
  Point p;
  auto v = touchTarget(c.rest, w, p);
  if (!v)
    return;
  // Takes the lowest free number from 1 up: with fingers 1 and 3 down, the new one is 2. Starting
  // at 1 matters because release() lifts only fingers above 0.
  auto down = w->fingersDown();
  int finger = 1;
  while (std::find(down.begin(), down.end(), finger) != down.end())
    ++finger;
  auto got = w->sendTouch(p, TouchPhase::Began, finger);
  r.line("finger " + std::to_string(finger) + " holds " + ViewFinder::describe(*v));
  if (!got)
    r.line("the touch reached no view");
}

void ConsoleCommands::release() {
  if (!c.args.empty())
    return r.fail("usage: release");
  int lifted = 0;
  for (const auto &w : Window::windows())
    for (int finger : w->fingersDown())
      if (finger > 0) {
        // The finger goes up where its touch last stood, so lifting it adds no movement.
        if (auto t = w->touchOfFinger(finger))
          w->sendTouch(t->windowLocation_, TouchPhase::Ended, finger);
        ++lifted;
      }
  r.line("fingers lifted " + std::to_string(lifted));
}

void ConsoleCommands::drag() {
  if (c.args.size() < 3)
    return r.fail("usage: drag TARGET DX DY");
  // The offsets are the last two words, which leaves the target free to contain spaces.
  auto dx = number(c.args[c.args.size() - 2]), dy = number(c.args.back());
  if (!dx || !dy)
    return r.fail("usage: drag TARGET DX DY");
  std::string t = c.rest;
  // Cuts two words off the end of the raw text: `Row 3 0 -50` becomes "Row 3 0" and then "Row 3".
  // The trim in each round removes extra blanks that would otherwise count as a word.
  for (int i = 0; i < 2; ++i)
    t = trim(t.substr(0, t.find_last_of(" \t")));
  Ref<Window> w;
  Point p;
  auto v = touchTarget(t, w, p);
  if (!v)
    return;
  // Only the view hit at the start is kept for the report; what the later moves return is ignored.
  auto got = w->sendTouch(p, TouchPhase::Began);
  const int steps = 10;
  // Each point is reckoned from p: a DX of 50 gives 5, 10 and so on up to 50. Ended then repeats
  // the last point.
  for (int i = 1; i <= steps; ++i)
    w->sendTouch({p.x + *dx * i / steps, p.y + *dy * i / steps}, TouchPhase::Moved);
  w->sendTouch({p.x + *dx, p.y + *dy}, TouchPhase::Ended);
  reportTouch(v, got);
}

// Turns a false result from Keyboard into the command's failure, shared by type(), returnKey() and
// clear().
bool ConsoleCommands::keyboard(bool taken) {
  if (!taken)
    r.fail("no text field is taking keyboard input");
  return taken;
}

void ConsoleCommands::type() {
  if (c.rest.empty())
    return r.fail("usage: type TEXT");
  keyboard(Keyboard::insertText(textArgument(c.rest)));
}

void ConsoleCommands::returnKey() { keyboard(Keyboard::returnKey()); }

void ConsoleCommands::clear() { keyboard(Keyboard::clear()); }

// Shared by alert() and sheet(). The index printed is the one that `press N` expects, counted from
// 0.
template <class T> void ConsoleCommands::describeButtons(const T &box) {
  for (long i = 0; i < box.numberOfButtons(); ++i) {
    std::string l = std::to_string(i) + " " + ConsoleValue::quote(box.buttonTitleAtIndex(i));
    if (i == box.cancelButtonIndex())
      l += " (cancel)";
    r.line(l);
  }
}

void ConsoleCommands::alert() {
  auto a = AlertView::topAlert();
  if (!a)
    return r.fail("no alert is shown");
  if (c.args.empty()) {
    r.line("title " + ConsoleValue::quote(a->title()));
    r.line("message " + ConsoleValue::quote(a->message()));
    describeButtons(*a);
    return;
  }
  if (c.args.size() != 2 || c.args[0] != "press")
    return r.fail("usage: alert | alert press N");
  auto n = integer(c.args[1]);
  // A word that is no integer and an index the alert refuses end in the same failure. The order of
  // the test keeps *n from being read when n is empty.
  if (!n || !a->pressButtonAtIndex(*n))
    return r.fail("no button " + c.args[1] + " (the alert has " + std::to_string(a->numberOfButtons()) + ")");
  r.line("pressed " + c.args[1]);
}

void ConsoleCommands::sheet() {
  auto s = ActionSheet::topSheet();
  if (!s)
    return r.fail("no action sheet is shown");
  if (c.args.empty()) {
    r.line("title " + ConsoleValue::quote(s->title()));
    describeButtons(*s);
    return;
  }
  if (c.args.size() != 2 || c.args[0] != "press")
    return r.fail("usage: sheet | sheet press N");
  auto n = integer(c.args[1]);
  if (!n || !s->pressButtonAtIndex(*n))
    return r.fail("no button " + c.args[1] + " (the sheet has " + std::to_string(s->numberOfButtons()) + ")");
  r.line("pressed " + c.args[1]);
}

void ConsoleCommands::nav() {
  bool any = false;
  for (const auto &w : Window::windows()) {
    if (!w || w->isHidden())
      continue;
    // A window's root controller is preferred; only without one are controllers gathered from its
    // views.
    std::vector<Ref<ViewController>> top;
    if (auto root = w->rootViewController())
      top.push_back(root);
    else
      windowControllers(w, top);
    for (const auto &vc : top) {
      std::vector<std::string> lines;
      describeController(vc, 0, lines);
      for (auto &l : lines)
        r.line(l);
      any = true;
    }
  }
  if (!any)
    r.line("(no controllers)");
}

void ConsoleCommands::screenshot() {
  if (!want(1, 1, "screenshot FILE"))
    return;
  auto w = Window::keyWindow();
  if (!w)
    return r.fail("no key window");
  // Laid out first so that the picture shows changes made since the last layout.
  w->layoutTree();
  std::string path = ConsoleValue::unquote(c.args[0]);
  if (!Renderer::writePNG(*w, path))
    return r.fail("cannot write " + path);
  r.line("wrote " + path);
}
