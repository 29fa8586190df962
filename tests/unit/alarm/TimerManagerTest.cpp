/*
 * Runs the sleep timer on the test clock, from its start through the fade to its stop, and checks
 * count, volume and sound along the way. startTimer() starts it with the given settings and
 * returns the start time, from which the tests work out the moments of later ticks. The base
 * fixture collects play-state and end notices in playStates and timerEnds. Further tests change
 * the timer while it runs, give it sources that fail, or let an alarm ring in the middle of a
 * fade. The volume is shared by timer, ring and user, so several tests end by checking that the
 * user's value is back.
 */
#include "SleepTimerTestKit.h"

#include "MusicLibraryKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/CommonSoundPlayer.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/Settings.h"
#include "Platform/net/Reachability.h"
#include "Platform/ui/AlertView.h"

#include "Classes/alarm/DataManager.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/Application.h"
#include "RawSocketServer.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace {

// The first tick comes 1.1 s after the start and counts 0, so a duration of n seconds ends at n +
// 1.1. Half an hour ends at 1800 + 1.1 = 1801.1, and its fade of 60 s starts at 1740 + 1.1 =
// 1741.1.
struct DurationCase {
  const char *name;
  int hour, minute, fade;
  double fadeAt; // seconds after the start; < 0: no fade
  double stopAt;
};

class TimerDurationTest : public SleepTimerTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(TimerDurationTest, PlaysFadesAndStopsOnTheTick) {
  const DurationCase c = GetParam();
  startApp();
  const float user = volume(); // 0.5
  const double t0 = startTimer({{"timerTimeHour", Value(c.hour)},
                                {"timerTimeMin", Value(c.minute)},
                                {"timerVolumeDecrease", Value(c.fade)}});
  ASSERT_EQ(playStates.size(), 1u);
  EXPECT_TRUE(playStates[0].second);
  advance(1.0);
  if (c.stopAt > 1.5) {
    EXPECT_NEAR(frequency(t0 + 0.2, t0 + 1.0), 330, 5) << "the timer's sound plays";
  }

  if (c.fadeAt >= 0) {
    advanceTo(t0 + c.fadeAt - 0.05);
    EXPECT_EQ(volume(), user) << "no fade yet";
    advanceTo(t0 + c.fadeAt + 0.05);
    EXPECT_TRUE(CommonSoundPlayer::sharedCommonSoundPlayer()->isDecreasingOn()) << "the fade has started";
    // The fade runs up to the stop, so its real length comes from the two times and not from the
    // setting, which may be longer than the whole duration.
    const double length = c.stopAt - c.fadeAt;
    // The volume trace: one step of user / length each second, 0 at the stop.
    for (double k : {1.0, length / 2, length - 1}) {
      advanceTo(t0 + c.fadeAt + k + 0.05);
      // The tick that starts the fade does not lower the volume yet; the first step follows a
      // second later. From 0.5 over 60 s a step is about 0.0083, so halfway, after 30 steps, the
      // volume is 0.25.
      EXPECT_NEAR(volume(), user - user / length * std::floor(k), 1e-4) << "second " << k << " of the fade";
    }
  }
  advanceTo(t0 + c.stopAt - 0.05);
  EXPECT_TRUE(timer->isTimerManagerState());
  EXPECT_TRUE(timerEnds.empty());
  advanceTo(t0 + c.stopAt + 0.05);
  EXPECT_FALSE(timer->isTimerManagerState());
  ASSERT_EQ(timerEnds.size(), 1u);
  // The end notice and the play state come on the same tick that stops the sound.
  EXPECT_NEAR(timerEnds[0] - t0, c.stopAt, 1e-6);
  ASSERT_EQ(playStates.size(), 2u);
  EXPECT_FALSE(playStates[1].second);
  EXPECT_NEAR(playStates[1].first - t0, c.stopAt, 1e-6);
  EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
  if (c.fadeAt >= 0) {
    EXPECT_EQ(volume(), 0.0f);
    // The volume stays at 0 for a full second after the stop; 0.95 and 1.05 close in on its
    // return.
    advanceTo(t0 + c.stopAt + 0.95);
    EXPECT_EQ(volume(), 0.0f);
  }
  advanceTo(t0 + c.stopAt + 1.05);
  // Compared exactly: the remembered volume is set again, not added up from the fade's steps.
  EXPECT_EQ(volume(), user) << "the volume is back 1.0 s after the stop";
  advance(3);
  EXPECT_EQ(volume(), user);
  EXPECT_TRUE(silent(Clock::now() - 2, Clock::now()));
  EXPECT_EQ(timerEnds.size(), 1u);
}

