/*
 * Turns lines of text into commands, runs them and answers with text. A line from a script or a
 * stream goes through parse, execute and dispatch, and the handler found there fills a reply that
 * is printed when it returns. After each command the main run loop handles what is due, so the
 * next one sees its effects. Application handlers and the rows provider live in a registry under
 * one mutex, while the quit flag, set by a command, a request or the application's end, stops both
 * reading loops.
 */
#include "Platform/host/Console.h"
#include "Platform/host/ConsoleCommands.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/host/Host.h"
#include "Platform/host/ViewFinder.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TabBarController.h"
#include "Platform/ui/Window.h"

#include <deque>
#include <sstream>

namespace console_detail {

// The interface orientations as the console names them (the platform's numbers 1 to 4).
std::string interfaceOrientationName(int o) {
  switch (o) {
  case 2:
    return "upside-down";
  case 3:
    return "landscape-right";
  case 4:
    return "landscape-left";
  // 1 falls here, and so does a number outside 1 to 4.
  default:
    return "portrait";
  }
}

// Guards both the command map and the rows provider. These are built on first use, so a command
// can be registered even while other static objects are still being set up.
std::mutex gRegistryMutex;
std::map<std::string, ConsoleHandler> &appCommands() {
  static std::map<std::string, ConsoleHandler> m;
  return m;
}
ConsoleRowsProvider &rowsProvider() {
  static ConsoleRowsProvider p;
  return p;
}

// White space inside the text stays: "  a b " gives a = 2 and b = 5, so "a b". A blank string ends
// with a equal to b and gives an empty one. The casts are needed because isspace is undefined for
// negative char values.
std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return s.substr(a, b - a);
}

std::optional<double> number(const std::string &s) {
  if (s.empty())
    return std::nullopt;
  char *end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // The whole string must have been used, so "1.5s" is refused. strtod also accepts "inf" and
  // "nan", which the last test turns away.
  if (!end || *end != '\0' || !std::isfinite(d))
    return std::nullopt;
  return d;
}

std::optional<long> integer(const std::string &s) {
  // Keeps out the leading spaces and plus sign that strtol would accept. A misplaced minus passes
  // here but not the end check below: "1-2" stops at its second character.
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
  // Real time, not the console's Clock, so the wait ends even when a virtual clock stands still.
  // The predicate is tested after the pending work has run, at least once even with a limit of 0.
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
  // Those whose modal controllers are listed at the end: the container itself and the children
  // that get no recursive call of their own.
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
      // The selected tab is bracketed: with two tabs A and B and index 1 the line reads
      // "TabBarController: A | [B]".
      if (i == tabs->selectedIndex())
        n = "[" + n + "]";
      s += (i ? " | " : " ") + n;
      ++i;
    }
    out.push_back(s);
    for (const auto &c : tabs->viewControllers()) {
      // A nested container is named on the tab line and then described one level deeper. That call
      // also lists its modals, so adding it to members would print them twice.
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
    // The search stops at a view that has a controller, so controllers further down that branch
    // are not listed. Views without one are searched through, in subview order.
    if (auto vc = s->viewController()) {
      out.push_back(vc);
      continue;
    }
    windowControllers(s, out);
  }
}

} // namespace console_detail

using namespace console_detail;

std::string ConsoleReply::text() const {
  std::string out;
  // The output lines are kept on failure too, so a reader has to look at the last line to know how
  // the command went.
  for (const auto &l : lines_)
    out += l + "\n";
  out += failed() ? "error: " + error_ + "\n" : "ok\n";
  return out;
}

void Console::registerCommand(const std::string &name, ConsoleHandler handler) {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  // Registering a name again replaces its earlier handler.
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

// Quotes group but do not split: a "b c"d gives two words, a and "b c"d, with the quotes kept so
// that later code can tell quoted text from plain.
std::optional<std::vector<std::string>> Console::tokenize(const std::string &line, std::string *error) {
  std::vector<std::string> words;
  std::string cur;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      cur += c;
      // The character after a backslash is taken along unseen, so \" does not end the quoted part.
      // The backslash stays in the word.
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
  // nullopt with no error set means there is nothing to run; callers skip such a line without an
  // answer.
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
    // An unterminated quote still gives a command, with an empty name. This way the leading "-" is
    // kept and a script can go on past the bad line.
    c.name = "";
    return c; // reported by execute
  }
  c.name = (*words)[0];
  c.args.assign(words->begin() + 1, words->end());
  // The text is trimmed and so begins with the name, which makes cutting off its length enough.
  // For until "a b" 5 the rest is "a b" 5, with its spacing as written.
  c.rest = trim(t.substr(c.name.size()));
  return c;
}

