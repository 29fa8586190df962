#include "Platform/device/LocalNotificationCenter.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenterFile.h"
#include "Platform/device/UserServiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

namespace {
constexpr const char *kFireSelector = "fireDueLocalNotifications";

bool sooner(const LocalNotificationCenter::Entry &a, const LocalNotificationCenter::Entry &b) {
  return a.nextFireDate < b.nextFireDate;
}

std::string bodyForLog(const LocalNotification &n) {
  return n.alertBody.empty() ? std::string("(no body)") : n.alertBody;
}

// The scheduled list as the user's service manager keeps it; `changed` names the identifiers
// added or removed since the last time (nothing: any may have).
void mirror(const std::vector<LocalNotificationCenter::Entry> &scheduled,
            std::optional<std::set<std::string>> changed = std::nullopt) {
  std::vector<Ref<LocalNotification>> list;
  list.reserve(scheduled.size());
  for (const auto &e : scheduled)
    list.push_back(e.notification);
  UserServiceManager::shared().mirror(list, std::move(changed));
}

} // namespace

// A snapshot of the lists the file is to hold: shared references to the lists' notifications, which no one
// changes, so the writer's thread reads them while the lists move on.
struct LocalNotificationCenter::ListsSnapshot {
  std::string path;
  std::vector<Entry> scheduled;
  std::vector<Ref<LocalNotification>> shown;

  Value toValue() const {
    Value s = Value::array();
    for (const auto &e : scheduled)
      s.append(Value::dictionary(
          {{"notification", e.notification->toValue()}, {"nextFireDate", Value::date(e.nextFireDate)}}));
    Value v = Value::array();
    for (const auto &n : shown)
      v.append(n->toValue());
    return Value::dictionary({{"scheduled", s}, {"shown", v}});
  }
};

namespace {

// The kept file as read: its notifications made, their pending firings as kept (which the load
// reads against the clock and the zone of this run).
struct Read {
  std::string path;
  bool kept = false;     // there was a file (or a write of one still to come)
  bool readable = false; // and it held the lists
  KeptNotifications lists;

  void take(std::optional<KeptNotifications> read) {
    readable = bool(read);
    if (read)
      lists = std::move(*read);
  }
  // Reads the file through the home's one reader.
  void readFile() {
    std::optional<Data> bytes;
    if (FileManager::fileExists(path))
      bytes = FileManager::readData(path);
    kept = bytes || FileManager::fileExists(path);
    if (bytes)
      take(readKeptNotifications(*bytes));
  }
};

} // namespace

LocalNotificationCenter &LocalNotificationCenter::shared() {
  static Ref<LocalNotificationCenter> center = [] {
    auto c = make<LocalNotificationCenter>();
    // Wall-clock notifications move with the default zone.
    NotificationCenter::defaultCenter().addObserver(
        c.get(), TimeZone::DidChangeNotification, [](const Notification &) { shared().timeZoneDidChange(); });
    return c;
  }();
  return *center;
}

void LocalNotificationCenter::setStorePath(const std::string &path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    storePath_ = path;
  }
  FiringLedger::shared().setNotesFolder(path.empty() ? "" : FiringLedger::notesFolderFor(path));
}

std::string LocalNotificationCenter::storePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return storePath_;
}

