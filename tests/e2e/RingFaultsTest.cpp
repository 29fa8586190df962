// A ring is never left silent, never rings where no screen can stop it, never deletes rows it
// does not own, and gives every route back the volume it had.
#include "AudioTestKit.h"
#include "Classes/alarm/AlarmLocalNotification.h"

#include "Classes/alarm/AlarmData.h"
#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/core/CoreDataManager.h"
#include "Platform/audio/SystemSound.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Label.h"
#include "UiTestKit.h"

#include "AudioTestKit.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/Snooze.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/radio/AudioStreamer.h"
#include "Classes/radio/RadioPlayer.h"
#include "MusicLibraryKit.h"
#include "Platform/base/NotificationCenter.h"
#include "RawSocketServer.h"
#include "TextPattern.h"

#include "Platform/audio/AudioOutput.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The level in dBFS of one frequency in a slice of samples (a single-bin DFT).
double toneLevel(const std::vector<float> &samples, double frequency) {
  if (samples.empty())
    return -INFINITY;
  double re = 0, im = 0;
  const double w = 2 * M_PI * frequency / AudioOutput::kSampleRate;
  for (size_t i = 0; i < samples.size(); ++i) {
    re += samples[i] * std::cos(w * double(i));
    im += samples[i] * std::sin(w * double(i));
  }
  double amplitude = 2 * std::sqrt(re * re + im * im) / double(samples.size());
  return amplitude > 0 ? 20 * std::log10(amplitude) : -INFINITY;
}

struct SilentCase {
  const char *name;
  const char *mode;
  const char *soundName; // for a recording: what its file is, "silence" or "fifo"
  bool row;              // false: the screen is made for a uid without a row
  double within = 0.5;   // seconds after the sound's start by which A_08 sounds
};

} // namespace

