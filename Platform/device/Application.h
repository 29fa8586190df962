// The application object: life-cycle state and its delegate, the badge, the idle timer, the
// status bar, the network activity indicator, opening URLs, remote-control events and the
// application's local notifications.
//
// The host drives the life cycle; the delegate hears it in the platform's order, with
// applicationState() reading as shown:
//   launch:      didFinishLaunching (Inactive), didBecomeActive (Active)
//   resign:      willResignActive (still Active), then Inactive
//   background:  [willResignActive if Active], didEnterBackground (Background)
//   foreground:  willEnterForeground (still Background), then Inactive, didBecomeActive (Active)
//   open a notification from the background:
//                willEnterForeground (Background), didReceiveLocalNotification (Inactive),
//                didBecomeActive (Active)
//   terminate:   from Active: willResignActive, didEnterBackground, willTerminate (as when the
//                user leaves and the system then ends the process); from Inactive:
//                didEnterBackground, willTerminate; from Background: willTerminate.
// Every step also posts its notice (kApplication...Notification) after the delegate ran.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LocalNotification;
class Application;

enum class ApplicationState { Active, Inactive, Background };
const char *applicationStateName(ApplicationState s); // "active", "inactive", "background"

enum class StatusBarStyle { Default, BlackTranslucent, BlackOpaque };

// Subtypes of remote-control events (the numbers the platform uses).
enum class RemoteControlSubtype {
  Play = 100,
  Pause = 101,
  Stop = 102,
  TogglePlayPause = 103,
  NextTrack = 104,
  PreviousTrack = 105,
};

struct RemoteControlEvent {
  RemoteControlSubtype subtype = RemoteControlSubtype::Play;
  double timestamp = 0;
};

inline constexpr const char *kApplicationLaunchOptionsLocalNotificationKey =
    "UIApplicationLaunchOptionsLocalNotificationKey";

// What the process was launched for. A launch by opening a local notification carries it in
// localNotification (the platform's kApplicationLaunchOptionsLocalNotificationKey entry).
struct LaunchOptions {
  Ref<LocalNotification> localNotification;
  bool empty() const { return !localNotification; }
  // Whether the entry with that key is present (only the local-notification key exists).
  bool has(const std::string &key) const {
    return key == kApplicationLaunchOptionsLocalNotificationKey && localNotification != nullptr;
  }
};

// The application delegate. Every operation runs on the main thread. Only launching is
// required; the others do nothing unless overridden.
class ApplicationDelegate : public Object {
public:
  virtual bool application_didFinishLaunchingWithOptions(Application &app,
                                                         const LaunchOptions &launchOptions) = 0;
  virtual void application_didReceiveLocalNotification(Application &app,
                                                       const Ref<LocalNotification> &notification);
  virtual void applicationWillResignActive(Application &app);
  virtual void applicationDidEnterBackground(Application &app);
  virtual void applicationWillEnterForeground(Application &app);
  virtual void applicationDidBecomeActive(Application &app);
  virtual void applicationWillTerminate(Application &app);
  virtual void applicationDidReceiveMemoryWarning(Application &app);
  // The desktop window's close button: YES (the default) ends the application at once; NO keeps
  // it running, the delegate having asked the user (it ends the application itself when they
  // agree).
  virtual bool applicationShouldTerminateWhenWindowCloses(Application &app);
};

// Notices posted on the default centre (object: the application).
inline constexpr const char *kApplicationDidFinishLaunchingNotification =
    "ApplicationDidFinishLaunchingNotification";
inline constexpr const char *kApplicationWillResignActiveNotification =
    "ApplicationWillResignActiveNotification";
// Posted (on the main thread) when a request for the user's attention begins or ends.
inline constexpr const char *kApplicationUserAttentionDidChangeNotification =
    "ApplicationUserAttentionDidChangeNotification";
inline constexpr const char *kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackgroundNotification";
inline constexpr const char *kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForegroundNotification";
inline constexpr const char *kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActiveNotification";
inline constexpr const char *kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char *kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

class Application : public Object {
public:
  static Application &shared();
  static Ref<Application> sharedRef();

  // ---- life cycle ----
  ApplicationState applicationState() const;
  // The application keeps its delegate for the life of the process.
  void setDelegate(const Ref<ApplicationDelegate> &d);
  Ref<ApplicationDelegate> delegate() const;
  bool isLaunched() const { return launched_; }
  bool isTerminated() const { return terminated_; }

  // Driven by the host (and the console); main thread. Each is a no-op where the step does
  // not apply (becoming active while active...).
  bool launch(const LaunchOptions &options);
  void resignActive();    // Active -> Inactive
  void becomeActive();    // Inactive (or Background, through the foreground) -> Active
  void enterBackground(); // -> Background
  void enterForeground(); // Background -> Active
  // Background -> Inactive only (the foreground's first half); used for `app inactive`.
  void enterForegroundInactive();
  void terminate(); // the order documented above; then the host's terminate handler
  // The delegate cannot start the application (its data can be kept nowhere): called during
  // launch with the reason for the user. The launch then answers NO and takes no further step,
  // and the host tells the reason and ends the process with status 1.
  void failToStart(const std::string &reason);
  const std::string &startFailure() const { return startFailure_; }
  void receiveMemoryWarning();
  // The user opened a shown notification: from the background it brings the application to the
  // foreground; the delegate hears it while the state reads Inactive.
  void openLocalNotification(const Ref<LocalNotification> &n);
  // The system delivers a notification to the running foreground application (state as it is).
  void deliverLocalNotification(const Ref<LocalNotification> &n);
  // Called after terminate() has told the delegate (the host ends its loop there).
  void setTerminateHandler(std::function<void()> fn);

