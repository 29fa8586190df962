// Music lists: the alarm's player, the sleep timer's player on the system music player, and
// the sync that keeps the lists in step with the library.
#include "MusicLibraryKit.h"
#include "SleepTimerTestKit.h"

#include "Classes/alarm/AvSoundPlayer.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/EffectSoundPlayer.h"
#include "Classes/alarm/RemoteControlTower.h"
#include "Classes/alarm/iPodLibrarySync.h"
#include "Classes/core/Base_FileManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/mainscreen/MotionWindow.h"
#include "Classes/radio/PlayerDelegate.h"
#include "Platform/audio/AssetPlayer.h"
#include "Platform/base/Localization.h"
#include "Platform/base/Settings.h"
#include "Platform/media/NowPlayingInfoCenter.h"
#include "Platform/ui/AlertView.h"

#include <filesystem>
#include <functional>

#include <unistd.h>

namespace {

// The fixture adds three things to the sleep timer's: a song folder in the sandbox, a counter of
// ring notices, and helpers that store lists and sample what the alarm's player sounds. Lists are
// files in "ipodList" under the caches folder, named "ipodlistData_" plus the uid of their alarm
// or timer. An alarm or timer refers to its list through its sound name.
class MusicListTest : public SleepTimerTest {
protected:
  // Root folder of the installed songs. It stays empty until startWithLibrary() has run, so a test
  // that removes or moves songs has to call that first.
  std::string library;
  // Counts each "alarmSoundPlayNotification". Nothing resets it within a test, so later checks
  // compare with the running total.
  int ringNotices = 0;
  static std::string caches() { return Sandbox::cachesDirectory(); }

  void SetUp() override {
    SleepTimerTest::SetUp();
    // The observer is registered before the test body starts the application, so a notice posted
    // during the launch would be counted too.
    NotificationCenter::defaultCenter().addObserver(observer.get(), "alarmSoundPlayNotification",
                                                    [this](const Notification &) { ++ringNotices; });
  }

