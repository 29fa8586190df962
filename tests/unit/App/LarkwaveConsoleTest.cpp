/*
 * Drives the running program through its text console and checks the replies against what the
 * commands really did to alarm rows, scheduled notifications, the alarm watcher and the audio
 * output. A test brings the program up with start() or launch(), sends lines through run(), moves
 * the virtual clock where time matters, then reads the result from the shared singletons or from
 * further commands such as "tree" and "audio". Two tests pass an alarm notification in the launch
 * options, so the ring comes from the launch itself and not from the watcher reaching the alarm's
 * minute.
 */
#include "SandboxFixture.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Settings.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"

#include "App/LarkwaveConsole.h"
#include "AudioTestKit.h"
#include "Classes/alarm/AlarmLocalNotification.h"
#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/radio/RadioPlayer.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/StringUtil.h"
#include "Platform/host/Console.h"
#include "RawSocketServer.h"

namespace {

// Adds the console to the alarm fixture. Commands are registered on the Console class, not on the
// member object, so they have to be installed and taken away around each test.
class ConsoleAlarmTest : public AlarmFixture {
protected:
  void SetUp() override {
    AlarmFixture::SetUp();
    LarkwaveConsole::install();
  }
  // Undoes SetUp in reverse order: the command goes while the fixture's state still exists. Left
  // registered, "alarm" would outlive this test, because the registry does not belong to the
  // console member.
  void TearDown() override {
    Console::unregisterCommand("alarm");
    AlarmFixture::TearDown();
  }
  // A refused command comes back as a reply with failed() set, so a test can assert on refusals as
  // well as on output.
  ConsoleReply run(const std::string &line) { return console.execute(line); }
  Console console;
};

TEST_F(ConsoleAlarmTest, AddMakesSwitchesOnAndSchedulesAnAlarm) {
  start();
  auto reply = run(R"(alarm add 07:30 alarmName="Wake" alarmRepeat="2,4,1" alarmSnooze=600)");
  ASSERT_FALSE(reply.failed()) << reply.text();
  ASSERT_EQ(reply.lines().size(), 1u);
  // The only line of a successful add is the new alarm's uid; the later look-ups of row, switch
  // and notification keys all depend on it.
  std::string uid = reply.lines()[0];
  EXPECT_TRUE(strHasPrefix(uid, "alarmDB_"));
  auto r = row("Alarm", uid);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->valueForKey("name"), Value("Wake"));
  EXPECT_EQ(r->valueForKey("timeHour"), Value(7));
  EXPECT_EQ(r->valueForKey("timeMin"), Value(30));
  EXPECT_EQ(r->valueForKey("snooze"), Value(600));
  EXPECT_EQ(r->valueForKey("repeat"), Value("2,4,1"));
  EXPECT_TRUE(isOn(uid));
  EXPECT_TRUE(AlarmManager::checkGlobalAlarmState());
  auto k = keys();
  // Each weekday in the repeat gets its own notification, keyed uid:weekday, so "2,4,1" gives
  // three keys. Comparing sets leaves their order open.
  EXPECT_EQ(std::set<std::string>(k.begin(), k.end()),
            (std::set<std::string>{uid + ":2", uid + ":4", uid + ":1"}));
  // The watcher has it.
  EXPECT_EQ(watcher()->alarmUid(), uid);
  EXPECT_TRUE(watcher()->isChecking());

  // A second alarm renews the first without a second set.
  auto again = run("alarm add 09:00");
  ASSERT_FALSE(again.failed()) << again.text();
  // Three weekday keys of the first alarm and one of the second, which has no repeat, make four; a
  // duplicated first set would make seven.
  EXPECT_EQ(keys().size(), 4u);
}

TEST_F(ConsoleAlarmTest, BadInputIsRefused) {
  start();
  // The times 24:00 and 07:60 lie one step past the last valid hour and minute. Text values need
  // quotes, so alarmName=bare is refused, and so is a key without a value.
  for (const char *line :
       {"alarm", "alarm add", "alarm add 7", "alarm add 24:00", "alarm add 07:60", "alarm remove 07:00",
        "alarm add 07:00 nosuchKey=1", "alarm add 07:00 alarmName=bare", "alarm add 07:00 alarmName"}) {
    auto reply = run(line);
    EXPECT_TRUE(reply.failed()) << line;
  }
  // Several of these lines carry a good time and fail only on a later word, so a refusal must come
  // before anything is scheduled.
  EXPECT_TRUE(keys().empty());
}