class SilentRingTest : public RingTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentRingTest, FallsBackToA08AndStopStillEndsIt) {
  const SilentCase c = GetParam();
  std::string outside;
  struct Gone {
    std::string &folder;
    ~Gone() {
      std::error_code ec;
      if (!folder.empty())
        std::filesystem::remove_all(folder, ec);
    }
  } gone{outside};
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string soundName = c.soundName;
  if (std::string(c.mode) == "recordMode") {
    // A recording whose samples are all zero, or a FIFO in place of its file (opening it would
    // wait for a writer).
    std::string folder = Sandbox::cachesDirectory() + "/recordList";
    std::filesystem::create_directories(folder);
    std::string file = "recordList_" + soundName + ".caf";
    if (soundName == "fifo") {
      ASSERT_EQ(::mkfifo((folder + "/" + file).c_str(), 0600), 0);
    } else if (soundName.rfind("list-", 0) == 0) {
      // A list naming another file in FFmpeg's concat form: a pipe, or a link to a tone of its
      // own (1 kHz) outside the home. Neither is opened.
      std::string named = folder + "/named.wav";
      if (soundName == "list-fifo") {
        ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
      } else {
        outside = makeTempDir("lw-outside");
        audiotest::writeWav(outside + "/tone.wav", 1000, 30, 0.5, 2);
        std::filesystem::create_symlink(outside + "/tone.wav", named);
      }
      std::ofstream(folder + "/" + file) << "ffconcat version 1.0\nfile 'named.wav'\n";
    } else {
      audiotest::writeWav(folder + "/" + file, 440, 30, 0.0, 2);
    }
    soundName = DataManager::saveToRecordListFile(Value::array({"Quiet", file}));
  }
  if (c.row) {
    addAlarm(7, 0, {{"alarmSoundMode", Value(c.mode)}, {"alarmSoundName", Value(soundName)}});
  } else {
    std::string uid = addAlarm(7, 0);
    // The row goes between the watcher's choice and the ring (its store set aside); its
    // notification stands, so the firing is still one of the home's.
    AlarmLocalNotification::makeUpLocalNotificationWithName_withUID_time_withRepeat(
        "Wake", uid, wall(2026, 12, 15, 7, 0, 0), Value("0"));
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
  }
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + c.within);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  EXPECT_EQ(sound->fileName(), "A_08");
  EXPECT_TRUE(sound->checkAvPlayingState());
  advance(5);
  EXPECT_GT(volume(), 0.0f) << "the fallback's volume ramps up";
  EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
  if (!c.row) {
    EXPECT_TRUE(ringing->alarmOnView()->snoozeBtn()->isHidden()) << "nothing to snooze without a row";
  }
  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_FALSE(screen());
  EXPECT_FLOAT_EQ(volume(), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SilentRingTest,
    ::testing::Values(SilentCase{"MissingRow", "basicMode", "A_13", false},
                      SilentCase{"UnknownMode", "tapeMode", "A_13", true},
                      SilentCase{"MissingSound", "basicMode", "A_99", true},
                      SilentCase{"MusicLibrary", "mp3Mode", "ipodlistData_x", true},
                      SilentCase{"FifoRecording", "recordMode", "fifo", true, 3.0},
                      SilentCase{"RecordingListingAFifo", "recordMode", "list-fifo", true},
                      SilentCase{"RecordingListingALinkOutside", "recordMode", "list-link", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A program whose bundle is gone (an install removed under a running timer): the ringing screen
// still has its stop and snooze plates where a person presses them, says what is missing, and
// each ends the ring as it does with the bundle.
TEST_F(RingTest, WithoutItsBundleTheRingingScreenStillStopsAndSnoozes) {
  struct Restore {
    ~Restore() {
      Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
      Localization::load(LARKWAVE_BUNDLE_DIR);
      Image::clearCache();
    }
  } restore;
  const std::string missing = std::filesystem::temp_directory_path() / "lw-no-bundle";
  for (bool snooze : {false, true}) {
    SCOPED_TRACE(snooze ? "snooze" : "stop");
    start(wall(2026, 12, 15, 6, 59, 55));
    Bundle::setMainBundlePath(missing);
    Localization::clear();
    Image::clearCache();
    std::string uid = addAlarm(7, 0);
    advanceTo(wall(2026, 12, 15, 7, 0, 3));
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    auto view = ringing->alarmOnView();
    ASSERT_TRUE(view->missingLabel());
    EXPECT_EQ(view->missingLabel()->text(), "Larkwave's bundle is missing: " + missing);
    // Every text of the screen, and of the desktop's notice of the ring, reads as a word.
    EXPECT_EQ(view->closeBtn()->titleForState(ControlStateNormal), "Stop");
    EXPECT_EQ(view->snoozeLabel()->text(), "Snooze 5 min");
    std::vector<std::string> titles;
    for (const auto &a : Application::shared().userAttention().actions)
      titles.push_back(a.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Snooze", "Stop"}));
    EXPECT_TRUE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
    Ref<Button> plate = snooze ? view->snoozeBtn() : view->closeBtn();
    ASSERT_GT(plate->frame().size.width, 100);
    EXPECT_EQ(ui_test::tap(plate), plate) << "the plate is where a press lands";
    advance(1.5);
    EXPECT_FALSE(screen());
    EXPECT_FALSE(AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState());
    EXPECT_EQ(bool(row("Snooze", "snooze_" + uid)), snooze);
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
    DataManager::deleteSnoozeDatabase("snooze_" + uid);
    Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
    Application::shared().terminate();
  }
}

namespace {

// Songs of 660 Hz with stretches of digital silence, made with the ffmpeg tool into the music
// folder: `silent` says when the tone is off ("between(t,4,10)"), "1" for a file of silence.
struct QuietSong {
  const char *title;
  double seconds;
  const char *silent;
};

bool makeQuietSong(const std::string &folder, const QuietSong &song) {
  std::filesystem::create_directories(folder);
  char cmd[512];
  std::snprintf(
      cmd, sizeof cmd,
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=660:duration=%g:sample_rate=44100 "
      "-af \"volume=enable='%s':volume=0\" -metadata title='%s' -c:a libmp3lame -b:a 128k '%s/%s.mp3'",
      song.seconds, song.silent, song.title, folder.c_str(), song.title);
  return std::system(cmd) == 0;
}

} // namespace

// What a ring plays, second by second from the sound's start ('c' the chosen sound, 'A'
// "A_08", '-' nothing; each row a pattern of those, '.' for any at a change of sound): quiet
// samples keep the chosen sound, a music list's song silent for 10 s gives way to the next song,
// and only 15 s of digital silence give way to "A_08"; a station that stalls or ends gives no
// samples: "A_08" within 3 s, and the station again once it plays.
TEST_F(RingTest, QuietSamplesKeepTheChosenSoundAndOnlyMissingSamplesOrLongDigitalSilenceGiveWayToA08) {
  const QuietSong songs[] = {
      {"Quiet Start", 8, "lt(t,3)"}, {"Long Pause", 14, "between(t,4,10)"},
      {"Gap One", 4.25, "gt(t,3)"},  {"Gap Two", 4.25, "lt(t,1.25)"},
      {"Silence One", 12, "1"},      {"Silence Two", 12, "1"},
      {"Then Music", 8, "0"},
  };
  enum class Source { list, recording, stationStalls, stationEnds };
  struct Case {
    const char *name;
    Source source;
    std::vector<std::string> list;
    const char *heard; // 20 s
  } cases[] = {
      {"a song that opens with 3 s of digital silence",
       Source::list,
       {"Quiet Start"},
       "---.cccc---.cccc---."},
      {"a song with a 6 s pause", Source::list, {"Long Pause"}, ".ccc------.ccc.ccc--"},
      {"two songs with a 2.5 s gap", Source::list, {"Gap One", "Gap Two"}, ".cc--.ccc.c.--.cc.cc"},
      {"a silent song before a song that plays",
       Source::list,
       {"Silence One", "Then Music"},
       "----------.ccccccc.-"},
      // The station's 3 s of tone (quiet at first, as the ramp begins; "A_08" first when it
      // connects slowly), then nothing: "A_08" within 3 s, then the station again ('X' both, in
      // a second where one gives way to the other).
      {"a station that stalls", Source::stationStalls, {}, "[-AX]{0,4}c+-{0,3}[AX]+c.*"},
      {"a station that ends", Source::stationEnds, {}, "[-AX]{0,4}c+-{0,3}[AX]+c.*"},
      {"a recording of nothing", Source::recording, {}, "---------------.AAAA"},
      {"a list of silent files", Source::list, {"Silence One", "Silence Two"}, "---------------.AAAA"},
  };
  const std::string music = home + "/Music";
  for (const QuietSong &song : songs)
    ASSERT_TRUE(makeQuietSong(music, song)) << song.title;
  const std::string mp3 = home + "/station-660.mp3";
  ASSERT_TRUE(audiotest::encodeTone(mp3, "libmp3lame", 660, 3.0));
  const std::string tone = readFile(mp3);
  double alarmAt = wall(2026, 12, 15, 7, 0, 0);
  start(alarmAt - 5);
  Settings::standard().set("wifiOnly", false);
  ASSERT_TRUE(
      RunLoop::main().runUntilCondition([] { return Settings::standard().get("updateDate").isDate(); }, 20))
      << "the launch's library sync";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const DateComponents at = Calendar().components(alarmAt);
    RawSocketServer station;
    std::string uid;
    if (c.source == Source::stationStalls || c.source == Source::stationEnds) {
      ASSERT_TRUE(station.start([&](RawSocketServer::Connection &conn) {
        if (conn.readHead().empty())
          return;
        conn.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
        if (c.source == Source::stationStalls)
          conn.waitForClose(60);
      }));
      uid =
          addAlarm(int(at.hour), int(at.minute),
                   {{"alarmSoundMode", Value("radioMode")}, {"alarmSoundName", Value(station.url("/live"))}});
    } else if (c.source == Source::recording) {
      std::string folder = Sandbox::cachesDirectory() + "/recordList";
      std::filesystem::create_directories(folder);
      audiotest::writeWav(folder + "/recordList_nothing.caf", 660, 30, 0.0, 2);
      std::string key =
          DataManager::saveToRecordListFile(Value::array({"Nothing", "recordList_nothing.caf"}));
      uid = addAlarm(int(at.hour), int(at.minute),
                     {{"alarmSoundMode", Value("recordMode")}, {"alarmSoundName", Value(key)}});
    } else {
      uid = addAlarm(int(at.hour), int(at.minute), {{"alarmSoundMode", Value("mp3Mode")}});
      std::string list = "ipodlistData_" + uid;
      musiclib::writeList(list, c.list);
      iPodLibrarySync::createMP3UpdateList(list);
      Value d = DataManager::getModifyDataForUpdate(row("Alarm", uid));
      d.set("alarmSoundName", list);
      d.set("alarmIPodSuffle", false);
      DataManager::updateAlarmData_withUid(d, uid);
    }
    // The sound starts 1 s after the ringing screen.
    const double t0 = alarmAt + 1.0;
    advanceTo(t0 + 0.05);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    // Small steps of the clock. A station's threads run in real time: its steps keep their pace,
    // so that a busy machine's slower connect and decode are not read as seconds of silence.
    const bool realPace = c.source == Source::stationStalls || c.source == Source::stationEnds;
    while (Clock::now() < t0 + 20) {
      advance(0.1);
      std::this_thread::sleep_for(std::chrono::milliseconds(realPace ? 100 : 2));
    }
    std::string heard;
    for (int i = 0; i < 20; ++i) {
      // The middle of each second, clear of a change at its edges.
      auto samples = AudioOutput::shared().capturedSamples(t0 + i + 0.25, t0 + i + 0.75);
      bool chosen = toneLevel(samples, 660) > -50, fallback = toneLevel(samples, 440) > -50;
      heard += chosen && fallback ? 'X' : chosen ? 'c' : fallback ? 'A' : '-';
    }
    EXPECT_TRUE(TextPattern(c.heard).matches(heard)) << "heard " << heard << ", expected " << c.heard;
    press(ringing->alarmOnView()->closeBtn());
    advance(1);
    ASSERT_FALSE(screen());
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
    station.stop();
    alarmAt += 120;
  }
}

// A station still connecting when the ring starts: "A_08" sounds within 3 s while the station
// goes on connecting behind it; once the station plays, "A_08" stops.
TEST_F(RingTest, A08SoundsWithinThreeSecondsWhileTheStationConnectsAndGivesWayWhenItPlays) {
  const std::string tone = readFile(ToneFiles::get().mp3);
  std::atomic<bool> done{false}, answer{false};
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &c) {
    c.readHead(2.0);
    while (!done && !answer)
      c.read(1, 0.05);
    if (answer)
      c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
    while (!done && !c.stopping())
      c.read(1, 0.2);
  }));
  start(wall(2026, 12, 15, 6, 59, 55));
  Settings::standard().set("wifiOnly", false);
  addAlarm(7, 0, {{"alarmSoundMode", Value("radioMode")}, {"alarmSoundName", Value(station.url("/stream"))}});
  const double t1 = wall(2026, 12, 15, 7, 0, 1);
  advanceTo(t1 + 1.5);
  auto ringing = screen();
  ASSERT_TRUE(ringing && ringing->alarmControl());
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  auto radio = RadioPlayer::sharedRadioPlayer();
  EXPECT_FALSE(sound->checkAvPlayingState());
  advanceTo(t1 + 3.0);
  EXPECT_TRUE(ringing->alarmControl()->didRingFallback());
  EXPECT_EQ(sound->fileName(), "A_08");
  EXPECT_TRUE(sound->checkAvPlayingState());
  EXPECT_TRUE(radio->streamer()) << "the station goes on connecting behind A_08";
  advance(2);
  EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 440, 5);
  answer = true;
  for (int i = 0; i < 2000 && !radio->isRadioPlaying(); ++i) {
    RunLoop::main().run(0.005);
  }
  ASSERT_TRUE(radio->isRadioPlaying());
  EXPECT_FALSE(sound->checkAvPlayingState()) << "one sound at a time";
  EXPECT_EQ(station.connectionCount(), 1u);
  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(sound->checkAvPlayingState());
  EXPECT_FALSE(radio->streamer());
  done = true;
  station.stop();
}

