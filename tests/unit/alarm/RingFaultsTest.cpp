// A ring is never left silent, never rings where no screen can stop it, never deletes rows it
// does not own, and gives every route back the volume it had.
#include "AudioTestKit.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/ui/Button.h"

#include "AudioTestKit.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/Snooze.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/NotificationCenter.h"
#include "RawSocketServer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// One reason why an alarm's chosen sound cannot play. mode and soundName are used just when row is
// true; otherwise the alarm is made with the fixture's defaults and then deleted. name becomes the
// end of the test's name.
struct SilentCase {
  const char *name;
  const char *mode;
  const char *soundName;
  bool row; // false: the screen is made for a uid without a row
};

} // namespace

class SilentRingTest : public RingTest, public ::testing::WithParamInterface<SilentCase> {};

// The app starts five seconds before the alarm, which leaves time to spoil the alarm before the
// watcher rings it. Whatever the cause, the result must be the same: the built-in sound plays, its
// volume rises, and the close button ends it.
TEST_P(SilentRingTest, FallsBackToA08AndStopStillEndsIt) {
  const SilentCase c = GetParam();
  start(wall(2026, 12, 15, 6, 59, 55));
  if (c.row) {
    addAlarm(7, 0, {{"alarmSoundMode", Value(c.mode)}, {"alarmSoundName", Value(c.soundName)}});
  } else {
    std::string uid = addAlarm(7, 0);
    // The row goes between the watcher's choice and the ring.
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
  }
  // The screen comes up at 7:00:00 and its sound starts a second later, so half a second past
  // 7:00:01 both must be there.
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  EXPECT_EQ(sound->fileName(), "A_08");
  EXPECT_TRUE(sound->checkAvPlayingState());
  advance(5);
  EXPECT_GT(volume(), 0.0f) << "the fallback's volume ramps up";
  // The test tones differ in pitch: A_08 is 440 Hz, while an alarm with the default sound gives
  // 880. Measuring the output proves which sound is really heard, which the player's file name
  // alone does not.
  EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
  if (!c.row) {
    EXPECT_TRUE(ringing->alarmOnView()->snoozeBtn()->isHidden()) << "nothing to snooze without a row";
  }
  // Closing must also undo the ramp, so the volume is back at the 0.5 from before the ring.
  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_FALSE(screen());
  EXPECT_FLOAT_EQ(volume(), 0.5f);
}

// The causes are a deleted row, a mode the code does not know, a built-in name without a sound and
// a music-library entry that cannot be played. GoogleTest uses the name as part of the test's
// name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Causes, SilentRingTest,
                         ::testing::Values(SilentCase{"MissingRow", "basicMode", "A_13", false},
                                           SilentCase{"UnknownMode", "tapeMode", "A_13", true},
                                           SilentCase{"MissingSound", "basicMode", "A_99", true},
                                           SilentCase{"MusicLibrary", "mp3Mode", "ipodlistData_x", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RingTest, AStationStillConnectingAfterTenSecondsGivesWayToA08) {
  // A station that accepts the connection and never answers.
  std::atomic<bool> done{false};
  // The handler runs beside the test and holds a reference to done, hence the atomic. done is
  // declared before the server so that it outlives it.
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &c) {
    // The request is read and then left without a reply. Reading in slices of 0.2 seconds lets the
    // handler notice done soon.
    c.readHead(2.0);
    while (!done)
      c.read(1, 0.2);
  }));
  start(wall(2026, 12, 15, 6, 59, 55));
  Settings::standard().set("wifiOnly", false);
  addAlarm(7, 0, {{"alarmSoundMode", Value("radioMode")}, {"alarmSoundName", Value(station.url("/stream"))}});
  // The ring's sound is due one second after the screen, and the ten seconds count from there. The
  // checks at 9.5 and 10.5 seconds enclose the limit from both sides.
  const double t1 = wall(2026, 12, 15, 7, 0, 1);
  advanceTo(t1 + 9.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  // Before the limit there must be silence from both sources: the station has not been heard and
  // the fallback has not started early.
  EXPECT_FALSE(ringing->alarmControl()->isSoundHeard());
  EXPECT_FALSE(sound->checkAvPlayingState());
  advanceTo(t1 + 10.5);
  EXPECT_TRUE(ringing->alarmControl()->didRingFallback());
  EXPECT_EQ(sound->fileName(), "A_08");
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_FALSE(RadioPlayer::sharedRadioPlayer()->isRadioPlaying()) << "one sound at a time";
  advance(3);
  EXPECT_GT(volume(), 0.0f);
  EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(sound->checkAvPlayingState());
  // Set before the server is stopped, so that the handler can leave its loop.
  done = true;
  station.stop();
}

