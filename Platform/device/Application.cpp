/*
 * Keeps the application's lifecycle state and turns its changes into log lines, delegate calls and
 * notifications. launch opens the lifecycle and terminate closes it; the transitions between them
 * do nothing outside that span. mutex_ guards the state, the handlers and the values behind the
 * getters: methods copy what they need under it and run delegates, handlers and observers after
 * releasing it, so these may call back in. Scheduling of local notifications is passed on to
 * LocalNotificationCenter.
 */
#include "Platform/device/Application.h"

#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"

#include <algorithm>
#include <cctype>

const char *applicationStateName(ApplicationState s) {
  switch (s) {
  case ApplicationState::Active:
    return "active";
  case ApplicationState::Inactive:
    return "inactive";
  case ApplicationState::Background:
    return "background";
  }
  // Reached only by a value outside the enumerators.
  return "active";
}

// These empty bodies let a delegate override just the events it cares about.
void ApplicationDelegate::application_didReceiveLocalNotification(Application &,
                                                                  const Ref<LocalNotification> &) {}
void ApplicationDelegate::applicationWillResignActive(Application &) {}
void ApplicationDelegate::applicationDidEnterBackground(Application &) {}
void ApplicationDelegate::applicationWillEnterForeground(Application &) {}
void ApplicationDelegate::applicationDidBecomeActive(Application &) {}
void ApplicationDelegate::applicationWillTerminate(Application &) {}
void ApplicationDelegate::applicationDidReceiveMemoryWarning(Application &) {}
bool ApplicationDelegate::applicationShouldTerminateWhenWindowCloses(Application &) { return true; }

namespace {
const std::vector<std::string> kDefaultSchemes = {"http", "https", "mailto",    "tel",
                                                  "sms",  "itms",  "itms-apps", "itms-services"};

// Gives the lower-case text before the first colon, or "" when there is none or it holds a
// character a scheme cannot have: "TEL:1" gives "tel", while ":1" and "a b:c" give "".
std::string schemeOf(const std::string &url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0)
    return "";
  std::string s = url.substr(0, colon);
  for (char &c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
      return "";
    c = char(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}
} // namespace

Ref<Application> Application::sharedRef() {
  // Never destroyed: objects that outlive main (a downloader in a static singleton) still reach it.
  static const Ref<Application> *app = new Ref<Application>([] {
    auto a = make<Application>();
    // The schemes are filled in before the static is ready, and C++ runs this initializer once
    // even when several threads ask first.
    a->openableSchemes_ = kDefaultSchemes;
    return a;
  }());
  return *app;
}

Application &Application::shared() { return *sharedRef(); }

ApplicationState Application::applicationState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

void Application::setState(ApplicationState s) {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = s;
}

void Application::setDelegate(const Ref<ApplicationDelegate> &d) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = d;
}

Ref<ApplicationDelegate> Application::delegate() const { return delegateRef(); }

// The returned copy keeps the delegate alive while a caller uses it unlocked, even if setDelegate
// replaces it meanwhile.
Ref<ApplicationDelegate> Application::delegateRef() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}

void Application::post(const char *name) { NotificationCenter::defaultCenter().post(name, sharedRef()); }

bool Application::launch(const LaunchOptions &options) {
  // terminate does not clear launched_, so a launch after it changes nothing; only resetForTesting
  // makes a new launch possible.
  if (launched_)
    return true;
  launched_ = true;
  terminated_ = false;
  // The delegate sees the inactive state while it finishes launching; becomeActive below makes it
  // active.
  setState(ApplicationState::Inactive);
  Log::line(options.localNotification ? "application: launch by local notification" : "application: launch");
  bool ok = true;
  if (auto d = delegateRef())
    ok = d->application_didFinishLaunchingWithOptions(*this, options);
  // Tested after the delegate's call so that a failToStart made inside it counts. With terminated_
  // set, the later transitions all return at once.
  if (!startFailure_.empty()) {
    // Nothing started, so there is nothing for a termination to end or save.
    Log::line("application: cannot start: " + startFailure_);
    terminated_ = true;
    return false;
  }
  post(kApplicationDidFinishLaunchingNotification);
  becomeActive();
  // A delegate that answered false still gets an active application; its answer only goes back to
  // the caller.
  return ok;
}

