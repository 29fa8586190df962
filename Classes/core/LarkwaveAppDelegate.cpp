#include "Classes/core/LarkwaveAppDelegate.h"

#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/AlarmRebuild.h"
#include "Classes/alarm/AudioSessionControlTower.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/FiringDecision.h"
#include "Classes/alarm/KZDeepSleepPreventer.h"
#include "Classes/alarm/MPMusiciPodPlayer.h"
#include "Classes/alarm/MissedFiring.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/alarm/SoundPlayerManager.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/alarm/VolumePlayer.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/BaseCommon.h"
#include "Classes/core/CUpdateViewController.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveModel.h"
#include "Classes/core/SettingUpdater.h"
#include "Classes/core/UsageAnalytics.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Classes/more/AdROITtrackingManager.h"
#include "Classes/more/CheckUpdate.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Classes/settings/SettingsAppearance.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/device/Device.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/UserServiceManager.h"
#include "Platform/net/CloudObjectStore.h"
#include "Platform/store/ManagedObjectContext.h"
#include "Platform/store/PersistentStoreCoordinator.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "XRProjectSetting/Components/XRProjectSetting.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {
void save(const std::string &key, const Value &v) { BaseCommon::savedUserDefault_withValue(key, v); }
Value load(const std::string &key) { return BaseCommon::loadedUserDefault(key); }
} // namespace

Ref<LarkwaveAppDelegate> LarkwaveAppDelegate::shared() {
  return std::dynamic_pointer_cast<LarkwaveAppDelegate>(Application::shared().delegate());
}

std::string LarkwaveAppDelegate::storeIdentifier() {
  return BuildSettings::all().get("AppStoreID").stringValue();
}
std::string LarkwaveAppDelegate::analyticsKey() {
  return BuildSettings::all().get("AnalyticsAPIKey").stringValue();
}

// ---- start-up ----

bool LarkwaveAppDelegate::application_didFinishLaunchingWithOptions(Application &app,
                                                                    const LaunchOptions &options) {
  // The main interface file makes the key window.
  motionWindow_ = make<MotionWindow>();
  motionWindow_->initWithFrame(Screen::mainScreen()->bounds());

  // The cloud object store named by the settings of the build (by default the bundle's objects).
  CloudObjectStore::configure(BuildSettings::all());

  // Every search bar the screens make shows the settings' search picture.
  UISearchBarCategory::install();

  // The store is opened first: whether this is a first run depends on its rows too, and no
  // screen may show rows before it. A store that cannot be opened at all leaves nothing to start.
  if (!managedObjectContext()) {
    app.failToStart(storeFailure_);
    return false;
  }
  if (!storeReadOnlyReason_.empty()) {
    // The alarms the copy of the file lacks (all of them, when it could not be read) ring from
    // what their notifications carry, on their second and with their own sound, until the file
    // can be read again.
    coordinator_->seedReadOnlyCopy(
        [this] { rebuiltAlarms_ = AlarmRebuild::rebuildAlarmsFromNotifications().size(); });
    scheduleStoreRetry();
  }

  RatingPrompt::appLaunched(true);
  doInitializeByOneTime();
  doInitAllTime();

  if (XRProjectSetting::xrCommonCurrentiOSVersion() >= 5)
    iCloudControlTower::defaultiCloudControlTower()->initiailzeiCloudControlTower();

  ThemeMethods::updateThemeWithFileName("theme/theme_01.zip");
  ThemeImageManager::defaultThemeImageManager()->reloadThemeImageData();

  updateController_ = make<CUpdateViewController>();
  updateController_->init();
  rootNavController_ = make<NavigationController>();
  rootNavController_->initWithRootViewController(updateController_);

  rootNavController_->navigationBar()->setBarStyle(BarStyle::Black);
  rootNavController_->setNavigationBarHidden(true);
  motionWindow_->setBackgroundColor(Color::black());
  // The window shows the navigation controller's view and hands it the appearance calls.
  motionWindow_->setRootViewController(rootNavController_);
  motionWindow_->makeKeyAndVisible();

  AlarmLocalNotification::giveKeptNotificationsTheirIdentifiers();
  rebuildAlarmsTheStoreLacks();
  std::optional<FiringDecision::Decision> launched;
  std::string key;
  if (options.localNotification) {
    key = AlarmLocalNotification::keyOfNotification(*options.localNotification);
    if (!key.empty())
      launched = FiringDecision::decide({key, std::nullopt, options.localNotification.get(), "a launch"});
  }
  // A notification without a key names no firing: the launch does nothing more with it.
  bool keyless = options.localNotification && key.empty();
  bool ringsAtLaunch = launched && launched->outcome == FiringDecision::Outcome::Ring;
  isHavingLaunchOptions_ = keyless || ringsAtLaunch;
  // What fell due while no program ran and no start rang it: rung now, or told as missed.
  bool caughtUp = catchUpFirings(ringsAtLaunch);
  if (ringsAtLaunch) {
    ringAfterLaunch(key, launched->due);
    AlarmManager::sharedAlarmManager()->setCurrentAlarmBody(options.localNotification->alertBody);
    auto self = this->self<LarkwaveAppDelegate>();
    RunLoop::main().performAfter(1.0, self, "didFinishLaunchOptionState",
                                 [self] { self->didFinishLaunchOptionState(); });
    save("localNotificationUID", Value());
  } else if (!keyless) {
    // As at a launch no notification caused: a one-shot alarm whose moment is over goes off.
    AlarmManager::sharedAlarmManager()->alarmReSetWhenNoRepeatState();
    if (launched && launched->outcome != FiringDecision::Outcome::Ring && !caughtUp) {
      // The start was for that firing alone and nothing rings (told as missed, or not due: a
      // one-shot's timer that the manager fired at once when a move of the zone took its time
      // past): it ends, its notice handed to the desktop on the way out, once the alarms are set
      // for the zone as it is now.
      RunLoop::main().post([] {
        SettingUpdater::defaultUpdater()->doChangeAlarmDataAndLocalNotificationSetting();
        Log::line("LarkwaveAppDelegate: nothing to ring; the start ends");
        Application::shared().terminate();
      });
    }
  }
  app.setApplicationIconBadgeNumber(0);
  return true;
}