// A station the user started before the ring, still connecting or waiting to reconnect when a
// built-in alarm rings, gives way for good: it neither plays over the ring nor restarts its ramp.
TEST_F(RingTest, ARingCancelsAStationStillConnectingOrWaitingToReconnect) {
  const std::string tone = readFile(ToneFiles::get().mp3);
  std::atomic<bool> done{false}, answer{false};
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &c) {
    if (c.readHead(2.0).empty())
      return;
    if (answer)
      c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
    while (!done && !c.stopping())
      c.read(1, 0.2);
  }));
  start(wall(2026, 12, 15, 6, 59, 0));
  Settings::standard().set("wifiOnly", false);
  std::string uid = addAlarm(9, 0);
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
    answer = c.reconnecting;
    if (c.reconnecting) {
      // While the session is interrupted no queue can start: the station reconnects silently.
      AudioSession::shared().simulateInterruption(true);
      RunLoop::main().runPending();
    }
    radio->doPlayWithURL_checkURL(station.url("/live"), station.url("/live"));
    if (c.reconnecting) {
      ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return radio->hasPendingReconnect(); }, 10));
      AudioSession::shared().simulateInterruption(false);
      RunLoop::main().runPending();
    }
    ASSERT_TRUE(radio->streamer() || radio->hasPendingReconnect());

    // The ring's steps, as the watcher or an opened notification runs them.
    watcher()->setAlarmUid(uid);
    watcher()->setCurrentAlarmUID(uid);
    watcher()->beforeRingAlarmSetting();
    watcher()->doMoveToRootNavController();
    watcher()->doShowAlarmOnView();
    EXPECT_FALSE(radio->streamer());
    EXPECT_FALSE(radio->hasPendingReconnect());
    advance(RadioPlayer::kMaxReconnectDelay + 5);
    EXPECT_FALSE(radio->streamer()) << "no reconnect during the ring";
    EXPECT_EQ(notices, 1) << "the ramp started once, by the ring's own sound";
    EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 880, 5);
    auto ringing = screen();
    ASSERT_TRUE(ringing);
    press(ringing->alarmOnView()->closeBtn());
    advance(0.5);
    EXPECT_FALSE(radio->streamer());
  }
  NotificationCenter::defaultCenter().removeObserver(&observer);
  done = true;
  station.stop();
}