void Application::resignActive() {
  if (!launched_ || terminated_ || applicationState() != ApplicationState::Active)
    return;
  Log::line("application: will resign active");
  // The delegate is told while the state is still active; observers of the notification then find
  // it inactive.
  if (auto d = delegateRef())
    d->applicationWillResignActive(*this);
  setState(ApplicationState::Inactive);
  post(kApplicationWillResignActiveNotification);
}

void Application::becomeActive() {
  if (!launched_ || terminated_)
    return;
  ApplicationState s = applicationState();
  if (s == ApplicationState::Active)
    return;
  // enterForeground passes through the inactive state and calls this method again, which then
  // takes the path below.
  if (s == ApplicationState::Background) {
    enterForeground();
    return;
  }
  // Here the state changes before the delegate is told, the reverse of resignActive, since the
  // event reports something already done.
  setState(ApplicationState::Active);
  Log::line("application: did become active");
  if (auto d = delegateRef())
    d->applicationDidBecomeActive(*this);
  post(kApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
  if (!launched_ || terminated_)
    return;
  resignActive();
  // An active application has just resigned, and an inactive one passed through untouched. The
  // test stops a repeated call in the background, and also the case where a callback of
  // resignActive changed the state again.
  if (applicationState() != ApplicationState::Inactive)
    return;
  setState(ApplicationState::Background);
  Log::line("application: did enter background");
  if (auto d = delegateRef())
    d->applicationDidEnterBackground(*this);
  post(kApplicationDidEnterBackgroundNotification);
}

// The first half of coming back: it stops at inactive, so that openLocalNotification can hand over
// its notification before the application becomes active.
void Application::enterForegroundInactive() {
  if (!launched_ || terminated_ || applicationState() != ApplicationState::Background)
    return;
  Log::line("application: will enter foreground");
  if (auto d = delegateRef())
    d->applicationWillEnterForeground(*this);
  setState(ApplicationState::Inactive);
  post(kApplicationWillEnterForegroundNotification);
}

void Application::enterForeground() {
  if (!launched_ || terminated_ || applicationState() != ApplicationState::Background)
    return;
  enterForegroundInactive();
  becomeActive();
}

void Application::terminate() {
  if (!launched_ || terminated_)
    return;
  // Leaving first, as the user does, then the system ends the background process.
  enterBackground();
  Log::line("application: will terminate");
  if (auto d = delegateRef())
    d->applicationWillTerminate(*this);
  post(kApplicationWillTerminateNotification);
  // Set before the handler runs, so a terminate call from the handler returns at once. The
  // delegate and the observers above still met a running application.
  terminated_ = true;
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn = terminateHandler_;
  }
  if (fn)
    fn();
}

void Application::failToStart(const std::string &reason) {
  // launch takes an empty string to mean no failure, so an empty reason is replaced by a text.
  // Nothing stops here; the reason counts when launch tests it.
  startFailure_ = reason.empty() ? "the application cannot start" : reason;
}

void Application::receiveMemoryWarning() {
  if (!launched_ || terminated_)
    return;
  Log::line("application: did receive memory warning");
  if (auto d = delegateRef())
    d->applicationDidReceiveMemoryWarning(*this);
  post(kApplicationDidReceiveMemoryWarningNotification);
}

void Application::openLocalNotification(const Ref<LocalNotification> &n) {
  if (!n || !launched_ || terminated_)
    return;
  // Remembered first, because enterForegroundInactive changes the state. From the background the
  // delegate hears: will enter foreground, the notification, did become active. In the other
  // states it hears the notification alone.
  bool fromBackground = applicationState() == ApplicationState::Background;
  if (fromBackground)
    enterForegroundInactive();
  Log::line("application: opened local notification: " + n->alertBody);
  if (auto d = delegateRef())
    d->application_didReceiveLocalNotification(*this, n);
  if (fromBackground)
    becomeActive();
}