// A station the user started before the ring, still connecting or waiting to reconnect when a
// built-in alarm rings, gives way for good: it neither plays over the ring nor restarts its ramp.
TEST_F(RingTest, ARingCancelsAStationStillConnectingOrWaitingToReconnect) {
  const std::string tone = readFile(ToneFiles::get().mp3);
  // answer selects what the station does with a request: stay mute for the connecting case, or
  // send a playable stream for the reconnecting one.
  std::atomic<bool> done{false}, answer{false};
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &c) {
    // An empty head means that no request arrived, so there is nothing to answer.
    if (c.readHead(2.0).empty())
      return;
    if (answer)
      c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
    while (!done && !c.stopping())
      c.read(1, 0.2);
  }));
  start(wall(2026, 12, 15, 6, 59, 0));
  Settings::standard().set("wifiOnly", false);
  // Nine o'clock is two hours away, so the watcher does not ring this alarm by itself and the
  // single ring of each case is the one run by hand below.
  std::string uid = addAlarm(9, 0);
  // Counts how often a sound reports that it has begun, which is what starts the volume ramp. The
  // observer object serves as the key for removing the block again.
  int notices = 0;
  Object observer;
  NotificationCenter::defaultCenter().addObserver(&observer, "alarmSoundPlayNotification",
                                                  [&](const Notification &) { ++notices; });
  auto radio = RadioPlayer::sharedRadioPlayer();
  const struct {
    const char *name;
    bool reconnecting;
  } cases[] = {{"connecting", false}, {"waiting to reconnect", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    notices = 0;
    // Set before the request goes out, because the handler reads it as soon as the head has
    // arrived.
    answer = c.reconnecting;
    if (c.reconnecting) {
      // While the session is interrupted no queue can start: the station reconnects silently.
      AudioSession::shared().simulateInterruption(true);
      RunLoop::main().runPending();
    }
    radio->doPlayWithURL_checkURL(station.url("/live"), station.url("/live"));
    if (c.reconnecting) {
      ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return radio->hasPendingReconnect(); }, 10));
      // The interruption ends only after a reconnect is pending. Earlier, the stream could simply
      // start; if it lasted, the ring itself could not sound.
      AudioSession::shared().simulateInterruption(false);
      RunLoop::main().runPending();
    }
    // Without a stream or a pending reconnect at this point, the checks after the ring would pass
    // without anything having been cancelled.
    ASSERT_TRUE(radio->streamer() || radio->hasPendingReconnect());

    // The ring's steps, as the watcher or an opened notification runs them.
    watcher()->setAlarmUid(uid);
    watcher()->setCurrentAlarmUID(uid);
    watcher()->beforeRingAlarmSetting();
    watcher()->doMoveToRootNavController();
    watcher()->doShowAlarmOnView();
    // Checked before the clock moves: the station must be gone by the time the ring's steps
    // return, not at some later tick.
    EXPECT_FALSE(radio->streamer());
    EXPECT_FALSE(radio->hasPendingReconnect());
    // Longer than the longest reconnect delay, so a retry that had survived the ring would have
    // fired by now.
    advance(RadioPlayer::kMaxReconnectDelay + 5);
    EXPECT_FALSE(radio->streamer()) << "no reconnect during the ring";
    EXPECT_EQ(notices, 1) << "the ramp started once, by the ring's own sound";
    // 880 Hz is the alarm's own built-in sound. A station playing along would also have raised the
    // notice count.
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 880, 5);
    auto ringing = screen();
    ASSERT_TRUE(ringing);
    press(ringing->alarmOnView()->closeBtn());
    advance(0.5);
    EXPECT_FALSE(radio->streamer());
  }
  // The block refers to a local counter, so it must be removed before the test returns.
  NotificationCenter::defaultCenter().removeObserver(&observer);
  done = true;
  station.stop();
}

