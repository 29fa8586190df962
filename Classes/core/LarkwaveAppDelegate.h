// The application delegate: start-up, the first-run and every-launch settings, the first
// screen, rings handed over by local notifications, and the life-cycle events. It owns the
// window, the root navigation controller, the main screen, the store and the keep-alive.
#pragma once

#include "Platform/device/Application.h"
#include "Platform/store/PersistentStoreCoordinator.h"

#include <map>
#include <string>

class MotionWindow;
class NavigationController;
class MainViewController;
class CUpdateViewController;
class KZDeepSleepPreventer;
class ManagedObjectContext;
class ManagedObjectModel;

class LarkwaveAppDelegate : public ApplicationDelegate {
public:
  // The shared application's delegate (null before the application has one).
  static Ref<LarkwaveAppDelegate> shared();
  // Its keep-alive's loop, which its own timer holds, goes with it.
  ~LarkwaveAppDelegate() override;

  bool application_didFinishLaunchingWithOptions(Application &app,
                                                 const LaunchOptions &launchOptions) override;
  void application_didReceiveLocalNotification(Application &app,
                                               const Ref<LocalNotification> &notification) override;
  void applicationWillResignActive(Application &app) override;
  void applicationDidEnterBackground(Application &app) override;
  void applicationWillEnterForeground(Application &app) override;
  void applicationDidBecomeActive(Application &app) override;
  void applicationWillTerminate(Application &app) override;
  void applicationDidReceiveMemoryWarning(Application &app) override;
  // Closed where no service manager starts it for an alarm, the program first asks as the
  // power button does.
  bool applicationShouldTerminateWhenWindowCloses(Application &app) override;

  void doInitializeByOneTime();
  void doInitAllTime();
  void loadiPhoneMainViewController();
  void accessNoSoundWithState(bool state);
  void temp(bool state);
  void accessRemoteControlWithState(bool state);
  void noSoundTurnOnOff();
  void updateMP3SyncFiles();
  void didFinishLaunchOptionState();
  void doAlarmModeWithApplication(Application &app);

  Ref<MotionWindow> motionWindow() const { return motionWindow_; }
  Ref<NavigationController> rootNavController() const { return rootNavController_; }
  Ref<MainViewController> mainController() const { return mainController_; }
  Ref<CUpdateViewController> updateController() const { return updateController_; }
  bool isHavingLaunchOptions() const { return isHavingLaunchOptions_; }
  void setIsHavingLaunchOptions(bool b) { isHavingLaunchOptions_ = b; }
  Ref<KZDeepSleepPreventer> deepSleepPreventer() const { return deepSleepPreventer_; }

  // The store, made on first use. A damaged or empty store file is set aside (kept as
  // "Larkwave.sqlite.damaged-<time>") and a new store begins; every row of the old one that can
  // still be read comes into it when its recovery ends (off the main thread), alarms whose rows
  // were lost are made again from their notifications, and the main screen tells the user what
  // came back.
  // A store that cannot be opened for writing (a folder that cannot be written, a full disk, a
  // lock another program holds) is read from a read-only copy instead (see storeReadOnlyReason);
  // only when not even that can be made is it null, and the launch fails, saying why.
  Ref<ManagedObjectContext> managedObjectContext();
  Ref<ManagedObjectModel> managedObjectModel();
  Ref<PersistentStoreCoordinator> persistentStoreCoordinator();
  std::string applicationDocumentsDirectory() const;
  // Saves pending changes; a save the store refuses is logged and rolled back.
  void saveContext();
  // Where a damaged store was kept this run ("" when none was).
  const std::string &setAsideStorePath() const { return setAsideStorePath_; }
  // Why the store is read-only this run ("" while it is written to its file): the alarms are read
  // from a copy of the file, changes are refused, and the file is tried again every few seconds.
  const std::string &storeReadOnlyReason() const { return storeReadOnlyReason_; }
  // Whether the file could not even be read (the alarms then ring from their notifications).
  bool storeUnreadable() const { return storeUnreadable_; }
  // While the rows of a store set aside are being recovered (off the main thread).
  bool isRecoveringStore() const { return recoveringStore_; }
  // Tries the store's file for writing again; true once the store writes to it.
  bool retryStoreForWriting();
  static constexpr double kStoreRetryInterval = 3.0;
  // Beside a damaged store kept aside while its rows are still to come into the new store; it
  // holds the number of recoveries begun. After that many that did not end (the program ended
  // in them), the recovery is not begun again and the user is told.
  static constexpr const char *kRecoveryPendingSuffix = ".recovering";
  static constexpr int kMostRecoveryAttempts = 2;
  // Whether this run gave up a recovery that had not ended kMostRecoveryAttempts times.
  bool storeRecoverySkipped() const { return recoverySkipped_; }

  // The application's store identifier and analytics key (settings of the build).
  static std::string storeIdentifier();
  static std::string analyticsKey();

  // What the background keep-alive depends on, as the services report it.
  struct KeepAliveInputs {
    bool remoteMode = false; // remote-control mode is on
    bool alarmsOn = false;   // the global alarm switch
    bool watcher = false;    // the alarm watcher runs
    bool timer = false;      // the sleep timer runs
    bool radio = false;      // the radio plays
    bool music = false;      // the sleep timer's music-library player plays
  };
  enum class KeepAliveMoment { Request, ResignActive, BecomeActive };
  static KeepAliveInputs currentKeepAliveInputs();
  // Whether a keep-alive is held after that moment (a request is noSoundTurnOnOff), given the
  // inputs and whether one is held before it.
  static bool keepAliveAfter(KeepAliveMoment moment, const KeepAliveInputs &in, bool held);

private:
  void dropKeepAlive();
  void makeKeepAlive();
  void holdKeepAlive(bool wanted);
  bool setAsideDamagedStore(const std::string &path);
  void tellAlarmsUnreadable();
  void tellSettingsLost();
  void salvageSetAsideStore();
  void finishStoreRecovery(const PersistentStoreCoordinator::RecoveredRows &found);
  void tellStoreReadOnly();
  // At the launch: the alarms a store that opened lacks, made again from their notifications.
  void rebuildAlarmsTheStoreLacks();
  // The ring steps of a firing rung at the launch, 0.8 s after it.
  void ringAfterLaunch(const std::string &key, double due);
  // At the launch: the firings that came while no program ran (`ringing`: the launch rings one).
  // Whether a firing rings now, the launch's or one of these.
  bool catchUpFirings(bool ringing);
  void scheduleStoreRetry();

  Ref<MotionWindow> motionWindow_;
  Ref<NavigationController> rootNavController_;
  Ref<CUpdateViewController> updateController_;
  Ref<MainViewController> mainController_;
  Ref<KZDeepSleepPreventer> deepSleepPreventer_;
  bool isHavingLaunchOptions_ = false;
  Ref<ManagedObjectContext> context_;
  Ref<ManagedObjectModel> model_;
  Ref<PersistentStoreCoordinator> coordinator_;
  std::string setAsideStorePath_;
  std::string storeFailure_;
  std::string storeReadOnlyReason_;
  bool toldAlarmsUnreadable_ = false;
  bool settingsLost_ = false;                  // told once the main screen is up
  std::map<std::string, size_t> salvagedRows_; // rows copied out of a damaged store, by entity
  size_t rebuiltAlarms_ = 0;                   // alarms made again from their notifications
  bool recoveringStore_ = false;
  bool recoverySkipped_ = false;
  bool storeUnreadable_ = false;
  bool toldStoreReadOnly_ = false;
};
