/*
 * Tests local notifications from the single value up to the center that schedules, fires, shows
 * and keeps them. Time is virtual: the run loop's advance moves the clock, due notifications fire,
 * and an active application passes them to RecordingDelegate, whose records the tests compare.
 * Center, application, clock and default zone are shared by the whole process, so the fixture sets
 * them up anew for each test. The tests of the kept file give the center a path in a temporary
 * directory and play a restart by resetting it, setting the path again and loading. Writing
 * happens on another thread, so a test waits for it before reading the file itself.
 */
#include "Platform/device/LocalNotification.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/FiringLedger.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>

namespace {

// Two calls with the same arguments build notifications that are equal by content, which the
// cancel tests rely on. An empty zone makes the fire date a fixed instant instead of a wall clock
// time.
Ref<LocalNotification> note(const std::string &key, std::optional<double> fire,
                            RepeatInterval r = RepeatInterval::None,
                            const std::string &zone = "Europe/Berlin") {
  auto n = make<LocalNotification>();
  n->identifier = key;
  n->fireDate = fire;
  n->timeZone = zone;
  n->repeatInterval = r;
  n->alertBody = "Wake " + key;
  n->soundName = kLocalNotificationDefaultSoundName;
  n->applicationIconBadgeNumber = 1;
  n->userInfo = Value::dictionary({{"AlarmKey", key}});
  return n;
}

// Records what the application hears, with the state and the clock at that moment, and rings it
// (the ring is noted in the firings' ledger, as the application's ring notes it).
class RecordingDelegate : public ApplicationDelegate {
public:
  struct Heard {
    std::string key;
    ApplicationState state;
    double at;
  };
  std::vector<Heard> heard;
  // The three callbacks share this list, so a test can check the order in which they came, not
  // only that they came.
  std::vector<std::string> calls;
  bool application_didFinishLaunchingWithOptions(Application &, const LaunchOptions &) override {
    return true;
  }
  void application_didReceiveLocalNotification(Application &app, const Ref<LocalNotification> &n) override {
    heard.push_back({n->userInfoText("AlarmKey"), app.applicationState(), Clock::now()});
    calls.push_back("notification");
    // The ledger goes by the identifier while heard holds the AlarmKey; note() gives both the same
    // text.
    FiringLedger::shared().noteRung(n->identifier, Clock::now());
  }
  void applicationWillEnterForeground(Application &) override { calls.push_back("willEnterForeground"); }
  void applicationDidBecomeActive(Application &) override { calls.push_back("didBecomeActive"); }
};

class LocalNotificationTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
    // The clock starts on Friday 20 March 2026 at 06:59 in Berlin, nine days before summer time.
    // Adding 7 * 86400 seconds therefore still lands on the same wall clock time a week later.
    Clock::useVirtual(wall(2026, 3, 20, 6, 59, 0));
    center().resetForTesting();
    Application::shared().resetForTesting();
    delegate = make<RecordingDelegate>();
    Application::shared().setDelegate(delegate);
    // The process number keeps test programs that run side by side out of each other's directory;
    // whatever an earlier process with the same number left there is removed first.
    dir = std::filesystem::temp_directory_path() / ("lw-notes-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    center().resetForTesting();
    Application::shared().resetForTesting();
    // Some tests move the default zone to Tokyo, and it would stay there for whatever runs next in
    // this process.
    TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
    std::filesystem::remove_all(dir);
  }
  static LocalNotificationCenter &center() { return LocalNotificationCenter::shared(); }
  void launch() {
    Application::shared().launch(LaunchOptions());
    // Drops what the launch itself recorded, so the tests compare only the calls that follow it.
    delegate->calls.clear();
  }

  Ref<RecordingDelegate> delegate;
  std::filesystem::path dir;
};