void LocalNotificationCenter::load() {
  std::vector<Ref<LocalNotification>> missed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Read> read;
    scheduled_.clear();
    shown_.clear();
    changedKeys_.reset(); // the list is read anew: its units go whole
    keptUnreadable_ = false;
    if (!storePath_.empty()) {
      read.emplace();
      read->path = storePath_;
      // A write of this file that is still to come holds the snapshot this process took last: that
      // is read instead of the file, without waiting for the disk.
      if (lastSnapshot_ && lastSnapshot_->path == storePath_ && FileWriter::shared().isPending(storePath_)) {
        read->kept = true;
        read->take(keptNotificationsFromValue(lastSnapshot_->toValue()));
      } else {
        read->readFile();
      }
    }
    if (!read || !read->kept) {
      // Nothing kept yet.
    } else if (read->readable) {
      double now = Clock::now();
      for (auto &[n, next] : read->lists.scheduled) {
        double at = next ? *next : n->firstFireDate().value_or(now);
        // Once on a wall clock: not before it came as kept, nor before the clock now shows it
        // (the zone may have moved since the last run).
        if (n->repeatInterval == RepeatInterval::None && !n->timeZone.empty())
          at = std::max(at, n->firstFireDate().value_or(at));
        // A firing that fell while the program did not run was shown by the system.
        if (at <= now) {
          missed.push_back(n->copy());
          auto again = n->nextFireDate(now);
          if (!again)
            continue;
          at = *again;
        } else if (!n->timeZone.empty() && n->repeatInterval != RepeatInterval::None) {
          // The zone may have changed since the last run: read the wall-clock time again.
          auto first = n->firstFireDate();
          auto again = first && *first > now ? first : n->nextFireDate(now);
          at = again.value_or(now);
        }
        scheduled_.push_back({std::move(n), at});
      }
      shown_ = std::move(read->lists.shown);
      std::stable_sort(scheduled_.begin(), scheduled_.end(), sooner);
    } else {
      // Keep the unreadable file for inspection and start empty.
      keptUnreadable_ = true;
      std::string aside = storePath_ + ".broken";
      FileManager::removeItem(aside);
      FileManager::moveItem(storePath_, aside);
      Log::line("local notifications: unreadable " + storePath_ + ", set aside as " + aside);
    }
    recountLocked();
  }
  for (auto &n : missed)
    show(n);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!missed.empty())
      saveLocked();
    // The units of an earlier run (perhaps one that was killed) are made right.
    if (!storePath_.empty())
      mirror(scheduled_);
    changedKeys_.emplace();
  }
  arm();
}

bool LocalNotificationCenter::keptListsWereUnreadable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keptUnreadable_;
}

void LocalNotificationCenter::save() const {
  std::lock_guard<std::mutex> lock(mutex_);
  saveLocked();
}

void LocalNotificationCenter::performChanges(const std::function<void()> &fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++changesDepth_;
  }
  struct End {
    LocalNotificationCenter &c;
    ~End() {
      std::lock_guard<std::mutex> lock(c.mutex_);
      if (--c.changesDepth_ == 0 && c.unsaved_)
        c.saveLocked();
    }
  } end{*this};
  fn();
}

void LocalNotificationCenter::noteChangedLocked(const std::string &identifier) {
  if (changedKeys_)
    changedKeys_->insert(identifier);
}

void LocalNotificationCenter::countLocked(const std::string &identifier, int delta) {
  auto it = identifierCounts_.try_emplace(identifier, 0).first;
  if ((it->second += delta) <= 0)
    identifierCounts_.erase(it);
}

void LocalNotificationCenter::recountLocked() {
  identifierCounts_.clear();
  for (const auto &e : scheduled_)
    ++identifierCounts_[e.notification->identifier];
}

void LocalNotificationCenter::saveLocked() const {
  if (storePath_.empty()) {
    changedKeys_.reset(); // nothing went to the service manager: the next list goes whole
    return;
  }
  if (changesDepth_ > 0) {
    unsaved_ = true;
    return;
  }
  unsaved_ = false;
  auto changed = std::exchange(changedKeys_, std::set<std::string>{});
  auto snapshot = std::make_shared<const ListsSnapshot>(ListsSnapshot{storePath_, scheduled_, shown_});
  lastSnapshot_ = snapshot;
  // Written whole by the file writer; a newer snapshot handed before it began replaces it.
  FileWriter::shared().write(storePath_, [snapshot]() -> std::optional<Data> {
    // Binary: each text the notifications share (keys, bodies, sound names) is written once, so
    // the file is a fraction of the XML form's size, and every reader takes either form.
    Data bytes = propertyListToData(snapshot->toValue(), PropertyListFormat::Binary);
    if (bytes.empty()) {
      Log::line("local notifications: could not write " + snapshot->path);
      return std::nullopt;
    }
    std::string dir = snapshot->path.substr(0, snapshot->path.rfind('/'));
    if (!dir.empty())
      FileManager::createDirectory(dir, true);
    return bytes;
  });
  if (changed)
    mirror(scheduled_, std::move(*changed));
  else
    mirror(scheduled_);
}

