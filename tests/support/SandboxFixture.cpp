/*
 * Builds test surroundings in layers: a throwaway home directory, a database store in a directory
 * of its own, the application launched on a virtual clock, and on top of that either alarms with a
 * record of their rings or screens with themes. Much of the state lives in process-wide
 * singletons, so each set-up and launch resets them, and the tear-downs put many back before the
 * home is deleted. Each derived set-up runs its base's first and each derived tear-down runs its
 * base's last. Relaunching within a test keeps the home, so files saved by one launch are there
 * for the next.
 */
#include "SandboxFixture.h"

#include "MailProgramStandIn.h"
#include "Platform/ui/MailComposeViewController.h"

#include "Classes/alarm/AlarmManager.h"
#include "Classes/alarm/CAlarmOnViewControl_iPhone.h"
#include "Classes/alarm/DataManager.h"
#include "Classes/alarm/ScreenControlTower.h"
#include "Classes/alarm/Snooze.h"
#include "Classes/alarm/VAlarmOnView.h"
#include "Classes/core/CoreDataManager.h"
#include "Classes/core/LarkwaveAppDelegate.h"
#include "Classes/core/LarkwaveModel.h"
#include "Classes/core/SettingUpdater.h"
#include "Classes/mainscreen/FlipView.h"
#include "Classes/mainscreen/MainViewController.h"
#include "Classes/more/themes/ThemeImageManager.h"
#include "Classes/more/themes/ThemeMethods.h"
#include "Classes/radio/iCloudControlTower.h"
#include "Platform/audio/AudioSession.h"
#include "Platform/audio/SystemVolume.h"
#include "Platform/base/Bundle.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Localization.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/cloud/UbiquityContainer.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/device/Device.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "Platform/base/Log.h"
#include "Platform/media/MediaLibrary.h"
#include "Platform/store/ManagedObject.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

// ---- files and moments -----------------------------------------------------------------------

std::string readFile(const std::filesystem::path &path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file, byte for byte, and makes missing parent directories first. Failures are
// not reported: the error code only keeps create_directories from throwing.
void writeFile(const std::filesystem::path &path, const std::string &bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// mkdtemp overwrites the six X's in place, so the template has to be a writable string, and that
// same string is then the path of the new directory. An empty result means failure, which both
// set-ups here assert against.
std::string makeTempDir(const char *prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data()))
    return std::string();
  return tmpl;
}

// The zone must be one that TimeZone::named knows, since its result is dereferenced unchecked. For
// example, 2026-12-15 06:59:00 in Europe/Berlin is the same moment as 05:59:00 in GMT.
double wall(int y, int mo, int d, int h, int mi, int s, const char *zone) {
  return *Calendar(*TimeZone::named(zone)).dateFromComponents(DateComponents::dateTime(y, mo, d, h, mi, s));
}

double utc(int y, int mo, int d, int h, int mi, int s) { return wall(y, mo, d, h, mi, s, "GMT"); }

// Uses the default time zone at the time of the call, so the text follows what a fixture has set;
// with Berlin, AppFixture's start reads "2026-12-15 06:59:00 Tue". The fixed locale keeps the
// weekday the same on every machine.
std::string clockText(double moment) {
  DateFormatter f("yyyy-MM-dd HH:mm:ss EEE", Locale("en_US_POSIX"), TimeZone::defaultTimeZone());
  return f.stringFromDate(moment);
}

// ---- SandboxFixture ------------------------------------------------------------------------------

void SandboxFixture::SetUp() {
  RunLoop::setMainThread();
  home = makeTempDir("larkwave-test");
  // An empty home must stop the set-up here: paths are made by appending to it, and "" + "/Music"
  // would be a directory at the root of the real file system.
  ASSERT_FALSE(home.empty());
  ASSERT_TRUE(Sandbox::setHome(home));
  Settings::standard().reset();
  Device::current().resetForTesting();
  Device::current().apply();
  Log::clear();
  // Mail goes to a mail program of the test's, never to the desktop's.
  MailComposeViewController::setMailProgram(make<RecordingMailProgram>());
}

