/*
 * Runs the music library, its queries and the system music player against a real folder of small
 * tagged songs. The fixture installs that folder and points the shared library at it; tests then
 * change files on disk and either rescan at once with refreshForTesting() or turn the run loop
 * until the folder watcher has published the change. Library and player are process-wide, so each
 * fixture test puts them back at its end. Player tests advance audio time and tell the songs apart
 * by the pitch of the captured sound.
 */
#include "AudioTestKit.h"
#include "MusicLibraryKit.h"

#include "Platform/audio/SystemVolume.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"
#include "Platform/device/Application.h"
#include "Platform/media/MediaQuery.h"
#include "Platform/media/MusicPlayerController.h"
#include "Platform/media/NowPlayingInfoCenter.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace {

// Holds the shared library and player together with a folder of three songs: One and Three at the
// top and Two in the subfolder Beta. The observer object serves only as the key under which
// notification blocks are added and removed.
class MediaLibraryTest : public audiotest::AudioTest {
protected:
  Ref<MediaLibrary> library = MediaLibrary::defaultMediaLibrary();
  Ref<MusicPlayerController> player = MusicPlayerController::iPodMusicPlayer();
  std::string root;
  Ref<Object> observer = make<Object>();

  void SetUp() override {
    AudioTest::SetUp();
    root = file("Music");
    musiclib::installLibrary(root);
    // The player is shared too, so a queue, mode or playing state left by an earlier test is
    // cleared before and after each test.
    player->resetForTesting();
  }
  void TearDown() override {
    player->resetForTesting();
    // Takes this test's folder away from the shared library, which lives on after the test.
    library->setFolder("");
    AudioTest::TearDown();
  }
  std::vector<std::string> titles(const std::vector<Ref<MediaItem>> &items) {
    std::vector<std::string> out;
    for (auto &i : items)
      out.push_back(i->title());
    return out;
  }
  // Turns the run loop until the watcher has published what the test waits for.
  bool published(const std::function<bool()> &pred) { return RunLoop::main().runUntilCondition(pred, 10); }
};

// The decoys each fail in their own way: a wrong extension, a song's extension on a file that
// holds no audio, and a real song whose name starts with a dot. None of them may show up in the
// list.
TEST_F(MediaLibraryTest, ScanReadsTagsLengthsAndFilesAndKeepsIdsAcrossScans) {
  std::ofstream(root + "/notes.txt") << "not a song";
  std::ofstream(root + "/broken.mp3") << "not audio either";
  std::filesystem::copy_file(root + "/01 One.mp3", root + "/.hidden.mp3");
  // A song without tags is named after its file.
  std::filesystem::copy_file(musiclib::fixtureFolder() + "/03 Three.mp3", root + "/Untitled #1.wav.mp3");
  // Needs the ffmpeg command on the path. "-map_metadata -1" drops the tags, and the quotes are
  // there because the file names hold spaces.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + root +
                         "/03 Three.mp3' -map_metadata -1 '" + root + "/Plain Song.mp3'")
                            .c_str()),
            0);
  std::filesystem::remove(root + "/Untitled #1.wav.mp3");

  auto items = library->items();
  // The list follows the paths below the folder, not the titles: "01 One", "03 Three", "Beta/02
  // Two", "Plain Song". That is why Song Three comes before Song Two.
  ASSERT_EQ(titles(items), (std::vector<std::string>{"Song One", "Song Three", "Song Two", "Plain Song"}));
  auto two = musiclib::song("Song Two");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->artist(), "Beta");
  EXPECT_EQ(two->albumTitle(), "Fixture");
  EXPECT_NEAR(two->playbackDuration(), 2.0, 0.1);
  // The space in the file name is escaped as %20, while the root is compared as it stands.
  EXPECT_EQ(two->assetURL(), "file://" + root + "/Beta/02%20Two.mp3");
  // The id is derived from the path below the library folder, which is why it stays the same from
  // scan to scan.
  EXPECT_EQ(two->persistentID(), MediaLibrary::persistentIDForRelativePath("Beta/02 Two.mp3"));
  EXPECT_FALSE(two->artwork().empty()) << "the cover picture";
  EXPECT_TRUE(musiclib::song("Song One")->artwork().empty());

  // Another scan, also after other files changed, gives the same ids.
  std::vector<uint64_t> ids;
  for (auto &i : items)
    ids.push_back(i->persistentID());
  // Plain Song is last in the list, so the other three keep their places and can be compared with
  // the saved ids one by one.
  std::filesystem::remove(root + "/Plain Song.mp3");
  library->refreshForTesting();
  auto again = library->items();
  ASSERT_EQ(again.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(again[i]->persistentID(), ids[i]);
}

