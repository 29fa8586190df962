#include "Classes/alarm/AlarmManager.h"

#include "Classes/alarm/Alarm.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManagerParts.h"
#include "Classes/alarm/AlarmManagerTime.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/DeviceObject.h"
#include "Classes/alarm/FiringDecision.h"
#include "Classes/alarm/NSDateModule.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/Converter.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/StringUtil.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string_view>

using namespace alarm_manager;

namespace {

std::string describe(double moment) { return DateFormatter::iso8601Local(moment); }

} // namespace

struct AlarmManager::WatchedAlarm {
  std::string uid;
  bool on = false;
  long hour = 0, minute = 0;
  std::string repeat;
};

namespace {

using WatchedAlarm = AlarmManager::WatchedAlarm;

// The alarms as the watcher reads them, by uid (the list's direction); nothing when the fetch
// failed. Only the attributes it looks at are read: a whole row is fetched for the alarm it arms.
std::optional<std::vector<WatchedAlarm>> watchedAlarms() {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveColumnsWithDatabase(
      "Alarm", {"uid", "alarmState", "timeHour", "timeMin", "repeat"}, "uid");
  if (!rows)
    return std::nullopt;
  std::vector<WatchedAlarm> out;
  out.reserve(rows->size());
  for (auto &r : *rows)
    out.push_back({r[0].stringValue(), r[1].boolValue(), long(r[2].intValue()), long(r[3].intValue()),
                   r[4].stringValue()});
  return out;
}

// The alarm's row: of the rows with its uid, the first that reads as it was watched (a row
// without any uid is looked for among all of them).
Ref<ManagedObject> watchedRow(const WatchedAlarm &a) {
  auto store = CoreDataManager::sharedCoreDataManager();
  auto rows = store->retrieveAttributeData_attributeName_withValue("Alarm", "uid", Value(a.uid));
  if (!rows || rows->empty())
    rows = allRows("Alarm", "uid");
  if (!rows)
    return nullptr;
  Ref<ManagedObject> first;
  for (const auto &row : *rows) {
    if (row->valueForKey("uid").stringValue() != a.uid)
      continue;
    if (row->valueForKey("alarmState").boolValue() == a.on &&
        row->valueForKey("timeHour").intValue() == a.hour &&
        row->valueForKey("timeMin").intValue() == a.minute &&
        row->valueForKey("repeat").stringValue() == a.repeat)
      return row;
    if (!first)
      first = row;
  }
  return first;
}

// How many alarms there are and how many of them are on; nothing when the fetch failed.
std::optional<std::pair<size_t, size_t>> alarmCounts(const std::optional<std::vector<WatchedAlarm>> &alarms) {
  if (!alarms)
    return std::nullopt;
  size_t on = size_t(std::count_if(alarms->begin(), alarms->end(), [](const auto &a) { return a.on; }));
  return std::make_pair(alarms->size(), on);
}

// A weekly alarm that is on keeps its notifications while the global switch is on: one that
// fired while the application was in the front is cancelled with its delivery, so a missing
// set is made again.
void restoreWeeklyNotifications(const std::optional<std::vector<WatchedAlarm>> &alarms) {
  if (!AlarmManager::checkGlobalAlarmState())
    return;
  if (!alarms)
    return;
  Application::shared().performLocalNotificationChanges([&] {
    for (const auto &alarm : *alarms) {
      if (!alarm.on)
        continue;
      RepeatDays days = repeatDays(alarm.repeat);
      if (days.anyDay)
        continue;
      std::string prefix = alarm.uid + ":";
      // The alarm's keys scheduled now (an alarm's notification carries its key as identifier),
      // looked up by the alarm's own prefix instead of walking every notification: the weekdays
      // they name.
      unsigned scheduled = 0;
      Application::shared().visitScheduledLocalNotificationIdentifiers(
          prefix, [&](const std::string &key, int) {
            std::string_view day = std::string_view(key).substr(prefix.size());
            if (day.size() == 1 && day[0] >= '1' && day[0] <= '7')
              scheduled |= 1u << (day[0] - '0');
          });
      if ((days.weekdays & ~scheduled) == 0)
        continue;
      Ref<ManagedObject> row = watchedRow(alarm);
      if (!row)
        continue;
      Log::line("AlarmManager renewing the notifications of " + alarm.uid);
      AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
          row->valueForKey("name").stringValue(), alarm.uid,
          AlarmLocalNotification::notificationTimeOfAlarm(*row), row->valueForKey("repeat"));
    }
  });
}

} // namespace

