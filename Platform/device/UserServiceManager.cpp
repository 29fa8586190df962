#include "Platform/device/UserServiceManager.h"
#include "Platform/device/UserServiceShared.h"

#include "Platform/base/ChildProcess.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/LocalNotification.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace user_service_detail;

namespace {

constexpr const char *kTimer = ".timer";
// A manager that does not answer within this time is taken as absent for that command; a command
// that names units is given this much more for each (a real manager takes a few milliseconds for
// a timer it enables and starts), and names at most kBatch of them.
constexpr double kCommandTimeout = 10.0;
constexpr double kSecondsPerUnit = 0.02;
// A call that names units names as many as the manager's last answers say it takes in this time.
constexpr double kBatchSeconds = 4.0;
constexpr size_t kMinBatch = 50;
constexpr size_t kMaxBatch = 2000;
// What a manager's answer about the units of one call may take at most.
constexpr size_t kMaxAnswerBytes = 4u << 20;

// A unit file as read: a regular file of at most kMaxUnitBytes (a link, a pipe or a longer file
// reads as nothing and is written again).
constexpr size_t kMaxUnitBytes = 64 * 1024;
std::optional<std::string> readText(const std::string &path) {
  auto data = FileManager::readData(path, kMaxUnitBytes);
  if (!data)
    return std::nullopt;
  return std::string(data->begin(), data->end());
}

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string secondsText(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f s", s);
  return buf;
}

} // namespace

UserServiceManager &UserServiceManager::shared() {
  // Never taken down: its worker may wait on it until the process is gone.
  static UserServiceManager *manager = new UserServiceManager;
  return *manager;
}

std::string UserServiceManager::prefixLocked() const { return "larkwave-" + tag_ + "-"; }

UserServiceManager::Wanted
UserServiceManager::wantedLocked(std::vector<Ref<LocalNotification>> scheduled) const {
  TimeZone device = TimeZone::defaultTimeZone();
  bool systemZone = followsSystemZone_ && device.name() == TimeZone::systemTimeZone().name();
  return Wanted{std::move(scheduled), device,      systemZone, prefixLocked(), home_, program_,
                arguments_,           std::nullopt};
}

std::optional<UserServiceManager::Unit> UserServiceManager::unitFor(const LocalNotification &n) const {
  Wanted w;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    w = wantedLocked({});
  }
  return unitFor(n, w);
}

void UserServiceManager::start(const std::string &home, const std::string &program,
                               const std::vector<std::string> &arguments,
                               std::function<void(const std::string &)> unreachable) {
  std::string tag = homeTag(home); // looks at the folder: not under the lock
  std::lock_guard<std::mutex> lock(mutex_);
  home_ = home;
  tag_ = tag;
  program_ = program;
  arguments_ = arguments;
  unreachable_ = std::move(unreachable);
  started_ = true;
  firstMirror_ = true;
  clearCache_ = true;
  rescan_ = true;
  reload_ = true;
  reachable_ = false;
  if (!workerRunning_) {
    // The worker lives as long as the process; it holds nothing that ends before.
    workerRunning_ = true;
    std::thread([this] { work(); }).detach();
  }
  changed_.notify_all();
}

void UserServiceManager::setFollowsSystemZone(bool follows) {
  std::lock_guard<std::mutex> lock(mutex_);
  followsSystemZone_ = follows;
}

bool UserServiceManager::isReachable() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_ && reachable_;
}

void UserServiceManager::stopForTesting() {
  waitUntilApplied(30);
  std::lock_guard<std::mutex> lock(mutex_);
  started_ = false;
  reachable_ = false;
  followsSystemZone_ = false;
  pending_.reset();
  reload_ = false;
  unreachable_ = nullptr;
}