  // ---- badge, idle timer, status bar, activity indicator ----
  long applicationIconBadgeNumber() const;
  void setApplicationIconBadgeNumber(long n);
  bool isIdleTimerDisabled() const;
  void setIdleTimerDisabled(bool d);
  bool isStatusBarHidden() const;
  void setStatusBarHidden(bool hidden, bool animated = false);
  // The orientation the status bar runs along, as the interface orientations are numbered (1
  // portrait, 2 upside down, 3 landscape right, 4 landscape left); the window sets it when the
  // interface turns.
  int statusBarOrientation() const;
  void setStatusBarOrientation(int orientation, bool animated = false);
  void setStatusBarStyle(StatusBarStyle style, bool animated = false);
  bool isNetworkActivityIndicatorVisible() const;
  void setNetworkActivityIndicatorVisible(bool v);

  // ---- the user's attention ----
  // Something the user must see now (a ring) begins, with a line that says what: the host
  // brings its window to the front and marks it urgent, and, when the program was not in front,
  // shows the line as a desktop notification, with the request's actions as its buttons.
  // endUserAttention: it is over (the notification is withdrawn). A new request while one stands
  // replaces it.
  struct AttentionAction {
    std::string key;   // the action's name for the desktop (not "default": that is a click)
    std::string title; // what its button says
    std::function<void()> perform;
  };
  void requestUserAttention(const std::string &text, std::vector<AttentionAction> actions = {});
  // The standing request's actions change (the notification shows the new ones).
  void setUserAttentionActions(std::vector<AttentionAction> actions);
  // Main thread: runs the standing request's action of that key; false when there is none.
  bool performUserAttentionAction(const std::string &key);
  void endUserAttention();
  struct Attention {
    unsigned long request = 0; // counts the requests; 0: none yet
    bool active = false;
    std::string text;
    std::vector<AttentionAction> actions;
    unsigned long actionsChange = 0; // counts the changes of the actions
  };
  Attention userAttention() const;
  // A line the user is to read even when the program is not in front: the host shows it as a
  // desktop notification (one for each line posted). takeDesktopNotices hands the host the lines
  // posted since it last took them.
  void postDesktopNotice(const std::string &text);
  std::vector<std::string> takeDesktopNotices();

  // ---- URLs ----
  // Recorded (openedURLs) and logged; YES when canOpenURL. Nothing outside the process is started.
  bool openURL(const std::string &url);
  // YES for the schemes some installed program handles (http, https, mailto, tel, sms, itms,
  // itms-apps, itms-services by default; setOpenableSchemes changes the set).
  bool canOpenURL(const std::string &url) const;
  void setOpenableSchemes(std::vector<std::string> schemes);
  std::vector<std::string> openedURLs() const;

  // ---- remote-control events ----
  void beginReceivingRemoteControlEvents();
  void endReceivingRemoteControlEvents();
  bool isReceivingRemoteControlEvents() const;
  // The window layer installs the handler that hands the event to the first responder or the
  // key window (and answers whether someone took it).
  void setRemoteControlEventHandler(std::function<bool(const RemoteControlEvent &)> fn);
  // The system sends an event: delivered only between begin... and end...; returns whether it
  // was delivered.
  bool sendRemoteControlEvent(RemoteControlSubtype subtype);

  // ---- local notifications (kept by LocalNotificationCenter) ----
  void scheduleLocalNotification(const Ref<LocalNotification> &n);
  void cancelLocalNotification(const Ref<LocalNotification> &n);
  // Cancels every scheduled notification `pick` answers true for, as cancelLocalNotification
  // would one by one, in one walk of the list.
  void cancelLocalNotificationsWhere(const std::function<bool(const LocalNotification &)> &pick);
  void cancelAllLocalNotifications();
  // The schedules and cancels fn makes are kept on disk together, once, when it returns (a
  // renewal never leaves half its notifications behind).
  void performLocalNotificationChanges(const std::function<void()> &fn);
  // Fresh copies, soonest next firing first.
  std::vector<Ref<LocalNotification>> scheduledLocalNotifications() const;
  // Calls fn with each scheduled notification without copying them; fn must not schedule or
  // cancel (it runs under the notification center's lock).
  void visitScheduledLocalNotifications(const std::function<void(const LocalNotification &)> &fn) const;
  // Calls fn with each distinct identifier of the scheduled notifications that begins with
  // `prefix` and how many carry it, without walking the list; fn must not schedule or cancel.
  void visitScheduledLocalNotificationIdentifiers(
      const std::string &prefix,
      const std::function<void(const std::string &identifier, int count)> &fn) const;

  // Tests: back to a fresh, unlaunched application without a delegate.
  void resetForTesting();

private:
  void setState(ApplicationState s);
  void post(const char *name);
  Ref<ApplicationDelegate> delegateRef() const;

  mutable std::mutex mutex_;
  ApplicationState state_ = ApplicationState::Inactive;
  Ref<ApplicationDelegate> delegate_;
  bool launched_ = false;
  bool terminated_ = false;
  std::string startFailure_;
  std::function<void()> terminateHandler_;
  long badge_ = 0;
  bool idleTimerDisabled_ = false;
  bool statusBarHidden_ = false;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  int statusBarOrientation_ = 1;
  bool networkActivity_ = false;
  std::vector<std::string> openableSchemes_;
  std::vector<std::string> openedURLs_;
  bool receivingRemote_ = false;
  std::function<bool(const RemoteControlEvent &)> remoteHandler_;
  Attention attention_;
  std::vector<std::string> notices_;
};
