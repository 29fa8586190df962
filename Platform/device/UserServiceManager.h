// The user's service manager (systemd's user instance, through `systemctl --user`): it starts
// the program for an alarm while the program is closed.
//
// Every scheduled local notification of a home is mirrored as a pair of units in the user's unit
// folder ($XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user): a timer whose calendar
// event is the notification's fire date on the device's wall clock (a weekly repeat is a weekly
// event), persistent so that a firing missed while the machine slept comes on waking, and a
// service that starts the program with the same home and bundle and `--notification ID`, the
// notification's identifier. A firing that comes once (a one-shot, a snooze) on a wall clock is
// its date and time on that clock, with the same time on the next day for a move of the zone
// that takes it past before it came; an absolute one, or a time in the repeated hour of a
// fall-back, is its moment in UTC, so that it fires once, at the right instant. Unit names are "larkwave-<home tag>-<escaped identifier>": two homes never share
// a unit.
//
// The timers are linked into the home's own target, "larkwave-<home tag>.target" (linked into
// timers.target), by the program itself: the manager reloads its units at most once for a
// change, and only where units it may have loaded change (not once for every few hundred timers
// as an enable does), and a start of the target starts every timer of the home that does not
// run, however many, in one call that names none of them (also what a start that was cut short
// left: a mark, "larkwave-<home tag>.target.pending", stays in the folder until the manager has
// taken every change). A call that names units names as many as the manager's
// last answers say it takes within a few seconds, and is given time in proportion; a manager
// that does not answer in that time is slow, not absent, and is told so.
//
// The units on disk always equal the scheduled set: mirror() writes the missing and changed ones
// and removes the rest of the home's (the manager stops their timers, drops their stamp files and
// forgets that they failed), so a program that was killed leaves no stale timer once it starts
// again. Nothing is written outside the unit folder. Where no manager answers (no session, a
// container) the files are still kept right, and no command is sent after the first.
//
// The files and the manager's commands (each a child process that may take seconds) are never
// waited for by the caller: one worker thread carries out the latest set, so neither the main
// thread nor a ring waits on the service manager.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/TimeZone.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LocalNotification;

class UserServiceManager {
public:
  static UserServiceManager &shared();

  // Starts mirroring the notifications of the home (an absolute path): units start `program`
  // (an absolute path) with `arguments` and then "--notification" and the key. Returns at once:
  // the manager is asked a question on the mirror's own thread, and whether it answered
  // is isReachable() from then on (a slow answer counts as one). Where alarms can ring only while
  // the program runs, `unreachable` is called once (on that thread) with why, for people: no
  // manager runs, or the unit folder takes none of the home's units.
  void start(const std::string &home, const std::string &program, const std::vector<std::string> &arguments,
             std::function<void(const std::string &why)> unreachable = {});
  // Whether the device's zone is the system's (no zone of the program's own, as --tz names one):
  // then, while the device's zone is still the system's, repeating timers name no zone and follow
  // the system's, also when it changes while the program is closed.
  void setFollowsSystemZone(bool follows);
  // Whether the manager answered (only then do alarms ring with the program closed); false until
  // its first answer came.
  bool isReachable() const;

  struct Unit {
    std::string name; // without ".timer" / ".service"
    std::string timer;
    std::string service;
  };
  using UnitSet = std::map<std::string, Unit>; // by name

  // Makes the home's units equal to the scheduled notifications (nothing before start()). Returns
  // at once: the list is kept with the device's zone of this moment and handed to one serial
  // worker, which works the units out for that zone, writes and removes the files and tells the
  // manager; a list that waits is replaced by a newer one. The notifications are shared, not
  // copied: the caller never changes them. `changed` names the identifiers whose notifications
  // were added or removed since the last list (nothing: any may have): while the zone and the
  // program stay as they were, only their units are worked out and compared, so a change costs
  // what it changed however long the list is.
  void mirror(const std::vector<Ref<LocalNotification>> &scheduled,
              std::optional<std::set<std::string>> changed = std::nullopt);
  // Waits, at most `seconds`, until the worker carried out every set handed to it; false when
  // it has not.
  bool waitUntilApplied(double seconds);