UserServiceManager::UnitSet UserServiceManager::unitsFor(const Wanted &w) {
  UnitSet wanted;
  std::map<std::string, Unit> used;
  // What a unit depends on besides the notification's own fields (the home, program and
  // arguments stay from one start() to the next, which empties the cache).
  std::string zones = w.device.name() + "|" + (w.systemZone ? "1" : "0") + "|";
  for (const auto &n : w.scheduled) {
    if (n->identifier.empty() || !n->fireDate)
      continue;
    char fields[64];
    std::snprintf(fields, sizeof fields, "%.17g|%d|", *n->fireDate, int(n->repeatInterval));
    std::string key = zones + fields + n->timeZone + "|" + n->identifier;
    auto cached = unitCache_.find(key);
    std::optional<Unit> u;
    if (cached != unitCache_.end())
      u = cached->second;
    else
      u = unitFor(*n, w);
    if (!u)
      continue;
    auto it = used.emplace(std::move(key), std::move(*u)).first;
    wanted.emplace(it->second.name, it->second); // the soonest of equal identifiers
  }
  unitCache_ = std::move(used);
  return wanted;
}

UserServiceManager::Plan UserServiceManager::planChanged(const Wanted &w) {
  // The changed identifiers' units as the list has them now (the soonest of equal identifiers,
  // as for the whole list), found in one walk; a name the list no longer has goes.
  std::map<std::string, std::optional<Unit>> fresh;
  for (const auto &key : *w.changed)
    if (!key.empty())
      fresh.emplace(unitName(key, w.prefix), std::nullopt);
  std::set<std::string> found;
  for (const auto &n : w.scheduled) {
    if (!n->fireDate || !w.changed->count(n->identifier) || found.count(n->identifier))
      continue;
    if (auto u = unitFor(*n, w)) {
      found.insert(n->identifier);
      fresh[u->name] = std::move(u);
    }
  }
  UnitSet wanted;
  OnDisk onDisk;
  for (auto &[name, u] : fresh) {
    if (auto it = onDisk_.find(name); it != onDisk_.end())
      onDisk.insert(*it);
    if (u) {
      wanted.emplace(name, *u);
      units_[name] = std::move(*u);
    } else {
      units_.erase(name);
    }
  }
  return plan(wanted, onDisk);
}

void UserServiceManager::mirror(const std::vector<Ref<LocalNotification>> &scheduled,
                                std::optional<std::set<std::string>> changed) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!started_)
    return;
  // A list still waiting is replaced: its changes are carried by the newer one.
  if (changed && pending_) {
    if (pending_->changed)
      changed->insert(pending_->changed->begin(), pending_->changed->end());
    else
      changed.reset();
  }
  pending_ = wantedLocked(scheduled);
  pending_->changed = std::move(changed);
  changed_.notify_all();
}

bool UserServiceManager::waitUntilApplied(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [this] { return !busy_ && !pending_ && !reload_; });
}

void UserServiceManager::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return started_ && (pending_ || reload_); });
    busy_ = true;
    bool reload = std::exchange(reload_, false);
    std::optional<Wanted> wanted = std::move(pending_);
    pending_.reset();
    bool first = wanted && std::exchange(firstMirror_, false);
    bool rescan = wanted && std::exchange(rescan_, false);
    bool clear = wanted && std::exchange(clearCache_, false);
    if (wanted) {
      workPrefix_ = wanted->prefix;
      workHome_ = wanted->home;
    }
    lock.unlock();
    if (reload)
      probe();
    if (wanted) {
      if (clear)
        unitCache_.clear();
      if (rescan)
        readOnDisk(unitDirectory());
      // The whole list is worked out at a start, after a failed write, when the zone or the
      // program changed, or when the list does not say what changed; else only what changed.
      bool whole =
          first || rescan || clear || !wanted->changed || !applied_ || !applied_->sameUnitsAs(*wanted);
      Plan p;
      if (whole) {
        units_ = unitsFor(*wanted);
        // A timer is in place when it is linked into the home's target: a start of the target
        // then starts it, however the last run ended.
        p = plan(units_, onDisk_, [this](const std::string &name) { return linked_.count(name) > 0; });
      } else {
        p = planChanged(*wanted);
      }
      wanted->scheduled.clear();
      wanted->changed.reset();
      applied_ = std::move(wanted);
      Outcome o = apply(p, first);
      if (unwritten_ && unwritten_ >= units_.size()) {
        // None of the home's units is on disk: the user is told once, as where no manager runs.
        std::function<void(const std::string &)> told;
        {
          std::lock_guard<std::mutex> relock(mutex_);
          told = std::exchange(unreachable_, nullptr);
        }
        if (told)
          told("the alarms' timers cannot be written in " + unitDirectory());
      }
      if (whole && reachable_ && !o.running)
        o.running = runningTimers();
      if (whole && unwritten_)
        Log::line("service manager: " + std::to_string(unwritten_) + " of the units of the notifications (" +
                  std::to_string(units_.size()) + " timers) cannot be written in " + unitDirectory() +
                  "; their alarms ring only while the program runs");
      else if (whole)
        Log::line("service manager: " + outcomeText(o, units_.size()));
    }
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