// In the third case a fade of 600 s meets a duration of 300 s. It is cut to the 300 s there are,
// so it starts with the first tick and each step is 0.5 / 300.
INSTANTIATE_TEST_SUITE_P(
    Durations, TimerDurationTest,
    ::testing::Values(DurationCase{"ZeroStopsAtTheFirstTick", 0, 0, 60, -1, 1.1},
                      DurationCase{"HalfAnHourWithAMinutesFade", 0, 30, 60, 1741.1, 1801.1},
                      DurationCase{"FadeLongerThanTheTimeFadesAtOnce", 0, 5, 600, 1.1, 301.1},
                      DurationCase{"NoFade", 0, 1, 0, -1, 61.1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SleepTimerTest, ANewDurationDuringTheFadeRestartsTheCountAndGivesTheVolumeBack) {
  startApp();
  const double t0 = startTimer({{"timerTimeMin", Value(2)}, {"timerVolumeDecrease", Value(60)}});
  // Two minutes with a fade of 60 s start fading at 61.1 s. By 90.5 s, 29.4 s have gone by, which
  // makes 29 whole steps.
  advanceTo(t0 + 90.5); // 29 s into the fade
  EXPECT_NEAR(volume(), 0.5 - 0.5 / 60 * 29, 1e-4);
  // What the duration screen sends.
  timer->makeUpTimeWithHour_withMin(Value(0), Value(3));
  // The limit is worked out from the hour and minute just set, so this call has to come after
  // them: 3 minutes give the 180 checked below.
  timer->makeUpSetLimitTime();
  timer->makeUpSetDecreaseTime();
  timer->decreaseTimeChangeDuringTimerOn();
  // The clock has not moved since the calls, so they reset count and volume themselves and do not
  // leave it to the next tick.
  EXPECT_EQ(timer->getCurrentTime(), 0u);
  EXPECT_EQ(timer->getLimitedTime(), 180u);
  EXPECT_EQ(volume(), 0.5f) << "the user's volume, at once";
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerTimeMin"), Value(3)) << "saved";
  // The next tick (at 91.1) counts 0; the fade starts again 60 s before the new end.
  advanceTo(t0 + 91.1 + 120 - 0.05);
  EXPECT_EQ(volume(), 0.5f);
  // The fade starts at count 120 and takes its first step a second later, at count 121.
  advanceTo(t0 + 91.1 + 121 + 0.05);
  EXPECT_NEAR(volume(), 0.5 - 0.5 / 60, 1e-4) << "faded from the user's volume";
  advanceTo(t0 + 91.1 + 180 + 0.05);
  EXPECT_FALSE(timer->isTimerManagerState());
  advance(1.0);
  EXPECT_EQ(volume(), 0.5f);
  // The stored volume is still the user's own and not a value picked up during the first fade.
  EXPECT_EQ(Settings::standard().get("timerDefaultVolume").floatValue(), 0.5f);
}

TEST_F(SleepTimerTest, StartsOnceStopsAlwaysAndKeepsItsSettings) {
  startApp();
  // Before any save each read of the defaults makes a new uid.
  Value a = TimerDataManager::doMakeTimerDataDic(), b = TimerDataManager::doMakeTimerDataDic();
  // The defaults are made afresh at each read, so code that needs a stable uid has to save them
  // first.
  EXPECT_NE(a.get("timerUid"), b.get("timerUid"));
  EXPECT_EQ(a.get("timerSoundName"), Value("B_01"));
  EXPECT_EQ(a.get("timerVolumeDecrease"), Value(60));
  EXPECT_EQ(TimerDataManager::getMainTimerTime_withMin(Value(0), Value(30)), "30 min");
  EXPECT_EQ(TimerDataManager::getMainTimerTime_withMin(Value(1), Value(5)), "1 h 5 min");
  EXPECT_EQ(TimerDataManager::getLeftTime_min_sec(0, 29, 5), "Time left 00:29:05");
  EXPECT_EQ(TimerDataManager::getSoundNameWithSoundMode_withKey("mp3Mode", "x"), "Music");

  startTimer({{"timerTimeMin", Value(10)}, {"timerVolumeDecrease", Value(600)}});
  // True as soon as the fade fills the whole duration: 600 s of fade in 10 minutes. With 11
  // minutes, 660 s, it turns false.
  EXPECT_TRUE(timer->checkLimiteDecreaseTime());
  timer->startTimerManager();
  EXPECT_EQ(playStates.size(), 1u) << "a second start does nothing";
  timer->makeUpTimeWithHour_withMin(Value(0), Value(11));
  timer->makeUpSetLimitTime();
  EXPECT_FALSE(timer->checkLimiteDecreaseTime());
  timer->stopTimerManager();
  timer->stopTimerManager();
  // One notice from the start and one from each stop; the refused second start added none.
  ASSERT_EQ(playStates.size(), 3u);
  EXPECT_FALSE(playStates[2].second) << "a stop while stopped still posts NO";
  // Changes while stopped are not taken.
  timer->makeUpDecreaseTime(Value(5));
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerVolumeDecrease"), Value(600));
  advance(3);
  // A stop by hand posts no end notice. That one belongs to a timer that has run out.
  EXPECT_TRUE(timerEnds.empty()) << "no tick after the stop";
}

TEST_F(SleepTimerTest, ANewSoundWhileRunningReplacesTheSourceAndTheCountGoesOn) {
  startApp();
  const double t0 = startTimer();
  advanceTo(t0 + 10.5);
  // This call sets and saves mode and name; playManager() then switches the source. The tick count
  // is left alone by both.
  timer->makeUpPlayManager_soundName("basicMode", "A_13");
  timer->playManager();
  advance(1.0);
  // "A_13" sounds at 880 Hz and "B_01" at 330 Hz. The window leaves out the first 0.2 s, in which
  // the source changes.
  EXPECT_NEAR(frequency(Clock::now() - 0.8, Clock::now()), 880, 5);
  EXPECT_EQ(timer->getCurrentTime(), 11u) << "ticks at 1.1 ... 11.1 s";
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerSoundName"), Value("A_13"));
  // A recording that is not in the list: the built-in "B_01" plays in its place.
  timer->makeUpPlayManager_soundName("recordMode", "R_missing");
  timer->playManager();
  advance(2.0);
  EXPECT_TRUE(timer->isTimerManagerState());
  EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 330, 5);
}

// A source that cannot play is never left counting in silence: a missing music list or a
// recording of silence gives way to "B_01"; a station that ends shows the radio's failure notice
// and the timer stops.
TEST_F(SleepTimerTest, ASourceThatGivesNoSoundPlaysB01OrReportsTheStationsFailure) {
  const std::string tone = readFile(ToneFiles::get().mp3);
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &c) {
    // Answers a request with a third of the tone and returns, so the stream starts properly and
    // then runs dry.
    if (!c.readHead().empty())
      c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone.substr(0, tone.size() / 3));
  }));
  struct Case {
    const char *name;
    const char *mode;
    std::string sound;
    double within; // seconds after the start (a tick, and the sound of the case before, may add one)
  } cases[] = {
      {"a missing music list", "mp3Mode", "ipodlistData_gone", 1.0},
      {"a music list whose songs are gone", "mp3Mode", "ipodlistData_left", 1.0},
      {"a recording of silence", "recordMode", "", TimerManager::kSilenceLimit + 4},
      {"a station that ends", "radioMode", station.url("/live"), 2 + TimerManager::kSilenceLimit + 4},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    startApp();
    Settings::standard().set("wifiOnly", false);
    if (c.sound == "ipodlistData_left")
      musiclib::writeList(c.sound, {"Gone One", "Gone Two"});
    // The recording opens and plays without an error but has an amplitude of 0, so the failure can
    // only be noticed by its silence. Its key exists once the entry is saved, which is why the
    // table leaves the name empty.
    if (std::string(c.mode) == "recordMode") {
      std::string folder = Sandbox::cachesDirectory() + "/recordList";
      std::filesystem::create_directories(folder);
      audiotest::writeWav(folder + "/recordList_quiet.caf", 440, 60, 0.0, 2);
      c.sound = DataManager::saveToRecordListFile(Value::array({"Quiet", "recordList_quiet.caf"}));
    }
    const double t0 = startTimer({{"timerSoundMode", Value(c.mode)}, {"timerSoundName", Value(c.sound)}});
    // The name alone would not do: the fallback also has to be playing.
    auto fallback = [] {
      auto sound = AvSoundPlayer::sharedAvSoundPlayer();
      return sound->checkAvPlayingState() && sound->fileName() == TimerManager::kFallbackSound;
    };
    // Ends at the fallback, at the timer's stop or 5 s past the limit, so a source that never
    // gives way fails the check below instead of hanging the test. The short real sleep gives the
    // station's socket time to work while the test clock runs ahead.
    for (double t = 0; t < c.within + 5 && timer->isTimerManagerState() && !fallback(); t += 0.1) {
      advance(0.1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_LT(Clock::now() - t0, c.within);
    if (std::string(c.mode) == "radioMode") {
      EXPECT_FALSE(timer->isTimerManagerState());
      ASSERT_TRUE(AlertView::topAlert()) << "the radio's failure notice";
      EXPECT_EQ(AlertView::topAlert()->tag(), RadioPlayer::kReportAlertTag);
      AlertView::dismissAllForTesting();
    } else {
      // Longer than the 1 s measured below, so that the window holds nothing but the fallback.
      advance(1.5);
      EXPECT_EQ(AvSoundPlayer::sharedAvSoundPlayer()->fileName(), TimerManager::kFallbackSound);
      EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 330, 5);
      EXPECT_TRUE(timer->isTimerManagerState()) << "the timer counts on with its fallback";
      timer->stopTimerManager();
      advance(0.5);
      EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState())
          << "the stop ends the fallback";
    }
    // Each case has an application run of its own, started at the top of the loop.
    Application::shared().terminate();
  }
  station.stop();
}

