#include "SandboxFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/DetailSet.h"
#include "Classes/alarm/KZDeepSleepPreventer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/audio/AudioOutput.h"
#include "Platform/base/Settings.h"
#include "Platform/base/StringUtil.h"

#include <algorithm>

namespace {

using Moment = LarkwaveAppDelegate::KeepAliveMoment;

// "remote alarms watcher timer radio music": the inputs that hold.
LarkwaveAppDelegate::KeepAliveInputs inputs(const std::string &words) {
  LarkwaveAppDelegate::KeepAliveInputs in;
  for (const auto &w : strSplit(words, " ")) {
    if (w == "remote")
      in.remoteMode = true;
    else if (w == "alarms")
      in.alarmsOn = true;
    else if (w == "watcher")
      in.watcher = true;
    else if (w == "timer")
      in.timer = true;
    else if (w == "radio")
      in.radio = true;
    else if (w == "music")
      in.music = true;
    else if (!w.empty())
      ADD_FAILURE() << "no input " << w;
  }
  return in;
}

TEST(KeepAliveRules, HeldAndDroppedByModeWatcherTimerRadioAndMusic) {
  struct Case {
    Moment moment;
    const char *in;
    bool heldBefore, heldAfter;
  } cases[] = {
      // A request (and every moment with remote-control mode off): needed while the alarms are
      // on, the watcher runs, the sleep timer runs or the radio plays; music alone is not enough.
      {Moment::Request, "", true, false},
      {Moment::Request, "music", false, false},
      {Moment::Request, "alarms", false, true},
      {Moment::Request, "watcher", false, true},
      {Moment::Request, "timer", false, true},
      {Moment::Request, "radio", false, true},
      {Moment::Request, "remote radio", false, true},
      {Moment::ResignActive, "alarms watcher", false, true},
      {Moment::ResignActive, "radio", true, true},
      {Moment::ResignActive, "music", true, false},
      {Moment::BecomeActive, "timer music", false, true},
      {Moment::BecomeActive, "", true, false},
      // Remote-control mode: leaving holds one only while the watcher is off and the sleep timer
      // plays music-library music; otherwise it changes nothing.
      {Moment::ResignActive, "remote timer music", false, true},
      {Moment::ResignActive, "remote watcher timer music", false, false},
      {Moment::ResignActive, "remote watcher timer music", true, true},
      {Moment::ResignActive, "remote alarms radio", false, false},
      {Moment::ResignActive, "remote timer", false, false},
      {Moment::ResignActive, "remote", true, true},
      // ... and returning drops it in that same case only.
      {Moment::BecomeActive, "remote timer music", true, false},
      {Moment::BecomeActive, "remote timer music", false, false},
      {Moment::BecomeActive, "remote watcher timer music", true, true},
      {Moment::BecomeActive, "remote alarms", true, true},
      {Moment::BecomeActive, "remote", false, false},
  };
  const char *names[] = {"request", "resign active", "become active"};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(names[int(c.moment)]) + ": " + c.in + (c.heldBefore ? ", held" : ", none held"));
    EXPECT_EQ(LarkwaveAppDelegate::keepAliveAfter(c.moment, inputs(c.in), c.heldBefore), c.heldAfter);
  }
}

class KeepAliveTest : public AlarmFixture {
protected:
  static size_t silentLoops() {
    auto names = AudioOutput::shared().sourceNames();
    return size_t(std::count(names.begin(), names.end(), "noSound.wav"));
  }
  // The delegate holds one keep-alive exactly when one silent loop plays.
  void expectHeld(bool held) {
    EXPECT_EQ(app->deepSleepPreventer() != nullptr, held);
    EXPECT_EQ(silentLoops(), held ? 1u : 0u);
  }
};

TEST_F(KeepAliveTest, TheLifeCycleHoldsOneKeepAliveWhileAlarmsAreArmed) {
  start();
  Application &a = Application::shared();
  addAlarm(7, 30, "2");
  watcher()->startAlarmManager();

  a.resignActive();
  expectHeld(true);
  Weak<KZDeepSleepPreventer> held = app->deepSleepPreventer();
  a.enterBackground();
  advance(30);
  expectHeld(true);
  a.enterForeground();
  EXPECT_EQ(app->deepSleepPreventer(), held.lock()) << "still needed: the same one stays";
  expectHeld(true);

  // Requests in a row never leave two alive.
  for (int i = 0; i < 3; ++i) {
    app->accessNoSoundWithState(true);
    app->temp(true);
    app->noSoundTurnOnOff();
    expectHeld(true);
  }
  EXPECT_TRUE(held.expired()) << "a replaced keep-alive is gone with its loop";

  // Alarms off and nothing else running: leaving drops it.
  RemoteControlTower::doChangeAlarmWithState(false);
  a.resignActive();
  expectHeld(false);
  a.becomeActive();
  expectHeld(false);
}

TEST_F(KeepAliveTest, RemoteModeAndNotificationModeLeaveNoKeepAlive) {
  start();
  Application &a = Application::shared();
  addAlarm(7, 30, "2");
  // Remote-control mode: the alarms alone do not keep the process alive.
  Settings::standard().set("remoteMode", true);
  a.resignActive();
  expectHeld(false);
  a.becomeActive();
  Settings::standard().set("remoteMode", false);

  // Notification mode: entering the background drops the one leaving made.
  DetailSet::saveSetBackgroundAlarm("background_1");
  a.resignActive();
  expectHeld(true);
  a.enterBackground();
  expectHeld(false);
}

} // namespace
