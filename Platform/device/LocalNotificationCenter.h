// The system's side of local notifications: the scheduled list (copies, soonest next firing
// first, every one scheduled: each is also a timer of the service manager), firing on the main
// run loop at each notification's exact moment, the shown ones that wait for the user, and the
// file that keeps both across runs.
//
// At a firing, an application in the foreground (active or inactive) hears it through its
// delegate; one in the background (or not yet launched) has it shown: it joins the shown list,
// the badge takes its badge number (when above 0) and the user may open it later (open...).
// A one-shot notification leaves the scheduled list when it fires; a repeating one stays with
// its next firing. Fire dates in the past make a one-shot fire at the next turn of the run loop;
// a repeating one waits for its next occurrence.
//
// A firing that rang already (FiringLedger) is neither delivered nor shown.
//
// Every change of the scheduled list also reaches the user's service manager (when the host
// started it), which starts the program for a firing while the program is closed.
//
// The kept file is written on the file writer's thread (FileWriter), from a snapshot of the lists
// taken at the change: neither the main thread nor the center's lock waits for the disk, and a
// burst of changes is written once. A stored notification is never changed (a change replaces
// it), so a snapshot shares them with the lists.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LocalNotification;

class LocalNotificationCenter : public Object {
public:
  static LocalNotificationCenter &shared();

  // The file that keeps the lists ("<home>/Library/LocalNotifications.plist" unless set).
  void setStorePath(const std::string &path);
  std::string storePath() const;
  // Reads the file (a missing file is an empty list; a broken one is set aside as
  // "<file>.broken" and the lists start empty). Firings missed while the program did not run
  // are shown now. Arms the next firing.
  void load();
  // The last load found a kept file it could not read (set aside): the lists started empty.
  bool keptListsWereUnreadable() const;
  // Hands the lists to the file writer.
  void save() const;

  // The schedules and cancels that fn makes reach the kept file once, when fn returns, so a run
  // that ends meanwhile leaves the file as it was before them or after them, never between.
  // Calls may nest; the outermost writes.
  void performChanges(const std::function<void()> &fn);

  void schedule(const Ref<LocalNotification> &n);
  // Removes every scheduled and shown notification equal to n.
  void cancel(const LocalNotification &n);
  // Removes every scheduled notification `pick` answers true for, and the shown ones equal to
  // one of them, in one walk of each list (`pick` runs under the center's lock: it must not call
  // back into the center).
  void cancelWhere(const std::function<bool(const LocalNotification &)> &pick);
  void cancelAll();

  struct Entry {
    Ref<LocalNotification> notification; // a copy
    double nextFireDate = 0;             // the pending firing
  };
  // Copies, soonest first.
  std::vector<Ref<LocalNotification>> scheduled() const;
  std::vector<Entry> scheduledEntries() const;
  // Calls fn with each scheduled notification, soonest first, without copying them (fn runs
  // under the center's lock: it must not call back into the center).
  void visitScheduled(const std::function<void(const LocalNotification &)> &fn) const;
  // Calls fn with each distinct identifier of the scheduled notifications that begins with
  // `prefix`, in order, and how many scheduled notifications carry it; costs what it finds, not
  // the length of the list (fn runs under the center's lock: it must not call back into it).
  void
  visitScheduledIdentifiers(const std::string &prefix,
                            const std::function<void(const std::string &identifier, int count)> &fn) const;
  // Shown and not yet opened, oldest first (copies).
  std::vector<Ref<LocalNotification>> shown() const;

  // The notification with that identifier, as the user or the console picks it to open or
  // deliver: a shown one first (it leaves the shown list), else a scheduled one (a one-shot
  // leaves the scheduled list, a repeating one stays). Null when none matches. wasShown tells
  // which list it came from.
  Ref<LocalNotification> take(const std::string &identifier, bool *wasShown = nullptr);

  // The notification the user opens by its identifier (a launch with --notification): take(...),
  // else one made now with that identifier alone, as the system would hand it over. A scheduled
  // one whose firing is still to come is a copy: it stays scheduled for that firing.
  Ref<LocalNotification> openedNotification(const std::string &key);
  // Another start of the program (the user's service manager at the firing time, or the user)
  // hands the notification over: the running application receives it as a notification that
  // arrives while it runs (opened when in the background), unless the firing rang already (the
  // firings' ledger says so). Returns what happened, for the sender.
  std::string receiveHandedOver(const std::string &key);
  // A later start rings the notification itself because the program holding the home did not
  // answer: it notes the firing (the pending one that program's kept file holds, else now) as
  // rung, so that the holder, once it runs again, rings neither the hand-over nor its own firing.
  static void noteRungElsewhere(const std::string &storePath, const std::string &identifier);

  // Fires everything due at Clock::now() (the run loop calls this at each firing time).
  void fireDue();
  // The default time zone changed: wall-clock notifications move.
  void timeZoneDidChange();

  // Tests: empty lists, no file, nothing armed, no firing rung.
  void resetForTesting();

private:
  void insertLocked(Ref<LocalNotification> copy, double now);
  void arm();
  void deliver(const Ref<LocalNotification> &n);
  void show(const Ref<LocalNotification> &n);
  void saveLocked() const;
  void noteChangedLocked(const std::string &identifier);
  // The scheduled list's identifiers counted again (after a change of the whole list).
  void recountLocked();
  void countLocked(const std::string &identifier, int delta);
  struct ListsSnapshot;

  mutable std::mutex mutex_;
  std::vector<Entry> scheduled_;
  std::vector<Ref<LocalNotification>> shown_;
  std::string storePath_;
  std::optional<double> armedFor_;
  int changesDepth_ = 0;         // inside performChanges
  bool keptUnreadable_ = false;
  mutable bool unsaved_ = false; // a save was held back until the changes end
  // The identifiers of the scheduled notifications added or removed since the list last went to
  // the service manager; nothing when any may have (a load, a zone change, everything cancelled).
  mutable std::optional<std::set<std::string>> changedKeys_;
  // How many scheduled notifications carry each identifier.
  std::map<std::string, int> identifierCounts_;
  // The lists last handed to the file writer.
  mutable std::shared_ptr<const ListsSnapshot> lastSnapshot_;
};