// Adds a copy in firing order.
void LocalNotificationCenter::insertLocked(Ref<LocalNotification> copy, double now) {
  std::optional<double> at;
  auto first = copy->firstFireDate();
  if (!first)
    at = now; // no fire date: at once
  else if (*first >= now)
    at = first;
  else if (copy->repeatInterval == RepeatInterval::None)
    at = now; // past one-shot: at once
  else
    at = copy->nextFireDate(now);
  if (!at)
    return;
  noteChangedLocked(copy->identifier);
  countLocked(copy->identifier, 1);
  Entry e{std::move(copy), *at};
  scheduled_.insert(std::upper_bound(scheduled_.begin(), scheduled_.end(), e, sooner), e);
}

void LocalNotificationCenter::schedule(const Ref<LocalNotification> &n) {
  if (!n)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    insertLocked(n->copy(), Clock::now());
    saveLocked();
  }
  arm();
}

void LocalNotificationCenter::cancel(const LocalNotification &n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.erase(std::remove_if(scheduled_.begin(), scheduled_.end(),
                                    [&](const Entry &e) {
                                      bool equal = e.notification->isEqual(n);
                                      if (equal) {
                                        noteChangedLocked(e.notification->identifier);
                                        countLocked(e.notification->identifier, -1);
                                      }
                                      return equal;
                                    }),
                     scheduled_.end());
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(), [&](const auto &s) { return s->isEqual(n); }),
                 shown_.end());
    saveLocked();
  }
  arm();
}

void LocalNotificationCenter::cancelWhere(const std::function<bool(const LocalNotification &)> &pick) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Ref<LocalNotification>> gone;
    std::vector<Entry> keep;
    keep.reserve(scheduled_.size());
    for (auto &e : scheduled_) {
      if (pick(*e.notification)) {
        noteChangedLocked(e.notification->identifier);
        countLocked(e.notification->identifier, -1);
        gone.push_back(e.notification);
      } else
        keep.push_back(std::move(e));
    }
    scheduled_ = std::move(keep);
    if (gone.empty())
      return;
    shown_.erase(std::remove_if(shown_.begin(), shown_.end(),
                                [&](const auto &s) {
                                  return std::any_of(gone.begin(), gone.end(),
                                                     [&](const auto &g) { return s->isEqual(*g); });
                                }),
                 shown_.end());
    saveLocked();
  }
  arm();
}

void LocalNotificationCenter::cancelAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.clear();
    shown_.clear();
    changedKeys_.reset(); // every unit goes
    identifierCounts_.clear();
    saveLocked();
  }
  arm();
}

std::vector<Ref<LocalNotification>> LocalNotificationCenter::scheduled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Ref<LocalNotification>> out;
  for (const auto &e : scheduled_)
    out.push_back(e.notification->copy());
  return out;
}

std::vector<LocalNotificationCenter::Entry> LocalNotificationCenter::scheduledEntries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Entry> out;
  for (const auto &e : scheduled_)
    out.push_back({e.notification->copy(), e.nextFireDate});
  return out;
}

void LocalNotificationCenter::visitScheduled(const std::function<void(const LocalNotification &)> &fn) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto &e : scheduled_)
    fn(*e.notification);
}

void LocalNotificationCenter::visitScheduledIdentifiers(
    const std::string &prefix, const std::function<void(const std::string &, int)> &fn) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = identifierCounts_.lower_bound(prefix);
       it != identifierCounts_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
    fn(it->first, it->second);
}

std::vector<Ref<LocalNotification>> LocalNotificationCenter::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Ref<LocalNotification>> out;
  for (const auto &n : shown_)
    out.push_back(n->copy());
  return out;
}