TEST_F(LocalNotificationTest, WeeklyRepeatKeepsWallClockTimeAcrossDaylightSavingChanges) {
  // Sunday 22 March 2026, 07:00:02 in Berlin (CET); summer time starts on 29 March and ends on
  // 25 October.
  auto n = note("a:1", wall(2026, 3, 22, 7, 0, 2), RepeatInterval::Week);
  // The result lies strictly after the given time: asked at 22 March 07:00:02, the firing itself,
  // it answers 29 March. The UTC hour goes from 6 to 5 and back to 6 while Berlin reads 07:00:02
  // throughout, so the week into summer time is 167 hours long.
  struct Case {
    double after;
    double expected;
  } cases[] = {
      {wall(2026, 3, 20, 0, 0, 0), utc(2026, 3, 22, 6, 0, 2)},
      {wall(2026, 3, 22, 7, 0, 2), utc(2026, 3, 29, 5, 0, 2)}, // first CEST Sunday
      {wall(2026, 3, 29, 7, 0, 2), utc(2026, 4, 5, 5, 0, 2)},
      {wall(2026, 10, 18, 7, 0, 3), utc(2026, 10, 25, 6, 0, 2)}, // back on CET
      {wall(2027, 3, 22, 12, 0, 0), utc(2027, 3, 28, 5, 0, 2)},  // a year on, CEST again
  };
  for (const auto &c : cases) {
    auto next = n->nextFireDate(c.after);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, c.expected) << Value::date(c.after).description();
  }

  // Through the run loop: each firing comes at its exact second while time advances.
  launch();
  center().schedule(n);
  Clock::useVirtual(wall(2026, 3, 22, 7, 0, 0));
  // Eight days from two seconds before the first firing take in 22 and 29 March but not 5 April,
  // hence two firings.
  RunLoop::main().advance(8 * 86400);
  ASSERT_EQ(delegate->heard.size(), 2u);
  EXPECT_EQ(delegate->heard[0].at, utc(2026, 3, 22, 6, 0, 2));
  EXPECT_EQ(delegate->heard[1].at, utc(2026, 3, 29, 5, 0, 2));
  EXPECT_EQ(delegate->heard[1].state, ApplicationState::Active);
  ASSERT_EQ(center().scheduledEntries().size(), 1u); // repeating: stays
  EXPECT_EQ(center().scheduledEntries()[0].nextFireDate, utc(2026, 4, 5, 5, 0, 2));
}

TEST_F(LocalNotificationTest, ZonedFireDateMovesWithTheDefaultZoneAbsoluteOneDoesNot) {
  double fire = wall(2026, 3, 21, 7, 0, 2);
  auto zoned = note("z:0", fire);
  auto absolute = note("u:0", fire, RepeatInterval::None, "");
  center().schedule(zoned);
  center().schedule(absolute);
  // Nothing is called on the center after this, so the entries read below have to follow the new
  // default zone by themselves.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Tokyo"));
  std::map<std::string, double> next;
  for (auto &e : center().scheduledEntries())
    next[e.notification->userInfoText("AlarmKey")] = e.nextFireDate;
  // Tokyo is nine hours ahead of UTC, so 07:00:02 there on 21 March is 22:00:02 UTC on the day
  // before, eight hours earlier than in Berlin.
  EXPECT_EQ(next["z:0"], utc(2026, 3, 20, 22, 0, 2)); // 07:00:02 in Tokyo
  EXPECT_EQ(next["u:0"], fire);
}

TEST_F(LocalNotificationTest, KeepsEveryScheduledOneSoonestFirst) {
  // More than a phone would keep: on this system each is also a timer, so none is left out.
  center().setStorePath((dir / "LocalNotifications.plist").string());
  std::vector<int> order(70);
  for (int i = 0; i < 70; ++i)
    order[size_t(i)] = i;
  // The fixed seed makes a failure repeatable, and the shuffled order shows that the center sorts
  // by date and not by arrival.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  double base = Clock::now() + 3600;
  for (int i : order)
    center().schedule(note("k:" + std::to_string(i), base + i * 60));
  // Scheduled last but due a minute before k:0, so it must come out first and moves every other
  // one up by an index.
  center().schedule(note("early", base - 60));
  auto all = center().scheduled();
  ASSERT_EQ(all.size(), 71u);
  EXPECT_EQ(all.front()->identifier, "early");
  for (size_t i = 1; i < all.size(); ++i)
    EXPECT_EQ(all[i]->identifier, "k:" + std::to_string(i - 1));
  // And all of them come back from the kept file.
  center().load();
  EXPECT_EQ(center().scheduled().size(), 71u);
}

