#include "Platform/host/Console.h"

#include "Platform/audio/AudioInput.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Accelerometer.h"
#include "Platform/device/Application.h"
#include "Platform/device/CallCenter.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/base/Log.h"
#include "Platform/device/Torch.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/host/Host.h"
#include "Platform/host/ViewFinder.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/ActionSheet.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Renderer.h"
#include "Platform/ui/Responder.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/View.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The interface orientations as the console names them (the platform's numbers 1 to 4).
std::string interfaceOrientationName(int o) {
  switch (o) {
  case 2:
    return "upside-down";
  case 3:
    return "landscape-right";
  case 4:
    return "landscape-left";
  default:
    return "portrait";
  }
}

std::mutex gRegistryMutex;
std::map<std::string, ConsoleHandler> &appCommands() {
  static std::map<std::string, ConsoleHandler> m;
  return m;
}
ConsoleRowsProvider &rowsProvider() {
  static ConsoleRowsProvider p;
  return p;
}

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return s.substr(a, b - a);
}

// The longest step of `advance`: ten years.
constexpr double kMaxAdvance = 10 * 365.25 * 86400;

std::optional<double> number(const std::string &s) {
  if (s.empty())
    return std::nullopt;
  char *end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(d))
    return std::nullopt;
  return d;
}

std::optional<long> integer(const std::string &s) {
  if (s.empty() || s.find_first_not_of("-0123456789") != std::string::npos)
    return std::nullopt;
  char *end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (!end || *end != '\0')
    return std::nullopt;
  return v;
}

// Lays out every window so that frames and hit tests see the current layout.
void layoutScreen() {
  for (const auto &w : Window::windows())
    if (w)
      w->layoutTree();
}

// Handles what is due without moving a virtual clock: the main run loop's posts and items whose
// time has come, until pred holds or the real-time limit passes.
bool turnUntil(const std::function<bool()> &pred, double limitSeconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  for (;;) {
    RunLoop::main().runPending();
    if (pred())
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string screenText() {
  std::string all;
  for (const auto &r : ViewFinder::screenRoots())
    for (const auto &l : ViewFinder::treeLines(r))
      all += l + "\n";
  return all;
}

// The text argument of `until` and `type`: one quoted word as its text, else the words as written.
std::string textArgument(const std::string &rest) {
  bool quoted = false;
  std::string t = ConsoleValue::unquote(rest, &quoted);
  return quoted ? t : rest;
}

std::string controllerName(const ViewController &vc) {
  std::string s = vc.className();
  if (!vc.title().empty())
    s += " " + ConsoleValue::quote(vc.title());
  return s;
}

void describeController(const Ref<ViewController> &vc, int depth, std::vector<std::string> &out) {
  if (!vc)
    return;
  std::string pad(size_t(depth) * 2, ' ');
  std::vector<Ref<ViewController>> members{vc};
  if (auto nav = cast<NavigationController>(vc)) {
    std::string s = pad + "NavigationController:";
    bool first = true;
    for (const auto &c : nav->viewControllers()) {
      s += (first ? " " : " > ") + controllerName(*c);
      first = false;
    }
    if (nav->viewControllers().empty())
      s += " (empty)";
    out.push_back(s);
    for (const auto &c : nav->viewControllers())
      members.push_back(c);
  } else if (auto tabs = cast<TabBarController>(vc)) {
    std::string s = pad + "TabBarController:";
    long i = 0;
    for (const auto &c : tabs->viewControllers()) {
      std::string n = controllerName(*c);
      if (i == tabs->selectedIndex())
        n = "[" + n + "]";
      s += (i ? " | " : " ") + n;
      ++i;
    }
    out.push_back(s);
    for (const auto &c : tabs->viewControllers()) {
      if (cast<NavigationController>(c) || cast<TabBarController>(c))
        describeController(c, depth + 1, out);
      else
        members.push_back(c);
    }
  } else {
    out.push_back(pad + controllerName(*vc));
  }
  for (const auto &m : members) {
    if (auto modal = m->modalViewController()) {
      out.push_back(pad + "presented by " + m->className() + ":");
      describeController(modal, depth + 1, out);
    }
  }
}

// The controllers at the top of a window: its root controller, else the controllers whose
// views were added to it (the first controller down each branch).
void windowControllers(const Ref<View> &v, std::vector<Ref<ViewController>> &out) {
  for (const auto &s : v->subviews()) {
    if (auto vc = s->viewController()) {
      out.push_back(vc);
      continue;
    }
    windowControllers(s, out);
  }
}

} // namespace

std::string ConsoleReply::text() const {
  std::string out;
  for (const auto &l : lines_)
    out += l + "\n";
  out += failed() ? "error: " + error_ + "\n" : "ok\n";
  return out;
}

void Console::registerCommand(const std::string &name, ConsoleHandler handler) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  appCommands()[name] = std::move(handler);
}