UserServiceManager::Answer UserServiceManager::probe() {
  // A question whose answer costs the manager the same however many units it has (a reload
  // costs it seconds at thousands of units); a manager that does not answer in time is slow,
  // not absent: where none runs, the call fails at once.
  double seconds = kCommandTimeout;
  Answer a = systemctl({"show", "--property=Version"}, seconds);
  if (a == Answer::Slow)
    a = systemctl({"show", "--property=Version"}, 3 * seconds);
  std::string why;
  switch (a) {
  case Answer::Done:
    why = "the user's service manager answers; alarms ring with the program closed";
    break;
  case Answer::Failed:
    why = "no user service manager answers; alarms ring only while the program runs";
    break;
  case Answer::Slow:
    why = "the user's service manager is slow: no answer in " + secondsText(4 * seconds) +
          "; the timers it has go on running";
    break;
  }
  Log::line("service manager: " + why);
  std::function<void(const std::string &)> told;
  {
    std::lock_guard<std::mutex> relock(mutex_);
    reachable_ = a != Answer::Failed;
    if (a == Answer::Failed)
      told = std::exchange(unreachable_, nullptr);
  }
  if (told)
    told("no user service manager (systemctl --user)");
  return a;
}

std::string UserServiceManager::outcomeText(const Outcome &o, size_t timers) {
  std::string count = std::to_string(timers) + " timers";
  std::string running = o.running ? std::to_string(*o.running) : "";
  if (o.notStarted)
    return "the units of every notification are written (" + count + "), but " + std::to_string(o.notStarted) +
           " of the timers to start were not started" + (o.running ? " (" + running + " run)" : "");
  if (!reachable_)
    return "the units of every notification are written (" + count + "); no service manager runs them";
  if (o.slow)
    return "the units of every notification are written (" + count +
           "); the service manager is slow to answer: " +
           (o.running ? running + " of them run so far" : "how many of them run is not known yet");
  if (o.running && *o.running < timers)
    return "the units of every notification are written (" + count + "), but only " + running +
           " of their timers run";
  return "the units of every notification are in place and their timers run (" + count + ")";
}

UserServiceManager::Plan UserServiceManager::plan(const UnitSet &wanted, const OnDisk &onDisk,
                                                  const std::function<bool(const std::string &)> &isEnabled) {
  Plan p;
  for (const auto &[name, files] : onDisk)
    if (!wanted.count(name))
      p.remove.push_back(name);
  for (const auto &[name, u] : wanted) {
    auto it = onDisk.find(name);
    bool fresh = it == onDisk.end();
    bool changed = !fresh && (it->second.first != u.timer || it->second.second != u.service);
    if (fresh || changed)
      p.write.push_back(name);
    if (changed)
      p.stop.push_back(name);
    if (fresh || changed || (isEnabled && !isEnabled(name)))
      p.enable.push_back(name);
  }
  return p;
}