  // The application with the fixture library; the sync of the launch has run.
  void startWithLibrary() {
    // The songs have to be in place before startApp(), because the sync of the launch looks at the
    // library. A date in "updateDate" is the sign that this sync is through. Without the wait it
    // could still be running while a test writes its lists.
    library = home + "/Music";
    musiclib::installLibrary(library);
    startApp();
    ASSERT_TRUE(
        RunLoop::main().runUntilCondition([] { return Settings::standard().get("updateDate").isDate(); }, 20))
        << "the launch's library sync";
  }
  // A list saved as the picker saves it: the file, then its date in "updateList".
  void saveList(const std::string &name, const std::vector<std::string> &titles) {
    // Both halves matter to the sync: a list file without an entry in "updateList" is treated as
    // undated. Tests that want that state call writeList() alone.
    musiclib::writeList(name, titles);
    iPodLibrarySync::createMP3UpdateList(name);
  }
  // An alarm at 7:00 that rings a list of those songs in order; the list's name.
  std::string addSongsAlarm(const std::vector<std::string> &titles) {
    // The alarm has to exist first, because the list's name is built from its uid. Shuffle is off
    // so that the songs can be compared in the order given.
    std::string uid =
        addAlarm(7, 0, {{"alarmSoundMode", Value("mp3Mode")}, {"alarmIPodSuffle", Value(false)}});
    std::string list = "ipodlistData_" + uid;
    saveList(list, titles);
    // The editing screen stores the list's name as the sound name.
    Value d = DataManager::getModifyDataForUpdate(row("Alarm", uid));
    // The alarm is read, changed and written back whole, so that only its sound name differs
    // afterwards.
    d.set("alarmSoundName", list);
    DataManager::updateAlarmData_withUid(d, uid);
    return list;
  }
  // The sleep timer set to sound a list of those songs; the list's name.
  std::string saveTimerList(const std::vector<std::string> &titles) {
    // The new dictionary supplies the uid for the list's name, and the same dictionary is stored,
    // so the saved timer and the list file agree on the name.
    Value timerDic = TimerDataManager::createTimerDataDictionary();
    std::string name = "ipodlistData_" + timerDic.get("timerUid").stringValue();
    timerDic.set("timerSoundMode", "mp3Mode");
    timerDic.set("timerSoundName", name);
    TimerDataManager::saveToTimerDataDic(timerDic);
    saveList(name, titles);
    return name;
  }
  // The title of the alarm player's song, sampled every 0.25 s for `seconds`, without repeats.
  std::vector<std::string> alarmSongs(double seconds) {
    // Returns the sequence of songs, not the samples: with songs of two seconds about eight
    // samples in a row give one entry. A list of a single song therefore yields one entry even
    // when it wraps around. A moment without a song is recorded as an empty title, so an exact
    // comparison also shows that no sample fell into a gap.
    auto p = AvMP3Player::defaultAvMP3Player();
    std::vector<std::string> out;
    for (double t = 0; t < seconds; t += 0.25) {
      advance(0.25);
      auto item = p->infoNowPlayingMediaItem(p->currentURL());
      std::string title = item ? item->title() : "";
      if (out.empty() || out.back() != title)
        out.push_back(title);
    }
    return out;
  }
  // Deletes the file of each fixture song with this title and refreshes the index, so that the
  // next sync already sees the library without it. Stored lists are not touched.
  static void removeSong(const std::string &root, const std::string &title) {
    for (const auto &s : musiclib::songs())
      if (title == s.title)
        std::filesystem::remove(root + "/" + s.file);
    changed();
  }
  // The library's index takes the folder's changes at once rather than from its watcher.
  static void changed() { MediaLibrary::defaultMediaLibrary()->refreshForTesting(); }
};

// ---- the alarm's player ----

TEST_F(MusicListTest, ThreeSongsRingInOrderWrapAroundAndAnnounceTheRingOnce) {
  // Follows a ring from the first song through the whole list and back to its start, counting the
  // notices on the way.
  startWithLibrary();
  std::string list = addSongsAlarm({"Song One", "Song Two", "Song Three"});

  // The two checks after this bracket the notice. At 1.05 s the player is playing and the count is
  // still 0; at 1.2 s it is 1. That fits a first song starting 1 s after the alarm's time and a
  // notice 0.1 s later, at 1.1 s.
  const double ring = wall(2026, 12, 15, 7, 0, 0);
  advanceTo(ring + 1.05);
  auto player = AvMP3Player::defaultAvMP3Player();
  ASSERT_TRUE(player->isPlaying());
  EXPECT_EQ(ringNotices, 0);
  advanceTo(ring + 1.2);
  EXPECT_EQ(ringNotices, 1) << "0.1 s after the first song starts";
  // Three whole songs plus half a second reach into a fourth, which must be the first one again.
  // Sampling for less would not show the wrap.
  std::vector<std::string> songs = alarmSongs(3 * musiclib::kSongSeconds + 0.5);
  // The frequency is taken from sound already played: the window from 2.2 s to 2.9 s lies inside
  // the first song, although the clock is now several seconds further on.
  EXPECT_NEAR(frequency(ring + 2.2, ring + 2.9), 440, 5) << "the first song, ramping up";
  EXPECT_EQ(songs, (std::vector<std::string>{"Song One", "Song Two", "Song Three", "Song One"}));
  EXPECT_EQ(ringNotices, 1) << "not again when the list wraps around";
  EXPECT_GT(volume(), 0.0f) << "the ramp started on the notice";

  auto ringing = screen();
  ASSERT_TRUE(ringing);
  press(ringing->alarmOnView()->closeBtn());
  advance(0.5);
  EXPECT_FALSE(player->isPlaying());
  // A new start of a list during a ring announces itself again.
  setRinging(true);
  // The list is started directly here, with the ringing state set by hand. The 0.2 s that follow
  // are enough for the 0.1 s delay of the notice, which raises the total from 1 to 2.
  player->prepareToSetDataWithKey_isSuffleOn(list, true);
  advance(0.2);
  EXPECT_EQ(ringNotices, 2);
  player->stopAvMP3Player();
  setRinging(false);
}

TEST_F(MusicListTest, ShuffleKeepsOneOrderAndSongsNotOnTheDeviceAreLeftOut) {
  startWithLibrary();
  auto player = AvMP3Player::defaultAvMP3Player();
  // "Gone" has no song in the fixture library. The stored information keeps all 4 entries, while
  // only the 3 songs that can be found are counted for playing.
  saveList("ipodlistData_alarmDB_A", {"Song One", "Gone", "Song Three", "Song Two"});
  player->prepareToSetDataWithKey_isSuffleOn("ipodlistData_alarmDB_A", true);
  EXPECT_EQ(player->playTotalCnt(), 3u) << "the song that left the device does not count";
  EXPECT_EQ(player->playInfoListData().size(), 4u);
  std::vector<std::string> order;
  // The shuffled order is read from the play list itself before time moves on, so the test can
  // predict what will be heard without controlling the shuffle.
  for (auto &a : player->playListData())
    order.push_back(player->infoNowPlayingMediaItem(a->URL())->title());
  std::vector<std::string> heard = alarmSongs(3 * musiclib::kSongSeconds + 0.8);
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3), order);
  EXPECT_EQ(heard[3], heard[0]) << "the same order again";
  // Sorting removes the shuffle: whatever the order was, it must hold each of the three songs
  // exactly once. This comes after the comparison with the heard songs, which needs the unsorted
  // order.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"Song One", "Song Three", "Song Two"}));
  player->stopAvMP3Player();
}

