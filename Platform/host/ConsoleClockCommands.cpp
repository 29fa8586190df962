// The console's clock commands: the time, moving a virtual clock, running the loop, waiting for a
// text.
#include "Platform/host/ConsoleCommands.h"

#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/host/ConsoleValue.h"
#include "Platform/host/Host.h"
#include "Platform/host/ViewFinder.h"

using namespace console_detail;

// Reads and moves the console's clock and turns the main run loop, for a set span or until a text
// turns up in the log or on the screen. Commands with arguments check them before they touch the
// loop. The search position console.logCursor_ outlives a single until(), so a log line that has
// matched is used up and the next until() looks only past it.
void ConsoleCommands::time() {
  double now = Clock::now();
  r.line(ConsoleValue::isoLocal(now) + " " + TimeZone::defaultTimeZone().name());
}

void ConsoleCommands::advance() {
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

void ConsoleCommands::run() {
  if (!want(1, 1, "run SECONDS"))
    return;
  auto s = number(c.args[0]);
  if (!s || *s < 0)
    return r.fail("not a number of seconds: " + c.args[0]);
  RunLoop::main().run(*s);
}

void ConsoleCommands::until() {
  if (c.args.empty())
    return r.fail("usage: until TEXT [SECONDS]");
  double limit = 30;
  std::string text = c.rest;
  // A trailing number is the limit only when another word comes before it: `until 5` looks for the
  // text 5, while `until Level 3 10` looks for "Level 3" for up to 10 s.
  if (c.args.size() >= 2) {
    if (auto s = number(c.args.back())) {
      limit = *s;
      text = trim(text.substr(0, text.rfind(c.args.back())));
    }
  }
  text = textArgument(text);
  if (text.empty())
    return r.fail("usage: until TEXT [SECONDS]");
  // The limit counts real seconds on the steady clock, even when Clock is virtual. The search
  // comes before the limit test, so a limit of 0 still looks once.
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
      // Widens the match to its whole line; without a newline after it, substr stops at the end of
      // the text.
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