  // What it takes to make the unit folder's files of the home equal to a set.
  struct Plan {
    std::vector<std::string> remove; // names whose timer, service and enabling link go
    std::vector<std::string> write;  // names whose files are written
    std::vector<std::string> stop;   // timers rewritten while they were loaded
    std::vector<std::string> enable; // timers linked into the home's target and started
    bool empty() const { return remove.empty() && write.empty() && enable.empty(); }
  };
  // The files of the home: name -> (timer, service) texts as read.
  using OnDisk = std::map<std::string, std::pair<std::string, std::string>>;
  // The change from what lies on disk to the wanted set. With `isEnabled`, a wanted timer that
  // lies on disk as wanted but is not linked into the home's target is linked again; one that is
  // costs nothing.
  static Plan plan(const UnitSet &wanted, const OnDisk &onDisk,
                   const std::function<bool(const std::string &name)> &isEnabled = {});

  // The user's unit folder.
  static std::string unitDirectory();
  // The home's part of its unit names: its identity (Sandbox::homeIdentity: its folder's device and
  // inode, 12 hexadecimal digits), the same by whatever path the home is reached; a hash of the
  // path where the folder cannot be looked at.
  static std::string homeTag(const std::string &home);
  // A text as a part of a unit name, as `systemd-escape` writes it but with ':' escaped too (unit
  // paths are lists separated by ':'); `systemd-escape --unescape` gives the text back.
  static std::string escapeUnitNamePart(const std::string &text);
  // The home a service of the program starts it on (the word after "--home" on its command line);
  // nullopt when it names none.
  static std::optional<std::string> homeOfService(const std::string &service);
  // One word of a unit's command line, quoted so that it reaches the program unchanged.
  static std::string quoteCommandWord(const std::string &word);
  // The calendar event of a notification's firing; nullopt without a fire date. A firing on a
  // wall clock keeps its wall-clock time, in the device's zone or, with systemZone, in whatever
  // zone the system has when it fires; one that comes once and is absolute, or falls in an hour
  // the clock shows twice, is its moment in UTC. `device` is the device's zone.
  static std::optional<std::string> calendarEvent(const LocalNotification &n, bool systemZone,
                                                  const TimeZone &device);
  // Every calendar event of the notification's timer: calendarEvent; for a firing that comes
  // once on a wall clock, the same time on the next day (the program sets it again there when a
  // move of the zone takes its time past before it came); and for a repeat at a
  // wall-clock time each day of the two years from `now` (the process clock's now when unset)
  // whose time the clock skips (a spring-forward change), as the moment the program rings it (the
  // first moment after the skipped span): in UTC, or on the system's clock when the timer follows
  // the system's zone. Empty without a fire date.
  static std::vector<std::string> calendarEvents(const LocalNotification &n, bool systemZone,
                                                 const TimeZone &device,
                                                 std::optional<double> now = std::nullopt);

  // The units of a notification (its identifier names them); nullopt without an identifier or a
  // fire date.
  std::optional<Unit> unitFor(const LocalNotification &n) const;