struct NoSongsCase {
  const char *name;
  std::vector<std::string> titles; // empty: no list file at all
  // Tells an empty list file from a missing one, as both cases have no titles. With titles given
  // it has no effect.
  bool writeEmpty;
};

class NoSongsTest : public MusicListTest, public ::testing::WithParamInterface<NoSongsCase> {};

// The same unusable list is tried twice. During a ring the player must fall back to a sound,
// because an alarm cannot stay silent; outside a ring it shows an alert and starts no sound.
TEST_P(NoSongsTest, ARingWithoutSongsRingsA08AndOutsideARingTheUserIsTold) {
  const NoSongsCase c = GetParam();
  startWithLibrary();
  std::string uid = addAlarm(7, 0, {{"alarmSoundMode", Value("mp3Mode")}});
  std::string list = "ipodlistData_" + uid;
  // In the "MissingFile" case nothing is saved, yet the alarm is still given the list's name
  // below, so the player meets a name without a file.
  if (!c.titles.empty() || c.writeEmpty)
    saveList(list, c.titles);
  Value d = DataManager::getModifyDataForUpdate(row("Alarm", uid));
  d.set("alarmSoundName", list);
  DataManager::updateAlarmData_withUid(d, uid);
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.3);
  auto sound = AvSoundPlayer::sharedAvSoundPlayer();
  EXPECT_EQ(sound->fileName(), "A_08") << "at once, not after the silence watchdog";
  EXPECT_TRUE(sound->checkAvPlayingState());
  // The volume ramps up from the start of the ring, so it is checked only after some seconds have
  // passed.
  advance(3);
  EXPECT_GT(volume(), 0.0f);
  press(screen()->alarmOnView()->closeBtn());
  advance(0.5);

  // Alerts left from the ring are cleared first, so that the top alert can only come from the call
  // that follows. The ring has been closed by now, which makes this the case outside a ring.
  AlertView::dismissAllForTesting();
  AvMP3Player::defaultAvMP3Player()->prepareToSetDataWithKey_isSuffleOn(list, false);
  auto alert = AlertView::topAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->message(), LS("MP3_NOTEXIST_FILES_ALERT_MESSAGE"));
  EXPECT_FALSE(sound->checkAvPlayingState());
}