Ref<LocalNotification> LocalNotificationCenter::take(const std::string &identifier, bool *wasShown) {
  Ref<LocalNotification> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = shown_.begin(); it != shown_.end(); ++it) {
      if ((*it)->identifier == identifier) {
        found = (*it)->copy(); // the kept file's snapshot may still hold this one
        shown_.erase(it);
        if (wasShown)
          *wasShown = true;
        break;
      }
    }
    if (!found) {
      for (auto it = scheduled_.begin(); it != scheduled_.end(); ++it) {
        if (it->notification->identifier != identifier)
          continue;
        found = it->notification->copy();
        if (it->notification->repeatInterval == RepeatInterval::None) {
          noteChangedLocked(identifier);
          countLocked(identifier, -1);
          scheduled_.erase(it);
        }
        if (wasShown)
          *wasShown = false;
        break;
      }
    }
    if (found)
      saveLocked();
  }
  if (found)
    arm();
  return found;
}

Ref<LocalNotification> LocalNotificationCenter::openedNotification(const std::string &key) {
  {
    // One whose firing is still to come (a start before its time) stays scheduled for it.
    std::lock_guard<std::mutex> lock(mutex_);
    bool shown =
        std::any_of(shown_.begin(), shown_.end(), [&](const auto &n) { return n->identifier == key; });
    if (!shown)
      for (const auto &e : scheduled_)
        if (e.notification->identifier == key && e.nextFireDate > Clock::now() + FiringLedger::kSameFiring)
          return e.notification->copy();
  }
  if (auto n = take(key))
    return n;
  auto n = make<LocalNotification>();
  n->identifier = key;
  n->fireDate = Clock::now();
  n->timeZone = TimeZone::defaultTimeZone().name();
  n->soundName = kLocalNotificationDefaultSoundName;
  n->applicationIconBadgeNumber = 1;
  return n;
}

void LocalNotificationCenter::noteRungElsewhere(const std::string &storePath, const std::string &identifier) {
  if (storePath.empty() || identifier.empty())
    return;
  // The holder's pending firing of it, as its kept file says.
  double due = Clock::now();
  if (auto v = readPropertyListFile(storePath); v && v->isDictionary())
    for (const Value &e : v->get("scheduled").arrayRef())
      if (e.get("notification").get("identifier").stringValue() == identifier &&
          e.get("nextFireDate").isDate()) {
        due = e.get("nextFireDate").dateValue();
        break;
      }
  FiringLedger::noteRungElsewhere(FiringLedger::notesFolderFor(storePath), identifier, due);
}

std::string LocalNotificationCenter::receiveHandedOver(const std::string &key) {
  // The hand-over stands for the firing now, or for the pending one this center holds (a program
  // that was stopped has not fired it yet).
  std::optional<double> pending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &e : scheduled_)
      if (e.notification->identifier == key) {
        pending = e.nextFireDate;
        break;
      }
  }
  FiringLedger &ledger = FiringLedger::shared();
  FiringLedger::Rung rung = ledger.rung(key, Clock::now());
  if (rung == FiringLedger::Rung::No && pending)
    rung = ledger.rung(key, *pending);
  switch (rung) {
  case FiringLedger::Rung::Elsewhere:
    Log::line("local notifications: handed over " + key + ", which another start rang already");
    return "it knows the notification " + key + " was rung by another start";
  case FiringLedger::Rung::Here:
    Log::line("local notifications: handed over " + key + ", which rang here already");
    return "it had rung the notification " + key + " already";
  case FiringLedger::Rung::No:
    break;
  }
  Log::line("local notifications: handed over " + key);
  auto n = openedNotification(key);
  Application &app = Application::shared();
  if (app.applicationState() == ApplicationState::Background) {
    app.openLocalNotification(n);
    return "it opened the notification " + key;
  }
  app.deliverLocalNotification(n);
  return "it received the notification " + key;
}