  // Tests: stop mirroring (the files stay) once the worker is idle.
  void stopForTesting();

private:
  // A list to mirror, with all its units depend on as it stood when it was handed over.
  struct Wanted {
    std::vector<Ref<LocalNotification>> scheduled;
    TimeZone device;         // the device's zone
    bool systemZone = false; // repeating timers follow the system's zone
    std::string prefix;      // of the home's unit names
    std::string home;
    std::string program;
    std::vector<std::string> arguments;
    std::optional<std::set<std::string>> changed; // identifiers; nothing: the whole list
    // Whether the units of an unchanged notification are the same for both lists.
    bool sameUnitsAs(const Wanted &o) const {
      return device.name() == o.device.name() && systemZone == o.systemZone && prefix == o.prefix &&
             program == o.program && arguments == o.arguments;
    }
  };
  Wanted wantedLocked(std::vector<Ref<LocalNotification>> scheduled) const;
  // The units of one notification for that list (quick: nothing is run).
  static std::optional<Unit> unitFor(const LocalNotification &n, const Wanted &w);
  // The units the list calls for, on the worker.
  UnitSet unitsFor(const Wanted &w);
  // The plan for the list's changed identifiers alone; units_ takes their units.
  Plan planChanged(const Wanted &w);
  // A unit's name: the prefix and the escaped key (a digest of a key too long for a name).
  static std::string unitName(const std::string &key, const std::string &prefix);
  void readOnDisk(const std::string &dir);
  void work();
  // How a call of the manager ended: answered, failed (at once where no manager runs), or not
  // answered in its time (a manager busy with many units).
  enum class Answer { Done, Failed, Slow };
  // What carrying a plan out left.
  struct Outcome {
    size_t notStarted = 0;         // timers to start the manager did not start
    bool slow = false;             // a call was not answered in its time
    std::optional<size_t> running; // the home's timers the manager runs, when it said
  };
  // Asks the manager a question that costs it the same at any count: whether and how it answers
  // decides isReachable() and what the log says.
  Answer probe();
  // Carries the plan out (with `first`, the first set of a start).
  Outcome apply(const Plan &p, bool first);
  std::string outcomeText(const Outcome &o, size_t timers);
  // The home's target (its timers are linked into it) and its file.
  std::string targetName() const;
  static std::string targetText();
  // Runs `systemctl --user ARGS` within `seconds`. With `output`, that is what it wrote (bounded).
  Answer systemctl(const std::vector<std::string> &args, double seconds = 10.0,
                   std::string *output = nullptr) const;
  // Runs `systemctl --user ARGS UNITS...` in batches sized by how fast the manager answered the
  // last ones, each given time in proportion to how many units it names, up to the first that
  // fails (unless `throughFailures`) or is not answered: how many units the calls that succeeded
  // named, and whether one was not answered. `answers` gathers what they wrote.
  struct Batches {
    size_t done = 0;
    bool slow = false;
  };
  Batches systemctlEach(const std::vector<std::string> &args, const std::vector<std::string> &units,
                        std::string *answers = nullptr, bool throughFailures = false) const;
  // How many of the home's timers the manager runs (one call naming no unit); nullopt when it
  // did not say.
  std::optional<size_t> runningTimers() const;
  std::string prefixLocked() const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  std::atomic<bool> reachable_{false};
  bool firstMirror_ = true;
  bool followsSystemZone_ = false;
  bool reload_ = false; // the manager is to be heard before the next set
  std::optional<Wanted> pending_;
  bool busy_ = false;
  bool workerRunning_ = false;
  std::string home_;
  std::string tag_; // homeTag(home_), taken at start()
  std::string program_;
  std::vector<std::string> arguments_;
  std::function<void(const std::string &)> unreachable_;
  // The worker's copy of where the files go, taken with each set.
  std::string workPrefix_;
  std::string workHome_;
  // The units the last sets were worked out from, by what they depend on: a notification that
  // did not change is not worked out again. The worker's alone; start() has it emptied.
  std::map<std::string, Unit> unitCache_;
  bool clearCache_ = false;
  // The worker's own record of the home's files as it left them: read from the folder at the
  // first set after start(), then kept as it writes and removes, so a set costs what changed.
  OnDisk onDisk_;
  std::set<std::string> linked_;      // names linked into the home's target
  std::vector<std::string> oldLinks_; // links of timers.target to the home's timers, to go
  bool pendingReload_ = false; // the home's mark is on disk: the manager has not taken every change
  bool pendingMark_ = false;   // it was there at the start: the manager is to reload
  bool staleInManager_ = false; // units went with no reload since: the manager may still have them
  mutable double secondsPerUnit_ = 0.005; // the manager's time for a unit a call names, as seen
  bool rescan_ = true;
  // The units of the list last carried out, and what they were worked out for: a list that
  // names its changes and has the same zone and program is planned from them.
  UnitSet units_;
  std::optional<Wanted> applied_;
  // The units the last apply could not write (worker thread only).
  size_t unwritten_ = 0;
};