// The identifiers the center keeps counted are the scheduled list's after every kind of change,
// and a prefix finds its own identifiers only.
TEST_F(LocalNotificationTest, TheCountedIdentifiersFollowEveryChangeOfTheList) {
  center().setStorePath((dir / "LocalNotifications.plist").string());
  launch();
  double t = Clock::now() + 3600;
  // Asks the center for the counts it maintains, while walked below counts afresh over the
  // scheduled list. Any change that updates one and forgets the other makes the two maps differ.
  auto counted = [](const std::string &prefix) {
    std::map<std::string, int> out;
    center().visitScheduledIdentifiers(prefix, [&](const std::string &id, int n) { out[id] = n; });
    return out;
  };
  auto walked = [] {
    std::map<std::string, int> out;
    center().visitScheduled([&](const LocalNotification &n) { ++out[n.identifier]; });
    return out;
  };
  // Held on to so that a later step can cancel exactly this one. The other "a:2" is due a minute
  // later, so it is not equal and stays, and the count must drop from 2 to 1 instead of vanishing.
  auto twice = note("a:2", t, RepeatInterval::Week);
  struct Step {
    const char *what;
    std::function<void()> change;
  } steps[] = {
      {"schedules",
       [&] {
         center().performChanges([&] {
           center().schedule(twice);
           center().schedule(note("a:2", t + 60, RepeatInterval::Week));
           center().schedule(note("a:3", t, RepeatInterval::Week));
           center().schedule(note("ab:1", t));
           center().schedule(note("b:0", t + 120));
           center().schedule(note("soon:0", Clock::now() + 30));
           center().schedule(note("daily:0", Clock::now() + 30, RepeatInterval::Day));
         });
       }},
      {"a cancel of one of equal identifiers", [&] { center().cancel(*twice); }},
      {"a cancel by test",
       [&] { center().cancelWhere([](const LocalNotification &n) { return n.identifier == "a:3"; }); }},
      {"a take of a one-shot", [&] { center().take("b:0"); }},
      {"a take of a repeating one", [&] { center().take("a:2"); }},
      {"firings", [&] { RunLoop::main().advance(31); }},
      {"a zone change",
       [&] {
         // Moving from Berlin to Tokyo brings zoned dates eight hours forward, so the one-shot
         // "ab:1", due within the hour before, is now overdue. The counts have to match however
         // the center settles that.
         TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Tokyo"));
         center().timeZoneDidChange();
       }},
      {"a load", [&] { center().load(); }},
      {"everything cancelled", [&] { center().cancelAll(); }},
  };
  // The steps build on each other and run in this order on one list; none of them starts afresh.
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(counted(""), walked());
    std::map<std::string, int> own;
    for (const auto &[id, n] : walked())
      if (id.rfind("a:", 0) == 0)
        own[id] = n;
    EXPECT_EQ(counted("a:"), own);
  }
  EXPECT_TRUE(counted("").empty());
}

TEST_F(LocalNotificationTest, DeliveryWhileActiveOneShotLeavesRepeatingStays) {
  launch();
  double t = Clock::now() + 60;
  center().schedule(note("once:0", t));
  center().schedule(note("daily:1", t, RepeatInterval::Day));
  // Runs a second past the firing time, yet both are heard at exactly t: the clock stands at the
  // due time while a firing is delivered.
  RunLoop::main().advance(61);
  ASSERT_EQ(delegate->heard.size(), 2u);
  for (auto &h : delegate->heard) {
    EXPECT_EQ(h.state, ApplicationState::Active);
    EXPECT_EQ(h.at, t);
  }
  auto left = center().scheduled();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->userInfoText("AlarmKey"), "daily:1");
  EXPECT_TRUE(center().shown().empty()); // the system shows nothing to an active application
}