// The ring steps of a firing rung at the launch, 0.8 s after it.
void LarkwaveAppDelegate::ringAfterLaunch(const std::string &key, double due) {
  save("snoozeModeOn", strContains(key, "snooze"));
  auto alarms = AlarmManager::sharedAlarmManager();
  alarms->setAlarmUid(key);
  alarms->setCurrentAlarmUID(key);
  alarms->setCurrentAlarmDue(due);
  auto &loop = RunLoop::main();
  loop.performAfter(0.8, alarms, "beforeRingAlarmSetting", [alarms] { alarms->beforeRingAlarmSetting(); });
  loop.performAfter(0.8, alarms, "doMoveToRootNavController",
                    [alarms] { alarms->doMoveToRootNavController(); });
  loop.performAfter(0.8, alarms, "doShowAlarmOnView", [alarms] { alarms->doShowAlarmOnView(); });
}

bool LarkwaveAppDelegate::catchUpFirings(bool ringing) {
  // The firings that came while no program ran on the home stand among the shown notifications
  // (the kept lists' load put them there), oldest first. Each is decided: rung (the first at the
  // launch, unless the launch rings one; the others queued after it and decided when their turn
  // comes), told as missed, or left as it was (rung by a start, not one of the home's).
  struct Candidate {
    std::string key;
    double due;
    Ref<LocalNotification> notification;
  };
  std::vector<Candidate> found;
  for (const auto &n : LocalNotificationCenter::shared().shown()) {
    std::string key = n->userInfoText("AlarmKey");
    auto due = key.empty() ? std::nullopt : MissedFiring::lastFiring(*n, Clock::now());
    if (due)
      found.push_back({key, *due, n});
  }
  std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.due < b.due; });
  auto alarms = AlarmManager::sharedAlarmManager();
  for (const auto &c : found) {
    if (ringing && !FiringLedger::isTooLate(c.due, Clock::now())) {
      alarms->queueFiring(c.key, c.due);
    } else {
      auto d = FiringDecision::decide({c.key, c.due, c.notification.get(), "the start's catch-up"});
      if (d.outcome == FiringDecision::Outcome::Nothing)
        continue;
      if (d.outcome == FiringDecision::Outcome::Ring) {
        ringAfterLaunch(c.key, d.due);
        alarms->setCurrentAlarmBody(c.notification->alertBody);
        ringing = true;
      }
    }
    // Decided or on its way: its notification says nothing more (a missed one is told in words
    // of its own).
    LocalNotificationCenter::shared().take(c.notification->identifier);
  }
  return ringing;
}