void Console::unregisterCommand(const std::string &name) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  appCommands().erase(name);
}

void Console::setRowsProvider(ConsoleRowsProvider provider) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  rowsProvider() = std::move(provider);
}

std::optional<std::vector<std::string>> Console::tokenize(const std::string &line, std::string *error) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < line.size())
        cur += line[++i];
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (inWord)
        words.push_back(cur);
      cur.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    cur += c;
    if (c == '"')
      quoted = true;
  }
  if (quoted) {
    if (error)
      *error = "unterminated quote";
    return std::nullopt;
  }
  if (inWord)
    words.push_back(cur);
  return words;
}

std::optional<ConsoleCommand> Console::parse(const std::string &line, std::string *error) {
  std::string t = trim(line);
  if (t.empty() || t[0] == '#')
    return std::nullopt;
  ConsoleCommand c;
  if (t[0] == '-') {
    c.continueOnError = true;
    t = trim(t.substr(1));
    if (t.empty())
      return std::nullopt;
  }
  c.line = t;
  auto words = tokenize(t, error);
  if (!words || words->empty()) {
    c.name = "";
    return c; // reported by execute
  }
  c.name = (*words)[0];
  c.args.assign(words->begin() + 1, words->end());
  c.rest = trim(t.substr(c.name.size()));
  return c;
}

bool Console::splitKeyValue(const std::string &word, std::string &key, std::string &value) {
  size_t eq = word.find('=');
  if (eq == std::string::npos || eq == 0 || word[0] == '"')
    return false;
  key = word.substr(0, eq);
  value = word.substr(eq + 1);
  return true;
}

ConsoleReply Console::execute(const std::string &line) {
  std::string error;
  auto c = parse(line, &error);
  if (!c) {
    ConsoleReply r;
    if (!error.empty())
      r.fail(error);
    return r;
  }
  return execute(*c);
}

ConsoleReply Console::execute(const ConsoleCommand &command) {
  ConsoleReply r;
  if (command.name.empty()) {
    std::string error;
    tokenize(command.line, &error);
    r.fail(error.empty() ? "empty command" : error);
    return r;
  }
  try {
    dispatch(command, r);
  } catch (const std::exception &e) {
    r.fail(std::string("internal error: ") + e.what());
  }
  // What the command made due runs now (a virtual clock stays where it is).
  Host::runTurn([] { RunLoop::main().runPending(); });
  if (Application::shared().isTerminated())
    quit_ = true;
  return r;
}

// The built-in commands.
struct ConsoleCommands {
  Console &console;
  const ConsoleCommand &c;
  ConsoleReply &r;

  bool want(size_t min, size_t max, const char *usage) {
    if (c.args.size() < min || c.args.size() > max) {
      r.fail(std::string("usage: ") + usage);
      return false;
    }
    return true;
  }

  void time() {
    double now = Clock::now();
    r.line(ConsoleValue::isoLocal(now) + " " + TimeZone::defaultTimeZone().name());
  }

  void advance() {
    if (!want(1, 1, "advance SECONDS"))
      return;
    auto s = number(c.args[0]);
    if (!s || *s < 0)
      return r.fail("not a number of seconds: " + c.args[0]);
    // Every timer fires on the way, so a step is bounded; a signal still ends it early.
    if (*s > kMaxAdvance)
      return r.fail("advance moves the clock at most " + std::to_string(long(kMaxAdvance)) + " s (10 years)");
    if (!Clock::isVirtual())
      return r.fail("advance needs the virtual clock (--clock virtual=...); use run");
    RunLoop::main().advance(*s);
    time();
  }