TEST_F(MediaLibraryTest, ArchivedItemsReadBackTheLibrarysSongOrAnEmptyOne) {
  auto one = musiclib::song("Song One"), three = musiclib::song("Song Three");
  // Archived with Song Three first, so the order read back can be told from the library's own
  // order, and before its file goes, so the archive names a song the library no longer finds.
  Data archive = keyedArchive(MediaItem::archivedArray({three, one}));
  std::filesystem::remove(root + "/03 Three.mp3");
  library->refreshForTesting();
  auto back = MediaItem::itemsWithArchivedArray(*keyedUnarchive(archive));
  // The missing song keeps its place in the list instead of being dropped, so a stored list does
  // not change its length or order.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1]->title(), "Song One");
  EXPECT_EQ(back[1]->assetURL(), one->assetURL());
  // The song left the device: its id only.
  EXPECT_EQ(back[0]->persistentID(), three->persistentID());
  EXPECT_TRUE(back[0]->title().empty());
  EXPECT_EQ(back[0]->playbackDuration(), 0);
  EXPECT_TRUE(back[0]->assetURL().empty());
  EXPECT_TRUE(back[0]->valueForProperty(kMediaItemPropertyTitle).isNil());
  // Entries that are no media item are left out.
  EXPECT_TRUE(MediaItem::itemsWithArchivedArray(Value::array({Value("x"), Value::dictionary()})).empty());
}

TEST_F(MediaLibraryTest, TheIndexFollowsEachChangeOfTheFolderAndNeverOpensAPipe) {
  namespace fs = std::filesystem;
  // A pipe named like a song, there at the first scan and made later: opening one would hang.
  ASSERT_EQ(::mkfifo((root + "/Pipe.mp3").c_str(), 0600), 0);
  // Set again after the pipe is made, so that the scan of this folder meets it.
  library->setFolder(root);
  std::string outside = file("Elsewhere");
  fs::create_directories(outside);
  // Archived while the song still lies at the top of the folder; its id belongs to that path, and
  // the last check below relies on this.
  const Data archivedThree = keyedArchive(MediaItem::archivedArray({musiclib::song("Song Three")}));
  struct Step {
    const char *what;
    std::function<void()> change;
    std::vector<std::string> titles;
  };
  // The steps build on each other and their order matters. Titles come in path order: after the
  // rename "Gamma/Beta/02 Two", "Gamma/Beta/3" and "Gamma/Copy" follow "01 One", which gives One,
  // Two, Three, One. The last step expects the same list as the one before it, since a pipe adds
  // nothing.
  const Step steps[] = {
      {"a new folder with a song",
       [&] {
         fs::create_directories(root + "/Gamma");
         fs::copy_file(root + "/01 One.mp3", root + "/Gamma/Copy.mp3");
       },
       {"Song One", "Song Three", "Song Two", "Song One"}},
      {"a folder moved out",
       [&] { fs::rename(root + "/Beta", outside + "/Beta"); },
       {"Song One", "Song Three", "Song One"}},
      {"a folder moved in",
       [&] { fs::rename(outside + "/Beta", root + "/Gamma/Beta"); },
       {"Song One", "Song Three", "Song Two", "Song One"}},
      {"a song renamed into a subfolder",
       [&] { fs::rename(root + "/03 Three.mp3", root + "/Gamma/Beta/3.mp3"); },
       {"Song One", "Song Two", "Song Three", "Song One"}},
      {"a pipe made",
       [&] { ASSERT_EQ(::mkfifo((root + "/Gamma/Later.mp3").c_str(), 0600), 0); },
       {"Song One", "Song Two", "Song Three", "Song One"}},
  };
  EXPECT_EQ(titles(library->items()), (std::vector<std::string>{"Song One", "Song Three", "Song Two"}));
  for (const Step &step : steps) {
    step.change();
    // The watcher picks up changes on its own time, so the list is compared again and again for up
    // to ten seconds instead of once.
    EXPECT_TRUE(published([&] { return titles(library->items()) == step.titles; })) << step.what;
  }
  library->refreshForTesting(); // the pipe made last is not opened either
  // A moved song is known by the id of its new path.
  EXPECT_EQ(library->itemWithPersistentID(MediaLibrary::persistentIDForRelativePath("Gamma/Beta/02 Two.mp3"))
                ->title(),
            "Song Two");
  // A list that kept the song before it moved finds it again by its tags and length.
  auto back = MediaItem::itemsWithArchivedArray(*keyedUnarchive(archivedThree));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]->title(), "Song Three");
  // The archived id no longer matches a path, yet the item leads to the file at its new place.
  EXPECT_EQ(back[0]->path(), root + "/Gamma/Beta/3.mp3");
}