// Unlike openLocalNotification this leaves the state alone, so an application in the background
// stays there while its delegate hears of the notification.
void Application::deliverLocalNotification(const Ref<LocalNotification> &n) {
  if (!n || !launched_ || terminated_)
    return;
  Log::line(std::string("application: received local notification (") +
            applicationStateName(applicationState()) + "): " + n->alertBody);
  if (auto d = delegateRef())
    d->application_didReceiveLocalNotification(*this, n);
}

void Application::setTerminateHandler(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  terminateHandler_ = std::move(fn);
}

long Application::applicationIconBadgeNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return badge_;
}

void Application::setApplicationIconBadgeNumber(long n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative number is stored as 0.
  badge_ = std::max(0L, n);
}

void Application::requestUserAttention(const std::string &text, std::vector<AttentionAction> actions) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new request raises both counters, while setUserAttentionActions raises only actionsChange;
    // comparing them tells a new request from new actions for the same one.
    ++attention_.request;
    attention_.active = true;
    attention_.text = text;
    attention_.actions = std::move(actions);
    ++attention_.actionsChange;
  }
  // Posted after the lock is released, since an observer that calls userAttention needs the same
  // mutex.
  NotificationCenter::defaultCenter().post(kApplicationUserAttentionDidChangeNotification);
}

void Application::setUserAttentionActions(std::vector<AttentionAction> actions) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an active request the actions are dropped and nobody is notified.
    if (!attention_.active)
      return;
    attention_.actions = std::move(actions);
    ++attention_.actionsChange;
  }
  NotificationCenter::defaultCenter().post(kApplicationUserAttentionDidChangeNotification);
}

bool Application::performUserAttentionAction(const std::string &key) {
  std::function<void()> perform;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!attention_.active)
      return false;
    // The loop does not stop at a match, so of two actions with the same key the last one runs.
    for (const auto &action : attention_.actions)
      if (action.key == key)
        perform = action.perform;
  }
  // An unknown key and an action with no function both end here. The function is a copy run
  // without the lock, so it may call endUserAttention, which destroys the stored actions.
  if (!perform)
    return false;
  perform();
  return true;
}

void Application::endUserAttention() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!attention_.active)
      return;
    // The text and the counters stay, so the next request still gets a number different from the
    // last one.
    attention_.active = false;
    attention_.actions.clear();
  }
  NotificationCenter::defaultCenter().post(kApplicationUserAttentionDidChangeNotification);
}

Application::Attention Application::userAttention() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return attention_;
}

void Application::postDesktopNotice(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  notices_.push_back(text);
}

std::vector<std::string> Application::takeDesktopNotices() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Handing over the list and emptying it under one lock means that a notice added by another
  // thread is neither lost nor returned twice.
  return std::exchange(notices_, {});
}

bool Application::isIdleTimerDisabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return idleTimerDisabled_;
}

void Application::setIdleTimerDisabled(bool d) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the value it already has writes no log line.
    if (idleTimerDisabled_ == d)
      return;
    idleTimerDisabled_ = d;
  }
  Log::line(d ? "application: idle timer off (the screen stays on)" : "application: idle timer on");
}

bool Application::isStatusBarHidden() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statusBarHidden_;
}

// The unnamed second argument has no effect here, as in the two setters below.
void Application::setStatusBarHidden(bool hidden, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  statusBarHidden_ = hidden;
}

int Application::statusBarOrientation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return statusBarOrientation_;
}

void Application::setStatusBarOrientation(int orientation, bool) {
  // Orientations run from 1 to 4; another number leaves the current one in place.
  if (orientation < 1 || orientation > 4)
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  statusBarOrientation_ = orientation;
}

void Application::setStatusBarStyle(StatusBarStyle style, bool) {
  std::lock_guard<std::mutex> lock(mutex_);
  statusBarStyle_ = style;
}

bool Application::isNetworkActivityIndicatorVisible() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return networkActivity_;
}

void Application::setNetworkActivityIndicatorVisible(bool v) {
  std::lock_guard<std::mutex> lock(mutex_);
  networkActivity_ = v;
}