TEST_F(RingTest, AScreenReplacedInItsFirstSecondNeverStartsItsRing) {
  start(wall(2026, 12, 15, 6, 59, 55));
  addAlarm(7, 0, {{"alarmVibrate", Value(true)}});
  advanceTo(wall(2026, 12, 15, 7, 0, 0) + 0.5);
  Weak<CAlarmOnViewControl_iPhone> first = screen();
  ASSERT_TRUE(first.lock());
  // The watcher takes it away for another ring.
  first.lock()->accessRemoveAlarmOnViewiPhone();
  AlarmManager::sharedAlarmManager()->removeShowAlarmOnview();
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
    auto control = make<CAlarmOnControl>();
    control->initWithAlarmData_alarmMode(data, 0);
    control->alarmOnSetting();
    weak = control;
  }
  EXPECT_TRUE(weak.expired());
  advance(3);
  EXPECT_EQ(SystemSound::vibrationCount(), 0);
}

TEST_F(RingTest, AlarmOffOfASnoozeWithoutUidDeletesNoSnooze) {
  start(wall(2026, 12, 15, 6, 59, 55));
  std::string a = addAlarm(8, 0), b = addAlarm(9, 0);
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
  advance(1);
  control->alarmOff();
  EXPECT_TRUE(row("Snooze", "snooze_" + a));
  EXPECT_TRUE(row("Snooze", "snooze_" + b));
  EXPECT_FALSE(control->registSnooze()) << "a ring without its row cannot be snoozed";
}

