/*
 * Drives the shared application object through launch, background, foreground and termination, and
 * checks which delegate calls come, in what order and with what state reported. A recording
 * delegate turns each call into a "what/state" string; a test makes a transition, then empties the
 * record with take() and compares it, so an extra call shows up at the step that caused it. Since
 * the object is shared by the whole process, the fixture resets it before and after each test.
 * Notices, remote control events and URL requests go through the same object.
 */
#include "Platform/device/Application.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"

#include <gtest/gtest.h>

namespace {

// Writes down each call with the state the application reports during it.
class LifeCycleDelegate : public ApplicationDelegate {
public:
  std::vector<std::string> calls;
  // The state is asked for during the call, not when the test compares, so "willResign/active"
  // proves that the delegate hears of the change before the state moves.
  void note(Application &app, const std::string &what) {
    calls.push_back(what + "/" + applicationStateName(app.applicationState()));
  }
  bool application_didFinishLaunchingWithOptions(Application &app, const LaunchOptions &o) override {
    note(app, o.has(kApplicationLaunchOptionsLocalNotificationKey) ? "launch+note" : "launch");
    return true;
  }
  void application_didReceiveLocalNotification(Application &app, const Ref<LocalNotification> &) override {
    note(app, "notification");
  }
  void applicationWillResignActive(Application &app) override { note(app, "willResign"); }
  void applicationDidEnterBackground(Application &app) override { note(app, "didEnterBackground"); }
  void applicationWillEnterForeground(Application &app) override { note(app, "willEnterForeground"); }
  void applicationDidBecomeActive(Application &app) override { note(app, "didBecomeActive"); }
  void applicationWillTerminate(Application &app) override { note(app, "willTerminate"); }
  void applicationDidReceiveMemoryWarning(Application &app) override { note(app, "memoryWarning"); }
};

class ApplicationTest : public ::testing::Test {
protected:
  // The reset comes before the delegate and the handler are put in, so it cannot undo them. The
  // handler captures the fixture, and TearDown resets the application while the fixture still
  // lives.
  void SetUp() override {
    RunLoop::setMainThread();
    Clock::useVirtual(800000000);
    LocalNotificationCenter::shared().resetForTesting();
    app().resetForTesting();
    d = make<LifeCycleDelegate>();
    app().setDelegate(d);
    app().setTerminateHandler([this] { ++terminated; });
  }
  void TearDown() override { app().resetForTesting(); }
  static Application &app() { return Application::shared(); }
  // Hands over the calls since the last take and clears them; tests also call it bare to drop
  // calls they do not check.
  std::vector<std::string> take() {
    auto c = d->calls;
    d->calls.clear();
    return c;
  }
  using V = std::vector<std::string>;
  Ref<LifeCycleDelegate> d;
  int terminated = 0;
};

TEST_F(ApplicationTest, LifeCycleRunsInThePlatformsOrder) {
  app().launch(LaunchOptions());
  EXPECT_EQ(take(), (V{"launch/inactive", "didBecomeActive/active"}));
  app().enterBackground();
  EXPECT_EQ(take(), (V{"willResign/active", "didEnterBackground/background"}));
  app().enterBackground(); // already there
  EXPECT_TRUE(take().empty());
  app().enterForeground();
  EXPECT_EQ(take(), (V{"willEnterForeground/background", "didBecomeActive/active"}));
  // Resigning alone stops at Inactive, without going on to the background.
  app().resignActive();
  EXPECT_EQ(take(), (V{"willResign/active"}));
  EXPECT_EQ(app().applicationState(), ApplicationState::Inactive);
  app().becomeActive();
  EXPECT_EQ(take(), (V{"didBecomeActive/active"}));
  app().receiveMemoryWarning();
  EXPECT_EQ(take(), (V{"memoryWarning/active"}));
  // From the active state, termination first passes through the background, hence three calls and
  // then one run of the handler.
  app().terminate();
  EXPECT_EQ(take(), (V{"willResign/active", "didEnterBackground/background", "willTerminate/background"}));
  EXPECT_EQ(terminated, 1);
  app().enterForeground(); // nothing after the end
  app().terminate();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(terminated, 1);
}

// Already in the background, the application has nothing to resign or enter, so one call is left.
TEST_F(ApplicationTest, TerminateFromTheBackgroundOnlyTellsWillTerminate) {
  app().launch(LaunchOptions());
  app().enterBackground();
  take();
  app().terminate();
  EXPECT_EQ(take(), (V{"willTerminate/background"}));
}

// A notification that launches the application arrives in the launch options, with no separate
// delivery call. One opened from the background is delivered between the two foreground calls,
// while the state is inactive.
TEST_F(ApplicationTest, LaunchByANotificationCarriesItAndAForegroundDeliveryKeepsTheState) {
  LaunchOptions o;
  o.localNotification = make<LocalNotification>();
  app().launch(o);
  EXPECT_EQ(take(), (V{"launch+note/inactive", "didBecomeActive/active"}));
  app().deliverLocalNotification(make<LocalNotification>());
  EXPECT_EQ(take(), (V{"notification/active"}));
  app().enterBackground();
  take();
  app().openLocalNotification(make<LocalNotification>());
  EXPECT_EQ(take(), (V{"willEnterForeground/background", "notification/inactive", "didBecomeActive/active"}));
}

// Each notice is recorded with the number of delegate calls made so far. Launch makes two, so its
// notice reads "/2"; entering the background adds two, giving "/4"; the return gives "/5" and
// "/6". A notice posted ahead of its own delegate call would read one lower. take() is not used
// here, since it would restart the count.
TEST_F(ApplicationTest, NoticesFollowTheDelegateCalls) {
  std::vector<std::string> notices;
  Object observer;
  for (const char *n : {kApplicationDidEnterBackgroundNotification,
                        kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification})
    NotificationCenter::defaultCenter().addObserver(&observer, n, [&](const Notification &x) {
      notices.push_back(x.name + "/" + std::to_string(d->calls.size()));
    });
  app().launch(LaunchOptions());
  app().enterBackground();
  app().enterForeground();
  // The blocks refer to locals of this test, so the observer has to go before they do.
  NotificationCenter::defaultCenter().removeObserver(&observer);
  EXPECT_EQ(notices, (V{std::string(kApplicationDidBecomeActiveNotification) + "/2",
                        std::string(kApplicationDidEnterBackgroundNotification) + "/4",
                        std::string(kApplicationWillEnterForegroundNotification) + "/5",
                        std::string(kApplicationDidBecomeActiveNotification) + "/6"}));
}

TEST_F(ApplicationTest, RemoteControlEventsArriveOnlyWhileReceiving) {
  std::vector<RemoteControlSubtype> got;
  app().setRemoteControlEventHandler([&](const RemoteControlEvent &e) {
    got.push_back(e.subtype);
    return true;
  });
  EXPECT_FALSE(app().sendRemoteControlEvent(RemoteControlSubtype::Play));
  app().beginReceivingRemoteControlEvents();
  EXPECT_TRUE(app().sendRemoteControlEvent(RemoteControlSubtype::TogglePlayPause));
  app().endReceivingRemoteControlEvents();
  EXPECT_FALSE(app().sendRemoteControlEvent(RemoteControlSubtype::Stop));
  // The handler accepts whatever reaches it, so the two refusals come from the application itself,
  // and the handler saw one event.
  EXPECT_EQ(got, (std::vector<RemoteControlSubtype>{RemoteControlSubtype::TogglePlayPause}));
}

TEST_F(ApplicationTest, OpenURLRecordsEveryRequestAndAnswersByScheme) {
  EXPECT_TRUE(app().openURL("itms-apps://itunes.example/app/id1"));
  EXPECT_FALSE(app().openURL("kakaolink://sendurl?msg=hi"));
  EXPECT_FALSE(app().canOpenURL("no scheme"));
  // The refused request is recorded along with the accepted one; asking canOpenURL records
  // nothing.
  EXPECT_EQ(app().openedURLs().size(), 2u);
  // Schemes match whatever their case: the one set here is in mixed case, the URL's in lower case.
  app().setOpenableSchemes({"KakaoLink"});
  EXPECT_TRUE(app().canOpenURL("kakaolink://sendurl"));
}

} // namespace