// Records and logs the URL whether or not its scheme is known; the result only says whether
// canOpenURL accepts it.
bool Application::openURL(const std::string &url) {
  bool can = canOpenURL(url);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    openedURLs_.push_back(url);
  }
  Log::line(std::string("application: openURL ") + (can ? "" : "(no handler) ") + url);
  return can;
}

bool Application::canOpenURL(const std::string &url) const {
  std::string scheme = schemeOf(url);
  if (scheme.empty())
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // The comparison is exact, and works for any letter case because schemeOf and setOpenableSchemes
  // both lower their text.
  return std::find(openableSchemes_.begin(), openableSchemes_.end(), scheme) != openableSchemes_.end();
}

void Application::setOpenableSchemes(std::vector<std::string> schemes) {
  for (auto &s : schemes)
    for (char &c : s)
      c = char(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> lock(mutex_);
  // The new list replaces the default schemes instead of adding to them.
  openableSchemes_ = std::move(schemes);
}

std::vector<std::string> Application::openedURLs() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return openedURLs_;
}

void Application::beginReceivingRemoteControlEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  receivingRemote_ = true;
}

void Application::endReceivingRemoteControlEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  receivingRemote_ = false;
}

bool Application::isReceivingRemoteControlEvents() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return receivingRemote_;
}

void Application::setRemoteControlEventHandler(std::function<bool(const RemoteControlEvent &)> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  remoteHandler_ = std::move(fn);
}

bool Application::sendRemoteControlEvent(RemoteControlSubtype subtype) {
  std::function<bool(const RemoteControlEvent &)> fn;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Events reach the handler only between beginReceivingRemoteControlEvents and
    // endReceivingRemoteControlEvents. A false result can mean not receiving, no handler, or a
    // handler that answered false.
    if (!receivingRemote_)
      return false;
    fn = remoteHandler_;
  }
  if (!fn)
    return false;
  RemoteControlEvent e;
  e.subtype = subtype;
  e.timestamp = Clock::now();
  // The handler is a copy called without the lock, so it may replace itself or end the receiving.
  return fn(e);
}

void Application::scheduleLocalNotification(const Ref<LocalNotification> &n) {
  LocalNotificationCenter::shared().schedule(n);
}

void Application::cancelLocalNotification(const Ref<LocalNotification> &n) {
  // cancel gets the object itself, not the reference, so a null one has to be stopped here.
  if (n)
    LocalNotificationCenter::shared().cancel(*n);
}

void Application::cancelLocalNotificationsWhere(const std::function<bool(const LocalNotification &)> &pick) {
  LocalNotificationCenter::shared().cancelWhere(pick);
}

void Application::cancelAllLocalNotifications() { LocalNotificationCenter::shared().cancelAll(); }

void Application::performLocalNotificationChanges(const std::function<void()> &fn) {
  LocalNotificationCenter::shared().performChanges(fn);
}

std::vector<Ref<LocalNotification>> Application::scheduledLocalNotifications() const {
  return LocalNotificationCenter::shared().scheduled();
}

void Application::visitScheduledLocalNotificationIdentifiers(
    const std::string &prefix, const std::function<void(const std::string &, int)> &fn) const {
  LocalNotificationCenter::shared().visitScheduledIdentifiers(prefix, fn);
}

void Application::visitScheduledLocalNotifications(
    const std::function<void(const LocalNotification &)> &fn) const {
  LocalNotificationCenter::shared().visitScheduled(fn);
}

// Puts the fields back without telling the delegate or posting notifications. The shared object
// stays the same one, and notifications held by LocalNotificationCenter are not touched.
void Application::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = ApplicationState::Inactive;
  delegate_.reset();
  launched_ = false;
  terminated_ = false;
  terminateHandler_ = nullptr;
  badge_ = 0;
  idleTimerDisabled_ = false;
  statusBarHidden_ = false;
  statusBarStyle_ = StatusBarStyle::Default;
  statusBarOrientation_ = 1;
  networkActivity_ = false;
  openableSchemes_ = kDefaultSchemes;
  openedURLs_.clear();
  receivingRemote_ = false;
  remoteHandler_ = nullptr;
  startFailure_.clear();
  attention_ = {};
  notices_.clear();
}