void LocalNotificationCenter::fireDue() {
  std::vector<Ref<LocalNotification>> due;
  std::vector<double> dueAt;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armedFor_.reset();
    double now = Clock::now();
    std::vector<Entry> keep;
    for (auto &e : scheduled_) {
      // An epsilon (1 us): the run loop's fire time may round just below the firing, and a
      // notification due then is fired now, not left for a timer that would fire at once again.
      if (e.nextFireDate > now + 1e-6) {
        keep.push_back(e);
        continue;
      }
      due.push_back(e.notification->copy());
      dueAt.push_back(e.nextFireDate);
      noteChangedLocked(e.notification->identifier);
      if (auto next = e.notification->nextFireDate(std::max(now, e.nextFireDate)))
        keep.push_back({e.notification, *next});
    }
    if (!due.empty()) {
      std::stable_sort(keep.begin(), keep.end(), sooner);
      scheduled_ = std::move(keep);
      recountLocked();
      saveLocked();
    }
  }
  for (size_t i = 0; i < due.size(); ++i) {
    const Ref<LocalNotification> &n = due[i];
    const std::string &key = n->identifier;
    FiringLedger::Rung rung = FiringLedger::shared().rung(key, dueAt[i]);
    if (rung != FiringLedger::Rung::No) {
      Log::line(
          "local notifications: " + key +
          (rung == FiringLedger::Rung::Here ? " rang here already" : " was rung by another start already"));
      continue;
    }
    Application &app = Application::shared();
    if (app.isLaunched() && !app.isTerminated() && app.applicationState() != ApplicationState::Background)
      deliver(n);
    else
      show(n);
  }
  arm();
}

void LocalNotificationCenter::deliver(const Ref<LocalNotification> &n) {
  Application::shared().deliverLocalNotification(n);
}

void LocalNotificationCenter::show(const Ref<LocalNotification> &n) {
  Log::line("local notification shown: " + bodyForLog(*n));
  if (n->applicationIconBadgeNumber > 0)
    Application::shared().setApplicationIconBadgeNumber(n->applicationIconBadgeNumber);
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.push_back(n);
  saveLocked();
}

void LocalNotificationCenter::timeZoneDidChange() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    double now = Clock::now();
    std::vector<Entry> moved;
    for (auto &e : scheduled_) {
      if (e.notification->timeZone.empty()) {
        moved.push_back(e);
        continue;
      }
      // The pending firing re-read on the new zone's clock.
      auto first = e.notification->firstFireDate();
      std::optional<double> at;
      if (first && *first >= now)
        at = first;
      else if (e.notification->repeatInterval != RepeatInterval::None)
        at = e.notification->nextFireDate(now);
      else
        at = std::max(e.nextFireDate, now); // once: a move never makes it come early
      if (at)
        moved.push_back({e.notification, *at});
    }
    std::stable_sort(moved.begin(), moved.end(), sooner);
    scheduled_ = std::move(moved);
    changedKeys_.reset(); // every wall-clock unit moves
    recountLocked();
    saveLocked();
  }
  arm();
}

// One delayed perform on the main run loop at the soonest pending firing.
void LocalNotificationCenter::arm() {
  std::optional<double> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!scheduled_.empty())
      next = scheduled_.front().nextFireDate;
    if (next == armedFor_)
      return;
    armedFor_ = next;
  }
  RunLoop::main().cancelPreviousPerformRequests(this, kFireSelector);
  if (!next)
    return;
  RunLoop::main().performAfter(std::max(0.0, *next - Clock::now()), shared_from_this(), kFireSelector,
                               [this] { fireDue(); });
}

void LocalNotificationCenter::resetForTesting() {
  // The program's end: what it kept is written (the test's folder may go next).
  FileWriter::shared().waitUntilWritten(30);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    scheduled_.clear();
    shown_.clear();
    storePath_.clear();
    armedFor_.reset();
    changesDepth_ = 0;
    unsaved_ = false;
    changedKeys_.reset();
    identifierCounts_.clear();
    lastSnapshot_.reset();
    keptUnreadable_ = false;
  }
  FiringLedger::shared().resetForTesting();
  RunLoop::main().cancelPreviousPerformRequests(this);
}