  void run() {
    if (!want(1, 1, "run SECONDS"))
      return;
    auto s = number(c.args[0]);
    if (!s || *s < 0)
      return r.fail("not a number of seconds: " + c.args[0]);
    RunLoop::main().run(*s);
  }

  void until() {
    if (c.args.empty())
      return r.fail("usage: until TEXT [SECONDS]");
    double limit = 30;
    std::string text = c.rest;
    if (c.args.size() >= 2) {
      if (auto s = number(c.args.back())) {
        limit = *s;
        text = trim(text.substr(0, text.rfind(c.args.back())));
      }
    }
    text = textArgument(text);
    if (text.empty())
      return r.fail("usage: until TEXT [SECONDS]");
    auto start = std::chrono::steady_clock::now();
    for (;;) {
      layoutScreen();
      int64_t at = Log::find(text, console.logCursor_);
      if (at >= 0) {
        console.logCursor_ = uint64_t(at) + 1;
        auto lines = Log::since(uint64_t(at));
        r.line("log: " + (lines.empty() ? text : lines.front()));
        return;
      }
      std::string screen = screenText();
      size_t pos = screen.find(text);
      if (pos != std::string::npos) {
        size_t a = screen.rfind('\n', pos);
        size_t b = screen.find('\n', pos);
        a = a == std::string::npos ? 0 : a + 1;
        r.line("screen: " + trim(screen.substr(a, b - a)));
        return;
      }
      double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (waited >= limit || Application::shared().isTerminated())
        break;
      RunLoop::main().run(std::min(0.02, limit - waited));
      if (Host::pollSignals())
        break;
    }
    r.fail(ConsoleValue::quote(text) + " did not appear within " + ViewFinder::number(limit) + " s");
  }

  void tree() {
    layoutScreen();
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

  Ref<View> target(const std::string &t) {
    layoutScreen();
    std::string error;
    auto v = ViewFinder::findOne(t, &error);
    if (!v)
      r.fail(error);
    return v;
  }

  void reportTouch(const Ref<View> &v, const Ref<View> &got) {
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
    if (got != v && !got->isDescendantOfView(v.get()) && !v->isDescendantOfView(got.get()))
      return r.fail("the touch on " + ViewFinder::describe(*v) + " went to " + ViewFinder::describe(*got));
    r.line("tapped " + ViewFinder::describe(*v));
  }

  // The view a touch command names, its window and its centre in the window; null (the
  // command failed) when there is none.
  Ref<View> touchTarget(const std::string &t, Ref<Window> &w, Point &centre) {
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
        r.fail(ViewFinder::describe(*v) + " is outside " + ViewFinder::describe(*up) +
               "; scroll it into view");
        return nullptr;
      }
    return v;
  }

  void tap() {
    if (c.rest.empty())
      return r.fail("usage: tap TARGET");
    Ref<Window> w;
    Point p;
    if (auto v = touchTarget(c.rest, w, p))
      reportTouch(v, w->tap(p));
  }

  // `hold TARGET`: another finger comes down on the view and stays there (a button held while
  // the next command taps another); `release` lifts every held finger.
  void hold() {
    if (c.rest.empty())
      return r.fail("usage: hold TARGET");
    Ref<Window> w;
    Point p;
    auto v = touchTarget(c.rest, w, p);
    if (!v)
      return;
    auto down = w->fingersDown();
    int finger = 1;
    while (std::find(down.begin(), down.end(), finger) != down.end())
      ++finger;
    auto got = w->sendTouch(p, TouchPhase::Began, finger);
    r.line("finger " + std::to_string(finger) + " holds " + ViewFinder::describe(*v));
    if (!got)
      r.line("the touch reached no view");
  }

  void release() {
    if (!c.args.empty())
      return r.fail("usage: release");
    int lifted = 0;
    for (const auto &w : Window::windows())
      for (int finger : w->fingersDown())
        if (finger > 0) {
          if (auto t = w->touchOfFinger(finger))
            w->sendTouch(t->windowLocation_, TouchPhase::Ended, finger);
          ++lifted;
        }
    r.line("fingers lifted " + std::to_string(lifted));
  }