// The parameter is the index of the button pressed: 0 cancels, 1 connects.
class WifiAlertTest : public SleepTimerTest, public ::testing::WithParamInterface<long> {
protected:
  struct Delegate : TimerManagerDelegate {
    int clicks = 0;
    void timerManagerClickConnectToWifi() override { ++clicks; }
  };
};

TEST_P(WifiAlertTest, RadioWithoutWifiShowsTheAlertAndEitherButtonStops) {
  const long button = GetParam();
  startApp();
  auto delegate = std::make_shared<Delegate>();
  timer->setTimerManagerDelegate(delegate);
  Settings::standard().set("wifiOnly", true);
  Reachability::setOverride(ReachableViaWWAN);
  startTimer(
      {{"timerSoundMode", Value("radioMode")}, {"timerSoundName", Value("http://127.0.0.1:9/stream")}});
  // The alert is up as soon as the start returns; the clock has not moved yet.
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->tag(), TimerManager::kWifiOnlyAlertTag);
  EXPECT_EQ(alert->numberOfButtons(), 2);
  EXPECT_FALSE(RadioPlayer::sharedRadioPlayer()->isSleepTimerRadioOn()) << "no radio plays";
  advance(5);
  EXPECT_TRUE(timer->isTimerManagerState()) << "it counts on while the alert is up";
  alert->pressButtonAtIndex(button);
  advance(0.1);
  EXPECT_FALSE(timer->isTimerManagerState());
  // Both buttons stop the timer, but the delegate hears of the connect button alone.
  EXPECT_EQ(delegate->clicks, button == 1 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Buttons, WifiAlertTest, ::testing::Values(0L, 1L),
                         [](const auto &info) { return info.param ? "Connect" : "Cancel"; });