bool Console::splitKeyValue(const std::string &word, std::string &key, std::string &value) {
  size_t eq = word.find('=');
  // Only the first "=" splits: a=b=c gives key a and value b=c, and a= gives an empty value. A
  // word starting with "=" or a quote is refused, leaving key and value untouched.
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
  ++commandsRun_;
  ConsoleReply r;
  if (command.name.empty()) {
    std::string error;
    // Splits the line a second time just to get the reason, as the command does not carry parse's
    // error.
    tokenize(command.line, &error);
    r.fail(error.empty() ? "empty command" : error);
    return r;
  }
  try {
    dispatch(command, r);
  } catch (const std::exception &e) {
    // An exception becomes a failed reply, so the console lives on. If the handler had already
    // failed with a reason, that first one stands.
    r.fail(std::string("internal error: ") + e.what());
  }
  // What the command made due runs now (a virtual clock stays where it is).
  Host::runTurn([] { RunLoop::main().runPending(); });
  // Looked at after the pending work, since that work may be what terminates the application.
  if (Application::shared().isTerminated())
    quit_ = true;
  return r;
}

// The built-in commands.
bool ConsoleCommands::want(size_t min, size_t max, const char *usage) {
  // Both bounds are inclusive. On false the usage is already in the reply, and the command has
  // only to return.
  if (c.args.size() < min || c.args.size() > max) {
    r.fail(std::string("usage: ") + usage);
    return false;
  }
  return true;
}

void ConsoleCommands::quit() {
  Application::shared().terminate();
  console.quit_ = true;
}

void ConsoleCommands::help() {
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
                        "notifications [units]",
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
  // The application's commands follow the built-in ones, in the map's name order.
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  for (const auto &kv : appCommands())
    r.line(kv.first + " ... (application)");
}

void Console::dispatch(const ConsoleCommand &c, ConsoleReply &r) {
  ConsoleHandler own;
  {
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    auto it = appCommands().find(c.name);
    // The handler is copied and then called without the lock. It can therefore register or
    // unregister commands, even its own, without deadlocking on the mutex or destroying the
    // function that is running.
    if (it != appCommands().end())
      own = it->second;
  }
  // Looked up before the built-in table, which is how an application's command takes the place of
  // a built-in one.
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
  // Read once, whole: the user's own file, so a link to it is followed. A script of commands is
  // far below the reader's limit (100,000 lines of 40 characters fit). A pipe is no script
  // (--console reads its commands from standard input).
  FileManager::FileRead read =
      FileManager::readFile(path, FileManager::kReadLimit, FileManager::Links::follow);
  if (read.outcome != FileManager::ReadOutcome::read) {
    const char *why = read.outcome == FileManager::ReadOutcome::missing      ? "no such file"
                      : read.outcome == FileManager::ReadOutcome::notRegular ? "not a regular file"
                      : read.outcome == FileManager::ReadOutcome::tooLarge   ? "larger than 4 MiB"
                                                                             : "unreadable";
    out << "error: cannot read the script " << path << " (" << why << ")\n";
    out.flush();
    return 2;
  }
  std::istringstream in(std::string(read.data.begin(), read.data.end()));
  std::string line;
  int lineNo = 0;
  while (!quit_ && std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so the number reported on a stop
    // matches the line in the file.
    ++lineNo;
    // Drops the carriage return that getline leaves on files with CRLF line ends.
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
    // The failed reply has already been printed here; the leading "-" only decides whether the
    // script goes on.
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
  // Shared with the reader because that thread is detached and may still be blocked in getline
  // after this function returns. The stream is held by reference only, so it must outlive the
  // thread.
  auto feed = std::make_shared<Feed>();
  std::thread([feed, &in] {
    std::string l;
    // The lock is taken after a line has come, never while waiting for input, so the main loop can
    // always look at the queue.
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
      // Read under the same lock as the queue: with no line taken and eof set, nothing more can
      // come.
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
      // Goes straight to the next queued line, so lines that came before the end of input are run
      // before eof is considered.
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
      // A new line or the end of input ends this wait early; otherwise the loop comes round after
      // 10 ms to poll signals and run the idle hook.
      feed->cv.wait_for(lock, std::chrono::milliseconds(10),
                        [&] { return !feed->lines.empty() || feed->eof; });
    } else {
      Host::runTurn([] { RunLoop::main().run(0.01); });
    }
  }
  return 0;
}