TEST_F(LocalNotificationTest, PastOneShotFiresAtOncePastRepeatingWaitsForItsNextOccurrence) {
  launch();
  double now = Clock::now();
  center().schedule(note("late:0", now - 30));
  center().schedule(note("weekly:2", now - 30, RepeatInterval::Week));
  // Without a fire date there is nothing to wait for, so it fires at once like the overdue
  // one-shot. These two are the firings counted below.
  center().schedule(note("nodate:0", std::nullopt));
  // Runs what is due without moving the clock, which is why the firing time can be compared with
  // now exactly.
  RunLoop::main().runPending();
  ASSERT_EQ(delegate->heard.size(), 2u);
  EXPECT_EQ(delegate->heard[0].at, now);
  auto left = center().scheduledEntries();
  ASSERT_EQ(left.size(), 1u);
  // The repetition counts on from the original date, 30 seconds ago, and not from the moment of
  // scheduling.
  EXPECT_EQ(left[0].nextFireDate, now - 30 + 7 * 86400);
}

TEST_F(LocalNotificationTest, InTheBackgroundItIsShownAndOpeningItBringsTheApplicationBack) {
  launch();
  Application::shared().enterBackground();
  center().schedule(note("bg:0", Clock::now() + 10));
  RunLoop::main().advance(11);
  EXPECT_TRUE(delegate->heard.empty());
  // In the background the notification goes to the shown list and its badge number of 1 to the
  // icon; the delegate hears nothing until it is opened.
  ASSERT_EQ(center().shown().size(), 1u);
  EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 1);

  bool wasShown = false;
  // Taking it also removes it from the shown list, and the flag tells the caller that it had been
  // on display.
  auto n = center().take("bg:0", &wasShown);
  ASSERT_TRUE(n);
  EXPECT_TRUE(wasShown);
  EXPECT_TRUE(center().shown().empty());
  delegate->calls.clear();
  // The delegate hears the notification between the two calls of the return to the foreground,
  // which is why the recorded state is Inactive although the application ends up Active.
  Application::shared().openLocalNotification(n);
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"willEnterForeground", "notification", "didBecomeActive"}));
  ASSERT_EQ(delegate->heard.size(), 1u);
  EXPECT_EQ(delegate->heard[0].state, ApplicationState::Inactive);
  EXPECT_EQ(Application::shared().applicationState(), ApplicationState::Active);
}

TEST_F(LocalNotificationTest, AHandOverIsOneFiringWithTheCentersOwnAndOpensInTheBackground) {
  // Another start of the program hands a notification over (the user's service manager at its
  // firing time): the application hears each firing once, whichever of the two comes first.
  launch();
  double t = Clock::now() + 60;
  center().schedule(note("first:0", t));
  center().schedule(note("handed:2", t, RepeatInterval::Week)); // stays scheduled when handed over
  RunLoop::main().advance(59);
  // The hand-over comes a second before the due time and is delivered right away. The center's own
  // firing at t then counts as the same one and is not heard again.
  EXPECT_EQ(center().receiveHandedOver("handed:2"), "it received the notification handed:2");
  RunLoop::main().advance(2); // both fire here
  // The other order: the center rang this one at t, so the hand-over a second later only reports
  // that and delivers nothing.
  EXPECT_EQ(center().receiveHandedOver("first:0"), "it had rung the notification first:0 already");
  std::vector<std::string> keys;
  for (const auto &h : delegate->heard)
    keys.push_back(h.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"handed:2", "first:0"}));
  ASSERT_EQ(center().scheduled().size(), 1u);
  EXPECT_EQ(center().scheduledEntries()[0].nextFireDate, t + 7 * 86400);

  // Later on, the same key is a firing of its own; in the background it opens the application.
  RunLoop::main().advance(FiringLedger::kSameFiring);
  Application::shared().enterBackground();
  delegate->calls.clear();
  EXPECT_EQ(center().receiveHandedOver("first:0"), "it opened the notification first:0");
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"willEnterForeground", "notification", "didBecomeActive"}));
}

