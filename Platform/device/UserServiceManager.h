// The user's service manager (systemd's user instance, through `systemctl --user`): it starts
// the program for an alarm while the program is closed.
//
// Every scheduled local notification of a home is mirrored as a pair of units in the user's unit
// folder ($XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user): a timer whose calendar
// event is the notification's fire date on the device's wall clock (a weekly repeat is a weekly
// event), persistent so that a firing missed while the machine slept comes on waking, and a
// service that starts the program with the same home and bundle and `--notification KEY`.
// Unit names are "larkwave-<home tag>-<escaped key>": two homes never share a unit.
//
// The units on disk always equal the scheduled set: mirror() writes the missing and changed ones
// and removes the rest of the home's, so a program that was killed leaves no stale timer once it
// starts again. Nothing is written outside the unit folder. Where no manager answers (no
// session, a container) the files are still kept right, and no command is sent after the first.
#pragma once

#include "Platform/base/Object.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class LocalNotification;

class UserServiceManager {
public:
  static UserServiceManager &shared();

  // Starts mirroring the notifications of the home (an absolute path): units start `program`
  // (an absolute path) with `arguments` and then "--notification" and the key. Asks the manager
  // to reload its units; whether it answered is isReachable() from then on.
  void start(const std::string &home, const std::string &program, const std::vector<std::string> &arguments);
  bool isStarted() const;
  // Whether the manager answered at start (only then do alarms ring with the program closed).
  bool isReachable() const;

  // Makes the home's units equal to the scheduled notifications (nothing before start()).
  void mirror(const std::vector<Ref<LocalNotification>> &scheduled);

  // The user's unit folder.
  static std::string unitDirectory();
  // The home's part of its unit names: 12 hexadecimal digits of a hash of its path.
  static std::string homeTag(const std::string &home);
  // A text as a part of a unit name, as `systemd-escape` writes it but with ':' escaped too (unit
  // paths are lists separated by ':'); `systemd-escape --unescape` gives the text back.
  static std::string escapeUnitNamePart(const std::string &text);
  // One word of a unit's command line, quoted so that it reaches the program unchanged.
  static std::string quoteCommandWord(const std::string &word);
  // The calendar event of a notification's firing on the device's wall clock (default zone);
  // nullopt without a fire date.
  static std::optional<std::string> calendarEvent(const LocalNotification &n);

  struct Unit {
    std::string name; // without ".timer" / ".service"
    std::string timer;
    std::string service;
  };
  // The units of a notification ("AlarmKey" names it); nullopt without a key or a fire date.
  std::optional<Unit> unitFor(const LocalNotification &n) const;

  // Tests: stop mirroring (the files stay).
  void stopForTesting();

private:
  // Runs `systemctl --user ARGS`; true when it ended with status 0.
  bool systemctl(const std::vector<std::string> &args) const;
  std::string prefix() const;

  mutable std::mutex mutex_;
  bool started_ = false;
  bool reachable_ = false;
  bool firstMirror_ = true;
  std::string home_;
  std::string program_;
  std::vector<std::string> arguments_;
};