// What lies on disk for this home: read at the first set of a start, then as left here. Units of
// another tag whose services start the program on this very folder (written when the home was
// reached by another path of it, or by a version that named them by the home's path) count as
// this home's: they are not wanted, and go. Units of any other folder stay as they are.
void UserServiceManager::readOnDisk(const std::string &dir) {
  const std::string &mine = workPrefix_;
  onDisk_.clear();
  auto files = FileManager::contentsOfDirectory(dir).value_or(std::vector<std::string>{});
  // The other tags' prefixes, each with one of its services to learn its home from.
  std::map<std::string, std::string> others;
  const std::string kPrefix = "larkwave-";
  const size_t kTagEnd = kPrefix.size() + 12;
  for (const auto &file : files)
    if (file.rfind(mine, 0) != 0 && file.rfind(kPrefix, 0) == 0 && file.size() > kTagEnd &&
        file[kTagEnd] == '-' && endsWith(file, kService))
      others.emplace(file.substr(0, kTagEnd + 1), file);
  std::set<std::string> ours = {mine};
  std::string identity = Sandbox::homeIdentity(workHome_);
  for (const auto &[prefix, service] : others) {
    auto text = readText(dir + "/" + service);
    auto theirs = text ? homeOfService(*text) : std::nullopt;
    if (identity.empty() || !theirs || theirs->empty() || theirs->front() != '/')
      continue;
    // The same folder by its device and inode: written under another path of it, or before
    // units were named by the home's identity (a hash of the path).
    if (Sandbox::homeIdentity(*theirs) == identity) {
      Log::line("service manager: the units " + prefix + "* were written for this home under the path " +
                *theirs + "; they go");
      ours.insert(prefix);
    }
  }
  // The home's timers linked into its target, and links of timers.target to them (as an enable
  // made them before the home had a target).
  linked_.clear();
  oldLinks_.clear();
  pendingMark_ = pendingReload_ = staleInManager_ =
      FileManager::fileExists(dir + "/" + mine.substr(0, mine.size() - 1) + kTarget + ".pending");
  std::string wants = dir + "/" + mine.substr(0, mine.size() - 1) + kTarget + ".wants";
  for (const auto &file : FileManager::contentsOfDirectory(wants).value_or(std::vector<std::string>{}))
    if (file.rfind(mine, 0) == 0 && endsWith(file, kTimer))
      linked_.insert(file.substr(0, file.size() - 6));
  // The targets of the home's other tags go with their units.
  for (const auto &prefix : ours)
    if (prefix != mine)
      for (const std::string &path : {dir + "/timers.target.wants/" + prefix.substr(0, kTagEnd) + kTarget,
                                      dir + "/" + prefix.substr(0, kTagEnd) + kTarget})
        oldLinks_.push_back(path);
  for (const auto &file :
       FileManager::contentsOfDirectory(dir + "/timers.target.wants").value_or(std::vector<std::string>{}))
    if (file.size() > kTagEnd && ours.count(file.substr(0, kTagEnd + 1)) && endsWith(file, kTimer))
      oldLinks_.push_back(dir + "/timers.target.wants/" + file);
  for (const auto &file : files) {
    if (file.size() <= kTagEnd || !ours.count(file.substr(0, kTagEnd + 1)))
      continue;
    bool timer = endsWith(file, kTimer);
    if (!timer && !endsWith(file, kService))
      continue;
    std::string name = file.substr(0, file.size() - (timer ? 6 : 8));
    auto &entry = onDisk_[name];
    (timer ? entry.first : entry.second) = readText(dir + "/" + file).value_or("");
  }
}