// The speaker stands at 0.5 and the headphones at 0.3 before the ring; an older ring left 0.9 as
// the speaker's saved volume.
TEST_F(RingTest, AlarmOffGivesEachRouteTheVolumeItHadBefore) {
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
    session.simulateRouteChange(AudioPort::speaker);
    SystemVolume::setVolume(0.5f);
    session.simulateRouteChange(AudioPort::headphones);
    SystemVolume::setVolume(0.3f);
    if (!c.headphonesIn)
      session.simulateRouteChange(AudioPort::speaker);
    RunLoop::main().runPending();
    Settings::standard().set("alarmDefaultVolume", 0.9f);
    Settings::standard().set("howToPlayAlarm", c.delivery);
    DateComponents at = Calendar().components(alarmAt);
    addAlarm(int(at.hour), int(at.minute));
    advanceTo(alarmAt + 1.5);
    auto ringing = screen();
    ASSERT_TRUE(ringing && ringing->alarmControl());
    advance(5);
    EXPECT_GT(volume(), 0.0f) << "the ring is heard";
    if (c.pulledDuringRing)
      session.simulateRouteChange(AudioPort::speaker);
    press(ringing->alarmOnView()->closeBtn());
    advance(0.5);
    ASSERT_FALSE(screen());
    EXPECT_FLOAT_EQ(SystemVolume::volumeForPort(AudioPort::speaker), 0.5f);
    if (!c.pulledDuringRing) {
      EXPECT_FLOAT_EQ(SystemVolume::volumeForPort(AudioPort::headphones), 0.3f);
    }
    EXPECT_EQ(session.outputPort(),
              c.headphonesIn && !c.pulledDuringRing ? AudioPort::headphones : AudioPort::speaker);
    alarmAt += 120;
  }
}

