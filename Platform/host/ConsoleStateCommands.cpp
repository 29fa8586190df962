// The console's commands on the program's state: settings, the store's rows, notifications, the
// application's life cycle, the log.
#include "Platform/host/ConsoleCommands.h"

#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/UserServiceManager.h"
#include "Platform/host/ConsoleValue.h"

using namespace console_detail;

// Reads and changes what the program holds behind the screen: settings, store rows, notifications,
// life cycle and log. The commands work directly on shared objects, so a change is in force for
// the commands that follow. Both deliver() and app() call into the application, and so first
// require that it is launched and not terminated.
void ConsoleCommands::setting() {
  if (c.args.empty())
    return r.fail("usage: setting KEY [VALUE]");
  std::string key = ConsoleValue::unquote(c.args[0]);
  if (c.args.size() == 1) {
    r.line(ConsoleValue::format(Settings::standard().get(key)));
    return;
  }
  // The value is cut from the raw text after the key, not taken from c.args[1], so blanks inside
  // it survive: `setting size {"w": 2}` parses the whole of {"w": 2}.
  std::string valueText = trim(c.rest.substr(c.rest.find(c.args[0]) + c.args[0].size()));
  std::string error;
  auto v = ConsoleValue::parse(valueText, &error);
  if (!v)
    return r.fail(error + " (true, false, an integer, a real, \"a string\", JSON or nil)");
  bool written = Settings::standard().set(key, *v);
  // Reading the value back shows whether the settings kept it as given. Setting nil is exempt from
  // this comparison.
  if (!v->isNil() && Settings::standard().get(key) != *v)
    return r.fail("the value cannot be stored");
  // The value is already in the settings at this point, so a failed write is only a note, and only
  // when there is a file to write to.
  if (!written && !Settings::standard().storePath().empty())
    r.line("(not written to the settings file)");
}

void ConsoleCommands::rows() {
  if (!want(1, 1, "rows ENTITY"))
    return;
  ConsoleRowsProvider p;
  {
    // The provider is copied under the lock and called after it is released, so a slow provider
    // does not hold up other users of the registry.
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

std::string ConsoleCommands::describeNotification(const LocalNotification &n) {
  std::string s = "repeat=" + std::string(repeatIntervalName(n.repeatInterval));
  s += " body=" + ConsoleValue::quote(n.alertBody);
  s += " sound=" + ConsoleValue::quote(n.soundName);
  s += " badge=" + std::to_string(n.applicationIconBadgeNumber);
  for (const auto &key : n.userInfo.keys())
    s += " " + key + "=" + ConsoleValue::format(n.userInfo.get(key));
  return s;
}

void ConsoleCommands::notifications() {
  if (!c.args.empty()) {
    if (c.args.size() != 1 || c.args[0] != "units")
      return r.fail("usage: notifications [units]");
    // What the last changes handed to the user's service manager: the main loop turns (work a
    // change posted is handed on) until its worker has carried out every set it was given.
    constexpr double kUnitsWait = 120;
    // Pending work runs first so that changes already posted reach the service manager before the
    // wait begins. The condition asks with a wait of 0, which keeps the loop turning between
    // checks instead of blocking it.
    RunLoop::main().runPending();
    if (!RunLoop::main().runUntilCondition([] { return UserServiceManager::shared().waitUntilApplied(0); },
                                           kUnitsWait))
      return r.fail("the service manager's units are not in place after 120 s");
    r.line("units in place");
    return;
  }
  // Scheduled notifications start with their next fire time; those already shown start with the
  // word "shown" instead.
  for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
    r.line(ConsoleValue::isoLocal(e.nextFireDate) + " " + describeNotification(*e.notification));
  for (const auto &n : LocalNotificationCenter::shared().shown())
    r.line("shown " + describeNotification(*n));
}

void ConsoleCommands::deliver() {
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
  // From the background the notification is opened; in any other state it is handed to the running
  // application. That second reply reads the state after delivery, so it shows a change made by a
  // handler.
  if (app.applicationState() == ApplicationState::Background) {
    app.openLocalNotification(n);
    r.line("opened from the background");
  } else {
    app.deliverLocalNotification(n);
    r.line(std::string("delivered to the running application (") +
           applicationStateName(app.applicationState()) + ")");
  }
}

void ConsoleCommands::app() {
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
    // Inactive is reached from two sides: a background application comes forward without becoming
    // active, while any other gives up being active.
    if (a.applicationState() == ApplicationState::Background)
      a.enterForegroundInactive();
    else
      a.resignActive();
  } else if (s == "active")
    a.becomeActive();
  else if (s == "terminate") {
    a.terminate();
    // Ends the console along with the application, and returns before the state line.
    console.quit_ = true;
    return;
  } else if (s == "memory-warning")
    a.receiveMemoryWarning();
  else
    return r.fail("unknown state " + s +
                  " (background, foreground, inactive, active, terminate, memory-warning)");
  r.line(std::string("state ") + applicationStateName(a.applicationState()));
}

void ConsoleCommands::log() {
  // Twenty lines unless N is given; N may be 0, but not negative.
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