UserServiceManager::Outcome UserServiceManager::apply(const Plan &p, bool first) {
  Outcome o;
  std::string dir = unitDirectory();
  const UnitSet &wanted = units_;
  std::string target = targetName();
  std::string wants = dir + "/" + target + ".wants";
  auto timers = [](const std::vector<std::string> &names) {
    std::vector<std::string> out;
    for (const auto &n : names)
      out.push_back(n + kTimer);
    return out;
  };
  auto unlink = [](const std::string &path) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
      Log::line("service manager: cannot remove " + path);
      return false;
    }
    return true;
  };
  bool changedOnDisk = false;
  // While the files change and until the manager has taken them, a mark says so: a start after
  // one cut short meanwhile has the manager reload.
  std::string mark = dir + "/" + target + ".pending";
  if (!p.empty() || !oldLinks_.empty()) {
    FileManager::createDirectory(dir, true);
    if (!pendingReload_ && FileManager::writeDataAtomically(mark, "the manager has not taken these units yet\n"))
      pendingReload_ = true;
  }
  // The manager reloads only for units it may have loaded that change: a new unit is read when
  // it is started, and one that goes is stopped and kept by the manager as it was until the next
  // reload, which comes before a unit is written again (it may have that name).
  bool reload = pendingMark_ || (staleInManager_ && !p.write.empty());
  for (const auto &name : p.write)
    reload |= onDisk_.count(name) > 0;

  // The files first: the manager then reads them all in one reload. A timer that goes loses its
  // files and its link; the manager, which still runs it, is told to stop it below.
  for (const auto &name : p.remove) {
    onDisk_.erase(name);
    linked_.erase(name);
    // "larkwave-" and the tag name the target a timer is linked into.
    std::string itsWants = dir + "/" + name.substr(0, 21) + kTarget + ".wants";
    for (const std::string &path : {dir + "/" + name + kTimer, dir + "/" + name + kService,
                                    itsWants + "/" + name + kTimer, dir + "/timers.target.wants/" + name + kTimer})
      unlink(path);
    changedOnDisk = true;
  }
  // Links of timers.target to the home's timers (an earlier layout) make way for the home's target.
  for (const auto &link : oldLinks_) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0)
      continue;
    changedOnDisk = true;
    unlink(link);
    ::rmdir((link + ".wants").c_str()); // an other tag's target's links went with its timers
  }
  oldLinks_.clear();
  if (!p.write.empty() || !p.enable.empty() || first) {
    std::string error;
    if (!FileManager::createDirectory(wants, true, &error))
      Log::line("service manager: cannot make " + wants + ": " + error);
  }
  std::set<std::string> unwritten;
  for (const auto &name : p.write) {
    const Unit &u = wanted.at(name);
    // A file that already says what it should is left as it is: a zone change rewrites the
    // timers alone. The service goes first, before the timer that starts it.
    auto known = onDisk_.find(name);
    bool sameService = known != onDisk_.end() && known->second.second == u.service;
    bool sameTimer = known != onDisk_.end() && known->second.first == u.timer;
    changedOnDisk = true;
    if ((!sameService && !FileManager::writeDataAtomically(dir + "/" + name + kService, u.service)) ||
        (!sameTimer && !FileManager::writeDataAtomically(dir + "/" + name + kTimer, u.timer))) {
      Log::line("service manager: cannot write the units " + dir + "/" + name);
      unwritten.insert(name);
      onDisk_.erase(name); // read again at the next set, whatever part of it was written
      std::lock_guard<std::mutex> relock(mutex_);
      rescan_ = true;
    } else {
      onDisk_[name] = {u.timer, u.service};
    }
  }
  unwritten_ = unwritten.size();
  auto written = [&](const std::vector<std::string> &names) {
    std::vector<std::string> out;
    for (const auto &n : names)
      if (!unwritten.count(n))
        out.push_back(n);
    return out;
  };
  // The program links its timers into the home's target itself (an enable would make the manager
  // reload all its units for each call), and the target into timers.target.
  for (const auto &name : written(p.enable)) {
    if (linked_.count(name))
      continue;
    std::string link = wants + "/" + name + kTimer;
    if (::symlink(("../" + name + kTimer).c_str(), link.c_str()) == 0 || errno == EEXIST) {
      linked_.insert(name);
      changedOnDisk = true;
    } else {
      Log::line("service manager: cannot link " + link);
    }
  }
  if (first || changedOnDisk) {
    std::string file = dir + "/" + target;
    if (readText(file) != targetText()) {
      if (!FileManager::writeDataAtomically(file, targetText()))
        Log::line("service manager: cannot write " + file);
      changedOnDisk = true;
    }
    std::string link = dir + "/timers.target.wants/" + target;
    struct stat st {};
    if (::lstat(link.c_str(), &st) != 0) {
      FileManager::createDirectory(dir + "/timers.target.wants", true);
      if (::symlink(("../" + target).c_str(), link.c_str()) != 0 && errno != EEXIST)
        Log::line("service manager: cannot link " + link);
      changedOnDisk = true;
    }
  }

  if (reachable_ && reload) {
    // The manager's reload takes time in proportion to all the units it has.
    Answer a = systemctl({"daemon-reload"}, kCommandTimeout + kSecondsPerUnit * double(onDisk_.size()));
    o.slow |= a == Answer::Slow;
    if (a == Answer::Done)
      pendingMark_ = staleInManager_ = false;
  }
  if (!p.remove.empty() && !reload)
    staleInManager_ = true;
  if (!reachable_)
    return o;
  auto command = [&](const std::vector<std::string> &args, const std::vector<std::string> &units,
                     bool throughFailures = false) {
    if (units.empty())
      return size_t(0);
    Batches b = systemctlEach(args, units, nullptr, throughFailures);
    o.slow |= b.slow;
    return units.size() - b.done;
  };
  // A timer that goes is stopped, its stamp (the time it last fired, kept by the manager for a
  // persistent timer) goes, and the manager forgets it failed. A timer made again starts
  // afresh: the firings of an earlier one of that name that were missed are not made up.
  std::vector<std::string> stopped = timers(p.remove);
  for (const auto &t : timers(written(p.stop)))
    stopped.push_back(t);
  command({"stop"}, stopped);
  command({"clean", "--what=state"}, stopped);
  if (!p.remove.empty()) {
    std::vector<std::string> gone = timers(p.remove);
    for (const auto &n : p.remove)
      gone.push_back(n + kService);
    // Most of them never failed: the manager's "not loaded" for those is no failure here.
    command({"reset-failed"}, gone, true);
  }
  std::vector<std::string> start = written(p.enable);
  for (const auto &n : written(p.stop))
    if (std::find(start.begin(), start.end(), n) == start.end())
      start.push_back(n);
  if (first || start.size() > kMinBatch) {
    // One call starts every timer of the home that does not run (also what a start cut short
    // left); the target is started once they are, so its answer says they run. A few timers
    // are named instead, as the target's start goes through all of them.
    Answer a = systemctl({"start", target}, kCommandTimeout + kSecondsPerUnit * double(wanted.size()));
    if (a == Answer::Failed) {
      o.running = runningTimers();
      o.notStarted = wanted.size() - std::min(wanted.size(), o.running.value_or(0));
    }
    o.slow |= a == Answer::Slow;
  } else {
    o.notStarted = command({"start"}, timers(start));
  }
  if (o.notStarted) {
    // A manager that answers but cannot take the timers (it reads another unit folder) starts
    // no more: the program says what is true from now on.
    Log::line("service manager: " + std::to_string(o.notStarted) +
              " timers could not be started; their alarms ring only while the program runs");
    reachable_ = false;
  }
  if (pendingReload_ && reachable_ && !o.slow && !o.notStarted && !pendingMark_ && !staleInManager_) {
    std::remove(mark.c_str());
    pendingReload_ = false;
  }
  return o;
}