struct AlarmManager::Target {
  Ref<ManagedObject> row;
  bool snooze = false;
  double at = 0;
};

Ref<AlarmManager> AlarmManager::sharedAlarmManager() {
  static std::mutex lock;
  static Ref<AlarmManager> instance;
  std::lock_guard<std::mutex> guard(lock);
  if (!instance) {
    instance = make<AlarmManager>();
    // The clock was set or the zone changed: a running watcher searches again on the new clock.
    auto again = [](const Notification &) {
      auto watcher = sharedAlarmManager();
      if (watcher->isChecking())
        watcher->startAlarmManager();
    };
    NotificationCenter::defaultCenter().addObserver(instance.get(), Clock::DidChangeNotification, again);
    NotificationCenter::defaultCenter().addObserver(instance.get(), TimeZone::DidChangeNotification, again);
  }
  return instance;
}

// ---- watching ----

bool AlarmManager::isChecking() const { return checkTimer_ && checkTimer_->isValid(); }

void AlarmManager::startAlarmManager() {
  if (!RunLoop::isMainThread()) {
    auto self = this->self<AlarmManager>();
    performOnMainThread([self] { self->startAlarmManager(); }, true);
    return;
  }
  stopAlarmManager();
  if (RemoteControlTower::isRemoteControlOn())
    return; // no alarm is watched in remote-control mode
  if (!queued_.empty())
    ringQueuedLater();
  // One fetch of the alarms serves the weekly sets' check, the search and the global state, so a
  // start of the watcher reads the list once.
  saveUserDefault("dataSortState", false);
  auto alarms = watchedAlarms();
  restoreWeeklyNotifications(alarms);
  auto target = search(alarms);
  if (!target) {
    armedAt_.reset();
    return;
  }
  arm(*target);
  if (auto counts = alarmCounts(alarms); !counts || counts->second == 0)
    saveToGlobalAlarmState(false);
  if (!checkGlobalAlarmState() && !checkSnoozeModeOn())
    return; // armed, but nothing to ring for
  auto self = this->self<AlarmManager>();
  checkTimer_ = Timer::scheduledTimer(
      1.0, self, "checkTimerMethods:", [self] { self->checkTimerMethods(); }, true);
  // The tick comes as the armed second begins, so a ring starts on its second, and not before:
  // the seconds in between have nothing to check. What changes the armed moment is told (the
  // clock set, the zone changed, an alarm edited: each starts the watcher again), and a clock
  // that moves on past the moment fires the tick at once.
  checkTimer_->setFireDate(std::max(*armedAt_, std::floor(Clock::now()) + 1.0));
  Log::line("AlarmManager watching " + alarmUid_ + " at " + describe(*armedAt_));
}

void AlarmManager::stopAlarmManager() {
  if (checkTimer_ && checkTimer_->isValid()) {
    checkTimer_->invalidate();
    checkTimer_.reset();
    isAlarmManagerOn_ = false;
  }
}

bool AlarmManager::handled(const std::string &uid, double at) const {
  // A moment still to come cannot have rung; one the search went back to may have, by any way
  // a firing rings (the clock, its notification, a hand-over, another start): the ledger knows.
  return skipped_.count({at, uid}) > 0 || (at <= Clock::now() && !whereRung(uid, at).empty());
}

std::vector<std::string> AlarmManager::queuedUids() const {
  std::vector<std::string> out;
  for (const auto &d : queued_)
    out.push_back(d.uid);
  return out;
}

bool AlarmManager::hasSnoozeToCome() {
  auto next = search(std::nullopt);
  return next && next->snooze;
}