void SandboxFixture::TearDown() {
  Device::current().resetForTesting();
  Device::current().apply();
  // The error code form does not throw, so a home that cannot be removed completely does not fail
  // the test.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// Registers a delegate with the shared application but does not launch it; the caller gets just
// the delegate's object context. The home is switched first, before the delegate exists.
Ref<ManagedObjectContext> useApplicationStore(const std::string &home) {
  Sandbox::setHome(home);
  auto app = make<LarkwaveAppDelegate>();
  Application::shared().setDelegate(app);
  return app->managedObjectContext();
}

bool SandboxFixture::waitFor(const std::function<bool()> &pred, double seconds) {
  return RunLoop::main().runUntilCondition(pred, seconds);
}

// An empty result means either that no alert is up or that the top one has no message.
std::string SandboxFixture::alertMessage() {
  auto a = AlertView::topAlert();
  return a ? a->message() : "";
}

std::string SandboxFixture::caches() const { return Sandbox::cachesDirectory(); }

// ---- StoreFixture --------------------------------------------------------------------------------

void StoreFixture::SetUp() {
  // Works out the store's path only. Nothing is opened until a test calls open().
  dir = makeTempDir("lw-store");
  ASSERT_FALSE(dir.empty());
  path = dir + "/Documents/" + LarkwaveModel::kStoreFileName;
}

void StoreFixture::TearDown() {
  // The fixture's references to the context and the coordinator go before the directory that holds
  // their database file.
  context.reset();
  coordinator.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// May be called again within a test to open the same file anew: the old context is dropped without
// being saved, and a new coordinator takes over. The context is made even when adding the store
// failed, so the caller has to look at the result. A non-null `error` is assigned on success too.
bool StoreFixture::open(std::string *error, PersistentStoreCoordinator::Options options) {
  context.reset();
  coordinator = make<PersistentStoreCoordinator>();
  coordinator->initWithManagedObjectModel(LarkwaveModel::makeModel());
  std::string why;
  bool ok = coordinator->addSQLiteStoreAtPath(path, options, &why);
  if (error)
    *error = why;
  context = make<ManagedObjectContext>();
  context->initWithPersistentStoreCoordinator(coordinator);
  return ok;
}

// Does not save the context. A null object ends the call after a recorded failure, while a refused
// key is recorded and the remaining values are still set.
Ref<ManagedObject> StoreFixture::insert(const std::string &entity,
                                        std::initializer_list<std::pair<const char *, Value>> values) {
  auto o = context->insertNewObjectForEntityForName(entity);
  EXPECT_TRUE(o) << entity;
  if (!o)
    return o;
  for (const auto &[k, v] : values)
    EXPECT_TRUE(o->setValueForKey(k, v)) << k;
  return o;
}

// A failed fetch returns an empty list like a fetch without matches; only the recorded test
// failure tells them apart.
std::vector<Ref<ManagedObject>> StoreFixture::fetch(const std::string &entity,
                                                    std::optional<Predicate> predicate,
                                                    std::vector<SortDescriptor> sort) {
  FetchRequest r = FetchRequest::fetchRequestWithEntityName(entity);
  r.predicate = predicate;
  r.sortDescriptors = sort;
  std::string error;
  auto rows = context->executeFetchRequest(r, &error);
  EXPECT_TRUE(rows) << error;
  return rows ? *rows : std::vector<Ref<ManagedObject>>{};
}

std::vector<std::string> StoreFixture::strings(const std::vector<Ref<ManagedObject>> &rows,
                                               const std::string &key) {
  std::vector<std::string> out;
  for (const auto &r : rows)
    out.push_back(r->valueForKey(key).stringValue());
  return out;
}

// Reads the file through a connection of its own, so it shows what has reached the database rather
// than what the context holds. Only the first column of each row is kept: rows (1, 2) and (NULL,
// 3) give "1" and "NULL".
std::vector<std::string> StoreFixture::rawSQL(const std::string &sql) {
  sqlite3 *db = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char *err = nullptr;
  // Without captures the lambda converts to the plain function pointer SQLite wants; the vector
  // travels through the void pointer instead. Returning anything but 0 would abort the query.
  auto collect = [](void *p, int n, char **cols, char **) {
    if (n > 0)
      static_cast<std::vector<std::string> *>(p)->push_back(cols[0] ? cols[0] : "NULL");
    return 0;
  };
  int rc = sqlite3_exec(db, sql.c_str(), collect, &out, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  sqlite3_free(err);
  // SQLite wants the handle closed even when opening failed, so nothing returns before this.
  sqlite3_close(db);
  return out;
}

// Takes the whole set, changes one key and puts the set back, so the other settings stay. The
// tear-downs here do not undo it; AppFixture's set-up loads the bundle's settings afresh.
void SandboxFixture::setBuildSetting(const std::string &key, const Value &value) {
  Value all = BuildSettings::all();
  all.set(key, value);
  BuildSettings::set(all);
}

// ---- AppFixture ----------------------------------------------------------------------------------

double AppFixture::startTime() { return wall(2026, 12, 15, 6, 59, 0); }

// The base set-up has to come first because the music folder and the cloud container are placed
// under the home it makes. The bundle path is set before the resource root and the localization,
// which both ask Bundle for the resource path.
void AppFixture::SetUp() {
  SandboxFixture::SetUp();
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
  Clock::useVirtual(startTime());
  Bundle::setMainBundlePath(LARKWAVE_BUNDLE_DIR);
  Image::setResourceRoot(Bundle::resourcePath());
  Localization::load(Bundle::resourcePath());
  BuildSettings::set(BuildSettings::load(LARKWAVE_BUNDLE_DIR, "", {}, nullptr));
  // The device's audio as a new process finds it: the speaker, full volume.
  AudioSession::shared().reset();
  SystemVolume::reset(1.0f);
  // The music library of the sandbox (none), not the machine's music folder.
  MediaLibrary::defaultMediaLibrary()->setFolder(home + "/Music");
  // The cloud container of the sandbox, as the host sets one up.
  UbiquityContainer::setContainerPath(home + "/cloud");
  // Last, so that lines logged during the set-up do not turn up in a test's logLines().
  Log::clear();
}

void AppFixture::TearDown() {
  // Background work of the launch (notification sound move, music sync) ends before the home goes.
  waitForDetachedThreads(10);
  DateFormatter::setDevice24HourOverride(std::nullopt);
  SettingUpdater::resetForTesting();
  ScreenControlTower::resetForTesting();
  app.reset();
  Application::shared().resetForTesting();
  if (auto tower = iCloudControlTower::defaultiCloudControlTower())
    tower->resetForTesting();
  RunLoop::main().resetForTesting();
  UbiquityContainer::setContainerPath(std::nullopt);
  // Must stay last: it deletes the home, which holds the cloud container and the notification
  // store.
  SandboxFixture::TearDown();
}

Ref<LarkwaveAppDelegate> AppFixture::launch(const LaunchOptions &options) {
  // A launch stands for a new process: the background work of the one before (the notification
  // sound's move, which writes a setting when it ends) is over before its settings are read, as
  // that process's end would have seen to.
  waitForDetachedThreads(10);
  Application::shared().resetForTesting();
  Sandbox::setHome(home);
  // Drops the values in memory and then loads the stored ones, so that a second launch starts from
  // what was saved, not from what the first left in memory. The home has to be set before the
  // load.
  Settings::standard().reset();
  Settings::standard().load();
  Device::current().resetForTesting();
  Device::current().apply();
  LocalNotificationCenter::shared().resetForTesting();
  // The path must be set between the reset and the load. Scheduled notifications pass from one
  // launch to the next through this file, as they would between two processes.
  LocalNotificationCenter::shared().setStorePath(Sandbox::libraryDirectory() + "/LocalNotifications.plist");
  LocalNotificationCenter::shared().load();
  // A new process makes its settings updater and screen tower anew.
  SettingUpdater::resetForTesting();
  ScreenControlTower::resetForTesting();
  app = make<LarkwaveAppDelegate>();
  Application::shared().setDelegate(app);
  Application::shared().launch(options);
  // Runs what the launch has queued, so the caller does not get the application with that work
  // still waiting.
  RunLoop::main().runPending();
  return app;
}

void AppFixture::launchToMainScreen(const LaunchOptions &options) {
  launch(options);
  DateFormatter::setDevice24HourOverride(true);
  advance(0.1);
  bool shown = RunLoop::main().runUntilCondition(
      [this] {
        auto main = app->mainController();
        return main && main->isViewLoaded();
      },
      30);
  EXPECT_TRUE(shown) << "the main screen did not appear";
  // The main screen's first showing moves the kept notifications to the default sound on a thread
  // of its own, which cancels and schedules each again on the main thread (a shown one equal to
  // it goes with it). A real start does that in its first moments; here the virtual clock could
  // reach a firing first, so the move is over before the test goes on (the clock standing).
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);;) {
    // The thread is recognised by its name, so renaming it where it is started would let this loop
    // end at once. The limit is measured on the steady clock because the virtual one stands still
    // here.
    auto running = runningDetachedThreads();
    if (std::find(running.begin(), running.end(), "notification sound") == running.end())
      break;
    if (std::chrono::steady_clock::now() >= until) {
      ADD_FAILURE() << "the notifications' move to the default sound did not end";
      break;
    }
    // The move hands its cancelling and scheduling to the main thread, which this loop occupies;
    // without running the pending work here it could not finish.
    RunLoop::main().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Tests start on a whole second: a clock at 06:59:00.1 goes to 06:59:01. One already on a whole
  // second still moves on by a full second.
  advanceTo(std::floor(Clock::now()) + 1);
}

void AppFixture::advance(double seconds) { RunLoop::main().advance(seconds); }

// Adding a difference to the clock can leave a rounding error, so the clock is then set to exactly
// `moment`, which lets tests compare times for equality.
void AppFixture::advanceTo(double moment) {
  advance(moment - Clock::now());
  Clock::setVirtualNow(moment);
}

// Plain substring match, oldest limit being the log's capacity: lines beyond the last kCapacity
// are not searched.
std::vector<std::string> AppFixture::logLines(const std::string &containing) const {
  std::vector<std::string> out;
  for (auto &l : Log::last(Log::kCapacity))
    if (l.find(containing) != std::string::npos)
      out.push_back(l);
  return out;
}

// ---- AlarmFixture --------------------------------------------------------------------------------

namespace {
// The watcher's log line up to the alarm's uid. collectRings takes everything after this text as
// the uid, so the closing space belongs to it, and a change to the logged wording has to be made
// here too.
const char *const kRingLine = "AlarmManager doShowAlarmOnView ";
}

void AlarmFixture::SetUp() {
  AppFixture::SetUp();
  AlarmManager::sharedAlarmManager()->resetForTesting();
}

void AlarmFixture::TearDown() {
  // The observer captures this fixture, so it has to be gone before the fixture is. A negative id
  // means that none is registered; 0 counts as a real one.
  if (ringObserver_ >= 0)
    Clock::removeVirtualTimeObserver(ringObserver_);
  ringObserver_ = -1;
  AlarmManager::sharedAlarmManager()->resetForTesting();
  AppFixture::TearDown();
}

// A moment of 0 leaves the clock where it stands, which after the set-up is startTime().
void AlarmFixture::start(double moment) {
  if (moment)
    Clock::useVirtual(moment);
  relaunch();
}

// The watcher is a singleton that outlives the application object, so it is reset by hand to stand
// for a new process. Rings already gathered stay in `rings`.
void AlarmFixture::relaunch(const LaunchOptions &options) {
  AlarmManager::sharedAlarmManager()->resetForTesting();
  launchToMainScreen(options);
  recordRings();
}

void AlarmFixture::recordRings() {
  // Reading starts at the next line to be logged, so earlier ring lines not yet collected are
  // passed over. The observer is registered once and kept over further relaunches.
  ringLogFrom_ = Log::nextSequence();
  // A ring's line is written at the moment it rings; the clock moves on only after it.
  if (ringObserver_ < 0)
    ringObserver_ = Clock::addVirtualTimeObserver([this](double from, double) {
      // Rings are stamped with the time before the step: if one is logged at 07:00:00 and the
      // clock then goes to 07:00:01, `from` is 07:00:00. Other threads are left out because
      // `rings` and ringLogFrom_ have no lock.
      if (RunLoop::isMainThread())
        collectRings(from);
    });
}

// Each round handles the first ring line from ringLogFrom_ on and then moves just past it, so no
// line is counted twice. With matches at 12 and 15 and a start of 10, two rounds run and the start
// ends at 16. It is const so that rungUids() can call it.
void AlarmFixture::collectRings(double at) const {
  for (int64_t seq; (seq = Log::find(kRingLine, ringLogFrom_)) >= 0;) {
    auto lines = Log::since(uint64_t(seq));
    ringLogFrom_ = uint64_t(seq) + 1;
    if (!lines.empty())
      rings.push_back({lines.front().substr(std::string(kRingLine).size()), at});
  }
}

// The observer picks a ring up when the clock next moves, so one logged at the very end of the
// step would still be missing; it is collected here with the present time.
void AlarmFixture::advance(double seconds) {
  AppFixture::advance(seconds);
  if (ringObserver_ >= 0)
    collectRings(Clock::now());
}

void AlarmFixture::stopRing() {
  auto screen = cast<CAlarmOnViewControl_iPhone>(watcher()->ringingView());
  ASSERT_TRUE(screen) << "no ringing screen";
  // The screen sets its ring up a second after it shows; the stop button ends that ring once
  // its buttons have slid away.
  for (int i = 0; i < 20 && !screen->alarmControl(); ++i)
    advance(0.1);
  // The loop above allows 20 steps of 0.1 s, 2 s of virtual time, for a ring that is set up after
  // one second.
  ASSERT_TRUE(screen->alarmControl()) << "the ring was never set up";
  screen->alarmOnView()->closeBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
  advance(0.5);
  // Compares with this screen, not with null, because another alarm's ring may already have taken
  // its place.
  EXPECT_NE(watcher()->ringingView(), screen);
}

Ref<AlarmManager> AlarmFixture::watcher() { return AlarmManager::sharedAlarmManager(); }

std::string AlarmFixture::addAlarm(int hour, int minute,
                                   const std::vector<std::pair<std::string, Value>> &changes) {
  Value d = DataManager::getTempAlarmData();
  // The alarm gets today's date on the virtual clock, even when the given time has already passed
  // today.
  DateComponents now = Calendar().components(Clock::now());
  DateComponents c;
  c.year = now.year;
  c.month = now.month;
  c.day = now.day;
  c.hour = hour;
  c.minute = minute;
  c.second = 0;
  d.set("alarmTime", Value::date(*Calendar().dateFromComponents(c)));
  d.set("alarmTimeHour", hour);
  d.set("alarmTimeMin", minute);
  // Hours run from 0 to 23: 11 gives AM and 12 gives PM.
  d.set("alarmTimeAMPM", hour > 11 ? "PM" : "AM");
  // Applied last, so a change can override anything set above, the uid included; the uid returned
  // is therefore read from the data afterwards. The hour, minute and AM/PM fields are not
  // recomputed from a changed alarmTime.
  for (const auto &[key, value] : changes)
    d.set(key, value);
  EXPECT_TRUE(DataManager::createAlarmData(d));
  AlarmManager::saveToGlobalAlarmState(true);
  return d.get("alarmUID").stringValue();
}

std::string AlarmFixture::addAlarm(int hour, int minute, const std::string &repeat, const std::string &name,
                                   bool on, const std::string &uid) {
  std::string id =
      uid.empty()
          ? addAlarm(hour, minute, {{"alarmRepeat", Value(repeat)}, {"alarmName", Value(name)}})
          : addAlarm(hour, minute,
                     {{"alarmRepeat", Value(repeat)}, {"alarmName", Value(name)}, {"alarmUID", Value(uid)}});
  // An alarm that is to be off is created like any other and then switched off in its row. The
  // global alarm state stays on.
  if (!on)
    CoreDataManager::sharedCoreDataManager()->updateBoolStateWithDB_withUid_withAttribute_withState(
        "Alarm", Value(id), "uid", false);
  return id;
}

// The row's time is the moment of snoozing, while its hour, minute and second are those of the
// end. Snoozed at 07:00:00 for 600 s, it holds 07:00:00 as the time and 7, 10, 0 and AM as the
// parts. The offset from GMT is a fixed 3600 s, Berlin's in winter.
std::string AlarmFixture::addSnooze(const std::string &alarmUid, double snoozedAt, double length) {
  DateComponents due = Calendar().components(snoozedAt + length);
  std::string uid = "snooze_" + alarmUid;
  EXPECT_TRUE(
      Snooze::
          createDatabase_name_time_timeHour_timeMin_timeSec_timeAMPM_repeat_soundMode_soundName_volumeLevel_volumeMode_volumeCount_shakeCount_vibrationMode_ipodShuffle_snooze_secondsFromGMT(
              Value(uid), Value("Wake"), Value::date(snoozedAt), Value(due.hour), Value(due.minute),
              Value(due.second), Value(due.hour > 11 ? "PM" : "AM"), Value("0"), Value("basicMode"),
              Value("A_13"), Value(0.8), Value(false), Value(30), Value(0), Value(false), Value(true),
              Value(long(length)), Value(3600)));
  return uid;
}

// With several rows of the same uid the last one returned is taken; null stands for no match or a
// failed fetch.
Ref<ManagedObject> AlarmFixture::row(const std::string &entity, const std::string &uid) {
  auto rows = CoreDataManager::sharedCoreDataManager()->retrieveAttributeData_attributeName_withValue(
      entity, "uid", Value(uid));
  return rows && !rows->empty() ? rows->back() : nullptr;
}

// An alarm without a row counts as off.
bool AlarmFixture::isOn(const std::string &uid) {
  auto r = row("Alarm", uid);
  return r && r->valueForKey("alarmState").boolValue();
}

std::vector<std::string> AlarmFixture::keys() {
  std::vector<std::string> out;
  for (const auto &n : Application::shared().scheduledLocalNotifications())
    out.push_back(n->userInfoText("AlarmKey"));
  return out;
}

std::vector<Ref<LocalNotification>> AlarmFixture::scheduledWithKey(const std::string &key) {
  std::vector<Ref<LocalNotification>> out;
  for (const auto &n : Application::shared().scheduledLocalNotifications())
    if (n->userInfoText("AlarmKey") == key)
      out.push_back(n);
  return out;
}

// Gives only the next firing of each entry, so a repeating notification appears once, written in
// the default time zone.
std::vector<std::string> AlarmFixture::firings(const std::string &key) {
  std::vector<std::string> out;
  for (const auto &e : LocalNotificationCenter::shared().scheduledEntries())
    if (e.notification->userInfoText("AlarmKey") == key)
      out.push_back(clockText(e.nextFireDate));
  return out;
}

// Takes in rings logged since the clock last moved, so a test need not advance the clock before
// asking.
std::vector<std::string> AlarmFixture::rungUids() const {
  if (ringObserver_ >= 0)
    collectRings(Clock::now());
  std::vector<std::string> out;
  for (auto &r : rings)
    out.push_back(r.uid);
  return out;
}

// ---- ScreenFixture -------------------------------------------------------------------------------

void ScreenFixture::SetUp() {
  AppFixture::SetUp();
  // Undone by AppFixture's tear-down.
  DateFormatter::setDevice24HourOverride(true);
}

void ScreenFixture::TearDown() { AppFixture::TearDown(); }

void ScreenFixture::clockAt(int year, int month, int day, int hour, int minute, int second) {
  // Sets the clock outright, whereas advanceTo() runs the main loop up to the moment.
  Clock::useVirtual(wall(year, month, day, hour, minute, second));
}

void ScreenFixture::installTheme(const std::string &id) { mainscreen_test::installTheme(id); }

void ScreenFixture::useTheme(const std::string &id) { mainscreen_test::useTheme(id); }

namespace mainscreen_test {

void installTheme(const std::string &id) {
  std::string root = ThemeMethods::themeRootDirectory();
  FileManager::createDirectory(root, true);
  std::string zip = Bundle::objectsPath() + "/larkwave/theme/" + id + ".zip";
  // The assertion returns on failure, so a theme that could not be unpacked is not selected.
  ASSERT_TRUE(ThemeMethods::unCompressedWithPath_unDirPath(zip, root)) << zip;
  useTheme(id);
}

void useTheme(const std::string &id) {
  // The setting has to be written before the reload, which is not told the theme's id.
  Settings::standard().set("useCurrentThemeID", id);
  ThemeImageManager::defaultThemeImageManager()->reloadThemeImageData();
}

} // namespace mainscreen_test

std::string ScreenFixture::shown(const Ref<FlipView> &card) {
  return card ? card->currentImageName() : "(no card)";
}

std::string ScreenFixture::imageName(const Ref<ImageView> &v) {
  // A missing view and a view without an image give the same text.
  return v && v->image() ? v->image()->name() : "(none)";
}