UserServiceManager::Batches UserServiceManager::systemctlEach(const std::vector<std::string> &args,
                                                              const std::vector<std::string> &units,
                                                              std::string *answers, bool throughFailures) const {
  Batches b;
  for (size_t at = 0; at < units.size();) {
    // As many units as the manager answers for within a few seconds, by its last answers.
    size_t size = std::clamp(size_t(kBatchSeconds / std::max(secondsPerUnit_, 1e-4)), kMinBatch, kMaxBatch);
    size_t n = std::min(size, units.size() - at);
    std::vector<std::string> batch = args;
    batch.insert(batch.end(), units.begin() + long(at), units.begin() + long(at + n));
    std::string answer;
    double seconds = kCommandTimeout + std::max(kSecondsPerUnit, 3 * secondsPerUnit_) * double(n);
    double t0 = monotonicSeconds();
    Answer a = systemctl(batch, seconds, answers ? &answer : nullptr);
    if (a == Answer::Slow)
      a = systemctl(batch, 3 * seconds, answers ? &answer : nullptr);
    if (a == Answer::Slow) {
      b.slow = true;
      return b;
    }
    if (a == Answer::Failed && !throughFailures)
      return b;
    secondsPerUnit_ = std::max(0.5 * secondsPerUnit_, (monotonicSeconds() - t0) / double(n));
    if (answers)
      *answers += answer + "\n";
    b.done += n;
    at += n;
  }
  return b;
}