std::optional<AlarmManager::Target> AlarmManager::search() {
  saveUserDefault("dataSortState", false);
  return search(watchedAlarms());
}

std::optional<AlarmManager::Target>
AlarmManager::search(const std::optional<std::vector<WatchedAlarm>> &alarms) {
  double now = Clock::now();
  double from = std::floor(now); // a target in the current second is due now
  // After a ring the search starts from the moment that rang, so that the targets sharing it are
  // armed in turn: while its screen is up, or as long as a late tick may still ring them.
  if (lastRungAt_ > 0 && lastRungAt_ < from && (ringingView_ || from - lastRungAt_ <= kRingWindow))
    from = lastRungAt_;
  skipped_.erase(skipped_.begin(), skipped_.lower_bound({from, std::string()}));
  const double none = std::numeric_limits<double>::infinity();

  // The nearest alarm that is on, on one of its days; among equal moments the first in fetch
  // order (descending uid) wins.
  Target alarm;
  double alarmAt = none;
  const WatchedAlarm *nearest = nullptr;
  if (alarms) {
    const WallClockDays clock(from);
    for (const auto &a : *alarms) {
      if (!a.on)
        continue;
      RepeatDays days = repeatDays(a.repeat);
      if (days.never())
        continue;
      auto at = nextWallClock(
          a.hour, a.minute, 0, from, days, [&](double t) { return !handled(a.uid, t); }, clock);
      if (at && *at < alarmAt) {
        alarmAt = *at;
        nearest = &a;
      }
    }
  }
  if (nearest) {
    alarm = {watchedRow(*nearest), false, alarmAt};
    if (!alarm.row)
      alarmAt = none; // gone since it was read
  }

  // The nearest snooze still to come. A snooze rings once, its length of real time after the
  // moment of snoozing, across any change of the clocks (a row without a length: at the first
  // moment its clock time comes after the snoozing); it is stale (and deleted) once that moment
  // lies kSnoozeStaleAfter back.
  Target snooze;
  double snoozeAt = none;
  std::vector<std::string> stale;
  if (auto rows = allRows("Snooze", "uid")) {
    for (const auto &row : *rows) {
      std::string uid = row->valueForKey("uid").stringValue();
      Value snoozed = row->valueForKey("time");
      std::optional<double> due;
      long length = long(row->valueForKey("snooze").intValue());
      if (snoozed.isDate() && length > 0)
        due = std::floor(snoozed.dateValue()) + double(length);
      else if (snoozed.isDate())
        due = nextWallClock(long(row->valueForKey("timeHour").intValue()),
                            long(row->valueForKey("timeMin").intValue()),
                            long(row->valueForKey("timeSec").intValue()), std::floor(snoozed.dateValue()),
                            RepeatDays{true, 0}, [](double) { return true; });
      if (!due || now > *due + kSnoozeStaleAfter) {
        stale.push_back(uid);
        continue;
      }
      if (*due < from || handled(uid, *due))
        continue; // its moment is over: rung, or waiting for its notification to be opened
      if (*due < snoozeAt) {
        snoozeAt = *due;
        snooze = {row, true, *due};
      }
    }
  }
  for (const auto &uid : stale) {
    Log::line("AlarmManager deleting the stale snooze " + uid);
    DataManager::deleteSnoozeDatabase(uid);
  }

  if (alarmAt == none && snoozeAt == none)
    return std::nullopt;
  return snoozeAt < alarmAt ? snooze : alarm;
}

void AlarmManager::arm(const Target &t) {
  alarmUid_ = t.row->valueForKey("uid").stringValue();
  alarmHour_ = long(t.row->valueForKey("timeHour").intValue());
  alarmMin_ = long(t.row->valueForKey("timeMin").intValue());
  snoozeAlarmSec_ = t.snooze ? (unsigned long)(t.row->valueForKey("timeSec").intValue()) : 0;
  alarmRepeat_ = t.snooze ? "0" : t.row->valueForKey("repeat").stringValue();
  alarmName_ = t.row->valueForKey("name").stringValue();
  alarmTime_ = t.row->valueForKey("time");
  saveUserDefault("snoozeModeOn", t.snooze);
  isAlarmManagerOn_ = true;
  armedAt_ = t.at;
  armedZone_ = TimeZone::defaultTimeZone().name();
  lastTick_ = Clock::now();
}