  void drag() {
    if (c.args.size() < 3)
      return r.fail("usage: drag TARGET DX DY");
    auto dx = number(c.args[c.args.size() - 2]), dy = number(c.args.back());
    if (!dx || !dy)
      return r.fail("usage: drag TARGET DX DY");
    std::string t = c.rest;
    for (int i = 0; i < 2; ++i)
      t = trim(t.substr(0, t.find_last_of(" \t")));
    Ref<Window> w;
    Point p;
    auto v = touchTarget(t, w, p);
    if (!v)
      return;
    auto got = w->sendTouch(p, TouchPhase::Began);
    const int steps = 10;
    for (int i = 1; i <= steps; ++i)
      w->sendTouch({p.x + *dx * i / steps, p.y + *dy * i / steps}, TouchPhase::Moved);
    w->sendTouch({p.x + *dx, p.y + *dy}, TouchPhase::Ended);
    reportTouch(v, got);
  }

  bool keyboard(bool taken) {
    if (!taken)
      r.fail("no text field is taking keyboard input");
    return taken;
  }

  void type() {
    if (c.rest.empty())
      return r.fail("usage: type TEXT");
    keyboard(Keyboard::insertText(textArgument(c.rest)));
  }
  void returnKey() { keyboard(Keyboard::returnKey()); }
  void clear() { keyboard(Keyboard::clear()); }

  template <class T> void describeButtons(const T &box) {
    for (long i = 0; i < box.numberOfButtons(); ++i) {
      std::string l = std::to_string(i) + " " + ConsoleValue::quote(box.buttonTitleAtIndex(i));
      if (i == box.cancelButtonIndex())
        l += " (cancel)";
      r.line(l);
    }
  }

  void alert() {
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
    if (!n || !a->pressButtonAtIndex(*n))
      return r.fail("no button " + c.args[1] + " (the alert has " + std::to_string(a->numberOfButtons()) +
                    ")");
    r.line("pressed " + c.args[1]);
  }

  void sheet() {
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
      return r.fail("no button " + c.args[1] + " (the sheet has " + std::to_string(s->numberOfButtons()) +
                    ")");
    r.line("pressed " + c.args[1]);
  }