std::optional<size_t> UserServiceManager::runningTimers() const {
  // One call that names no unit: the manager lists the home's timers it runs.
  std::string answer;
  Answer a = systemctl({"list-units", "--type=timer", "--state=active", "--plain", "--no-legend", "--full",
                        workPrefix_ + "*" + kTimer},
                       kCommandTimeout + kSecondsPerUnit * double(units_.size()) / 10, &answer);
  if (a != Answer::Done)
    return std::nullopt;
  size_t n = 0;
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find_first_not_of(" *");
    if (at != std::string::npos && line.compare(at, workPrefix_.size(), workPrefix_) == 0)
      ++n;
  }
  return n;
}

UserServiceManager::Answer UserServiceManager::systemctl(const std::vector<std::string> &args, double seconds,
                                                        std::string *output) const {
  std::vector<std::string> argv = {"systemctl", "--user", "--no-ask-password", "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The log names the command and how many units it named, not each of them.
  std::string line;
  size_t units = 0;
  for (size_t i = 1; i < argv.size(); ++i) {
    if (endsWith(argv[i], kTimer) || endsWith(argv[i], kService))
      ++units;
    else
      line += " " + argv[i];
  }
  if (units == 1)
    line += " " + argv.back();
  else if (units)
    line += " (" + std::to_string(units) + " units)";
  // The answer goes to a file of its own: a pipe would fill up and hold the manager's client.
  int out = -1;
  if (output) {
    out = ::memfd_create("systemctl-answer", MFD_CLOEXEC);
    if (out < 0) {
      Log::line("service manager: systemctl" + line + ": no file for its answer");
      return Answer::Failed;
    }
  }
  std::optional<pid_t> pid =
      output ? ChildProcess::startWithOutput(argv, out) : ChildProcess::start(argv, true);
  if (!pid) {
    if (out >= 0)
      ::close(out);
    Log::line("service manager: systemctl" + line + ": cannot start it");
    return Answer::Failed;
  }
  std::optional<int> status = ChildProcess::waitFor(*pid, seconds);
  if (!status) {
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    if (out >= 0)
      ::close(out);
    // The manager is there (else the call fails at once) but busy: slow, not absent.
    Log::line("service manager: systemctl" + line + ": no answer in " + secondsText(seconds) +
              ", the manager is slow");
    return Answer::Slow;
  }
  bool ok = *status == 0;
  if (output) {
    output->clear();
    char buf[16384];
    ssize_t n = 0;
    for (off_t at = 0; output->size() < kMaxAnswerBytes && (n = ::pread(out, buf, sizeof buf, at)) > 0;
         at += n)
      output->append(buf, size_t(n));
    ::close(out);
  }
  Log::line("service manager: systemctl" + line + (ok ? "" : " (failed)"));
  return ok ? Answer::Done : Answer::Failed;
}
