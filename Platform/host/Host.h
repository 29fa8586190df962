// The process: the entry point the application's main() calls, the command line (see
// `larkwave --help`), the sandbox, bundle, build settings, device profile and clock, the
// application's life cycle, and the console, script or plain run loop until the end.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class ApplicationDelegate;
enum class RemoteControlSubtype;

struct HostOptions {
  std::string home;         // --home DIR
  std::string bundle;       // --bundle DIR
  std::string device;       // --device FILE
  std::string settings;     // --settings FILE
  std::string clock;        // --clock virtual=LOCAL | system
  std::string tz;           // --tz ZONE
  std::string script;       // --script FILE
  std::string notification; // --notification KEY
  bool headless = false;
  bool console = false;
  bool help = false;
  bool version = false;
};

class Host {
public:
  using DelegateFactory = std::function<Ref<ApplicationDelegate>()>;

  // Runs the program; returns its exit status: 0, 1 when a script stopped at an error or the
  // start failed, 2 for a bad command line or an unreadable script.
  static int main(int argc, char **argv, DelegateFactory delegateFactory);

  // "--name VALUE" and "--name=VALUE"; nullopt with *error for an unknown option or a missing value.
  static std::optional<HostOptions> parseOptions(const std::vector<std::string> &args, std::string *error);
  static std::string usage();

  // The options the program started with.
  static const HostOptions &options();
  // The folder of the running program (/proc/self/exe's folder).
  static std::string executableDirectory();

  // Main thread: true once SIGINT or SIGTERM arrived; the first call after that ends the
  // application (terminate).
  static bool pollSignals();

  // A remote-control event from the desktop (a media key, the session's media controls, the
  // console): to the application while it receives them, else to the system music player, which
  // answers them when it has songs. What became of it, for the console: "delivered", "delivered
  // to the music player", "ignored: ..." or "no responder took the event".
  static std::string deliverRemoteControlEvent(RemoteControlSubtype subtype);

  // Runs one turn of the program's loop (events, due timers, posted work). An error that escapes
  // it (a table update its data source disagreed with, which the table has already logged and
  // repaired by showing the data source's rows) is logged and the program goes on: an alarm still
  // to ring must not be lost to a fault on one screen.
  static void runTurn(const std::function<void()> &turn);
};