void LarkwaveAppDelegate::rebuildAlarmsTheStoreLacks() {
  // A store that opened but lacks alarms whose notifications stand (an older copy renamed over it
  // by a sync or a restore) is made whole as a damaged one is: each such alarm again from its
  // notifications, with its own name and sound. A store set aside, read-only or being recovered
  // does this on its own way.
  if (!setAsideStorePath_.empty() || !storeReadOnlyReason_.empty() || recoveringStore_)
    return;
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  if (!rows)
    return;
  std::set<std::string> uids;
  for (const auto &row : *rows)
    uids.insert(row->valueForKey("uid").stringValue());
  bool lacking = false;
  Application::shared().visitScheduledLocalNotifications([&](const LocalNotification &n) {
    std::string uid = AlarmLocalNotification::uidPartOfKey(n.userInfoText("AlarmKey"));
    if (strHasPrefix(uid, "snooze_"))
      uid = uid.substr(7);
    lacking = lacking || (!uid.empty() && !uids.count(uid));
  });
  if (!lacking)
    return;
  size_t rebuilt = AlarmRebuild::rebuildAlarmsFromNotifications().size();
  if (rebuilt == 0)
    return;
  Log::line("LarkwaveAppDelegate: " + std::to_string(rebuilt) +
            " alarms whose notifications stand were missing from the store; made again from them");
  std::fprintf(stderr,
               "larkwave: %zu alarms missing from the store were made again from their notifications\n",
               rebuilt);
}

namespace {
bool hasRows(std::initializer_list<const char *> entities) {
  auto cdm = CoreDataManager::sharedCoreDataManager();
  for (const char *entity : entities) {
    auto rows = cdm->retrieveWithDatabase_sortedKeyName(entity, "");
    if (rows && !rows->empty())
      return true;
  }
  return false;
}
// Alarms, snoozes or scheduled notifications of this installation exist: its settings were lost,
// not never written.
bool hasAlarmData() {
  return hasRows({"Alarm", "Snooze"}) || !Application::shared().scheduledLocalNotifications().empty();
}
} // namespace

void LarkwaveAppDelegate::doInitializeByOneTime() {
  if (load("doinitialize").boolValue())
    return;
  // Rows of this installation with no settings: they were lost (both copies), which the user
  // hears of once, over the main screen.
  settingsLost_ = hasAlarmData() || hasRows({"Radio", "ManualRadio"});
  if (settingsLost_)
    Log::line("LarkwaveAppDelegate: the settings were lost; they start again from their defaults");
  if (hasAlarmData()) {
    // The settings file was lost (damaged with no good copy): the defaults come back, but no
    // alarm or notification goes, and the global alarm switch follows the alarms that are on.
    Log::line("LarkwaveAppDelegate: settings lost; the alarms and their notifications are kept");
    if (load("globelAlarmState").isNil()) {
      auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
          "Alarm", "alarmState", Value(true));
      save("globelAlarmState", rows && !rows->empty());
    }
  } else {
    AlarmLocalNotification::removeAllLocalNotification();
  }
  save("clickSoundLock", true);
  save("wifiOnly", true);
  save("mainBrightValue", 0.0f);
  save("updateMainBright", true);
  save("doinitialize", true);
  save("radioFavoriteInitState", false);
  save("updateState", false);
  save("screenLock", false);
  DetailSet::initBackgroundAlarm();
  DetailSet::initHwoToPlayAlarm();
  if (XRProjectSetting::xrCommonCurrentDeviceIsiPhone())
    save("GLOBALProximityMonitoringEnabled", false);
}

void LarkwaveAppDelegate::doInitAllTime() {
  save("localNotificationUID", Value());
  save("globelNowAlarmState", false);
  UsageAnalytics::installUncaughtExceptionHandler();
  UsageAnalytics::startSession(analyticsKey());
  AdROITtrackingManager::startAdROITtrackingWithAppID(storeIdentifier());
  ScreenControlTower::defaultScreenControlTower()->screenLockUseState_withAlwayUseState(
      load("screenLock").boolValue(), load("screenLockAlwaysUse").boolValue());
  if (!load("updateMainBright").boolValue()) {
    save("mainBrightValue", 0.0f);
    save("updateMainBright", true);
  }
  if (!load("updateRemoteControl").boolValue()) {
    save("remoteMode", false);
    save("updateRemoteControl", true);
  }
  save("radioCurrentChannelCountry", "");
  CheckUpdate::checkAsynchronouslyWithAppID(storeIdentifier());
  SettingUpdater::defaultUpdater();
  save("alarmOffAsRemoteControl", false);
  if (strNumericCompare(Device::current().systemVersion(), "5.0") >= 0 && !load("iCloudUpdate").boolValue()) {
    save("iCloudState", false);
    save("iCloudFavoriteState", true);
    save("iCloudManualChannelState", true);
    save("iCloudUpdate", true);
  }
  RemoteControlTower::saveTempStopRemoteControl(false);
  SettingUpdater::doMoveToCacheDirectory();
  SettingUpdater::isHaveBasicSoundInDocumentFolder();
  if (XRProjectSetting::xrCommonCurrentDeviceIsiPhone())
    Device::current().setProximityMonitoringEnabled(load("GLOBALProximityMonitoringEnabled").boolValue());
}