// Three ways to end up without a song: no file, a file with no entries, and a file whose entries
// all name songs the library lacks.
INSTANTIATE_TEST_SUITE_P(Lists, NoSongsTest,
                         ::testing::Values(NoSongsCase{"MissingFile", {}, false},
                                           NoSongsCase{"EmptyList", {}, true},
                                           NoSongsCase{"NoSongOnTheDevice", {"Gone", "Gone too"}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MusicListTest, NowPlayingInformationOnlyInRemoteControlMode) {
  startWithLibrary();
  auto player = AvMP3Player::defaultAvMP3Player();
  saveList("ipodlistData_alarmDB_B", {"Song Two"});
  // The information is cleared before the player starts. If it is still nil afterwards, the player
  // has published nothing while remote-control mode is off.
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value());
  player->prepareToSetDataWithKey_isSuffleOn("ipodlistData_alarmDB_B", false);
  EXPECT_EQ(player->currentTitle(), "Song Two");
  EXPECT_TRUE(NowPlayingInfoCenter::defaultCenter().nowPlayingInfo().isNil());
  Settings::standard().set("remoteMode", true);
  // The song is already loaded when the mode changes, so the information must appear in answer to
  // this notification, without a new start of the list.
  NotificationCenter::defaultCenter().post("RemoteControlStateNotification", nullptr, Value(true));
  Value info = NowPlayingInfoCenter::defaultCenter().nowPlayingInfo();
  EXPECT_EQ(info.get(kMediaItemPropertyTitle), Value("Song Two"));
  EXPECT_EQ(info.get(kMediaItemPropertyArtist), Value("Beta"));
  EXPECT_TRUE(info.get(kMediaItemPropertyArtwork).isData());
  EXPECT_NEAR(info.get(kMediaItemPropertyPlaybackDuration).doubleValue(), 2.0, 0.1);
  player->stopAvMP3Player();
  // The setting and the now-playing information are reached through shared objects, so both are
  // put back at the end.
  Settings::standard().set("remoteMode", false);
  NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(Value());
}

// ---- the sync ----

TEST_F(MusicListTest, SyncDropsGoneSongsAndFallsBackForEmptiedLists) {
  startWithLibrary();
  // The two alarms take the two outcomes: this one loses one song of three and keeps its list, the
  // other loses its only song. The snooze, repeat days and time of the second are set so that the
  // fallback can be shown to leave them alone.
  std::string keep = addAlarm(7, 0, {{"alarmSoundMode", Value("mp3Mode")}, {"alarmVolumeLevel", Value(0.6)}});
  std::string empty = addAlarm(
      8, 15, {{"alarmSoundMode", Value("mp3Mode")}, {"alarmSnooze", Value(600)}, {"alarmRepeat", "2,4"}});
  saveList("ipodlistData_" + keep, {"Song One", "Song Two", "Song Three"});
  saveList("ipodlistData_" + empty, {"Song Two"});
  std::string timerList = saveTimerList({"Song Two"});
  Value dates = Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName("ipodList", "updateList");

  // Nothing changed since the last check: nothing happens, even to a list that is missing.
  Settings::standard().set("updateDate",
                           Value::date(MediaLibrary::defaultMediaLibrary()->lastModifiedDate()));
  // With "updateDate" equal to the library's date the check must stop early. Moving the timer's
  // list away makes this visible: a check that went on would find the list missing and could
  // change the timer's sound mode.
  std::filesystem::rename(caches() + "/ipodList/" + timerList, caches() + "/moved");
  iPodLibrarySync::updateMP3Library();
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerSoundMode"), Value("mp3Mode"));
  std::filesystem::rename(caches() + "/moved", caches() + "/ipodList/" + timerList);

  // Leaves the first alarm with two songs, and the second alarm and the timer with none.
  removeSong(library, "Song Two");
  // The check runs on its own thread and hands its changes to the main thread. A song missing at
  // one check stays in its list (a drive slow to mount, a file being replaced)...
  Value before = Settings::standard().get("updateDate");
  detachNewThread([] { iPodLibrarySync::updateMP3Library(); }, "music sync");
  // The main run loop has to turn here, because the changes are carried out on this thread. A
  // changed "updateDate" marks the end of the first check.
  ASSERT_TRUE(RunLoop::main().runUntilCondition(
      [&] { return !(Settings::standard().get("updateDate") == before); }, 20));
  // The empty title is the entry whose song can no longer be found. The list still has three
  // places, so the entry would come alive again if the file returned.
  EXPECT_EQ(musiclib::readList("ipodlistData_" + keep),
            (std::vector<std::string>{"Song One", "", "Song Three"}));
  EXPECT_EQ(row("Alarm", empty)->valueForKey("soundMode"), Value("mp3Mode"));
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerSoundMode"), Value("mp3Mode"));
  // ...and goes when the next check finds it missing too, though the library did not change.
  detachNewThread([] { iPodLibrarySync::updateMP3Library(); }, "music sync");
  // "updateDate" cannot serve as the signal this time, because the library has not changed since
  // the first check. The wait is for the fallback of the emptied alarm instead.
  ASSERT_TRUE(RunLoop::main().runUntilCondition(
      [&] { return row("Alarm", empty)->valueForKey("soundMode").stringValue() == "basicMode"; }, 20));

  EXPECT_EQ(musiclib::readList("ipodlistData_" + keep), (std::vector<std::string>{"Song One", "Song Three"}));
  Value after = Base_FileManager::readNSDictionaryFileInLibCacheFolder_withFileName("ipodList", "updateList");
  EXPECT_EQ(after.get("ipodlistData_" + keep), dates.get("ipodlistData_" + keep)) << "its date is kept";
  // An emptied list goes completely, both its date and its file, so that nothing stale is left for
  // a later check.
  EXPECT_FALSE(after.has("ipodlistData_" + empty));
  EXPECT_FALSE(after.has(timerList));
  EXPECT_FALSE(FileManager::fileExists(caches() + "/ipodList/ipodlistData_" + empty));
  EXPECT_FALSE(FileManager::fileExists(caches() + "/ipodList/" + timerList));
  EXPECT_EQ(Settings::standard().get("updateDate").dateValue(),
            MediaLibrary::defaultMediaLibrary()->lastModifiedDate());
  // The emptied alarm rings A_08 with everything else kept; the other keeps its list.
  auto fallen = row("Alarm", empty);
  EXPECT_EQ(fallen->valueForKey("soundName"), Value("A_08"));
  EXPECT_EQ(fallen->valueForKey("snooze").intValue(), 600);
  EXPECT_EQ(fallen->valueForKey("repeat"), Value("2,4"));
  EXPECT_EQ(fallen->valueForKey("timeHour").intValue(), 8);
  EXPECT_EQ(row("Alarm", keep)->valueForKey("soundMode"), Value("mp3Mode"));
  Value timerNow = TimerDataManager::doMakeTimerDataDic();
  // The timer falls back to a sound of its own, "B_01", not to the alarm's "A_08".
  EXPECT_EQ(timerNow.get("timerSoundMode"), Value("basicMode"));
  EXPECT_EQ(timerNow.get("timerSoundName"), Value("B_01"));
}

TEST_F(MusicListTest, AnAbsentLibraryKeepsEveryListAndASongMovedInsideItStays) {
  startWithLibrary();
  std::string uid = addAlarm(7, 0, {{"alarmSoundMode", Value("mp3Mode")}});
  std::string list = "ipodlistData_" + uid;
  saveList(list, {"Song One", "Song Two"});
  std::string timerList = saveTimerList({"Song Two"});
  // An old date serves twice: it differs from the library's, so the check is not skipped, and if
  // it is still 1000 afterwards, the check did not count the absent library as seen.
  Settings::standard().set("updateDate", Value::date(1000));
  auto file = [&](const std::string &name) { return *FileManager::readData(caches() + "/ipodList/" + name); };
  // The raw bytes are kept, so that even a rewrite with the same songs but other details would be
  // noticed.
  const Data alarmFile = file(list), timerFile = file(timerList);

  // A drive not mounted, or a folder that cannot be read: no news about the songs.
  struct Away {
    const char *what;
    std::function<void()> leave, back;
  };
  // Each case pairs an action with its reverse. The lambdas refer to the local library path and
  // are used only inside this test.
  const Away cases[] = {
      {"missing", [&] { std::filesystem::rename(library, library + ".away"); },
       [&] { std::filesystem::rename(library + ".away", library); }},
      {"unreadable", [&] { std::filesystem::permissions(library, std::filesystem::perms::none); },
       [&] { std::filesystem::permissions(library, std::filesystem::perms::owner_all); }},
  };
  for (const Away &away : cases) {
    if (std::string(away.what) == "unreadable" && ::geteuid() == 0)
      continue; // every folder can be read by root
    // The order matters: the index is refreshed while the folder is away, so that the sync meets
    // the absence, and again after the return. The folder is restored before the checks, so a
    // failed check does not leave it unreadable for the next case.
    away.leave();
    changed();
    iPodLibrarySync::updateMP3Library();
    away.back();
    changed();
    EXPECT_EQ(file(list), alarmFile) << away.what;
    EXPECT_EQ(file(timerList), timerFile) << away.what;
    EXPECT_EQ(row("Alarm", uid)->valueForKey("soundMode"), Value("mp3Mode")) << away.what;
    EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerSoundName"), Value(timerList)) << away.what;
    EXPECT_EQ(Settings::standard().get("updateDate").dateValue(), 1000) << away.what;
  }

  // A song moved into a subfolder is the same song: the lists follow it to its new id.
  std::filesystem::create_directories(library + "/Beta/Live");
  // Only the folder changes; the file name stays "02 Two.mp3". As the id is computed from the path
  // relative to the library, the song gets a new id and the stored one no longer matches.
  std::filesystem::rename(library + "/Beta/02 Two.mp3", library + "/Beta/Live/02 Two.mp3");
  changed();
  iPodLibrarySync::updateMP3Library();
  EXPECT_EQ(musiclib::readList(list), (std::vector<std::string>{"Song One", "Song Two"}));
  EXPECT_EQ(musiclib::readList(timerList), (std::vector<std::string>{"Song Two"}));
  Value stored = Base_FileManager::readNSKeyedFileInLibCacheFolder_withFileName("ipodList", timerList);
  // The titles alone would not prove that the list was rewritten, so the id stored in the file is
  // compared with the one for the new path.
  EXPECT_EQ(stored.at(0).get(kMediaItemPropertyPersistentID).intValue(),
            int64_t(MediaLibrary::persistentIDForRelativePath("Beta/Live/02 Two.mp3")));
  EXPECT_EQ(TimerDataManager::doMakeTimerDataDic().get("timerSoundMode"), Value("mp3Mode"));
}

TEST_F(MusicListTest, WithoutListDatesEveryAlarmListGoesAndItsAlarmFallsBack) {
  startWithLibrary();
  std::string music = addAlarm(7, 0, {{"alarmSoundMode", Value("mp3Mode")}});
  std::string plain = addAlarm(7, 30);
  // writeList() alone leaves these files without dates. Clearing "updateDate" below also removes
  // the trace of the launch's sync, so the check runs as if none had gone before.
  musiclib::writeList("ipodlistData_" + music, {"Song One"});
  musiclib::writeList("ipodlistData_" + plain, {"Song One"});
  Settings::standard().set("updateDate", Value());
  iPodLibrarySync::updateMP3Library();
  EXPECT_FALSE(FileManager::fileExists(caches() + "/ipodList/ipodlistData_" + music));
  // This file goes although its alarm does not use it: removal depends on the missing date, while
  // the fallback depends on the alarm's sound mode.
  EXPECT_FALSE(FileManager::fileExists(caches() + "/ipodList/ipodlistData_" + plain));
  EXPECT_EQ(row("Alarm", music)->valueForKey("soundMode"), Value("basicMode"));
  EXPECT_EQ(row("Alarm", music)->valueForKey("soundName"), Value("A_08"));
  EXPECT_EQ(row("Alarm", plain)->valueForKey("soundName"), Value("A_13"))
      << "an alarm without songs is left alone";
  // The picker's removal of a list without a date keeps its file.
  musiclib::writeList("ipodlistData_X", {"Song One"});
  iPodLibrarySync::removeiPodMP3UpdateListWithUID("X");
  EXPECT_TRUE(FileManager::fileExists(caches() + "/ipodList/ipodlistData_X"));
}

TEST_F(MusicListTest, ASongRemovedFromTheLibraryDropsOutOfTheAlarmOnceTwoActivationsMissIt) {
  startWithLibrary();
  std::string list = addSongsAlarm({"Song One", "Song Two", "Song Three"});
  removeSong(library, "Song Two");
  // Each activation starts a check. The first must finish before the second begins, because only a
  // song missing at two checks is dropped. The second leaves "updateDate" as it is, so its end is
  // seen by the list shrinking to two entries; after the first check it still has three.
  for (int activation = 0; activation < 2; ++activation) {
    Value before = Settings::standard().get("updateDate");
    Application::shared().resignActive();
    Application::shared().becomeActive();
    if (activation == 0) {
      ASSERT_TRUE(RunLoop::main().runUntilCondition(
          [&] { return !(Settings::standard().get("updateDate") == before); }, 20));
    }
  }
  ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return musiclib::readList(list).size() == 2; }, 20));
  advanceTo(wall(2026, 12, 15, 7, 0, 1) + 0.1);
  // Two songs plus 0.8 s reach the third entry, which shows that the shortened list wraps from
  // "Song Three" straight to "Song One".
  std::vector<std::string> songs = alarmSongs(2 * musiclib::kSongSeconds + 0.8);
  EXPECT_EQ(songs, (std::vector<std::string>{"Song One", "Song Three", "Song One"}));
  press(screen()->alarmOnView()->closeBtn());
  advance(0.5);
}