TEST_F(LocalNotificationTest, CancelRemovesEqualNotificationsOnly) {
  double t = Clock::now() + 600;
  center().schedule(note("a:1", t, RepeatInterval::Week));
  center().schedule(note("a:1", t, RepeatInterval::Week));
  auto other = note("a:1", t, RepeatInterval::Week);
  // The identifier and all else stay the same; the text alone makes it unequal, so the cancel
  // below must spare it.
  other->alertBody = "something else";
  center().schedule(other);
  // Handed-out copies are independent: changing one changes nothing scheduled.
  auto copies = Application::shared().scheduledLocalNotifications();
  copies[0]->userInfo.set("AlarmKey", "changed");
  EXPECT_EQ(center().scheduled()[0]->userInfoText("AlarmKey"), "a:1");

  // A newly built notification is enough, because the comparison goes by content and not by
  // object. One call removes both equal entries.
  Application::shared().cancelLocalNotification(note("a:1", t, RepeatInterval::Week));
  auto left = center().scheduled();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->alertBody, "something else");
}

TEST_F(LocalNotificationTest, ListsSurviveAReloadAndMissedFiringsAreShown) {
  std::string path = (dir / "Library" / "LocalNotifications.plist").string();
  center().setStorePath(path);
  double now = Clock::now();
  center().schedule(note("soon:0", now + 60));
  center().schedule(note("weekly:3", now + 120, RepeatInterval::Week));
  center().schedule(note("later:0", now + 86400));
  // Soonest first, so index 2 is "later:0", the one that is not yet due after the restart.
  auto before = center().scheduledEntries();

  // The program ends; the clock moves on past two firings before it starts again.
  center().resetForTesting();
  EXPECT_TRUE(center().scheduled().empty());
  // An hour on, the firings at 60 and 120 seconds have been missed, while the one a day ahead
  // still waits.
  Clock::useVirtual(now + 3600);
  center().setStorePath(path);
  center().load();
  auto after = center().scheduledEntries();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(after[0].notification->isEqual(*before[2].notification) ||
              after[1].notification->isEqual(*before[2].notification));
  std::vector<std::string> shown;
  for (auto &n : center().shown())
    shown.push_back(n->userInfoText("AlarmKey"));
  // Missed firings are shown in the order they were due. The weekly one is in both lists: shown
  // for the missed time and scheduled for the next.
  EXPECT_EQ(shown, (std::vector<std::string>{"soon:0", "weekly:3"}));
  for (auto &e : after) {
    if (e.notification->userInfoText("AlarmKey") == "weekly:3") {
      EXPECT_EQ(e.nextFireDate, now + 120 + 7 * 86400);
    }
  }

  // And what load() derived is itself kept.
  center().resetForTesting();
  center().setStorePath(path);
  center().load();
  EXPECT_EQ(center().scheduled().size(), 2u);
  EXPECT_EQ(center().shown().size(), 2u);
}