// A link to a folder elsewhere is part of the library, and its changes are followed; a link
// back up (a loop) ends the walk there.
TEST_F(MediaLibraryTest, ALinkedFolderIsListedAndFollowedAndALoopEnds) {
  namespace fs = std::filesystem;
  std::string outside = file("Elsewhere");
  fs::create_directories(outside);
  fs::copy_file(root + "/01 One.mp3", outside + "/Copy.mp3");
  fs::create_directory_symlink(outside, root + "/Link");
  // Root/Link leads to the outer folder and its Back leads to root again, so a walk that follows
  // every link would go on through Link/Back/Link without end. The expected list holds each song
  // once, plus the copy under Link.
  fs::create_directory_symlink(root, outside + "/Back");
  library->setFolder(root);
  EXPECT_EQ(titles(library->items()),
            (std::vector<std::string>{"Song One", "Song Three", "Song Two", "Song One"}));
  EXPECT_EQ(
      library->itemWithPersistentID(MediaLibrary::persistentIDForRelativePath("Link/Copy.mp3"))->title(),
      "Song One");
  // Written through the real folder and not through the link, so the watch has to cover the link's
  // target.
  fs::copy_file(root + "/03 Three.mp3", outside + "/New.mp3");
  EXPECT_TRUE(published([&] { return library->items().size() == 5; }));
  // The id comes from the path as the library sees it, through the link, not from where the file
  // really lies.
  EXPECT_EQ(library->itemWithPersistentID(MediaLibrary::persistentIDForRelativePath("Link/New.mp3"))->title(),
            "Song Three");
}

// The desktop's music folder comes from its user-dirs.dirs, read without a command.
TEST(MediaLibraryFolderTest, TheDesktopsMusicFolderComesFromUserDirs) {
  std::string dir = makeTempDir("lw-user-dirs");
  // With an empty name the paths below would start at the file system's root, and remove_all would
  // work there.
  ASSERT_FALSE(dir.empty());
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  // The file is read as text: $HOME is replaced, leading spaces and comment lines are allowed, and
  // an absolute path may hold a space. A value that is the home folder itself or a relative path
  // falls back to Music in the home folder, as does a missing file.
  struct Case {
    const char *file; // nullptr: no user-dirs.dirs
    std::string folder;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", dir + "/home/Tunes"},
      {"# set by hand\n  XDG_MUSIC_DIR=\"/srv/my music\"\n", "/srv/my music"},
      {"XDG_MUSIC_DIR=\"$HOME/\"\n", dir + "/home/Music"}, // the home itself: none set up
      {"XDG_MUSIC_DIR=relative\n", dir + "/home/Music"},
      {nullptr, dir + "/home/Music"},
  };
  for (const Case &c : cases) {
    // Clears the file of the case before, so that the case without one really finds none.
    std::filesystem::remove_all(dir + "/config");
    if (c.file)
      writeFile(dir + "/config/user-dirs.dirs", c.file);
    EXPECT_EQ(MediaLibrary::defaultFolder(), c.folder) << (c.file ? c.file : "no file");
  }
  ::setenv("HOME", savedHome.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  std::filesystem::remove_all(dir);
}

TEST_F(MediaLibraryTest, LastModifiedDateMovesWithEveryChangeAndAChangeIsAnnounced) {
  double before = library->lastModifiedDate();
  EXPECT_GT(before, 0);
  // Reading the date must not move it, or a caller comparing two readings would see changes that
  // never happened.
  EXPECT_EQ(library->lastModifiedDate(), before) << "nothing changed";

  int notices = 0;
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), kMediaLibraryDidChangeNotification,
      [&](const Notification &n) {
        // The watching goes on elsewhere, but observers are called on the main thread, so they may
        // touch views without a lock.
        EXPECT_TRUE(RunLoop::isMainThread());
        EXPECT_EQ(n.object, library);
        ++notices;
      },
      library.get());
  // The folder is watched from its first scan on (the looks above waited for it): its events
  // queue up until the watcher takes them.
  library->beginGeneratingLibraryChangeNotifications();
  std::filesystem::remove(root + "/Beta/02 Two.mp3");
  EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return notices > 0; }, 10));
  double removed = library->lastModifiedDate();
  // The date has to grow strictly; an equal one would hide the change from anyone who compares
  // dates.
  EXPECT_GT(removed, before);
  EXPECT_EQ(library->items().size(), 2u);

  // The whole folder gone is a change too.
  library->endGeneratingLibraryChangeNotifications();
  std::filesystem::remove_all(root);
  // Notices have been switched off by now, so this waits on the date and the list themselves: both
  // follow the folder whether or not anyone asked for notices.
  EXPECT_TRUE(published([&] { return library->lastModifiedDate() > removed && library->items().empty(); }));
  NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// A library folder that is not there yet is waited for with a watch on the nearest folder above