// ---- the sleep timer's player ----

class TitleBar : public Object, public PlayerDelegate {
public:
  std::vector<std::string> channel, song;
  int stops = 0;
  void playerInfoWithChannelTitle(const std::optional<std::string> &t) override {
    channel.push_back(t.value_or(""));
  }
  void playerInfoWithSongTitle(const std::optional<std::string> &t) override {
    song.push_back(t.value_or(""));
  }
  void playInputText(const std::string &) override {}
  void playerInfoStopEvent() override { ++stops; }
  bool respondsToSelector(const std::string &) const override { return true; }
};

TEST_F(MusicListTest, TheTimersListPlaysOnTheSystemPlayerAndReportsEachSong) {
  startWithLibrary();
  auto bar = make<TitleBar>();
  auto ipod = MPMusiciPodPlayer::defaultMPMusiciPodPlayer();
  // The delegate is set before the timer starts; otherwise the report of the first song would be
  // missed.
  ipod->setPlayInfoDelegate(bar);
  Value dic = TimerDataManager::createTimerDataDictionary();
  std::string list = "ipodlistData_" + dic.get("timerUid").stringValue();
  saveList(list, {"Song Three", "Song One"});
  const double t0 = startTimer({{"timerUid", dic.get("timerUid")},
                                {"timerSoundMode", Value("mp3Mode")},
                                {"timerSoundName", Value(list)},
                                {"timerIPodShuffle", Value(false)}});
  auto system = MusicPlayerController::iPodMusicPlayer();
  EXPECT_EQ(system->playbackState(), MusicPlaybackState::Playing);
  EXPECT_EQ(system->queue().size(), 2u);
  // The player's own mode numbers differ from the system's: 1 goes with shuffle off and, further
  // down, 2 with shuffling songs.
  EXPECT_EQ(ipod->shuffleMode(), 1);
  EXPECT_EQ(system->shuffleMode(), MusicShuffleMode::Off);
  EXPECT_EQ(system->repeatMode(), MusicRepeatMode::All);
  EXPECT_TRUE(ipod->isPlayingiPodPlayer());
  // Half a second into the second song. The frequency check looks back at the first one, "Song
  // Three" at 880 Hz, while the system player already names "Song One".
  advance(musiclib::kSongSeconds + 0.5);
  EXPECT_NEAR(frequency(t0 + 0.2, t0 + 1.5), 880, 5);
  EXPECT_EQ(system->nowPlayingItem()->title(), "Song One");
  // Each new song: its title as channel and as song title.
  ASSERT_GE(bar->song.size(), 2u);
  EXPECT_EQ(bar->song.back(), "Song One");
  EXPECT_EQ(bar->channel.back(), "Song One");
  // Searched for at any position, because the number of reports before the second song is not
  // fixed.
  EXPECT_NE(std::find(bar->song.begin(), bar->song.end(), "Song Three"), bar->song.end());
  // Stopping the timer has to undo the whole start: the system player stops, the media
  // notifications are given up and the delegate hears of the stop exactly once.
  timer->stopTimerManager();
  EXPECT_EQ(system->playbackState(), MusicPlaybackState::Stopped);
  EXPECT_FALSE(ipod->isRegisteredForMediaPlayerNotifications());
  EXPECT_EQ(bar->stops, 1);
  // Shuffle on asks the system player to shuffle songs.
  ipod->prepareTimerMP3PlayerWithItemKey_withShuffleState(list, true);
  EXPECT_EQ(ipod->shuffleMode(), 2);
  EXPECT_EQ(system->shuffleMode(), MusicShuffleMode::Songs);
  ipod->stopTimerMP3Player();
}