TEST_F(RingTest, AScreenReplacedInItsFirstSecondNeverStartsItsRing) {
  start(wall(2026, 12, 15, 6, 59, 55));
  addAlarm(7, 0, {{"alarmVibrate", Value(true)}});
  // Half a second after the screen appears and half a second before its sound is due: the start is
  // scheduled but has not happened.
  advanceTo(wall(2026, 12, 15, 7, 0, 0) + 0.5);
  // A weak reference, so that the test does not keep the screen alive and can see whether anything
  // else does, such as the scheduled start.
  Weak<CAlarmOnViewControl_iPhone> first = screen();
  ASSERT_TRUE(first.lock());
  // The watcher takes it away for another ring.
  first.lock()->accessRemoveAlarmOnViewiPhone();
  AlarmManager::sharedAlarmManager()->removeShowAlarmOnview();
  // Runs well past 7:00:01, when the ring would have begun. Sound and vibration are both checked
  // because the alarm has both.
  advance(3);
  EXPECT_TRUE(first.expired()) << "a screen taken away goes";
  EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
  EXPECT_EQ(SystemSound::vibrationCount(), 0);
  EXPECT_TRUE(silent(Clock::now() - 3, Clock::now()));
}

TEST_F(RingTest, AControlLetGoMidRingLeavesNoTimerBehind) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string uid = addAlarm(7, 0, {{"alarmVibrate", Value(true)}});
  auto data = make<AlarmData>();
  data->initWithAlarm(row("Alarm", uid));
  Weak<CAlarmOnControl> weak;
  {
    // The block holds the one strong reference of the test. alarmOnSetting sets the ring going, so
    // if a timer owned the control, the weak reference would still be valid after the block.
    auto control = make<CAlarmOnControl>();
    control->initWithAlarmData_alarmMode(data, 0);
    control->alarmOnSetting();
    weak = control;
  }
  EXPECT_TRUE(weak.expired());
  // Long enough for a vibration timer left behind to fire and be counted.
  advance(3);
  EXPECT_EQ(SystemSound::vibrationCount(), 0);
}

// The control gets an AlarmData that was never filled from a row, so it has no uid to name a
// snooze by. Two snoozes of other alarms are in place to show a deletion that reaches too far,
// whether it takes one row or both.
TEST_F(RingTest, AlarmOffOfASnoozeWithoutUidDeletesNoSnooze) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string a = addAlarm(8, 0), b = addAlarm(9, 0);
  // A snooze's uid is the alarm's with "snooze_" in front, which is also how the checks below look
  // the rows up.
  for (const std::string &uid : {a, b})
    ASSERT_TRUE(
        Snooze::
            createDatabase_name_time_timeHour_timeMin_timeSec_timeAMPM_repeat_soundMode_soundName_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_snooze_secondsFromGMT(
                Value("snooze_" + uid), Value("Wake"), Value::date(Clock::now()), Value(10), Value(0),
                Value(0), Value("AM"), Value("0"), Value("basicMode"), Value("A_13"), Value(0.8),
                Value(false), Value(30), Value(0), Value(false), Value(true), Value(300.0), Value(3600)));
  auto control = make<CAlarmOnControl>();
  control->initWithAlarmData_alarmMode(make<AlarmData>(), 1);
  control->alarmOn();
  // One second lets the ring get under way, so alarmOff ends a running ring and not one that is
  // still waiting.
  advance(1);
  control->alarmOff();
  EXPECT_TRUE(row("Snooze", "snooze_" + a));
  EXPECT_TRUE(row("Snooze", "snooze_" + b));
  EXPECT_FALSE(control->registSnooze()) << "a ring without its row cannot be snoozed";
}