// it: made (several levels at once), moved into place, removed with or without the folder above
// it, it is announced each time; and the watch thread stays asleep meanwhile, waking only when
// that folder says something and walking only when it is about the way down.
TEST_F(MediaLibraryTest, AMissingFolderIsWaitedForWithAWatchAboveItAndAnnouncedWhenItComesOrGoes) {
  namespace fs = std::filesystem;
  const std::string home = file("Home"), media = home + "/Media", music = media + "/Music";
  const std::string staging = file("Staging");
  // Only Home is made. Media and Music are both missing, so the nearest folder that can be watched
  // lies two levels above the library.
  fs::create_directories(home);
  fs::create_directories(staging);
  library->setFolder(music);
  int notices = 0;
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), kMediaLibraryDidChangeNotification, [&](const Notification &) { ++notices; },
      library.get());
  library->beginGeneratingLibraryChangeNotifications();
  EXPECT_FALSE(library->isAvailable());
  EXPECT_TRUE(library->items().empty());

  // A name made beside the way down wakes the watcher, which takes it as no news: neither it
  // nor a look after it walks the folder.
  const MediaLibrary::WatchCounts quiet = library->watchCountsForTesting();
  std::ofstream(home + "/notes.txt") << "not the library";
  EXPECT_TRUE(published([&] { return library->watchCountsForTesting().wakes > quiet.wakes; }));
  library->refreshForTesting();
  EXPECT_EQ(library->watchCountsForTesting().walks, quiet.walks);
  EXPECT_EQ(notices, 0);

  // Copies from the fixture's folder, which is still on disk but is no longer the library's
  // folder.
  auto song = [&](const std::string &folder) { fs::copy_file(root + "/01 One.mp3", folder + "/One.mp3"); };
  struct Step {
    const char *what;
    std::function<void()> change;
    bool present;
  };
  // By the time the watch on Home reports Media, Music may already be there with its song. The
  // watcher has to look further down for itself, as no later event need come.
  auto makeTwoLevels = [&] {
    fs::create_directories(music);
    song(music);
  };
  // The library folder gone first, so that the watch stands on the folder above it.
  auto removeLibrary = [&] {
    fs::remove_all(music);
    ASSERT_TRUE(published([&] { return !library->isAvailable(); }));
  };
  // The steps run in order, each starting from what the last one left, and take turns between
  // present and gone, so every step has a change to announce.
  const Step steps[] = {
      {"made two levels at once, then a song copied in", makeTwoLevels, true},
      {"the library folder removed", [&] { fs::remove_all(music); }, false},
      {"made again",
       [&] {
         fs::create_directory(music);
         song(music);
       },
       true},
      {"removed with the folder above it",
       [&] {
         removeLibrary();
         fs::remove_all(media);
       },
       false},
      {"moved into place with the folder above it",
       [&] {
         // The tree is built complete in the staging folder, so a single rename brings in both
         // levels and the song; nothing happens inside Music afterwards that could give it away.
         fs::create_directories(staging + "/Media/Music");
         song(staging + "/Media/Music");
         fs::rename(staging + "/Media", media);
       },
       true},
      {"removed, and the folder above it moved away",
       [&] {
         removeLibrary();
         fs::rename(media, staging + "/Away");
       },
       false},
      {"made two levels at once again", makeTwoLevels, true},
  };
  for (const Step &step : steps) {
    int before = notices;
    step.change();
    // All three are awaited together, because a notice may come when the folder appears and before
    // its song has been copied and listed.
    EXPECT_TRUE(published([&] {
      return notices > before && library->isAvailable() == step.present &&
             titles(library->items()) ==
                 (step.present ? std::vector<std::string>{"Song One"} : std::vector<std::string>{});
    })) << step.what;
  }
  library->endGeneratingLibraryChangeNotifications();
  NotificationCenter::defaultCenter().removeObserver(observer.get());
}

