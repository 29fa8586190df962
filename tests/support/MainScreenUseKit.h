// The main screen in use: the whole application launched to its main screen on the virtual
// clock with the capture device (RingTest), Wi-Fi reachable, the click sound on and the first-use
// radio notice already seen; a station served by a fixture server (a tone, about half a minute
// long) that the radio can really play; a process end that only records; and what the buttons
// leave behind (alerts, clicks, usage events, notifications).
#pragma once

#include "AudioTestKit.h"
#include "HttpFixture.h"

#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/TimerManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/device/ProcessEnd.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Window.h"

#include <string>
#include <vector>

// The process end, recorded instead of done.
class RecordedProcessEnd : public ProcessEnd {
public:
  struct End {
    double at;
    int status;
    bool notificationsSaved; // the archive of scheduled notifications existed by then
  };
  void endProcess(int status) override {
    ends.push_back({Clock::now(), status, FileManager::fileExists(archivePath())});
  }
  static std::string archivePath() {
    return Sandbox::cachesDirectory() + "/LocalNotification/scheduledLocalNotification";
  }
  std::vector<End> ends;
};

class MainScreenUseTest : public RingTest {
protected:
  void SetUp() override {
    RingTest::SetUp();
    ProcessEnd::setCurrent(&processEnd);
    AlertView::dismissAllForTesting();
  }
  void TearDown() override {
    RadioPlayer::sharedRadioPlayer()->resetForTesting();
    TimerManager::sharedTimerManager()->resetForTesting();
    if (auto w = Window::keyWindow())
      for (int finger : w->fingersDown())
        if (auto t = w->touchOfFinger(finger))
          w->sendTouch(t->windowLocation_, TouchPhase::Cancelled, finger);
    station.stop();
    ProcessEnd::setCurrent(nullptr);
    RingTest::TearDown();
  }

  // Launched to the main screen at 06:59 in Berlin; the sleep timer's sound "B_01" is in place.
  void startScreen() {
    start(wall(2026, 12, 15, 6, 59, 0));
    mc = app->mainController();
    installBuiltInSound("B_01", 330, 0.5);
    Reachability::setOverride(ReachableViaWiFi);
    Settings::standard().set("clickSoundLock", true);
    Settings::standard().set("radioGuideMsgState", true);
    AlertView::dismissAllForTesting();
    forgetClicks();
  }

  // The station's address (the server starts on first use).
  std::string stationURL() {
    if (!station.isRunning()) {
      std::string tone = readFile(ToneFiles::get().mp3);
      std::string body;
      for (int i = 0; i < 5; ++i)
        body += tone;
      station.on("GET", "/station.mp3", [body](const HttpRequestInfo &, HttpReply &r) {
        r.contentType = "audio/mpeg";
        r.body = body;
      });
      EXPECT_TRUE(station.start());
    }
    return station.url("/station.mp3");
  }
  size_t stationRequests() const { return station.isRunning() ? station.requestCount() : 0; }
  // The last station played is the fixture's (as if chosen from the channel list).
  void chooseStation() {
    Settings::standard().set("currentRadioURL", stationURL());
    Settings::standard().set("currentRadioPlayName", "Fixture FM");
  }
  // Waits (in real time) until the radio plays or not.
  bool radioPlays(bool playing = true, double seconds = 15) {
    auto radio = RadioPlayer::sharedRadioPlayer();
    return RunLoop::main().runUntilCondition([&] { return radio->checkRadioPlayingState() == playing; },
                                             seconds);
  }
  // The radio plays the station.
  void playStation() {
    RadioPlayer::sharedRadioPlayer()->doPlayWithURL_checkURL(stationURL(), stationURL());
    ASSERT_TRUE(radioPlays()) << "the station did not play";
  }

  long alertTag() const {
    auto a = AlertView::topAlert();
    return a ? a->tag() : -1;
  }
  std::string alertTitle() const {
    auto a = AlertView::topAlert();
    return a ? a->title() : "(no alert)";
  }
  // Whether a click sounded since the last look.
  bool clicked() {
    bool was = EffectSoundPlayer::sharedEffectSoundPlayer()->avPlayer() != nullptr;
    forgetClicks();
    return was;
  }
  static void forgetClicks() { EffectSoundPlayer::sharedEffectSoundPlayer()->stopEffectPlayer(); }
  size_t events(const std::string &name) const { return logLines("UsageAnalytics event " + name).size(); }

  // The scheduled notifications of an alarm (its "AlarmKey" begins with the uid).
  static size_t notificationsOf(const std::string &uid) {
    size_t n = 0;
    for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
      if (e.notification->userInfo.get("AlarmKey").stringValue().rfind(uid + ":", 0) == 0)
        ++n;
    return n;
  }
  bool alarmOn(const std::string &uid) { return row("Alarm", uid)->valueForKey("alarmState").boolValue(); }

  Ref<MainViewController> mc;
  HttpFixture station;
  RecordedProcessEnd processEnd;
};