void AlarmManager::checkTimerMethods() {
  if (!armedAt_)
    return;
  double now = Clock::now();
  if (TimeZone::defaultTimeZone().name() != armedZone_ || now < lastTick_ - 1.0) {
    // The zone changed or the clock went back: the armed moment no longer means its time.
    startAlarmManager();
    return;
  }
  lastTick_ = now;
  if (now < *armedAt_)
    return;
  if (ringingView_) {
    // Another alarm rings: this one waits until that one is stopped or snoozed, and is decided
    // then.
    Log::line("AlarmManager queued " + alarmUid_ + " due " + describe(*armedAt_) + " while " +
              currentAlarmUID_ + " rings");
    queued_.push_back({alarmUid_, *armedAt_});
    skipped_.insert({*armedAt_, alarmUid_});
    armedAt_.reset();
    startAlarmManager();
    return;
  }
  if (FiringDecision::decide({alarmUid_, *armedAt_, nullptr, "the watcher"}).outcome !=
      FiringDecision::Outcome::Ring) {
    skipped_.insert({*armedAt_, alarmUid_});
    armedAt_.reset();
    startAlarmManager();
    return;
  }
  if (now - *armedAt_ > kRingWindow)
    Log::line("AlarmManager ringing " + alarmUid_ + " late: due " + describe(*armedAt_));
  ring();
}

namespace {
// The notification keys a firing of the alarm or snooze may carry: the one-shot's (or the
// snooze's), and that weekday's.
std::vector<std::string> firingKeys(const std::string &uidOrKey, double due) {
  std::string uid = AlarmLocalNotification::uidPartOfKey(uidOrKey);
  if (uid.empty())
    uid = uidOrKey;
  return {uid + ":0", uid + ":" + std::to_string(Calendar().components(due).weekday)};
}
} // namespace

std::string AlarmManager::whereRung(const std::string &uid, double due) {
  for (const std::string &key : firingKeys(uid, due)) {
    switch (FiringLedger::shared().rung(key, due)) {
    case FiringLedger::Rung::Here:
      return "here";
    case FiringLedger::Rung::Elsewhere:
      return "by another start";
    case FiringLedger::Rung::No:
      break;
    }
  }
  return "";
}

void AlarmManager::ring() {
  Log::line("AlarmManager ring " + alarmUid_ + " due " + describe(*armedAt_));
  currentAlarmUID_ = alarmUid_;
  currentDue_ = lastRungAt_ = *armedAt_;
  noteRinging(alarmUid_, *armedAt_);
  armedAt_.reset();
  beforeRingAlarmSetting();
  doMoveToRootNavController();
  doShowAlarmOnView();
  auto self = this->self<AlarmManager>();
  performOnMainThread([self] { self->restartAlarmManagerAfterRingAlarm(); }, true);
}

void AlarmManager::ringQueuedLater() {
  // After the turn of the run loop in which the ringing screen goes.
  auto self = this->self<AlarmManager>();
  RunLoop::main().cancelPreviousPerformRequests(this, "ringQueued");
  RunLoop::main().performAfter(0, self, "ringQueued", [self] { self->ringQueued(); });
}

void AlarmManager::ringQueued() {
  while (!queued_.empty() && !ringingView_ && !isAlarmOnState()) {
    Due d = queued_.front();
    queued_.pop_front();
    bool snooze = strContains(d.uid, "snooze");
    if (FiringDecision::decide({d.uid, d.at, nullptr, "the queue"}).outcome != FiringDecision::Outcome::Ring)
      continue;
    Log::line("AlarmManager ring " + d.uid + " due " + describe(d.at) + ", queued while another rang");
    alarmUid_ = d.uid;
    currentAlarmUID_ = d.uid;
    currentDue_ = d.at;
    saveUserDefault("snoozeModeOn", snooze);
    beforeRingAlarmSetting();
    doMoveToRootNavController();
    doShowAlarmOnView();
    restartAlarmManagerAfterRingAlarm();
    return;
  }
  // Nothing more rings: what waited to be said shows now.
  if (!ringingView_)
    AlertView::holdBack(false);
}