// An alarm due while another rings does not take its screen (that would end the first without
// its snooze): it waits and rings as soon as that one is stopped or snoozed. So alarms due at one
// moment, or a minute apart, each ring in turn and none is skipped; one that another start rang
// while it waited is not rung again.
TEST_F(RingTest, AnAlarmDueWhileAnotherRingsWaitsAndRingsWhenThatOneEnds) {
  struct Case {
    const char *name;
    double start;
    int firstHour, firstMinute, secondHour, secondMinute;
    double due;                 // when both are due
    bool snooze;                // the first ring is snoozed rather than stopped
    bool firstDue = false;      // the first is due a minute before the second
    bool rungElsewhere = false; // another start rings the waiting one meanwhile
  } cases[] = {
      {"two alarms in one minute", wall(2026, 12, 15, 6, 59, 55), 7, 0, 7, 0, wall(2026, 12, 15, 7, 0, 0),
       false},
      {"snoozed", wall(2026, 12, 15, 6, 59, 55), 7, 0, 7, 0, wall(2026, 12, 15, 7, 0, 0), true},
      {"the waiting one rung by another start", wall(2026, 12, 15, 6, 59, 55), 7, 0, 7, 0,
       wall(2026, 12, 15, 7, 0, 0), false, false, true},
      {"a minute apart, the first still ringing", wall(2026, 12, 15, 6, 59, 55), 7, 0, 7, 1,
       wall(2026, 12, 15, 7, 1, 0), false, true},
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
    if (c.firstDue) {
      EXPECT_EQ(rung, first) << "the first still rings";
    }
    std::string waiting = rung == first ? second : first;
    EXPECT_EQ(AlarmManager::sharedAlarmManager()->queuedUids(), std::vector<std::string>{waiting});
    if (c.rungElsewhere)
      FiringLedger::noteRungElsewhere(
          FiringLedger::notesFolderFor(LocalNotificationCenter::shared().storePath()), waiting + ":0",
          c.due + 2);
    // The first rings on for a minute; the other waits without taking its place.
    advance(60);
    EXPECT_EQ(screen(), ringing);
    press(c.snooze ? ringing->alarmOnView()->snoozeBtn() : ringing->alarmOnView()->closeBtn());
    advance(1.5);
    if (c.rungElsewhere) {
      EXPECT_FALSE(screen()) << "rung once, by the other start";
    } else {
      auto next = screen();
      ASSERT_TRUE(next && next != ringing);
      EXPECT_EQ(next->alarmData()->uid.stringValue(), waiting);
      ASSERT_TRUE(next->alarmControl());
      advance(2);
      EXPECT_NEAR(frequency(Clock::now() - 1, Clock::now()), 880, 5) << "the second alarm's own sound";
      press(next->alarmOnView()->closeBtn());
      advance(1.5);
      EXPECT_FALSE(screen());
    }
    EXPECT_TRUE(AlarmManager::sharedAlarmManager()->queuedUids().empty());
    EXPECT_EQ(bool(row("Snooze", "snooze_" + rung)), c.snooze);
    for (const auto &uid : {first, second}) {
      CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", uid);
      DataManager::deleteSnoozeDatabase("snooze_" + uid);
    }
    Application::shared().terminate();
  }
}