// The kept file is written on the file writer's thread: while the disk stalls, a change, a
// reload of the lists and a firing go on without it, and the file gets the newest lists after.
TEST_F(LocalNotificationTest, AStalledDiskHoldsUpNoChangeReloadOrFiring) {
  std::string path = (dir / "LocalNotifications.plist").string();
  center().setStorePath(path);
  launch();
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false;
  // The function that supplies the data runs on the writer's thread and blocks there until
  // released is set, which stands for a disk that does not answer.
  FileWriter::shared().write((dir / "stalled").string(), [&]() -> std::optional<Data> {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    return std::nullopt;
  });
  {
    // Waits until the writer is really inside the blocked function; otherwise the changes below
    // could be written before the stall begins. The condition is checked under the lock, so a
    // wake-up that came earlier is not missed.
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  double t = Clock::now() + 60;
  center().performChanges([&] {
    center().schedule(note("soon:0", t));
    center().schedule(note("later:0", t + 3600));
  });
  center().schedule(note("weekly:3", t + 120, RepeatInterval::Week));
  center().load();
  EXPECT_EQ(center().scheduled().size(), 3u) << "the reload read what the center kept last";
  RunLoop::main().advance(61);
  ASSERT_EQ(delegate->heard.size(), 1u);
  EXPECT_EQ(delegate->heard[0].key, "soon:0");
  EXPECT_EQ(delegate->heard[0].at, t);
  // Has to be checked before the release below, while the writer is still held.
  EXPECT_FALSE(FileManager::fileExists(path)) << "nothing was written while the disk stalled";
  {
    // The lock ends with this block. If it were still held during the wait that follows, the
    // writer could not wake and take it to go on.
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  auto kept = readPropertyListFile(path);
  ASSERT_TRUE(kept);
  std::vector<std::string> keys;
  for (const Value &e : kept->get("scheduled").arrayRef())
    keys.push_back(e.get("notification").get("identifier").stringValue());
  // The file shows the state after the firing: "soon:0" is gone, and the others stand soonest
  // first, at t + 120 and t + 3600 seconds.
  EXPECT_EQ(keys, (std::vector<std::string>{"weekly:3", "later:0"}));
}

// Earlier builds kept the lists as XML: such a file is read, and the next write keeps them in the
// binary form, where the texts the notifications share are written once.
TEST_F(LocalNotificationTest, AnXMLFileOfAnEarlierBuildIsReadAndTheListsAreKeptInBinary) {
  std::string path = (dir / "LocalNotifications.plist").string();
  center().setStorePath(path);
  double t = Clock::now() + 3600;
  for (int i = 0; i < 20; ++i)
    center().schedule(note("weekly:" + std::to_string(i), t + i * 60, RepeatInterval::Week));
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  auto kept = readPropertyListFile(path);
  ASSERT_TRUE(kept);
  // Returns the first eight bytes, which name the format of a binary list. The minimum covers a
  // shorter file, and a missing one gives an empty text.
  auto head = [&] {
    Data d = FileManager::readData(path).value_or(Data());
    return std::string(d.begin(), d.begin() + long(std::min<size_t>(8, d.size())));
  };
  EXPECT_EQ(head(), "bplist00");
  size_t binary = FileManager::readData(path)->size();
  // Puts the same content back as XML behind the center's back, as an earlier build would have
  // left it.
  ASSERT_TRUE(writePropertyListFile(path, *kept, PropertyListFormat::XML));
  EXPECT_LT(binary * 2, FileManager::readData(path)->size()) << "the binary form is the smaller";

  // Without this the center would still hold the lists in memory, and finding 20 of them would say
  // nothing about reading XML.
  center().resetForTesting();
  center().setStorePath(path);
  center().load();
  ASSERT_EQ(center().scheduled().size(), 20u);
  // A minute before the first weekly one, so it sorts to the front, and the write it causes is
  // what turns the file back to binary.
  center().schedule(note("new:0", t - 60));
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  EXPECT_EQ(head(), "bplist00");
  center().resetForTesting();
  center().setStorePath(path);
  center().load();
  auto all = center().scheduled();
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all.front()->identifier, "new:0");
  EXPECT_EQ(all.back()->identifier, "weekly:19");
}

TEST_F(LocalNotificationTest, BrokenStoreIsSetAsideAndTheListStartsEmpty) {
  std::string path = (dir / "LocalNotifications.plist").string();
  ASSERT_TRUE(FileManager::writeDataAtomically(path, std::string("<plist><dict><key>x</key")));
  center().setStorePath(path);
  center().load();
  EXPECT_TRUE(center().scheduled().empty());
  EXPECT_TRUE(FileManager::fileExists(path + ".broken"));
  // The path is free again once the broken file has been moved, so the next change writes a new
  // file there, which the second load reads.
  center().schedule(note("new:0", Clock::now() + 60));
  center().resetForTesting();
  center().setStorePath(path);
  center().load();
  EXPECT_EQ(center().scheduled().size(), 1u);
}

// A kept file that is no list of notifications is set aside whole and the lists start empty; one
// whose lists are missing or not lists starts them empty where it lies.
TEST_F(LocalNotificationTest, AKeptFileOfTheWrongShapeStartsTheListsEmpty) {
  std::string path = (dir / "LocalNotifications.plist").string();
  center().setStorePath(path);
  center().schedule(note("soon:0", Clock::now() + 60));
  center().schedule(note("later:0", Clock::now() + 3600));
  // The bytes are read straight from the disk next, so the write has to be finished.
  ASSERT_TRUE(FileWriter::shared().waitUntilWritten(30));
  // A genuine file, used twice: its first half is the cut-off case, and the whole is put back at
  // the end to show that the shapes were to blame for the empty lists.
  const Data written = *FileManager::readData(path);
  auto binary = [](const Value &v) { return propertyListToData(v, PropertyListFormat::Binary); };
  const struct {
    const char *name;
    Data bytes;
    // True where the top of the file cannot be read or is no dictionary. A dictionary without
    // usable lists gives empty ones but keeps its place.
    bool setAside;
  } cases[] = {
      {"cut short", Data(written.begin(), written.begin() + long(written.size() / 2)), true},
      {"a list, not a dictionary", binary(Value::array({Value("x")})), true},
      {"no lists", binary(Value::dictionary({{"other", Value("x")}})), false},
      {"lists of the wrong kind",
       binary(
           Value::dictionary({{"scheduled", Value("x")}, {"shown", Value::dictionary({{"a", Value(1)}})}})),
       false},
  };
  for (const auto &c : cases) {
    center().resetForTesting();
    // The file set aside by the case before would otherwise count for this one. Removing a file
    // that does not exist is no error here.
    std::filesystem::remove(path + ".broken");
    ASSERT_TRUE(FileManager::writeDataAtomically(path, c.bytes)) << c.name;
    center().setStorePath(path);
    center().load();
    EXPECT_TRUE(center().scheduled().empty()) << c.name;
    EXPECT_TRUE(center().shown().empty()) << c.name;
    EXPECT_EQ(FileManager::fileExists(path + ".broken"), c.setAside) << c.name;
  }
  // The file as written gives its lists back.
  center().resetForTesting();
  ASSERT_TRUE(FileManager::writeDataAtomically(path, written));
  center().setStorePath(path);
  center().load();
  std::vector<std::string> keys;
  for (const auto &n : center().scheduled())
    keys.push_back(n->identifier);
  EXPECT_EQ(keys, (std::vector<std::string>{"soon:0", "later:0"}));
}

TEST(LocalNotificationValue, RoundTripsThroughItsPropertyListForm) {
  auto n = note("x:5", 1000.5, RepeatInterval::Month);
  n->alertAction = "Open";
  n->hasAction = false;
  n->userInfo.set("extra", Value::array({1, "two"}));
  // The half second in the date, the action text, the switched-off action and the nested list all
  // have to come through the value form.
  auto back = LocalNotification::fromValue(n->toValue());
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(*n));
  EXPECT_EQ(back->alertAction, "Open");
  EXPECT_FALSE(back->hasAction);
  // A value that is no dictionary gives a null reference, which callers have to check for.
  EXPECT_EQ(LocalNotification::fromValue(Value("nope")), nullptr);
}

TEST(LocalNotificationRepeat, MonthlyPinsToTheMonthsLastDay) {
  // This test does not use the fixture, so it sets the zone itself instead of relying on what ran
  // before.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
  auto n = note("m:0", wall(2026, 1, 31, 8, 0, 0), RepeatInterval::Month);
  EXPECT_EQ(*n->nextFireDate(wall(2026, 1, 31, 8, 0, 0)), wall(2026, 2, 28, 8, 0, 0));
  // Each occurrence is worked out from the original date, the 31st. February shortens it to the
  // 28th, but March returns to the 31st instead of staying on the 28th.
  EXPECT_EQ(*n->nextFireDate(wall(2026, 2, 28, 8, 0, 0)), wall(2026, 3, 31, 8, 0, 0));
  // A one-shot has no next date once asked at its own fire time.
  EXPECT_FALSE(note("o:0", 100.0)->nextFireDate(100.0));
}

} // namespace