// Where the way down cannot be watched (the library folder is a link whose folder is not there
// yet), the library looks again now and then, and finds it once it is made.
TEST_F(MediaLibraryTest, ALinkToAMissingFolderIsFoundOnceTheFolderIsMade) {
  namespace fs = std::filesystem;
  const std::string target = file("Drive/Music"), link = file("Music Link");
  // A link may be made before its target exists; until then it leads nowhere.
  fs::create_directory_symlink(target, link);
  library->setFolder(link);
  EXPECT_FALSE(library->isAvailable());
  fs::create_directories(target);
  fs::copy_file(root + "/01 One.mp3", target + "/One.mp3");
  // The repeated look has to come round within the ten seconds that published() waits.
  EXPECT_TRUE(published([&] { return library->isAvailable() && library->items().size() == 1; }));
}

TEST_F(MediaLibraryTest, QueriesFilterAndGroupSongs) {
  auto q = MediaQuery::songsQuery();
  q->addFilterPredicate(
      MediaPropertyPredicate::predicateWithValue_forProperty(Value("Alpha"), kMediaItemPropertyArtist));
  EXPECT_EQ(titles(q->items()), (std::vector<std::string>{"Song One", "Song Three"}));
  auto c = MediaQuery::songsQuery();
  c->addFilterPredicate(MediaPropertyPredicate::predicateWithValue_forProperty_comparisonType(
      Value("TWO"), kMediaItemPropertyTitle, MediaPredicateComparison::Contains));
  // "TWO" finds "Song Two": Contains matches part of a title and takes no notice of upper and
  // lower case.
  EXPECT_EQ(titles(c->items()), (std::vector<std::string>{"Song Two"}));

  auto all = MediaQuery::songsQuery();
  // Without a grouping set, every song makes a collection of its own: three songs, three
  // collections.
  EXPECT_EQ(all->collections().size(), 3u);
  all->setGroupingType(MediaGrouping::Artist);
  auto byArtist = all->collections();
  // Alpha has One and Three and Beta has Two, so grouping by artist turns three songs into two
  // collections.
  ASSERT_EQ(byArtist.size(), 2u);
  EXPECT_EQ(byArtist[0]->count(), 2u);
  EXPECT_EQ(byArtist[0]->representativeItem()->artist(), "Alpha");
}

// ---- the system music player ----

TEST_F(MediaLibraryTest, SystemPlayerPlaysItsQueueInOrderAndRepeatsAll) {
  player->setQueueWithQuery(MediaQuery::songsQuery());
  player->setRepeatMode(MusicRepeatMode::All);
  player->play();
  const double t0 = now();
  // Three whole songs and one second more, which takes the player past the end of the queue and
  // into its first song again.
  advance(3 * musiclib::kSongSeconds + 1.0);
  // One, Three, Two (the library's order), then One again.
  const double f[] = {440, 880, 660, 440};
  for (int k = 0; k < 4; ++k) {
    // Starts 0.3 seconds into each song, to keep the change from one song to the next out of the
    // measurement.
    double from = t0 + k * musiclib::kSongSeconds + 0.3;
    EXPECT_NEAR(frequency(from, from + 1.0), f[k], 5) << "song " << k + 1;
  }
  EXPECT_EQ(player->playbackState(), MusicPlaybackState::Playing);
  EXPECT_EQ(player->nowPlayingItem()->title(), "Song One");
  player->stop();
  EXPECT_EQ(player->playbackState(), MusicPlaybackState::Stopped);
  EXPECT_FALSE(player->nowPlayingItem());
}