class RemoteModeTest : public MusicListTest, public ::testing::WithParamInterface<bool> {};

// Runs with remote-control mode off and on. The modes differ in who answers the remote controls
// while the list plays, but a pause from outside must end the timer in both.
TEST_P(RemoteModeTest, ThePlayerTakesTheRemoteControlsAndAPauseFromOutsideEndsTheTimer) {
  const bool remote = GetParam();
  startWithLibrary();
  Settings::standard().set("remoteMode", remote);
  // Turned on because the click that goes with ending the timer is checked at the end.
  Settings::standard().set("clickSoundLock", true);
  app->motionWindow()->registRemoteEvent();
  // Clears the stored state first, so that the value found after the start was set by the player.
  // It must be true in remote-control mode and false otherwise.
  RemoteControlTower::saveTempStopRemoteControl(false);
  Value dic = TimerDataManager::createTimerDataDictionary();
  std::string list = "ipodlistData_" + dic.get("timerUid").stringValue();
  saveList(list, {"Song One", "Song Two"});
  startTimer({{"timerSoundMode", Value("mp3Mode")}, {"timerSoundName", Value(list)}});
  auto system = MusicPlayerController::iPodMusicPlayer();
  EXPECT_EQ(RemoteControlTower::isTempStopRemoteControl(), remote);
  EXPECT_EQ(Application::shared().isReceivingRemoteControlEvents(), !remote)
      << "in remote-control mode the system player answers the remote controls";

  // A pause inside the application leaves the timer running.
  system->pause();
  EXPECT_TRUE(timer->isTimerManagerState());
  // Playing has to resume first, so that the next pause is a real change of state and differs from
  // the first only in the application being in the background.
  system->play();
  // A pause from the lock screen while in the background ends it, with the click.
  Application::shared().enterBackground();
  // The pause takes the route that fits the mode: a remote-control event the system player handles
  // itself, or a pause made directly on that player.
  if (remote)
    EXPECT_TRUE(system->handleRemoteControlEvent(RemoteControlSubtype::Pause));
  else
    system->pause();
  EXPECT_FALSE(timer->isTimerManagerState());
  EXPECT_EQ(system->playbackState(), MusicPlaybackState::Stopped);
  auto click = EffectSoundPlayer::sharedEffectSoundPlayer()->avPlayer();
  EXPECT_TRUE(click && click->isPlaying()) << "the click";
  EXPECT_FALSE(RemoteControlTower::isTempStopRemoteControl());
  EXPECT_TRUE(Application::shared().isReceivingRemoteControlEvents()) << "the window has them back";
  Application::shared().enterForeground();
  Settings::standard().set("remoteMode", false);
}

INSTANTIATE_TEST_SUITE_P(Modes, RemoteModeTest, ::testing::Values(false, true), [](const auto &info) {
  return info.param ? "RemoteControlOn" : "RemoteControlOff";
});

} // namespace