TEST_F(ConsoleAlarmTest, EachKeyIsCheckedAgainstItsKindAndRange) {
  start();
  // This add must succeed: the first case below reuses its uid, and its row is the single one
  // counted at the end.
  auto taken = run(R"(alarm add 07:00 alarmUID="alarmDB_TAKEN")");
  ASSERT_FALSE(taken.failed()) << taken.text();
  // The cases cover wrong kinds as well as wrong ranges: alarmRepeat=2 is a number where quoted
  // text is wanted, and alarmVibrate=1 is a number where true or false is wanted. The two huge
  // volume counts differ: 9999999999 fits in 64 bits but not in 32, while 99999999999999999999
  // fits in neither.
  struct Case {
    const char *change;
    const char *key; // named in the answer
  } cases[] = {
      {R"(alarmUID="alarmDB_TAKEN")", "alarmUID"}, // two rows with one uid
      {R"(alarmUID="x")", "alarmUID"},
      {R"(alarmUID="alarmDB_1:2")", "alarmUID"},
      {R"(alarmRepeat="9")", "alarmRepeat"},
      {R"(alarmRepeat="-1")", "alarmRepeat"},
      {R"(alarmRepeat="2,2")", "alarmRepeat"},
      {R"(alarmRepeat="")", "alarmRepeat"},
      {"alarmRepeat=2", "alarmRepeat"},
      {"alarmTimeHour=99", "alarmTimeHour"},
      {"alarmTimeMin=-1", "alarmTimeMin"},
      {R"(alarmTimeAMPM="PM")", "alarmTimeAMPM"},
      {"alarmTimeSecondsFromGMT=999999", "alarmTimeSecondsFromGMT"},
      {"alarmVolumeCount=99999999999999999999", "alarmVolumeCount"},
      {"alarmVolumeCount=9999999999", "alarmVolumeCount"},
      {"alarmVolumeCount=30.5", "alarmVolumeCount"},
      {"alarmVolumeLevel=2.0", "alarmVolumeLevel"},
      {"alarmVolumeLevel=true", "alarmVolumeLevel"},
      {"alarmSnooze=7", "alarmSnooze"},
      {"alarmShakeCount=4", "alarmShakeCount"},
      {"alarmVibrate=1", "alarmVibrate"},
      {"alarmVolumeMode=0", "alarmVolumeMode"},
      {"alarmIPodSuffle=\"yes\"", "alarmIPodSuffle"},
      {"alarmName=5", "alarmName"},
      {"alarmTime=3", "alarmTime"},
      {R"(alarmSoundMode="tapeMode")", "alarmSoundMode"},
      {R"(alarmSoundName="A_99")", "alarmSoundName"},
      {R"(alarmSoundMode="radioMode" alarmSoundName="")", "alarmSoundName"},
  };
  for (const auto &c : cases) {
    auto reply = run(std::string("alarm add 07:00 ") + c.change);
    ASSERT_TRUE(reply.failed()) << c.change;
    // The error has to start with the offending key, so a refusal for some other reason does not
    // pass. The last case sets two keys, and the blame must fall on alarmSoundName.
    EXPECT_TRUE(strHasPrefix(reply.error(), std::string(c.key) + ": "))
        << c.change << " -> " << reply.error();
  }
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveWithDatabase_sortedKeyName("Alarm", "");
  ASSERT_TRUE(rows);
  // Only the alarmDB_TAKEN row may exist; a second one would mean that a refused add had still
  // written its alarm.
  EXPECT_EQ(rows->size(), 1u);
  // What the alarm screens write passes.
  auto fine = run(R"(alarm add 19:45 alarmRepeat="2,4,1" alarmSnooze=1800 alarmVolumeCount=300 )"
                  R"(alarmVolumeLevel=1 alarmShakeCount=20 alarmVibrate=true alarmSoundName="B_10")");
  EXPECT_FALSE(fine.failed()) << fine.text();
}

// The second run of a program whose alarm notification the user opens: `--notification KEY`
// hands the key over at launch and the ring starts 0.8 s later.
TEST_F(ConsoleAlarmTest, OpeningTheNotificationInALaterRunRingsItThere) {
  start();
  auto reply = run("alarm add 07:30 alarmName=\"Wake\"");
  ASSERT_FALSE(reply.failed()) << reply.text();
  std::string uid = reply.lines()[0];
  Application::shared().terminate();

  // The notification fired while the program did not run; the user opens it at 07:31.
  Clock::useVirtual(wall(2026, 12, 15, 7, 31, 0));
  // Both runs share one process here, so the manager is reset by hand to keep the first run's
  // state out of the second.
  AlarmManager::sharedAlarmManager()->resetForTesting();
  LaunchOptions options;
  {
    // What the host does before launching: pick the notification the user opened.
    LocalNotificationCenter::shared().resetForTesting();
    // The path must be set before load(), which reads back the notifications the first run kept;
    // take() then finds the alarm by its key, ":0" because it has no repeat.
    LocalNotificationCenter::shared().setStorePath(Sandbox::libraryDirectory() + "/LocalNotifications.plist");
    LocalNotificationCenter::shared().load();
    options.localNotification = LocalNotificationCenter::shared().take(uid + ":0");
  }
  ASSERT_TRUE(options.localNotification);
  EXPECT_EQ(options.localNotification->alertBody, "Wake 07:30");
  launch(options);
  recordRings();
  // A ring from a notification carries the whole key, suffix included, whereas the watcher holds
  // the bare uid when it follows an alarm by itself.
  EXPECT_EQ(watcher()->alarmUid(), uid + ":0");
  // The two steps bracket the delay: nothing at 0.79 s, the ring at 0.80 s.
  advance(0.79);
  EXPECT_TRUE(rings.empty());
  advance(0.01);
  ASSERT_EQ(rungUids(), std::vector<std::string>{uid + ":0"});
  EXPECT_TRUE(AlarmManager::isAlarmOnState());
  EXPECT_EQ(Settings::standard().get("snoozeModeOn"), Value(false));
  // The alarm stays on: a notification launch does no launch reset.
  EXPECT_TRUE(isOn(uid));
}