void AlarmManager::queueFiring(const std::string &uid, double due) { queued_.push_back({uid, due}); }

void AlarmManager::restartAlarmManagerAfterRingAlarm() {
  auto self = this->self<AlarmManager>();
  RunLoop::main().performAfter(1.0, self, "startAlarmManager", [self] { self->startAlarmManager(); });
}

// ---- ringing ----

void AlarmManager::beforeRingAlarmSetting() {
  Log::line("AlarmManager beforeRingAlarmSetting " + alarmUid_);
  bool headphones = DeviceObject::isHeadphoneOn();
  auto volume = CommonSoundPlayer::sharedCommonSoundPlayer();
  // The ring owns the volume from here: what it changes on the sound server is written down
  // before it is changed, and put back when it ends.
  SystemVolume::beginAlert();
  if (!isAlarmOnState()) {
    // Only before the first of overlapping rings, so the volume to go back to stays the user's.
    saveUserDefault(headphones ? "alarmDefaultVolumeEar" : "alarmDefaultVolume",
                    VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->volume());
  }
  volume->setCustomVolume(0.0f);
  if (headphones && !DetailSet::isEarphoneModeOn()) {
    AudioSessionControlTower::sharedAudioSessionControlTower()->activeSpeakerAudioSession();
    // The ring sounds from the speaker now: its volume is saved too, so that the end of the ring
    // gives each route back its own.
    if (!isAlarmOnState())
      saveUserDefault("alarmDefaultVolume", VolumePlayer::defaultVolumePlayer()->getVolumePlayer()->volume());
    volume->setCustomVolume(0.0f);
  }
  stopAlarmManager();
  SoundPlayerManager::stopOtherSoundPlayer();
  saveUserDefault("lastForgroundDate", Value::date(Clock::now()));
}

void AlarmManager::doMoveToRootNavController() {
  Log::line("AlarmManager doMoveToRootNavController");
  Application &app = Application::shared();
  if (!app.isStatusBarHidden())
    app.setStatusBarHidden(true, false);
  auto nav = BaseCommon::rootNavController();
  if (!nav)
    return;
  // The settings tabs are presented by the main screen, the root's child: what either presents
  // goes, so the ringing screen is not left under it.
  auto top = nav->topViewController();
  if (nav->modalViewController())
    nav->dismissModalViewControllerAnimated(true);
  else if (top && top->modalViewController())
    top->dismissModalViewControllerAnimated(true);
  else
    nav->popToRootViewControllerAnimated(false);
}

void AlarmManager::noteRinging(const std::string &uid, double due) {
  // Whoever would ring the firing again asks the ledger: it knows from the moment the ring is
  // decided, not only once the screen is up.
  for (const std::string &key : firingKeys(uid, due))
    FiringLedger::shared().noteRung(key, due);
}

void AlarmManager::doShowAlarmOnView() {
  Log::line("AlarmManager doShowAlarmOnView " + currentAlarmUID_);
  std::string uid = currentAlarmUID_;
  double due = std::exchange(currentDue_, std::nullopt).value_or(Clock::now());
  noteRinging(uid, due);
  // Nothing covers the ringing screen: alerts wait until the ring ends.
  AlertView::holdBack(true);
  if (ringingView_) {
    // Another ring is on screen: it takes itself away, and the new one follows a second later.
    Ref<View> old = ringingView_;
    ringingView_.reset();
    if (auto screen = cast<CAlarmOnViewControl_iPhone>(old))
      screen->accessRemoveAlarmOnViewiPhone();
    auto self = this->self<AlarmManager>();
    RunLoop::main().performAfter(1.0, self, "showRingingView", [self, uid] { self->showRingingView(uid); });
    return;
  }
  showRingingView(uid);
}