TEST_F(MediaLibraryTest, SystemPlayerShufflesOnceStopsAfterTheLastSongAndNoticesOnlyWhenAsked) {
  int states = 0, items = 0;
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(
      observer.get(), kMusicPlayerControllerPlaybackStateDidChangeNotification,
      [&](const Notification &) { ++states; }, player.get());
  nc.addObserver(
      observer.get(), kMusicPlayerControllerNowPlayingItemDidChangeNotification,
      [&](const Notification &) { ++items; }, player.get());
  player->setQueueWithQuery(MediaQuery::songsQuery());
  player->play();
  player->pause();
  EXPECT_EQ(states + items, 0) << "no notices unless asked for";
  // Stopped before the notices are switched on, so that the counts below start from a stopped
  // player. The queue survives the stop: play() further down needs no new one.
  player->stop();

  player->beginGeneratingPlaybackNotifications();
  player->setShuffleMode(MusicShuffleMode::Songs);
  player->setRepeatMode(MusicRepeatMode::None);
  player->play();
  std::vector<std::string> order{player->nowPlayingItem()->title()};
  for (int k = 0; k < 2; ++k) {
    // A tenth of a second more than a song, so each step lands just inside the next one.
    advance(musiclib::kSongSeconds + 0.1);
    ASSERT_TRUE(player->nowPlayingItem());
    order.push_back(player->nowPlayingItem()->title());
  }
  // The shuffled order can be any, so it is sorted; what counts is that no song is missing or
  // played twice.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"Song One", "Song Three", "Song Two"})) << "each song once";
  advance(musiclib::kSongSeconds + 0.1);
  EXPECT_EQ(player->playbackState(), MusicPlaybackState::Stopped) << "no repeat: the end of the queue stops";
  // One notice when play() takes the first song, two for the changes between songs, and one when
  // the last song ends and nothing is playing.
  EXPECT_EQ(items, 4) << "three songs, then none";
  // Going from song to song within the queue is not a change of state.
  EXPECT_EQ(states, 2) << "playing, stopped";

  // Remote controls no application takes reach the player.
  EXPECT_TRUE(player->handleRemoteControlEvent(RemoteControlSubtype::TogglePlayPause));
  // The queue ran to its end and is still there, so the toggle starts it again from the stopped
  // state.
  EXPECT_EQ(player->playbackState(), MusicPlaybackState::Playing);
  EXPECT_TRUE(player->handleRemoteControlEvent(RemoteControlSubtype::Pause));
  EXPECT_EQ(player->playbackState(), MusicPlaybackState::Paused);
  player->stop();
  // A null collection empties the queue, and with nothing to play the event is reported as not
  // taken.
  player->setQueueWithItemCollection(nullptr);
  EXPECT_FALSE(player->handleRemoteControlEvent(RemoteControlSubtype::Play)) << "nothing queued";
  nc.removeObserver(observer.get());
}

TEST_F(MediaLibraryTest, SystemPlayerPassesOverSongsThatLeftTheDevice) {
  auto one = musiclib::song("Song One"), two = musiclib::song("Song Two");
  // No song in the library has the id 7. The player has to pass over it to the next entry, Song
  // Two, which also shows that it keeps the given order and not the library's, where One comes
  // first.
  player->setQueueWithItemCollection(
      MediaItemCollection::collectionWithItems({make<MediaItem>()->initWithPersistentID(7), two, one}));
  player->play();
  ASSERT_TRUE(player->nowPlayingItem());
  EXPECT_EQ(player->nowPlayingItem()->title(), "Song Two");
  EXPECT_EQ(player->volume(), SystemVolume::volume());
  player->stop();
}

TEST(NowPlayingInfoCenterTest, KeepsAndDescribesWhatPlays) {
  auto &center = NowPlayingInfoCenter::defaultCenter();
  center.setNowPlayingInfo(Value::dictionary({{kMediaItemPropertyTitle, Value("Song One")},
                                              {kMediaItemPropertyArtist, Value("Alpha")},
                                              {kMediaItemPropertyPlaybackDuration, Value(185.2)},
                                              {kMediaItemPropertyArtwork, Value(Data(12, 1))}}));
  // 185.2 seconds are 3 minutes and 5.2 seconds; the fraction is dropped and the seconds are
  // written with two digits: 3:05. The artwork is described by its size alone.
  EXPECT_EQ(center.describe(), "now playing: \"Song One\" by \"Alpha\", 3:05, artwork 12 bytes");
  // An empty value clears the center, which is shared, so nothing of this test stays behind in it.
  center.setNowPlayingInfo(Value());
  EXPECT_EQ(center.describe(), "now playing: nothing");
}

} // namespace