void LarkwaveAppDelegate::loadiPhoneMainViewController() {
  updateController_.reset();
  if (!mainController_) {
    mainController_ = make<MainViewController>();
    mainController_->init();
    rootNavController_->setViewControllers_animated({mainController_}, false);
  }
  tellAlarmsUnreadable();
  tellSettingsLost();
  tellStoreReadOnly();
  detachNewThread([] { ChannelDataManager::defaultChannelDataManager()->doCreateChannelList(); },
                  "channel list");
}

// ---- local notifications ----

void LarkwaveAppDelegate::application_didReceiveLocalNotification(
    Application &app, const Ref<LocalNotification> &notification) {
  std::string key = notification ? AlarmLocalNotification::keyOfNotification(*notification) : "";
  bool opened = !DetailSet::isMultitaskingMode() && app.applicationState() == ApplicationState::Inactive;
  // The watcher rings only the rows it has; a notification whose row is gone (a store that was set
  // aside) still rings, and its ring falls back to the built-in sound. A notification whose alarm
  // the watcher has not rung (its tick was held back, or it was not watching) rings it.
  if (!key.empty() && !AlarmManager::isAlarmOnState()) {
    auto d = FiringDecision::decide({key, std::nullopt, notification.get(), "a notification"});
    if (opened && d.rungAlready)
      return; // the user opened the notice of a firing that rang: nothing more
    if (d.outcome == FiringDecision::Outcome::Ring) {
      if (!opened)
        Log::line("LarkwaveAppDelegate: ringing " + key + ", which the watcher has not rung");
      save("localNotificationUID", key);
      AlarmManager::sharedAlarmManager()->setCurrentAlarmDue(d.due);
      AlarmManager::sharedAlarmManager()->setCurrentAlarmBody(notification->alertBody);
      doAlarmModeWithApplication(app);
    }
  }
  app.setApplicationIconBadgeNumber(0);
  // A delivered one-shot is cleared; cancelling a weekly one would remove its later firings too.
  if (notification && notification->repeatInterval == RepeatInterval::None)
    app.cancelLocalNotification(notification);
}

void LarkwaveAppDelegate::doAlarmModeWithApplication(Application &) {
  std::string key = load("localNotificationUID").stringValue();
  if (key.empty())
    return;
  save("snoozeModeOn", strContains(key, "snooze"));
  auto alarms = AlarmManager::sharedAlarmManager();
  alarms->setAlarmUid(key);
  alarms->setCurrentAlarmUID(key);
  alarms->beforeRingAlarmSetting();
  alarms->doMoveToRootNavController();
  alarms->doShowAlarmOnView();
  save("localNotificationUID", Value());
}

void LarkwaveAppDelegate::didFinishLaunchOptionState() { isHavingLaunchOptions_ = false; }

// ---- keep-alive ----

void LarkwaveAppDelegate::makeKeepAlive() {
  deepSleepPreventer_ = make<KZDeepSleepPreventer>();
  deepSleepPreventer_->init(); // making one starts it
}

LarkwaveAppDelegate::~LarkwaveAppDelegate() { dropKeepAlive(); }

void LarkwaveAppDelegate::dropKeepAlive() {
  if (!deepSleepPreventer_)
    return;
  deepSleepPreventer_->cancelPreventSleep();
  deepSleepPreventer_.reset();
}

LarkwaveAppDelegate::KeepAliveInputs LarkwaveAppDelegate::currentKeepAliveInputs() {
  auto alarms = AlarmManager::sharedAlarmManager();
  KeepAliveInputs in;
  in.remoteMode = RemoteControlTower::isRemoteControlOn();
  in.alarmsOn = alarms->checkGlobalAlarmState();
  in.watcher = alarms->isAlarmManagerOn();
  in.timer = TimerManager::sharedTimerManager()->isTimerManagerState();
  in.radio = RadioPlayer::sharedRadioPlayer()->isRadioPlaying();
  in.music = MPMusiciPodPlayer::defaultMPMusiciPodPlayer()->isPlayingiPodPlayer();
  return in;
}