// A notification opened while the first-run download still runs (no main screen yet): the
// ringing screen comes over the download's screen, and its stop works.
TEST_F(ConsoleAlarmTest, ARingOverTheFirstRunScreenIsShownAndItsStopSilencesIt) {
  RawSocketServer objects; // the object store accepts and never answers: the download stays up
  ASSERT_TRUE(objects.start([](RawSocketServer::Connection &c) {
    c.readHead();
    c.waitForClose(20);
  }));
  // The endpoint has to be replaced before launch(), since the download begins with the program.
  // The other settings stay as the bundle has them.
  Value settings = BuildSettings::load(LARKWAVE_BUNDLE_DIR, "", {}, nullptr);
  settings.set("ObjectStoreEndpoint", objects.url(""));
  BuildSettings::set(settings);
  AudioOutput::shared().useCaptureDevice();
  LaunchOptions options;
  // The notification is built by hand with nothing but its key, and this test adds no alarm with
  // that uid, so the ring has to manage without a stored row.
  options.localNotification = make<LocalNotification>();
  options.localNotification->userInfo =
      Value::dictionary({{"AlarmKey", "alarmDB_0123456789ABCDEF0123456789ABCDEF:0"}});
  launch(options);
  advance(0.8 + 1.0 + 2.0); // the ring at 0.8 s, its screen's set-up and sound a second later
  ASSERT_FALSE(app->mainController()) << "the first-run download is still on screen";

  const std::string stop = LS("ALARMING_STOP_ALARM");
  auto tree = run("tree");
  ASSERT_FALSE(tree.failed()) << tree.text();
  // The search includes the quotes, so the label must be a whole text on screen. The check after
  // the tap leaves them out and is stricter: the words may appear nowhere.
  EXPECT_NE(tree.text().find("\"" + stop + "\""), std::string::npos) << tree.text();
  EXPECT_EQ(run("audio").lines().at(0), "playing");
  auto tap = run("tap \"" + stop + "\"");
  ASSERT_FALSE(tap.failed()) << tap.text();
  advance(2.0);
  EXPECT_EQ(run("audio").lines().at(0), "silent");
  EXPECT_FALSE(AlarmManager::isAlarmOnState());
  EXPECT_EQ(run("tree").text().find(stop), std::string::npos);
  objects.stop();
}

// On the program's null device the console tells the same of every kind of source: a built-in
// sound and a station read "playing" while they sound, on the virtual clock as in real time.
TEST_F(ConsoleAlarmTest, AudioTellsTheTruthOfEveryKindOfSourceOnTheNullDevice) {
  const std::string tone = readFile(ToneFiles::get().mp3);
  RawSocketServer station;
  ASSERT_TRUE(station.start([&](RawSocketServer::Connection &c) {
    if (c.readHead().empty())
      return;
    // No Content-Length is sent, so the body lasts until the connection closes. Holding it open
    // after the tone keeps the stream from ending, as with a live station.
    c.write("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + tone);
    c.waitForClose(20);
  }));
  start();
  Settings::standard().set("wifiOnly", false);
  AudioOutput::shared().useNullDevice();
  AudioOutput::shared().setNullDeviceFollowsVirtualClock(true);
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  auto radio = RadioPlayer::sharedRadioPlayer();
  const struct {
    const char *kind;
    std::function<void()> play, stop;
  } cases[] = {
      {"built-in sound", [&] { sound->basicModeWithFileName_folder("A_13", "data/alarmbasic"); },
       [&] { sound->stopAvPlayer(); }},
      {"station",
       [&] {
         radio->doPlayWithURL_checkURL(station.url("/live"), station.url("/live"));
         // A station needs the run loop to connect before it sounds. The wait's result is not
         // checked here; a timeout shows up as a missing "playing" below.
         RunLoop::main().runUntilCondition([&] { return radio->isRadioPlaying(); }, 10);
       },
       [&] { radio->stopRadioPlayStreamer(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    c.play();
    // Both ways of passing time are tried on the same source without restarting it, so it must
    // still be playing after the first when the second begins.
    for (const char *moves : {"advance 2", "run 1"}) {
      ASSERT_FALSE(run(moves).failed());
      auto audio = run("audio");
      EXPECT_EQ(audio.lines().at(0), "playing") << moves << "\n" << audio.text();
    }
    c.stop();
    run("advance 2");
    // Silence is confirmed before the next case, so the station's "playing" cannot be left over
    // from the built-in sound.
    EXPECT_EQ(run("audio").lines().at(0), "silent");
  }
  // The audio output is shared by the whole process, so its clock mode is put back for whatever
  // runs next.
  AudioOutput::shared().setNullDeviceFollowsVirtualClock(false);
  station.stop();
}

} // namespace