// A station that goes silent during its ring, however it does: "A_08" sounds within 3 s of the
// station's last sound, the station is tried again behind it and takes over when it plays, the
// two never sound together, and the volume ramp carries on through every change of sound.
TEST_F(RingTest, AStationThatFallsSilentGivesWayToA08WithinThreeSecondsAndComesBack) {
  enum class Silence { ends, stalls, undecodable };
  struct Case {
    const char *name;
    Silence how;
  } cases[] = {{"the stream ends", Silence::ends},
               {"the stream stalls", Silence::stalls},
               {"the bytes cannot be decoded", Silence::undecodable}};
  std::string mp3 =
      (std::filesystem::temp_directory_path() / ("lw-ring-660-" + std::to_string(getpid()) + ".mp3"))
          .string();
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
      if (c.how == Silence::ends)
        return;
      if (c.how == Silence::undecodable)
        conn.write(std::string(256 * 1024, '\0'));
      conn.waitForClose(120);
    }));
    start(wall(2026, 12, 15, 6, 59, 55));
    Settings::standard().set("wifiOnly", false);
    addAlarm(7, 0,
             {{"alarmSoundMode", Value("radioMode")},
              {"alarmSoundName", Value(station.url("/live"))},
              {"alarmVolumeCount", Value(3)}});
    // The clock moves on in small steps, while the station's threads run in real time; the
    // lowest volume once the ramp has had its 3 s is kept.
    double rampedBy = INFINITY;
    float lowestAfterRamp = 1.0f;
    auto live = [&](double seconds, const std::function<bool()> &until = nullptr) {
      for (double t = 0; t < seconds && !(until && until()); t += 0.1) {
        advance(0.1);
        if (Clock::now() > rampedBy)
          lowestAfterRamp = std::min(lowestAfterRamp, volume());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return !until || until();
    };
    ASSERT_TRUE(live(10, [&] { return screen() && screen()->alarmControl(); }));
    auto ringing = screen();
    auto control = ringing->alarmControl();
    ASSERT_TRUE(live(10, [&] { return control->isSoundHeard(); }));
    const double heard = Clock::now();
    rampedBy = heard + 3.5;
    // The station's tone, A_08, the station again (a new connection), A_08 again.
    ASSERT_TRUE(live(20, [&] { return AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState(); }))
        << "silence: A_08";
    ASSERT_TRUE(live(20, [&] {
      return station.connectionCount() >= 2 && !AvSoundPlayer::sharedAvSoundPlayer()->checkAvPlayingState();
    })) << "the station again, in place of A_08";
    live(12);
    const double end = Clock::now();
    EXPECT_FLOAT_EQ(lowestAfterRamp, 0.8f) << "the ramp reached the alarm's level and stayed there";

    // What was heard, in 50 ms slices: never silent for 3 s; never both sounds in two slices
    // running; each sound heard. Either tone plays at about -10 dBFS; the click where "A_08"
    // starts again (it loops) reads some -40 dBFS at 660 Hz too, which is not the station: a
    // tone sounds in a slice from -30 dBFS.
    double silentSince = heard + 3.0, longestSilence = 0;
    int bothRunning = 0, mostBoth = 0;
    bool heard440 = false, heard660After440 = false;
    for (double t = heard + 3.0; t + 0.05 <= end; t += 0.05) {
      auto samples = AudioOutput::shared().capturedSamples(t, t + 0.05);
      double a = toneLevel(samples, 440), b = toneLevel(samples, 660);
      bool sounding = a > -40 || b > -40;
      if (sounding)
        silentSince = t + 0.05;
      longestSilence = std::max(longestSilence, t + 0.05 - silentSince);
      bothRunning = (a > -30 && b > -30) ? bothRunning + 1 : 0;
      mostBoth = std::max(mostBoth, bothRunning);
      heard440 = heard440 || a > -40;
      heard660After440 = heard660After440 || (heard440 && b > -40);
    }
    EXPECT_LT(longestSilence, 3.0);
    EXPECT_LT(mostBoth, 2) << "the fallback and the station sounded together";
    EXPECT_TRUE(heard440 && heard660After440);
    Ref<AudioStreamer> playing = RadioPlayer::sharedRadioPlayer()->streamer();
    press(ringing->alarmOnView()->closeBtn());
    // The station's thread ends its queue in real time: the clock moves on once it has.
    if (playing) {
      ASSERT_TRUE(RunLoop::main().runUntilCondition(
          [&] { return playing->state() == AudioStreamerInitialized; }, 30));
    }
    live(1.5);
    EXPECT_TRUE(silent(Clock::now() - 0.3, Clock::now()));
    EXPECT_FALSE(RadioPlayer::sharedRadioPlayer()->hasPendingReconnect()) << "the stop ends the retries";
    CoreDataManager::sharedCoreDataManager()->deleteItemWithDatabase_withUid("Alarm", "");
    Application::shared().terminate();
    station.stop();
  }
  std::remove(mp3.c_str());
}