// What the desktop says of a ring: the alarm's name and time, as its notification says them.
static std::string ringText(const std::string &uid) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      strContains(uid, "snooze") ? "Snooze" : "Alarm", "uid", Value(uid));
  if (!rows || rows->empty())
    return "";
  const auto &row = rows->back();
  return strFormat(
      "%@ %@", row->valueForKey("name"),
      Converter::convertDateToString_withFormat(AlarmLocalNotification::notificationTimeOfAlarm(*row),
                                                AlarmLocalNotification::getTimeFormat()));
}

void AlarmManager::showRingingView(const std::string &uid) {
  saveUserDefault("globelNowAlarmState", true);
  AlertView::holdBack(true);
  auto view = make<CAlarmOnViewControl_iPhone>();
  if (strContains(uid, "snooze"))
    view->initWithSnoozeUID(uid);
  else
    view->initWithAlarmUID(uid);
  ringingView_ = view;
  // The ring is seen also while the window is minimised or behind others, and answered there.
  // Without its row (a store set aside), the ring says what its notification said.
  std::string text = ringText(uid);
  std::string body = std::exchange(currentBody_, "");
  Application::shared().requestUserAttention(text.empty() ? body : text, view->attentionActions());
  auto app = LarkwaveAppDelegate::shared();
  auto main = app ? app->mainController() : nullptr;
  // The ringing screen stands upright whatever the shape of the window: an interface left
  // sideways (by the main screen's landscape face, gone as the ring came) turns back, so that
  // Stop and Snooze lie on the screen.
  if (auto window = app ? app->motionWindow() : nullptr;
      window && isLandscape(window->interfaceOrientation()))
    window->setInterfaceOrientation(InterfaceOrientation::Portrait);
  if (main && main->isViewLoaded()) {
    main->view()->addSubview(view);
    return;
  }
  // Before the main screen exists (the first-run download is up), the ringing view lies over
  // whatever the window shows: a ring no one can see could not be stopped.
  if (auto window = app ? app->motionWindow() : nullptr)
    window->addSubview(view);
}

void AlarmManager::removeShowAlarmOnview() {
  if (!ringingView_)
    return;
  ringingView_->removeFromSuperview();
  ringingView_.reset();
  Application::shared().endUserAttention();
  if (!queued_.empty())
    ringQueuedLater(); // lets the alerts go when nothing more rings
  else
    AlertView::holdBack(false);
}

void AlarmManager::doBasicAlarmOnWhenError() {
  Log::line("AlarmManager doBasicAlarmOnWhenError");
  if (auto screen = cast<CAlarmOnViewControl_iPhone>(ringingView_))
    screen->accessVolumeNotification();
  AvSoundPlayer::sharedAvSoundPlayer()->basicModeWithFileName_folder("A_08", "data/alarmbasic");
}

bool AlarmManager::isAlarmOnState() { return userDefault("globelNowAlarmState").boolValue(); }

Ref<MainViewController> AlarmManager::searchMainViewController() {
  auto visible = BaseCommon::searchVisibleViewController();
  if (!visible || !strHasPrefix(visible->description(), "<MainViewController"))
    return nullptr;
  return cast<MainViewController>(visible);
}

void AlarmManager::resetForTesting() {
  stopAlarmManager();
  RunLoop::main().cancelPreviousPerformRequests(this);
  checkTimer_.reset();
  alarmUid_.clear();
  alarmHour_ = alarmMin_ = 0;
  snoozeAlarmSec_ = 0;
  alarmRepeat_.clear();
  alarmName_.clear();
  alarmTime_ = Value();
  isAlarmManagerOn_ = false;
  currentAlarmUID_.clear();
  alarmCurrentSoundType_.clear();
  ringingView_.reset();
  armedAt_.reset();
  armedZone_.clear();
  lastTick_ = 0;
  lastRungAt_ = 0;
  skipped_.clear();
  queued_.clear();
  currentDue_.reset();
  currentBody_.clear();
  AlertView::holdBack(false);
}