// The speaker stands at 0.5 and the headphones at 0.3 before the ring; an older ring left 0.9 as
// the speaker's saved volume.
TEST_F(RingTest, AlarmOffGivesEachRouteTheVolumeItHadBefore) {
  // howToAlarm_1 rings on the speaker even with headphones in, howToAlarm_0 on the route in use.
  // The cases therefore differ in which route's volume the ring raises and which route is current
  // when it ends.
  const struct {
    const char *name;
    bool headphonesIn, pulledDuringRing;
    const char *delivery;
  } cases[] = {{"speaker alone", false, false, "howToAlarm_1"},
               {"headphones rung on the speaker", true, false, "howToAlarm_1"},
               {"headphones rung on the headphones", true, false, "howToAlarm_0"},
               {"headphones pulled during the ring", true, true, "howToAlarm_1"}};
  start(wall(2026, 12, 15, 6, 59, 55));
  double alarmAt = wall(2026, 12, 15, 7, 0, 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    AudioSession &session = AudioSession::shared();
    // Setting the volume acts on the current route, so each route is selected before its volume is
    // set. The headphones come last and stay in unless the case has none.
    session.simulateRouteChange(AudioPort::speaker);
    SystemVolume::setVolume(0.5f);
    session.simulateRouteChange(AudioPort::headphones);
    SystemVolume::setVolume(0.3f);
    if (!c.headphonesIn)
      session.simulateRouteChange(AudioPort::speaker);
    // Lets the route changes be handled now, so that they are not taken for changes during the
    // ring.
    RunLoop::main().runPending();
    // The leftover from an older ring. If it were used for restoring, the speaker would end at 0.9
    // instead of 0.5.
    Settings::standard().set("alarmDefaultVolume", 0.9f);
    Settings::standard().set("howToPlayAlarm", c.delivery);
    // The cases share one running app, so each gets a later alarm: 7:00, 7:02, 7:04 and 7:06. The
    // hour and minute are derived from the moment so that the two cannot drift apart.
    DateComponents at = Calendar().components(alarmAt);
    addAlarm(int(at.hour), int(at.minute));
    advanceTo(alarmAt + 1.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    advance(5);
    EXPECT_GT(volume(), 0.0f) << "the ring is heard";
    // The route changes while the ring holds the volume up, so stopping happens on a different
    // route from the one the ring began with.
    if (c.pulledDuringRing)
      session.simulateRouteChange(AudioPort::speaker);
    press(ringing->alarmOnView()->closeBtn());
    advance(0.5);
    ASSERT_FALSE(screen());
    EXPECT_FLOAT_EQ(SystemVolume::volumeForPort(AudioPort::speaker), 0.5f);
    // Once pulled, the headphones are no longer a route the ring has to hand back, so nothing is
    // claimed about their volume.
    if (!c.pulledDuringRing) {
      EXPECT_FLOAT_EQ(SystemVolume::volumeForPort(AudioPort::headphones), 0.3f);
    }
    // A ring forced onto the speaker must return the output to the headphones, but not to
    // headphones that were pulled meanwhile.
    EXPECT_EQ(session.outputPort(),
              c.headphonesIn && !c.pulledDuringRing ? AudioPort::headphones : AudioPort::speaker);
    // Two minutes leave room for the roughly seven seconds that a case takes before the next alarm
    // is due.
    alarmAt += 120;
  }
}

// Alarms due at one moment, each rung in turn: one that falls due while another rings rings as
// soon as that one is stopped or snoozed.
TEST_F(RingTest, NoDueAlarmIsSkipped) {
  // In the gap case the alarms are set for 2:15 and 2:45, times that do not exist that day. Both
  // move to 03:00 summer time, so due differs from the times given and the two collide like alarms
  // set for the same minute.
  struct Case {
    const char *name;
    double start;
    int firstHour, firstMinute, secondHour, secondMinute;
    double due;  // when both are due
    bool snooze; // the first ring is snoozed rather than stopped
  } cases[] = {
      {"two alarms in one minute", wall(2026, 12, 15, 6, 59, 55), 7, 0, 7, 0, wall(2026, 12, 15, 7, 0, 0),
       false},
      {"snoozed", wall(2026, 12, 15, 6, 59, 55), 7, 0, 7, 0, wall(2026, 12, 15, 7, 0, 0), true},
      // 02:00 CET jumps to 03:00 CEST: both times fall on the jump.
      {"spring-forward gap", wall(2026, 3, 29, 1, 59, 55), 2, 15, 2, 45, wall(2026, 3, 29, 3, 0, 0), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.start);
    std::string first = addAlarm(c.firstHour, c.firstMinute);
    std::string second = addAlarm(c.secondHour, c.secondMinute);
    advanceTo(c.due + 5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    std::string rung = ringing->alarmData()->uid.stringValue();
    // Which of the two rings first is not part of the rule, so the test asks the screen and
    // expects the other one in the queue.
    std::string waiting = rung == first ? second : first;
    EXPECT_EQ(AlarmManager::sharedAlarmManager()->queuedUids(), std::vector<std::string>{waiting});
    // The first rings on for a minute; the other waits without taking its place.
    advance(60);
    EXPECT_EQ(screen(), ringing);
    // Stopping and snoozing must both hand over to the waiting alarm.
    press(c.snooze ? ringing->alarmOnView()->snoozeBtn() : ringing->alarmOnView()->closeBtn());
    // Enough for the next screen to appear and for its sound, due one second later, to start.
    advance(1.5);
    auto next = screen();
    // It must be a new screen: the old one still being shown would also pass a plain check for a
    // screen.
    ASSERT_TRUE(next && next != ringing);
    EXPECT_EQ(next->alarmData()->uid.stringValue(), waiting);
    ASSERT_TRUE(next->alarmControl());
    advance(2);
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 880, 5) << "the second alarm's own sound";
    press(next->alarmOnView()->closeBtn());
    advance(1.5);
    EXPECT_FALSE(screen());
    EXPECT_TRUE(AlarmManager::sharedAlarmManager()->queuedUids().empty());
    // A snooze row for the first alarm exists exactly when it was snoozed, so handing over neither
    // drops that snooze nor creates one.
    EXPECT_EQ(bool(row("Snooze", "snooze_" + rung)), c.snooze);
    // The next case starts the app anew. Both uids are cleaned up, since either may have been the
    // one that rang and was snoozed.
    for (const auto &uid : {first, second}) {
      CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
      DataManager::deleteSnoozeDatabase("snooze_" + uid);
    }
    Application::shared().terminate();
  }
}

// A station that goes silent during its ring, however it does: after 10 s of silence it is
// connected once more, after the next 10 s "A_08" rings with the ramp, and the ring stays audible
// until it is stopped.
TEST_F(RingTest, AStationThatFallsSilentIsReconnectedOnceThenA08Rings) {
  // These differ in what the player can notice: a closed connection, an open one that brings no
  // more data, and one that keeps bringing data without sound. Silence is what they have in
  // common, and it has to be enough to trigger the fallback.
  enum class Silence { ends, stalls, undecodable };
  struct Case {
    const char *name;
    Silence how;
  } cases[] = {{"the stream ends", Silence::ends},
               {"the stream stalls", Silence::stalls},
               {"the bytes cannot be decoded", Silence::undecodable}};
  // The process id keeps test programs running side by side from writing the same file.
  std::string mp3 =
      (std::filesystem::temp_directory_path() / ("lw-ring-660-" + std::to_string(getpid()) + ".mp3"))
          .string();
  // 660 Hz lies between A_08's 440 and the default alarm's 880, so the station can be told from
  // both. Three seconds of tone are enough to be heard before the silence begins.
  ASSERT_TRUE(audiotest::encodeTone(mp3, "libmp3lame", 660, 3.0));
  std::string tone;
  {
    std::ifstream in(mp3, std::ios::binary);
    tone.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RawSocketServer station;
    ASSERT_TRUE(station.start([&](RawSocketServer::Connection &conn) {
      if (conn.readHead().empty())
        return;
      conn.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
      // Returning ends the connection right after the tone.
      if (c.how == Silence::ends)
        return;
      // An MP3 frame begins with a run of set bits, so a stretch of zeros holds none and the
      // decoder gets bytes but no sound.
      if (c.how == Silence::undecodable)
        conn.write(std::string(256 * 1024, '\0'));
      // Holds the connection open without sending, so the player sees no end of stream.
      conn.waitForClose(120);
    }));
    start(wall(2026, 12, 15, 6, 59, 55));
    Settings::standard().set("wifiOnly", false);
    addAlarm(7, 0,
             {{"alarmSoundMode", Value("radioMode")},
              {"alarmSoundName", Value(station.url("/live"))},
              {"alarmVolumeCount", Value(5)}});
    // The clock moves on in small steps; where the station's threads must catch up in real time
    // (connecting, buffering), it stands until they have.
    auto live = [&](double seconds, const std::function<bool()> &until = nullptr) {
      // until is tested before each step, so the clock stops within 0.2 seconds of its coming
      // true. The result tells whether it did; without a condition the whole time passes and the
      // result is true.
      for (double t = 0; t < seconds && !(until && until()); t += 0.2) {
        advance(0.2);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return !until || until();
    };
    // Waits without moving the virtual clock: at most 1000 rounds of 10 ms, about ten real
    // seconds. That way slow threads cannot use up the ten seconds of silence that the ring
    // allows.
    auto settle = [&](const std::function<bool()> &done) {
      for (int i = 0; i < 1000 && !done(); ++i) {
        RunLoop::main().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return done();
    };
    auto radio = RadioPlayer::sharedRadioPlayer();
    ASSERT_TRUE(live(10, [&] { return screen() && screen()->alarmControl(); }));
    auto ringing = screen();
    auto control = ringing->alarmControl();
    // Connecting depends on the station's threads, so it is waited for in real time; being heard
    // depends on playback, so the clock has to run for it.
    ASSERT_TRUE(settle([&] { return radio->isRadioPlaying(); }));
    ASSERT_TRUE(live(3, [&] { return control->isSoundHeard(); }));
    live(1.5);
    // The tone lasts three seconds and part of it has passed, so the window is short to stay
    // within it.
    EXPECT_NEAR(frequency(Clock::now() - 0.4, Clock::now()), 660, 10) << "the station plays";
    // About three seconds of tone and ten of silence make 13, well inside the 20 allowed.
    ASSERT_TRUE(live(20, [&] { return control->didRestartSound(); })) << "silence: one more connection";
    // The second connection gets the same answer, so the station is heard once more and falls
    // silent again.
    ASSERT_TRUE(settle([&] { return station.connectionCount() == 2 && radio->isRadioPlaying(); }));
    ASSERT_TRUE(live(25, [&] { return control->didRingFallback(); })) << "silence again: A_08";
    // One retry is the limit: the second silence must lead to A_08 and not to another attempt.
    EXPECT_EQ(station.connectionCount(), 2u) << "no third connection";
    live(5);
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
    EXPECT_GT(volume(), 0.0f) << "ramped";
    // Still audible much later.
    live(20);
    // More than two further silence periods have passed, so the watch for silence has neither
    // stopped the fallback nor replaced it.
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
    press(ringing->alarmOnView()->closeBtn());
    advance(1);
    // The window starts half a second after the press, which leaves the player time to fade out or
    // empty its buffers.
    EXPECT_TRUE(silent(Clock::now() - 0.5, Clock::now()));
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    // The app goes before the station, so nothing is left that could try to reconnect while the
    // server stops.
    Application::shared().terminate();
    station.stop();
  }
  std::remove(mp3.c_str());
}