  void nav() {
    bool any = false;
    for (const auto &w : Window::windows()) {
      if (!w || w->isHidden())
        continue;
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

  void setting() {
    if (c.args.empty())
      return r.fail("usage: setting KEY [VALUE]");
    std::string key = ConsoleValue::unquote(c.args[0]);
    if (c.args.size() == 1) {
      r.line(ConsoleValue::format(Settings::standard().get(key)));
      return;
    }
    std::string valueText = trim(c.rest.substr(c.rest.find(c.args[0]) + c.args[0].size()));
    std::string error;
    auto v = ConsoleValue::parse(valueText, &error);
    if (!v)
      return r.fail(error + " (true, false, an integer, a real, \"a string\", JSON or nil)");
    bool written = Settings::standard().set(key, *v);
    if (!v->isNil() && Settings::standard().get(key) != *v)
      return r.fail("the value cannot be stored");
    if (!written && !Settings::standard().storePath().empty())
      r.line("(not written to the settings file)");
  }

  void rows() {
    if (!want(1, 1, "rows ENTITY"))
      return;
    ConsoleRowsProvider p;
    {
      std::lock_guard<std::mutex> lock(gRegistryMutex);
      p = rowsProvider();
    }
    if (!p)
      return r.fail("not available yet: the application gives no store rows");
    std::vector<std::string> rows;
    std::string error;
    if (!p(ConsoleValue::unquote(c.args[0]), rows, error))
      return r.fail(error.empty() ? "unknown entity" : error);
    for (auto &l : rows)
      r.line(l);
  }

  static std::string describeNotification(const LocalNotification &n) {
    std::string s = "repeat=" + std::string(repeatIntervalName(n.repeatInterval));
    s += " body=" + ConsoleValue::quote(n.alertBody);
    s += " sound=" + ConsoleValue::quote(n.soundName);
    s += " badge=" + std::to_string(n.applicationIconBadgeNumber);
    for (const auto &key : n.userInfo.keys())
      s += " " + key + "=" + ConsoleValue::format(n.userInfo.get(key));
    return s;
  }

  void notifications() {
    for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
      r.line(ConsoleValue::isoLocal(e.nextFireDate) + " " + describeNotification(*e.notification));
    for (const auto &n : LocalNotificationCenter::shared().shown())
      r.line("shown " + describeNotification(*n));
  }

  void deliver() {
    if (!want(1, 1, "deliver KEY"))
      return;
    Application &app = Application::shared();
    if (!app.isLaunched() || app.isTerminated())
      return r.fail("the application does not run");
    std::string key = ConsoleValue::unquote(c.args[0]);
    bool wasShown = false;
    auto n = LocalNotificationCenter::shared().take(key, &wasShown);
    if (!n)
      return r.fail("no scheduled or shown notification is called " + ConsoleValue::quote(key));
    if (app.applicationState() == ApplicationState::Background) {
      app.openLocalNotification(n);
      r.line("opened from the background");
    } else {
      app.deliverLocalNotification(n);
      r.line(std::string("delivered to the running application (") +
             applicationStateName(app.applicationState()) + ")");
    }
  }

  void app() {
    if (!want(1, 1, "app background|foreground|inactive|active|terminate|memory-warning"))
      return;
    Application &a = Application::shared();
    if (!a.isLaunched() || a.isTerminated())
      return r.fail("the application does not run");
    const std::string &s = c.args[0];
    if (s == "background")
      a.enterBackground();
    else if (s == "foreground")
      a.enterForeground();
    else if (s == "inactive") {
      if (a.applicationState() == ApplicationState::Background)
        a.enterForegroundInactive();
      else
        a.resignActive();
    } else if (s == "active")
      a.becomeActive();
    else if (s == "terminate") {
      a.terminate();
      console.quit_ = true;
      return;
    } else if (s == "memory-warning")
      a.receiveMemoryWarning();
    else
      return r.fail("unknown state " + s +
                    " (background, foreground, inactive, active, terminate, memory-warning)");
    r.line(std::string("state ") + applicationStateName(a.applicationState()));
  }

  void log() {
    size_t n = 20;
    if (!c.args.empty()) {
      auto v = integer(c.args[0]);
      if (!v || *v < 0)
        return r.fail("usage: log [N]");
      n = size_t(*v);
    }
    for (auto &l : Log::last(n))
      r.line(l);
  }

  void quit() {
    Application::shared().terminate();
    console.quit_ = true;
  }

  void device() {
    if (c.args.empty())
      return deviceState();
    const std::string &what = c.args[0];
    std::string arg = c.args.size() > 1 ? c.args[1] : "";
    if (what == "shake") {
      if (c.args.size() != 1)
        return r.fail("usage: device shake");
      int heard = Accelerometer::sharedAccelerometer().shake();
      Event e;
      e.type = EventType::Motion;
      e.subtype = EventSubtype::MotionShake;
      e.timestamp = Clock::now();
      Responder::dispatchEvent(e);
      r.line("readings delivered " + std::to_string(heard));
      return;
    }
    if (what == "microphone") {
      // What the sound input hears: a steady tone, or nothing (a machine without a microphone).
      auto hz = c.args.size() == 3 && c.args[1] == "tone" ? number(c.args[2]) : std::nullopt;
      if (c.args.size() == 2 && arg == "none")
        AudioInput::useSilence();
      else if (hz && *hz > 0 && *hz < 20000)
        AudioInput::useSyntheticTone(*hz);
      else
        return r.fail("usage: device microphone tone HZ|none");
      Log::line("device: microphone " + std::string(hz ? "tone" : "none"));
      return;
    }
    if (c.args.size() != 2)
      return r.fail("usage: device " + what + " VALUE");
    if (what == "network") {
      if (arg == "wifi")
        Reachability::setOverride(ReachableViaWiFi);
      else if (arg == "cellular")
        Reachability::setOverride(ReachableViaWWAN);
      else if (arg == "none")
        Reachability::setOverride(NotReachable);
      else if (arg == "host")
        Reachability::setOverride(std::nullopt);
      else
        return r.fail("usage: device network wifi|cellular|none|host");
      Log::line("device: network " + arg);
    } else if (what == "orientation") {
      auto o = deviceOrientationFromName(arg);
      if (!o || *o == DeviceOrientation::Unknown || *o == DeviceOrientation::FaceUp ||
          *o == DeviceOrientation::FaceDown)
        return r.fail("usage: device orientation portrait|upside-down|landscape-left|landscape-right");
      Device::current().setOrientation(*o);
      // The interface follows where the top controller allows it (device left is interface right).
      InterfaceOrientation io = InterfaceOrientation::Portrait;
      if (*o == DeviceOrientation::PortraitUpsideDown)
        io = InterfaceOrientation::PortraitUpsideDown;
      if (*o == DeviceOrientation::LandscapeLeft)
        io = InterfaceOrientation::LandscapeRight;
      if (*o == DeviceOrientation::LandscapeRight)
        io = InterfaceOrientation::LandscapeLeft;
      // The key window follows the device's notice by itself; asked again it tells how the
      // interface stands.
      if (auto w = Window::keyWindow()) {
        w->setInterfaceOrientation(io);
        r.line(std::string("interface ") + interfaceOrientationName(int(w->interfaceOrientation())));
      }
    } else if (what == "proximity") {
      if (arg != "covered" && arg != "uncovered")
        return r.fail("usage: device proximity covered|uncovered");
      Device::current().setProximityCovered(arg == "covered");
      r.line(std::string("proximity state ") +
             (Device::current().proximityState() ? "covered" : "uncovered") +
             (Device::current().isProximityMonitoringEnabled() ? "" : " (monitoring off)"));
    } else if (what == "battery") {
      auto b = batteryStateFromName(arg);
      if (!b || *b == BatteryState::Unknown)
        return r.fail("usage: device battery unplugged|charging|full");
      Device::current().setBatteryState(*b);
    } else if (what == "route") {
      if (AudioOutput::shared().device() == AudioOutput::Device::server)
        return r.fail("the route is the sound server's: plug in or choose an output on the desktop");
      if (!AudioSession::shared().simulateRouteChange(arg))
        return r.fail("usage: device route speaker|headphones|headset|lineout");
      Log::line("device: route " + arg);
      r.line("route " + AudioSession::shared().currentRoute());
    } else if (what == "call") {
      std::string state;
      if (arg == "incoming")
        state = kCallStateIncoming;
      else if (arg == "connected")
        state = kCallStateConnected;
      else if (arg == "ended" || arg == "disconnected")
        state = kCallStateDisconnected;
      else if (arg == "dialing")
        state = kCallStateDialing;
      else
        return r.fail("usage: device call incoming|connected|ended");
      auto done = CallCenter::reportCallState(state);
      // Handlers run on their own threads and often hop to the main thread: keep it turning.
      if (!turnUntil([&] { return done->load(); }, 10))
        r.fail("a call-event handler did not return within 10 s");
    } else if (what == "interruption") {
      if (arg != "begin" && arg != "end")
        return r.fail("usage: device interruption begin|end");
      Log::line("device: interruption " + arg);
      AudioSession::shared().simulateInterruption(arg == "begin");
    } else if (what == "timezone") {
      std::string zone = ConsoleValue::unquote(arg);
      if (!Device::current().setTimeZone(zone))
        return r.fail("unknown time zone " + zone + " (an IANA name such as America/New_York)");
      r.line("zone " + TimeZone::defaultTimeZone().name());
    } else if (what == "volume") {
      auto v = number(arg);
      if (!v || *v < 0 || *v > 1)
        return r.fail("usage: device volume V (0 to 1)");
      Log::line("device: volume " + arg);
      SystemVolume::setVolumeFromButtons(float(*v));
      r.line("volume " + ViewFinder::number(SystemVolume::volume()));
    } else {
      r.fail("unknown device command " + what);
    }
  }

  // `device` alone: the sensors and outputs of the device.
  void deviceState() {
    Device &d = Device::current();
    DeviceProfile p = d.profile();
    r.line("model " + ConsoleValue::quote(p.model) + " machine " + ConsoleValue::quote(p.machine) +
           " system " + ConsoleValue::quote(p.systemVersion));
    r.line(std::string("orientation ") + deviceOrientationName(d.orientation()) + ", status bar " +
           interfaceOrientationName(Application::shared().statusBarOrientation()));
    r.line(std::string("proximity ") + (d.isProximityMonitoringEnabled() ? "monitored " : "not monitored ") +
           (d.proximityState() ? "covered" : "uncovered"));
    r.line(std::string("battery ") + batteryStateName(d.batteryState()));
    r.line(std::string("torch ") + (Torch::shared().isOn() ? "on" : "off") + ", switched on " +
           std::to_string(Torch::shared().switchOnCount()) + " times");
    r.line("vibrations " + std::to_string(SystemSound::vibrationCount()));
    Application &a = Application::shared();
    r.line(std::string("application ") + applicationStateName(a.applicationState()) + " badge " +
           std::to_string(a.applicationIconBadgeNumber()) +
           (a.isIdleTimerDisabled() ? " idle-timer-off" : "") +
           (a.isReceivingRemoteControlEvents() ? " remote-control" : ""));
  }

  void remote() {
    if (!want(1, 1, "remote play|pause|stop|toggle|next|previous"))
      return;
    static const std::map<std::string, RemoteControlSubtype> kinds = {
        {"play", RemoteControlSubtype::Play},      {"pause", RemoteControlSubtype::Pause},
        {"stop", RemoteControlSubtype::Stop},      {"toggle", RemoteControlSubtype::TogglePlayPause},
        {"next", RemoteControlSubtype::NextTrack}, {"previous", RemoteControlSubtype::PreviousTrack},
    };
    auto it = kinds.find(c.args[0]);
    if (it == kinds.end())
      return r.fail("usage: remote play|pause|stop|toggle");
    Log::line("device: remote " + c.args[0]);
    r.line(Host::deliverRemoteControlEvent(it->second));
  }

  void audio() {
    std::istringstream in(AudioOutput::shared().describe());
    for (std::string l; std::getline(in, l);)
      if (!l.empty())
        r.line(l);
    r.line("vibrations " + std::to_string(SystemSound::vibrationCount()));
    r.line(MusicPlayerController::iPodMusicPlayer()->describe());
    r.line(NowPlayingInfoCenter::defaultCenter().describe());
  }

  void screenshot() {
    if (!want(1, 1, "screenshot FILE"))
      return;
    auto w = Window::keyWindow();
    if (!w)
      return r.fail("no key window");
    w->layoutTree();
    std::string path = ConsoleValue::unquote(c.args[0]);
    if (!Renderer::writePNG(*w, path))
      return r.fail("cannot write " + path);
    r.line("wrote " + path);
  }

  void help() {
    for (const char *l : {"time",
                          "advance SECONDS",
                          "run SECONDS",
                          "until TEXT [SECONDS]",
                          "tree [TARGET]",
                          "tap TARGET",
                          "drag TARGET DX DY",
                          "hold TARGET",
                          "release",
                          "type TEXT",
                          "return",
                          "clear",
                          "alert",
                          "alert press N",
                          "sheet",
                          "sheet press N",
                          "nav",
                          "setting KEY [VALUE]",
                          "rows ENTITY",
                          "notifications",
                          "deliver KEY",
                          "app background|foreground|inactive|active|terminate|memory-warning",
                          "device",
                          "device network wifi|cellular|none",
                          "device orientation O",
                          "device proximity covered|uncovered",
                          "device shake",
                          "device battery unplugged|charging|full",
                          "device route speaker|headphones|lineout",
                          "device call incoming|connected|ended",
                          "device interruption begin|end",
                          "device microphone tone HZ|none",
                          "device volume V",
                          "device timezone ZONE",
                          "remote play|pause|stop|toggle",
                          "audio",
                          "log [N]",
                          "screenshot FILE",
                          "quit"})
      r.line(l);
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    for (const auto &kv : appCommands())
      r.line(kv.first + " ... (application)");
  }
};

void Console::dispatch(const ConsoleCommand &c, ConsoleReply &r) {
  ConsoleHandler own;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = appCommands().find(c.name);
    if (it != appCommands().end())
      own = it->second;
  }
  if (own) {
    own(c, r);
    return;
  }
  ConsoleCommands x{*this, c, r};
  using Fn = void (ConsoleCommands::*)();
  static const std::map<std::string, Fn> table = {
      {"time", &ConsoleCommands::time},        {"advance", &ConsoleCommands::advance},
      {"run", &ConsoleCommands::run},          {"until", &ConsoleCommands::until},
      {"tree", &ConsoleCommands::tree},        {"tap", &ConsoleCommands::tap},
      {"drag", &ConsoleCommands::drag},        {"type", &ConsoleCommands::type},
      {"hold", &ConsoleCommands::hold},        {"release", &ConsoleCommands::release},
      {"return", &ConsoleCommands::returnKey}, {"clear", &ConsoleCommands::clear},
      {"alert", &ConsoleCommands::alert},      {"sheet", &ConsoleCommands::sheet},
      {"nav", &ConsoleCommands::nav},          {"setting", &ConsoleCommands::setting},
      {"rows", &ConsoleCommands::rows},        {"notifications", &ConsoleCommands::notifications},
      {"deliver", &ConsoleCommands::deliver},  {"app", &ConsoleCommands::app},
      {"log", &ConsoleCommands::log},          {"quit", &ConsoleCommands::quit},
      {"device", &ConsoleCommands::device},    {"remote", &ConsoleCommands::remote},
      {"audio", &ConsoleCommands::audio},      {"screenshot", &ConsoleCommands::screenshot},
      {"help", &ConsoleCommands::help},
  };
  auto it = table.find(c.name);
  if (it == table.end())
    return r.fail("unknown command " + c.name + " (help lists them)");
  (x.*(it->second))();
}

int Console::runScript(const std::string &path, std::ostream &out) {
  std::ifstream in(path);
  if (!in) {
    out << "error: cannot read the script " << path << "\n";
    out.flush();
    return 2;
  }
  std::string line;
  int lineNo = 0;
  while (!quit_ && std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::string error;
    auto c = parse(line, &error);
    if (!c && error.empty())
      continue;
    out << "> " << trim(line) << "\n";
    ConsoleReply r = c ? execute(*c) : ConsoleReply();
    if (!c)
      r.fail(error);
    out << r.text();
    out.flush();
    if (r.failed() && !(c && c->continueOnError)) {
      out << "script stopped at line " << lineNo << "\n";
      out.flush();
      return 1;
    }
    if (idle_)
      idle_();
    if (Host::pollSignals())
      break;
  }
  return 0;
}

int Console::runInteractive(std::istream &in, std::ostream &out) {
  // Lines are read on a thread of their own so the run loop keeps turning while nobody types.
  struct Feed {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> lines;
    bool eof = false;
  };
  auto feed = std::make_shared<Feed>();
  std::thread([feed, &in] {
    std::string l;
    while (std::getline(in, l)) {
      std::lock_guard<std::mutex> lock(feed->m);
      feed->lines.push_back(l);
      feed->cv.notify_all();
    }
    std::lock_guard<std::mutex> lock(feed->m);
    feed->eof = true;
    feed->cv.notify_all();
  }).detach();

  while (!quit_) {
    std::optional<std::string> line;
    bool eof = false;
    {
      std::lock_guard<std::mutex> lock(feed->m);
      if (!feed->lines.empty()) {
        line = feed->lines.front();
        feed->lines.pop_front();
      }
      eof = feed->eof;
    }
    if (line) {
      if (!line->empty() && line->back() == '\r')
        line->pop_back();
      std::string error;
      auto c = parse(*line, &error);
      if (c || !error.empty()) {
        ConsoleReply r = c ? execute(*c) : ConsoleReply();
        if (!c)
          r.fail(error);
        out << r.text();
        out.flush();
      }
      if (Host::pollSignals())
        break;
      continue;
    }
    if (eof || Host::pollSignals() || Application::shared().isTerminated())
      break;
    if (idle_)
      Host::runTurn(idle_);
    if (Clock::isVirtual()) {
      // Time stands still: handle what is due and posted, then wait a little for a line.
      Host::runTurn([] { RunLoop::main().runPending(); });
      std::unique_lock<std::mutex> lock(feed->m);
      feed->cv.wait_for(lock, std::chrono::milliseconds(10),
                        [&] { return !feed->lines.empty() || feed->eof; });
    } else {
      Host::runTurn([] { RunLoop::main().run(0.01); });
    }
  }
  return 0;
}