bool LarkwaveAppDelegate::keepAliveAfter(KeepAliveMoment moment, const KeepAliveInputs &in, bool held) {
  bool needed = in.alarmsOn || in.watcher || in.timer || in.radio;
  // Remote-control mode's one case for a keep-alive: the watcher is off while the sleep timer
  // plays music-library music.
  bool remoteCase = !in.watcher && in.timer && in.music;
  switch (moment) {
  case KeepAliveMoment::Request:
    return needed;
  case KeepAliveMoment::ResignActive:
    return !in.remoteMode || remoteCase ? needed : held;
  case KeepAliveMoment::BecomeActive:
    if (!in.remoteMode)
      return needed;
    return remoteCase ? false : held;
  }
  return held;
}

void LarkwaveAppDelegate::holdKeepAlive(bool wanted) {
  if (wanted && !deepSleepPreventer_)
    makeKeepAlive();
  else if (!wanted && deepSleepPreventer_)
    dropKeepAlive();
}

void LarkwaveAppDelegate::noSoundTurnOnOff() {
  holdKeepAlive(
      keepAliveAfter(KeepAliveMoment::Request, currentKeepAliveInputs(), deepSleepPreventer_ != nullptr));
}

void LarkwaveAppDelegate::accessNoSoundWithState(bool state) {
  dropKeepAlive();
  if (state)
    makeKeepAlive();
}

void LarkwaveAppDelegate::temp(bool state) { accessNoSoundWithState(state); }

void LarkwaveAppDelegate::accessRemoteControlWithState(bool state) {
  if (!motionWindow_)
    return;
  if (state)
    motionWindow_->registRemoteEvent();
  else
    motionWindow_->unRegistRemoteEvent();
}

void LarkwaveAppDelegate::updateMP3SyncFiles() {
  detachNewThread([] { iPodLibrarySync::updateMP3Library(); }, "music sync");
}

// ---- life cycle ----

void LarkwaveAppDelegate::applicationWillResignActive(Application &) {
  VolumePlayer::defaultVolumePlayer()->removeVolumeNotification();
  holdKeepAlive(keepAliveAfter(KeepAliveMoment::ResignActive, currentKeepAliveInputs(),
                               deepSleepPreventer_ != nullptr));
}

void LarkwaveAppDelegate::applicationDidBecomeActive(Application &) {
  VolumePlayer::defaultVolumePlayer()->registVolumeNotification();
  updateMP3SyncFiles();
  holdKeepAlive(keepAliveAfter(KeepAliveMoment::BecomeActive, currentKeepAliveInputs(),
                               deepSleepPreventer_ != nullptr));
}

void LarkwaveAppDelegate::applicationDidEnterBackground(Application &app) {
  if (app.applicationIconBadgeNumber() > 0)
    app.setApplicationIconBadgeNumber(0);
  auto alarms = AlarmManager::sharedAlarmManager();
  if (!alarms->isAlarmOnState())
    AudioSessionControlTower::sharedAudioSessionControlTower()->baseAudioSession();
  if (!DetailSet::isMultitaskingMode() && app.applicationState() == ApplicationState::Background) {
    alarms->beforeEnterNotificationMode();
    alarms->stopAlarmManager();
    dropKeepAlive();
  }
}

void LarkwaveAppDelegate::applicationWillEnterForeground(Application &) {
  performOnMainThread([] { AlarmManager::sharedAlarmManager()->startAlarmManager(); }, true);
  RatingPrompt::appEnteredForeground(true);
}

void LarkwaveAppDelegate::applicationWillTerminate(Application &) {
  if (TimerManager::sharedTimerManager()->isTimerManagerState())
    SoundPlayerManager::stopOtherSoundPlayer();
  AlarmLocalNotification::saveScheduledLocalNotification();
  saveContext();
}

void LarkwaveAppDelegate::applicationDidReceiveMemoryWarning(Application &) {}

bool LarkwaveAppDelegate::applicationShouldTerminateWhenWindowCloses(Application &) {
  // A snooze still to ring is an alarm to come as much as an alarm that is on.
  if (!mainController_ || UserServiceManager::shared().isReachable() ||
      (!AlarmManager::doCheckGlobalAlarmState() && !AlarmManager::sharedAlarmManager()->hasSnoozeToCome()))
    return true;
  mainController_->showTerminateAlert();
  return false;
}
