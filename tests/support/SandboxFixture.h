// The one sandbox kit of the tests: file helpers and moments on a zone's clock, and the fixtures
// that give a test a fresh home:
//  - SandboxFixture: a home in a temporary folder (Documents, Library, Library/Caches, tmp) with
//    its settings, for tests that touch files and settings without starting the application;
//  - StoreFixture: an empty folder with the application's store opened in it;
//  - AppFixture: the whole application in a fresh home on the virtual clock, in Europe/Berlin,
//    with the bundle the build made and the real application delegate;
//  - AlarmFixture: the application launched to its main screen, with alarm and snooze rows, the
//    scheduled notifications and a record of every ring;
//  - ScreenFixture: faces and views made without launching, with themes installed.
#pragma once

#include "Platform/device/Application.h"
#include "Platform/store/ManagedObjectContext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class FlipView;
class ImageView;
class LarkwaveAppDelegate;
class LocalNotification;
class AlarmManager;

// ---- files and moments -----------------------------------------------------------------------

// The bytes of a file ("" when it cannot be read).
std::string readFile(const std::filesystem::path &path);
// Writes the bytes, making the folders on the way; an existing file is replaced.
void writeFile(const std::filesystem::path &path, const std::string &bytes);
// A new empty folder under the system's temporary folder ("" when none could be made).
std::string makeTempDir(const char *prefix);

// A moment on the clock of a zone (Berlin unless named).
double wall(int y, int mo, int d, int h, int mi, int s, const char *zone = "Europe/Berlin");
// A moment on the GMT clock.
double utc(int y, int mo, int d, int h, int mi, int s);
// "2026-12-15 07:00:02 Tue" on the default zone's clock.
std::string clockText(double moment);

// A LarkwaveAppDelegate, not launched, becomes the application's delegate on the sandbox at
// home, so that the store operations reach its context (the store file of that home); returns
// that context.
Ref<ManagedObjectContext> useApplicationStore(const std::string &home);

// ---- fixtures ----------------------------------------------------------------------------------

class SandboxFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string caches() const;
  // Turns the main run loop in real time (network replies, other threads' posts) until pred
  // holds; false after the limit.
  static bool waitFor(const std::function<bool()> &pred, double seconds = 10);
  // The message of the alert on top, "" when none is shown.
  static std::string alertMessage();
  // Changes one build setting, keeping the others.
  static void setBuildSetting(const std::string &key, const Value &value);

  std::string home;
};

class StoreFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the store at path with a fresh model, coordinator and context.
  bool open(std::string *error = nullptr, PersistentStoreCoordinator::Options options = {});
  Ref<ManagedObject> insert(const std::string &entity,
                            std::initializer_list<std::pair<const char *, Value>> values);
  std::vector<Ref<ManagedObject>> fetch(const std::string &entity,
                                        std::optional<Predicate> predicate = std::nullopt,
                                        std::vector<SortDescriptor> sort = {});
  static std::vector<std::string> strings(const std::vector<Ref<ManagedObject>> &rows,
                                          const std::string &key);
  // Runs SQL on the file through a connection of its own; returns the first column of each row.
  std::vector<std::string> rawSQL(const std::string &sql);

  std::string dir, path;
  Ref<PersistentStoreCoordinator> coordinator;
  Ref<ManagedObjectContext> context;
};

class AppFixture : public SandboxFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program as a new process would on the current home (settings, notifications
  // and the store read back from disk), launched with the given options.
  Ref<LarkwaveAppDelegate> launch(const LaunchOptions &options = {});
  // Launches, waits for the main screen (the first screen's data download runs on real threads)
  // on a device with a 24-hour clock; the clock then stands at the next whole second.
  void launchToMainScreen(const LaunchOptions &options = {});
  // Moves the virtual clock on, firing what falls due.
  virtual void advance(double seconds);
  // Moves the clock to exactly that moment, firing what falls due on the way.
  void advanceTo(double moment);
  // Log lines since the fixture started that contain the text, in order.
  std::vector<std::string> logLines(const std::string &containing) const;

  Ref<LarkwaveAppDelegate> app;

  // 2026-12-15 06:59:00 in Europe/Berlin.
  static double startTime();
};

class AlarmFixture : public AppFixture {
protected:
  struct Ring {
    std::string uid; // as the ringing screen was asked for it ("uid" or "uid:weekday")
    double at;
  };

  void SetUp() override;
  void TearDown() override;
  void advance(double seconds) override;

  // Launches at `moment` (the fixture's start when 0) to the main screen and records every ring
  // from then on.
  void start(double moment = 0);
  void relaunch(const LaunchOptions &options = {});
  // Records the rings from now on: every ringing screen shown, with the moment it was shown.
  void recordRings();
  // Ends the ring on screen as its stop button does (a one-shot alarm goes off); an alarm that
  // fell due meanwhile rings next.
  void stopRing();

  Ref<AlarmManager> watcher();

  // An alarm saved as the editing screen saves a new one, with the given changes of its
  // dictionary ("alarmRepeat", "alarmSoundMode", ...); switched on, and the global switch on.
  std::string addAlarm(int hour, int minute, const std::vector<std::pair<std::string, Value>> &changes);
  // The same with a repeat text, a name, switched on or off, and a uid of its own.
  std::string addAlarm(int hour, int minute, const std::string &repeat = "0",
                       const std::string &name = "Wake", bool on = true, const std::string &uid = "");
  // A snooze of the alarm made at `snoozedAt`, due `length` seconds later.
  std::string addSnooze(const std::string &alarmUid, double snoozedAt, double length);

  Ref<ManagedObject> row(const std::string &entity, const std::string &uid);
  bool isOn(const std::string &uid);

  // The "AlarmKey" of every scheduled notification, soonest first.
  std::vector<std::string> keys();
  std::vector<Ref<LocalNotification>> scheduledWithKey(const std::string &key);
  // The pending firing of each scheduled notification with that key, as clock texts.
  std::vector<std::string> firings(const std::string &key);

  // The uids rung so far (a ring of this very moment included).
  std::vector<std::string> rungUids() const;

  mutable std::vector<Ring> rings;

private:
  void collectRings(double at) const;
  int ringObserver_ = -1;
  mutable uint64_t ringLogFrom_ = 0;
};

// Themes for any fixture: a theme pack of the bundle's cloud objects unpacked into the theme root
// and made current; a theme made current with its layout loaded.
namespace mainscreen_test {
void installTheme(const std::string &id);
void useTheme(const std::string &id);
} // namespace mainscreen_test

class ScreenFixture : public AppFixture {
protected:
  void SetUp() override;
  void TearDown() override;

  static void clockAt(int year, int month, int day, int hour, int minute, int second);
  // Unpacks a theme pack of the bundle's cloud objects into the theme root and makes it current.
  static void installTheme(const std::string &id);
  static void useTheme(const std::string &id);
  // The list entry a card rests on.
  static std::string shown(const Ref<FlipView> &card);
  static std::string imageName(const Ref<ImageView> &v);
};