TEST_F(SleepTimerTest, ARadioFailureWhileTheTimerPlaysStopsIt) {
  startApp();
  Settings::standard().set("wifiOnly", false);
  startTimer({{"timerSoundMode", Value("radioMode")}, {"timerSoundName", Value("not a station")}});
  // The failure comes during the start; the stop follows on the next turn, after the start
  // finished.
  ASSERT_GE(playStates.size(), 1u);
  EXPECT_TRUE(playStates[0].second);
  advance(0.1);
  EXPECT_FALSE(timer->isTimerManagerState());
  ASSERT_EQ(playStates.size(), 2u);
  EXPECT_FALSE(playStates[1].second);
  // The stopped timer no longer listens, so a later radio failure cannot reach it.
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount("radioConnectionError"), 0u);
}

TEST_F(SleepTimerTest, AnAlarmDuringAFadeKeepsItsRampAndGivesBackTheVolumeOfBeforeTheFade) {
  startApp();
  addAlarm(7, 0, {{"alarmVolumeLevel", Value(0.8)}, {"alarmVolumeCount", Value(10)}});
  // Five minutes with a fade of ten: the fade starts at once.
  startTimer({{"timerTimeMin", Value(5)}, {"timerVolumeDecrease", Value(600)}});
  advanceTo(wall(2026, 12, 15, 6, 59, 50));
  EXPECT_LT(volume(), 0.5f) << "fading";
  const double ring = wall(2026, 12, 15, 7, 0, 0);
  advanceTo(ring + 1.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  EXPECT_FALSE(timer->isTimerManagerState()) << "the ring stops the timer";
  // The ramp (0.08 a second) goes on past the moment the timer's volume would come back.
  std::vector<float> seen;
  // The samples run from 2.5 to 12.5 s after seven o'clock, past the end of a ramp of ten steps.
  // The last ones are therefore equal, and the comparison below allows that.
  for (int k = 1; k <= 11; ++k) {
    advance(1.0);
    seen.push_back(volume());
  }
  for (size_t k = 1; k < seen.size(); ++k)
    EXPECT_GE(seen[k], seen[k - 1]) << "second " << k;
  EXPECT_NEAR(seen.back(), 0.8f, 1e-4);
  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  // The ring began while the timer had already lowered the volume, so giving back what it found at
  // that moment would leave the user below 0.5.
  EXPECT_EQ(volume(), 0.5f) << "the user's volume, not the faded one";
}

} // namespace
