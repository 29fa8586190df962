// The scheduled notifications as the user's service manager keeps them: the units' calendar
// events fire when the notifications do (checked by systemd's own reading of them), the units
// pass systemd's verification, a hostile key stays one word, and the units on disk follow every
// schedule, cancel and renewal, and a restart after a kill.
#include "Platform/device/UserServiceManager.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

Ref<LocalNotification> berlinNotification(const std::string &key, double fire,
                                          RepeatInterval r = RepeatInterval::None) {
  auto n = make<LocalNotification>();
  n->identifier = key;
  n->fireDate = fire;
  n->timeZone = "Europe/Berlin";
  n->repeatInterval = r;
  n->alertBody = "Wake";
  n->soundName = kLocalNotificationDefaultSoundName;
  n->applicationIconBadgeNumber = 1;
  n->userInfo = Value::dictionary({{"AlarmKey", key}});
  return n;
}

bool haveTool(const std::string &tool) { return ServiceManagerKit::haveTool(tool); }
std::pair<std::string, bool> run(const std::string &command) { return ServiceManagerKit::run(command); }

// The words of a unit's command line as the service manager reads them: double quotes group,
// backslash escapes (\\, \", \xHH), "%%" is "%" and "$$" is "$".
std::vector<std::string> commandWords(const std::string &line) {
  std::vector<std::string> words;
  std::string w;
  bool quoted = false, inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (!quoted && c == ' ') {
      if (inWord)
        words.push_back(w);
      w.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      if (e == 'x' && i + 2 < line.size()) {
        w += char(std::stoi(line.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        w += e;
      }
    } else if ((c == '%' || c == '$') && i + 1 < line.size() && line[i + 1] == c) {
      w += c;
      ++i;
    } else {
      w += c;
    }
  }
  if (inWord)
    words.push_back(w);
  return words;
}

class UserServiceManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
    Clock::useVirtual(Clock::systemNow());
    center().resetForTesting();
    Application::shared().resetForTesting();
    home = makeTempDir("larkwave-service-home");
    center().setStorePath(home + "/Library/LocalNotifications.plist");
  }
  void TearDown() override {
    center().resetForTesting();
    Application::shared().resetForTesting();
    UserServiceManager::shared().stopForTesting();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  static LocalNotificationCenter &center() { return LocalNotificationCenter::shared(); }
  void startManager() {
    UserServiceManager::shared().start(home, LARKWAVE_BINARY,
                                       {"--home", home, "--bundle", LARKWAVE_BUNDLE_DIR});
    center().load();
  }
  std::string prefix() const { return "larkwave-" + UserServiceManager::homeTag(home) + "-"; }
  std::string unit(const std::string &key, const char *suffix = ".timer") const {
    return prefix() + UserServiceManager::escapeUnitNamePart(key) + suffix;
  }
  std::string target() const { return "larkwave-" + UserServiceManager::homeTag(home) + ".target"; }
  // The call that counts the home's running timers.
  std::string countCall() const {
    return "list-units --type=timer --state=active --plain --no-legend --full " + prefix() + "*.timer";
  }
  // The question a start asks first, whose answer says whether a manager runs.
  static constexpr const char *kProbe = "show --property=Version";
  // The calls without the start's question.
  static std::vector<std::string> withoutProbe(std::vector<std::string> calls) {
    calls.erase(std::remove(calls.begin(), calls.end(), kProbe), calls.end());
    return calls;
  }
  std::set<std::string> unitsOf(std::initializer_list<std::string> keys) const {
    std::set<std::string> names;
    for (const auto &k : keys)
      names.insert({unit(k), unit(k, ".service")});
    return names;
  }

  ServiceManagerKit manager;
  std::string home;
};

TEST_F(UserServiceManagerTest, TimersFireWhenTheNotificationsDoAcrossDaylightSavingAndPassVerification) {
  if (!haveTool("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze is missing (scripts/install-deps installs systemd)";
  startManager();
  // Berlin: summer time starts on 31 March 2030 and ends on 27 October 2030. The weekly alarm
  // is next Monday's 07:30 from today; 32 weeks take it over at least one change of the clocks.
  double now = Clock::systemNow();
  auto monday = berlinNotification("weekly:2", 0, RepeatInterval::Week);
  for (int day = 0; !monday->fireDate || *monday->fireDate <= now; ++day) {
    DateComponents at;
    at.day = day;
    at.hour = 7;
    at.minute = 30;
    at.second = 2;
    double candidate = *Calendar().dateByAddingComponents(at, Calendar().startOfDay(now));
    if (Calendar().components(candidate).weekday == 2 && candidate > now)
      monday->fireDate = candidate;
  }
  struct Case {
    Ref<LocalNotification> n;
    int firings;
  } cases[] = {
      {berlinNotification("once:0", wall(2030, 3, 31, 3, 30, 2)), 1}, // just after the spring jump
      {monday, 32},                                                   // weekly
      {berlinNotification("snooze_once:0", wall(2030, 10, 27, 7, 5, 10) + 0.4),
       1}, // a snooze, after the fall back
  };
  for (const auto &k : cases)
    center().schedule(k.n);
  // Each unit elapses when its notification fires, and passes the manager's verification.
  auto expectUnitFiresAsItsNotification = [&](const LocalNotification &n, int firings) {
    std::string key = n.identifier;
    SCOPED_TRACE(key);
    std::string event = manager.field(unit(key), "OnCalendar");
    ASSERT_FALSE(event.empty());
    std::vector<std::string> expected;
    double after = Clock::now();
    for (int i = 0; i < firings; ++i) {
      auto next = n.nextFireDate(after);
      ASSERT_TRUE(next);
      expected.push_back(ServiceManagerKit::utcText(std::ceil(*next)));
      after = *next;
    }
    EXPECT_EQ(ServiceManagerKit::elapses({event}, firings), std::vector<std::vector<std::string>>{expected})
        << event;
    std::string dir = manager.unitDirectory() + "/";
    auto [verified, valid] = run("systemd-analyze verify --man=no '" + dir + unit(key) + "' '" + dir +
                                 unit(key, ".service") + "' 2>&1");
    EXPECT_TRUE(valid) << verified;
  };
  for (const auto &k : cases)
    expectUnitFiresAsItsNotification(*k.n, k.firings);

  // Snoozes of 10 minutes set 5 minutes before the clocks go back, on the device's clock in each
  // zone: their moment lies in the repeated hour (or half hour), and they fire once, then.
  struct Snooze {
    const char *zone;
    double snoozedAt; // the moment of snoozing, in UTC
  } snoozes[] = {
      {"Europe/Berlin", utc(2027, 10, 31, 0, 55, 0)},      // 02:55 CEST, fires at 02:05 CET
      {"America/New_York", utc(2027, 11, 7, 5, 55, 0)},    // 01:55 EDT, fires at 01:05 EST
      {"Australia/Lord_Howe", utc(2027, 4, 3, 14, 55, 0)}, // 01:55 +11, fires at 01:35 +10:30
  };
  for (const auto &z : snoozes) {
    SCOPED_TRACE(z.zone);
    TimeZone::setDefaultTimeZone(*TimeZone::named(z.zone));
    for (const char *zoned : {z.zone, ""}) {
      auto n =
          berlinNotification(std::string("snooze_") + (*zoned ? "zoned" : "absolute") + "_" + z.zone + ":0",
                             z.snoozedAt + 600 + 1.0);
      n->timeZone = zoned;
      center().schedule(n);
      expectUnitFiresAsItsNotification(*n, 1);
      EXPECT_EQ(n->nextFireDate(Clock::now()), z.snoozedAt + 601);
    }
  }
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
}

TEST_F(UserServiceManagerTest, UnitsPassVerificationAndAHostileKeyStaysOneWord) {
  if (!haveTool("systemd-analyze") || !haveTool("systemd-escape"))
    GTEST_SKIP() << "systemd-analyze or systemd-escape is missing (scripts/install-deps installs systemd)";
  startManager();
  std::string hostile = "x\" ; touch /tmp/owned $HOME %h \\ \n'.:0";
  std::string dotted = ".hidden/" + std::string(300, 'k'); // too long for a name
  for (const std::string &key : {std::string("alarmDB_0123:2"), hostile, dotted})
    center().schedule(berlinNotification(key, wall(2030, 3, 31, 3, 30, 2), RepeatInterval::Week));
  for (const std::string &key : {std::string("alarmDB_0123:2"), hostile, dotted}) {
    SCOPED_TRACE(key);
    auto u = UserServiceManager::shared().unitFor(*berlinNotification(key, wall(2030, 3, 31, 3, 30, 2)));
    ASSERT_TRUE(u);
    std::string timer = manager.unitDirectory() + "/" + u->name + ".timer";
    std::string service = manager.unitDirectory() + "/" + u->name + ".service";
    manager.settle();
    ASSERT_TRUE(std::filesystem::exists(timer));
    auto [out, ok] = run("systemd-analyze verify --man=no '" + timer + "' '" + service + "' 2>&1");
    EXPECT_TRUE(ok) << out;
    EXPECT_LE(u->name.size() + 8, 255u);
    // The program, its home and bundle, and the key as one word, exactly.
    auto words = commandWords(manager.field(u->name + ".service", "ExecStart"));
    std::vector<std::string> expected = {LARKWAVE_BINARY,     "--home",         home, "--bundle",
                                         LARKWAVE_BUNDLE_DIR, "--notification", key};
    EXPECT_EQ(words, expected);
  }
  // The name is systemd's escaping of the key.
  std::string part = unit("alarmDB_0123:2").substr(prefix().size());
  part = part.substr(0, part.size() - 6);
  auto [back, ok] = run("systemd-escape --unescape -- '" + part + "'");
  ASSERT_TRUE(ok);
  EXPECT_EQ(back, "alarmDB_0123:2\n");
}

TEST_F(UserServiceManagerTest, UnitsOnDiskFollowTheScheduledSet) {
  startManager();
  manager.takeCalls();
  auto once = berlinNotification("alarmDB_A:0", wall(2030, 1, 7, 7, 0, 2));
  auto weekly = berlinNotification("alarmDB_B:2", wall(2030, 1, 7, 7, 30, 2), RepeatInterval::Week);
  center().performChanges([&] {
    center().schedule(once);
    center().schedule(weekly);
  });
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_A:0", "alarmDB_B:2"}));
  // Once: its date and time on the device's clock.
  EXPECT_EQ(manager.field(unit("alarmDB_A:0"), "OnCalendar"), "2030-01-07 07:00:02 Europe/Berlin");
  std::vector<std::string> calls = manager.takeCalls();
  // New timers have no stamp to clean.
  // The program links them into the home's target itself; the manager, which has not loaded them,
  // needs no reload to start them.
  EXPECT_EQ(calls, (std::vector<std::string>{"start " + unit("alarmDB_A:0") + " " + unit("alarmDB_B:2")}));
  EXPECT_TRUE(std::filesystem::is_symlink(manager.unitDirectory() + "/" + target() + ".wants/" + unit("alarmDB_A:0")));

  // Cancel: its files go and the timer is stopped.
  center().cancel(*once);
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_B:2"}));
  EXPECT_FALSE(std::filesystem::is_symlink(manager.unitDirectory() + "/" + target() + ".wants/" + unit("alarmDB_A:0")));
  // Its stamp (when it last fired) goes with it, so a timer of that name later starts afresh, and
  // the manager keeps no failed state of its units.
  EXPECT_EQ(manager.takeCalls(),
            (std::vector<std::string>{"stop " + unit("alarmDB_A:0"),
                                      "clean --what=state " + unit("alarmDB_A:0"),
                                      "reset-failed " + unit("alarmDB_A:0") + " " + unit("alarmDB_A:0", ".service")}));

  // Renewal at another time: the same unit, rewritten and started afresh.
  center().performChanges([&] {
    center().cancel(*weekly);
    center().schedule(berlinNotification("alarmDB_B:2", wall(2030, 1, 7, 8, 15, 2), RepeatInterval::Week));
  });
  EXPECT_EQ(manager.field(unit("alarmDB_B:2"), "OnCalendar"), "Mon *-*-* 08:15:02 Europe/Berlin");

  EXPECT_EQ(manager.takeCalls(),
            (std::vector<std::string>{"daemon-reload", "stop " + unit("alarmDB_B:2"),
                                      "clean --what=state " + unit("alarmDB_B:2"), "start " + unit("alarmDB_B:2")}));
  // Nothing changed, nothing told.
  center().save();
  EXPECT_TRUE(manager.takeCalls().empty());

  // Another home's units are not this home's business.
  writeFile(manager.unitDirectory() + "/larkwave-000000000000-other:0.timer", "[Timer]\n");
  center().cancelAll();
  EXPECT_TRUE(manager.units(prefix()).empty());
  // The home's target stays, with no timer linked into it, and the mark that has the manager
  // reload before it is given a unit again (it still has the stopped timers).
  EXPECT_EQ(manager.units(), (std::set<std::string>{"larkwave-000000000000-other:0.timer", target(),
                                                    target() + ".wants", target() + ".pending"}));
  EXPECT_TRUE(std::filesystem::is_empty(manager.unitDirectory() + "/" + target() + ".wants"));
}

// A change is planned from the units of what changed: the other alarms' files are left alone (the
// same files, never rewritten), one alarm's new time changes exactly its units, and after a
// delete and an add of the same key the units are right again.
TEST_F(UserServiceManagerTest, AChangeRewritesOnlyTheUnitsOfWhatChanged) {
  startManager();
  std::vector<Ref<LocalNotification>> weekly;
  center().performChanges([&] {
    for (int i = 0; i < 40; ++i) {
      weekly.push_back(berlinNotification("alarmDB_L" + std::to_string(i) + ":2", wall(2030, 1, 7, 6, i, 2),
                                          RepeatInterval::Week));
      center().schedule(weekly.back());
    }
  });
  manager.takeCalls();
  auto inodes = [&] {
    std::map<std::string, ino_t> out;
    for (const auto &name : manager.units(prefix())) {
      struct stat st {};
      ::stat((manager.unitDirectory() + "/" + name).c_str(), &st);
      out[name] = st.st_ino;
    }
    return out;
  };
  auto before = inodes();
  ASSERT_EQ(before.size(), 80u);
  // Everything but the changed alarm's units is the same file as before.
  auto expectOnlyRewritten = [&](const std::set<std::string> &rewritten) {
    auto now = inodes();
    for (const auto &[name, ino] : before) {
      SCOPED_TRACE(name);
      if (!now.count(name))
        continue;
      EXPECT_EQ(now[name] != ino, rewritten.count(name) > 0);
    }
    before = now;
  };

  const std::string key = "alarmDB_L7:2";
  const std::string timer = unit(key);
  struct Step {
    const char *what;
    std::function<void()> change;
    std::vector<std::string> calls;
    std::string onCalendar; // of the changed alarm's timer; "" when its files are gone
  } steps[] = {
      {"its time changes",
       [&] {
         center().performChanges([&] {
           center().cancel(*weekly[7]);
           center().schedule(berlinNotification(key, wall(2030, 1, 7, 9, 45, 2), RepeatInterval::Week));
         });
       },
       {"daemon-reload", "stop " + timer, "clean --what=state " + timer, "start " + timer},
       "Mon *-*-* 09:45:02 Europe/Berlin"},
      {"it is deleted",
       [&] { center().cancelWhere([&](const LocalNotification &n) { return n.identifier == key; }); },
       {"stop " + timer, "clean --what=state " + timer,
        "reset-failed " + timer + " " + unit(key, ".service")},
       ""},
      {"it is added again at another time",
       [&] { center().schedule(berlinNotification(key, wall(2030, 1, 7, 5, 5, 2), RepeatInterval::Week)); },
       {"daemon-reload", "start " + timer},
       "Mon *-*-* 05:05:02 Europe/Berlin"},
      // A change that leaves the alarm's units as they are (the same set made again) tells nothing.
      {"it is made again as it was",
       [&] {
         center().performChanges([&] {
           center().cancelWhere([&](const LocalNotification &n) { return n.identifier == key; });
           center().schedule(berlinNotification(key, wall(2030, 1, 7, 5, 5, 2), RepeatInterval::Week));
         });
       },
       {},
       "Mon *-*-* 05:05:02 Europe/Berlin"},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_EQ(manager.takeCalls(), step.calls);
    // A new time rewrites the timer alone: its service says the same.
    std::set<std::string> rewritten;
    if (!step.calls.empty() && !step.onCalendar.empty())
      rewritten = {timer};
    expectOnlyRewritten(rewritten);
    EXPECT_EQ(manager.units(prefix()).count(timer), step.onCalendar.empty() ? 0u : 1u);
    if (!step.onCalendar.empty()) {
      EXPECT_EQ(manager.field(timer, "OnCalendar"), step.onCalendar);
    }
  }
  EXPECT_EQ(manager.units(prefix()).size(), 80u);
  // Every unit still says what its notification does.
  for (int i = 0; i < 40; ++i) {
    if (i != 7) {
      EXPECT_EQ(manager.field(unit("alarmDB_L" + std::to_string(i) + ":2"), "OnCalendar"),
                "Mon *-*-* 06:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":02 Europe/Berlin");
    }
  }
}

// A zone change moves every wall-clock timer: the timers are written again, the services that
// they start say the same as before and stay the files they were.
TEST_F(UserServiceManagerTest, AZoneChangeRewritesTheTimersAndLeavesTheServices) {
  startManager();
  center().performChanges([&] {
    for (const char *key : {"alarmDB_Z1:2", "alarmDB_Z2:3"})
      center().schedule(berlinNotification(key, wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  });
  auto inode = [&](const std::string &name) {
    struct stat st {};
    manager.settle();
    ::stat((manager.unitDirectory() + "/" + name).c_str(), &st);
    return st.st_ino;
  };
  std::map<std::string, ino_t> before;
  for (const auto &name : manager.units(prefix()))
    before[name] = inode(name);
  ASSERT_EQ(before.size(), 4u);
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Tokyo"));
  center().timeZoneDidChange();
  EXPECT_EQ(manager.field(unit("alarmDB_Z1:2"), "OnCalendar"), "Mon *-*-* 07:00:02 Asia/Tokyo");
  for (const auto &[name, ino] : before) {
    SCOPED_TRACE(name);
    bool timer = name.size() > 6 && name.compare(name.size() - 6, 6, ".timer") == 0;
    EXPECT_EQ(inode(name) != ino, timer);
  }
}

// The next start on a home whose units are right names none of them: the manager reloads and
// starts the home's target, which starts what does not run. Links of timers.target to the
// home's timers (an earlier layout) make way for the target's, at no call of their own.
TEST_F(UserServiceManagerTest, AStartOnRightUnitsNamesNoneAndMovesOldLinksToTheHomesTarget) {
  startManager();
  center().performChanges([&] {
    for (const char *key : {"alarmDB_R1:2", "alarmDB_R2:3", "alarmDB_R3:4"})
      center().schedule(berlinNotification(key, wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  });
  manager.takeCalls();
  UserServiceManager::shared().stopForTesting();
  std::string dir = manager.unitDirectory();
  std::string old = dir + "/timers.target.wants";
  std::filesystem::remove_all(dir + "/" + target() + ".wants");
  std::filesystem::remove(old + "/" + target());
  for (const char *key : {"alarmDB_R1:2", "alarmDB_R3:4"})
    std::filesystem::create_symlink("../" + unit(key), old + "/" + unit(key));
  manager.setRunning({unit("alarmDB_R1:2")});

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    uint64_t from = Log::nextSequence();
    startManager();
    std::vector<std::string> calls = manager.takeCalls();
    EXPECT_EQ(withoutProbe(calls), (std::vector<std::string>{"start " + target(), countCall()}));
    EXPECT_FALSE(calls.empty() || calls.front() != kProbe);
    EXPECT_GE(Log::find("in place and their timers run (3 timers)", from), 0);
    UserServiceManager::shared().stopForTesting();
  }
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_R1:2", "alarmDB_R2:3", "alarmDB_R3:4"}));
  EXPECT_EQ(manager.running().size(), 3u);
  std::set<std::string> links;
  for (const auto &e : std::filesystem::directory_iterator(dir + "/" + target() + ".wants"))
    links.insert(e.path().filename().string());
  EXPECT_EQ(links, (std::set<std::string>{unit("alarmDB_R1:2"), unit("alarmDB_R2:3"), unit("alarmDB_R3:4")}));
  EXPECT_FALSE(std::filesystem::exists(old + "/" + unit("alarmDB_R1:2")));
  EXPECT_TRUE(std::filesystem::is_symlink(old + "/" + target()));
}

// Every-day alarms as weekly timers, seven an alarm, all scheduled as one change; the timers.
std::set<std::string> scheduleEveryDayAlarms(int alarms, const std::function<std::string(const std::string &)> &unit) {
  std::set<std::string> all;
  auto &center = LocalNotificationCenter::shared();
  center.performChanges([&] {
    for (int a = 0; a < alarms; ++a)
      for (int day = 1; day <= 7; ++day) {
        std::string key = "alarmDB_D" + std::to_string(a) + ":" + std::to_string(day);
        center.schedule(
            berlinNotification(key, wall(2030, 1, 6 + day, 1 + a / 60 % 20, a % 60, 2), RepeatInterval::Week));
        all.insert(unit(key));
      }
  });
  return all;
}

// 1,000 every-day alarms (7,000 weekly timers) on a manager as slow as a busy real one (10 ms for
// each timer it starts, and for each it runs at a reload, as an enable's reload costs): every
// timer runs after the start, no call names them one by one, and the log says they are in place.
TEST_F(UserServiceManagerTest, EveryTimerRunsAtAnyCountOnASlowManager) {
  manager.setMillisecondsPerTimer(10);
  // The alarms are there when the program starts, as they are at a real start.
  std::set<std::string> all = scheduleEveryDayAlarms(1000, [this](const std::string &k) { return unit(k); });
  uint64_t from = Log::nextSequence();
  startManager();
  ASSERT_TRUE(UserServiceManager::shared().waitUntilApplied(280));
  EXPECT_EQ(manager.running(), all);
  EXPECT_TRUE(UserServiceManager::shared().isReachable());
  EXPECT_GE(Log::find("in place and their timers run (7000 timers)", from), 0);
  EXPECT_LT(Log::find("slow", from), 0);
  EXPECT_LT(Log::find("no user service manager", from), 0);
  for (const auto &call : manager.takeCalls())
    EXPECT_EQ(call.find(".timer "), std::string::npos) << call.substr(0, 200);
}

// A start after one that was cut short (the manager runs a part of the timers; the links are all
// there) starts exactly what the manager does not run, in one call that names none of them.
TEST_F(UserServiceManagerTest, AStartCompletesWhatAStartCutShortLeft) {
  manager.setMillisecondsPerTimer(2);
  startManager();
  std::set<std::string> all = scheduleEveryDayAlarms(500, [this](const std::string &k) { return unit(k); });
  ASSERT_TRUE(UserServiceManager::shared().waitUntilApplied(280));
  UserServiceManager::shared().stopForTesting();
  std::set<std::string> left;
  size_t i = 0;
  for (const auto &timer : all)
    if (i++ % 17 != 0)
      left.insert(timer);
  manager.setRunning(left);
  manager.takeCalls();
  // The run was cut short after its files, before the manager took them: its mark is left, and
  // the manager reloads before the target starts.
  writeFile(manager.unitDirectory() + "/" + target() + ".pending", "");
  uint64_t from = Log::nextSequence();
  startManager();
  ASSERT_TRUE(UserServiceManager::shared().waitUntilApplied(280));
  EXPECT_EQ(manager.running(), all);
  EXPECT_EQ(withoutProbe(manager.takeCalls()),
            (std::vector<std::string>{"daemon-reload", "start " + target(), countCall()}));
  EXPECT_FALSE(std::filesystem::exists(manager.unitDirectory() + "/" + target() + ".pending"));
  EXPECT_GE(Log::find("in place and their timers run (3500 timers)", from), 0);
}

// The README's commands that remove a home's timers, run as written (the home's tag put in) on a
// home with more units than one command line holds: the home's units, links, target and stamps
// are gone, the manager runs none of its timers and is told to forget its failed units; another
// home's unit and stamp stay.
TEST_F(UserServiceManagerTest, TheReadmesRemovalCommandsRemoveAHomesTimersAtAnyCount) {
  std::string readme = readFile(std::string(LARKWAVE_SOURCE_DIR) + "/README.md");
  size_t at = readme.find("To remove the timers of a home");
  ASSERT_NE(at, std::string::npos);
  at = readme.find("```\n", at);
  ASSERT_NE(at, std::string::npos);
  std::string commands = readme.substr(at + 4, readme.find("```", at + 4) - at - 4);
  ASSERT_NE(commands.find("systemctl --user"), std::string::npos) << commands;

  // The README's folders, under a home of the test's own.
  std::string user = manager.root + "/user";
  struct HomeBack {
    std::string was = std::getenv("HOME") ? std::getenv("HOME") : "";
    ~HomeBack() { ::setenv("HOME", was.c_str(), 1); }
  } homeBack;
  ::setenv("HOME", user.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (user + "/.config").c_str(), 1);
  ASSERT_EQ(UserServiceManager::unitDirectory(), user + "/.config/systemd/user");
  startManager();
  center().performChanges([&] {
    for (const char *key : {"alarmDB_V1:2", "alarmDB_V2:3"})
      center().schedule(berlinNotification(key, wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  });
  ASSERT_TRUE(UserServiceManager::shared().waitUntilApplied(60));
  UserServiceManager::shared().stopForTesting();
  std::string units = UserServiceManager::unitDirectory();
  std::string stamps = user + "/.local/share/systemd/timers";
  std::filesystem::create_directories(stamps);
  std::filesystem::create_directories(units + "/timers.target.wants");
  // Far more than a command line takes: units, links of an earlier layout and stamps.
  for (int i = 0; i < 6000; ++i) {
    std::string name = prefix() + "alarmDB_" + std::string(150, 'A') + std::to_string(i) + "\\x3a" +
                       std::to_string(i % 7 + 1);
    writeFile(units + "/" + name + ".timer", "[Timer]\n");
    writeFile(units + "/" + name + ".service", "[Service]\n");
    writeFile(stamps + "/stamp-" + name + ".timer", "");
    if (i % 3 == 0)
      std::filesystem::create_symlink("../" + name + ".timer", units + "/timers.target.wants/" + name + ".timer");
  }
  std::string otherUnit = "larkwave-000000000000-alarmDB_X\\x3a0.timer";
  writeFile(units + "/" + otherUnit, "[Timer]\n");
  writeFile(stamps + "/stamp-" + otherUnit, "");
  manager.takeCalls();

  std::string tag = UserServiceManager::homeTag(home);
  for (size_t p; (p = commands.find("<home tag>")) != std::string::npos;)
    commands.replace(p, 10, tag);
  writeFile(manager.root + "/remove.sh", "set -e\n" + commands);
  auto [out, ok] = run("sh " + manager.root + "/remove.sh 2>&1");
  EXPECT_TRUE(ok) << out;

  std::vector<std::string> left;
  for (const auto &top : {units, stamps})
    for (const auto &e : std::filesystem::recursive_directory_iterator(top))
      if (e.path().filename().string().find("larkwave-" + tag) != std::string::npos)
        left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << left.front();
  EXPECT_TRUE(std::filesystem::exists(units + "/" + otherUnit));
  EXPECT_TRUE(std::filesystem::exists(stamps + "/stamp-" + otherUnit));
  EXPECT_TRUE(manager.running().empty());
  std::vector<std::string> calls = manager.takeCalls();
  EXPECT_EQ(calls, (std::vector<std::string>{"--user stop " + prefix() + "*.timer", "--user daemon-reload",
                                             "--user reset-failed " + prefix() + "*"}));
}

// The home reached by another path of it (a link on the way) is one home: a start on either path
// writes its units under the home's identity. Units an earlier version wrote under the linked
// path's hash are the home's, and the next start leaves one set. A unit of another home (another
// folder) stays.
TEST_F(UserServiceManagerTest, UnitsWrittenUnderAnotherPathOfTheHomeGoAtTheStart) {
  std::string link = home + "-link";
  std::filesystem::create_directory_symlink(home, link);
  EXPECT_EQ(UserServiceManager::homeTag(link), UserServiceManager::homeTag(home));
  UserServiceManager::shared().start(link, LARKWAVE_BINARY, {"--home", link});
  center().load();
  center().performChanges([&] {
    for (const char *key : {"alarmDB_P1:2", "alarmDB_P2:3"})
      center().schedule(berlinNotification(key, wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  });
  EXPECT_EQ(manager.units(prefix()).size(), 4u);
  UserServiceManager::shared().stopForTesting();
  // As an earlier version left them: named by a hash of the linked path.
  std::string other = "larkwave-" + ServiceManagerKit::pathTag(link) + "-";
  for (const char *key : {"alarmDB_P1:2", "alarmDB_P2:3"}) {
    std::string name = manager.unitDirectory() + "/" + other + UserServiceManager::escapeUnitNamePart(key);
    writeFile(name + ".timer", "[Timer]\nOnCalendar=Mon *-*-* 07:00:02 Europe/Berlin\n");
    writeFile(name + ".service", "[Service]\nExecStart=\"" + std::string(LARKWAVE_BINARY) +
                                     "\" \"--home\" \"" + link + "\" \"--notification\" \"" + key + "\"\n");
  }
  std::string elsewhere = "larkwave-000000000000-alarmDB_X.service";
  writeFile(manager.unitDirectory() + "/" + elsewhere,
            "[Service]\nExecStart=\"/bin/larkwave\" \"--home\" \"" + home + "-elsewhere\"\n");
  manager.takeCalls();

  // The second alarm was deleted meanwhile: the start on the real path leaves only the first.
  center().performChanges([&] { center().cancelAll(); });
  UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home});
  center().schedule(berlinNotification("alarmDB_P1:2", wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  std::set<std::string> left = unitsOf({"alarmDB_P1:2"});
  left.insert({elsewhere, target(), target() + ".wants"});
  EXPECT_EQ(manager.units(), left);
  // The earlier version's timers are stopped with the rest of what goes.
  std::vector<std::string> calls = manager.takeCalls();
  auto stopped =
      std::find_if(calls.begin(), calls.end(), [](const std::string &c) { return c.rfind("stop ", 0) == 0; });
  ASSERT_NE(stopped, calls.end());
  for (const char *key : {"alarmDB_P1:2", "alarmDB_P2:3"})
    EXPECT_NE(stopped->find(other + UserServiceManager::escapeUnitNamePart(key) + ".timer"),
              std::string::npos)
        << *stopped;
  std::filesystem::remove(link);
}

TEST_F(UserServiceManagerTest, SchedulingNeverWaitsForTheManagerAndOnlyTheLatestSetIsCarriedOut) {
  // A manager that takes seconds for each command: the start and every change return at once.
  manager.hold();
  startManager();
  ASSERT_TRUE(manager.waitForHeldCall());
  std::vector<std::string> keys;
  for (int i = 1; i <= 5; ++i) {
    keys.push_back("alarmDB_S" + std::to_string(i) + ":2");
    center().schedule(berlinNotification(keys.back(), wall(2030, 1, 7, 7, i, 2), RepeatInterval::Week));
  }
  // The manager has not answered the start's reload yet: had any of the calls above waited for
  // it, everything would be done by now.
  EXPECT_FALSE(UserServiceManager::shared().waitUntilApplied(0));
  EXPECT_FALSE(UserServiceManager::shared().isReachable());
  manager.release();
  std::set<std::string> all;
  std::string timers;
  for (const auto &k : keys) {
    all.merge(unitsOf({k}));
    timers += " " + unit(k);
  }
  EXPECT_EQ(manager.units(prefix()), all);
  EXPECT_TRUE(UserServiceManager::shared().isReachable());
  // The sets made while the manager was busy were replaced by the latest: one change told.
  std::set<std::string> started;
  for (const auto &k : keys)
    started.insert(unit(k));
  EXPECT_EQ(manager.running(), started);
  // The five timers are started by one call: the target's start (when the start's own set came
  // with the latest) or one start that names them all.
  std::vector<std::string> calls = manager.takeCalls();
  EXPECT_EQ(calls.front(), kProbe);
  size_t naming = 0;
  for (const auto &call : calls)
    if (call.rfind("start ", 0) == 0 && call.find("alarmDB_S") != std::string::npos) {
      ++naming;
      EXPECT_EQ(call, "start" + timers);
    }
  EXPECT_LE(naming, 1u);
}

TEST_F(UserServiceManagerTest, TimersFollowTheSystemsZoneWhileTheDeviceHasIt) {
  UserServiceManager::shared().setFollowsSystemZone(true);
  startManager();
  TimeZone system = TimeZone::systemTimeZone();
  std::string other = system.name() == "Asia/Tokyo" ? "Europe/Berlin" : "Asia/Tokyo";
  struct Case {
    std::string deviceZone;
    std::string weekly; // the events written
    std::string once;
  } cases[] = {
      // The device shows the system's time: the repeat is the system clock's 07:30, whatever
      // zone the system has when it fires, and so is the one-shot's day and time.
      {system.name(), "Mon *-*-* 07:30:02", "2030-01-07 07:30:02"},
      // A zone of the program's own stays named.
      {other, "Mon *-*-* 07:30:02 " + other, "2030-01-07 07:30:02 " + other},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.deviceZone);
    TimeZone::setDefaultTimeZone(*TimeZone::named(c.deviceZone));
    double monday = wall(2030, 1, 7, 7, 30, 2, c.deviceZone.c_str());
    auto weekly = berlinNotification("alarmDB_W:2", monday, RepeatInterval::Week);
    weekly->timeZone = c.deviceZone;
    auto once = berlinNotification("alarmDB_O:0", monday);
    once->timeZone = c.deviceZone;
    center().performChanges([&] {
      center().cancelAll();
      center().schedule(weekly);
      center().schedule(once);
    });
    EXPECT_EQ(manager.field(unit("alarmDB_W:2"), "OnCalendar"), c.weekly);
    EXPECT_EQ(manager.field(unit("alarmDB_O:0"), "OnCalendar"), c.once);
  }
}

// A Sunday 02:30 alarm whose timer follows the system's zone. In New York the timer carries the
// spring day (02:30 does not exist on 14 March) as its moment on the system's clock. The system
// moves to Berlin while the program is closed: the alarm keeps its wall-clock time there; the
// timer written at the next start carries Berlin's spring day (28 March) instead.
TEST(UserServiceManagerEvents, ARepeatKeepsItsTimeWhenTheSystemsZoneMovesWhileClosedAndTheRepeatedHourFiresOnce) {
  if (!haveTool("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze is missing (scripts/install-deps installs systemd)";
  double base = utc(2027, 3, 1, 0, 0, 0);
  auto sunday = [](const char *zone) {
    auto n = berlinNotification("alarmDB_S:1", wall(2027, 2, 28, 2, 30, 2, zone), RepeatInterval::Week);
    n->timeZone = zone;
    return n;
  };
  struct Case {
    const char *written; // the device's and the system's zone when the units were written
    const char *fires;   // the system's zone when they fire
    std::vector<std::string> expected;
  } cases[] = {
      {"America/New_York",
       "America/New_York",
       {"Sun 2027-03-07 07:30:02 UTC", "Sun 2027-03-14 07:00:02 UTC", "Sun 2027-03-21 06:30:02 UTC",
        "Sun 2027-03-28 06:30:02 UTC"}},
      // Moved while closed: 02:30 on Berlin's clock. Until the next start the timer still holds New
      // York's spring day, on the clock the system has: a second ring that morning at 03:00:02,
      // half an hour after the alarm's own (the price of never missing the day in the zone kept).
      {"America/New_York",
       "Europe/Berlin",
       {"Sun 2027-03-07 01:30:02 UTC", "Sun 2027-03-14 01:30:02 UTC", "Sun 2027-03-14 02:00:02 UTC",
        "Sun 2027-03-21 01:30:02 UTC"}},
      {"Europe/Berlin",
       "Europe/Berlin",
       {"Sun 2027-03-07 01:30:02 UTC", "Sun 2027-03-14 01:30:02 UTC", "Sun 2027-03-21 01:30:02 UTC",
        "Sun 2027-03-28 01:00:02 UTC"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.written) + " -> " + c.fires);
    auto events = UserServiceManager::calendarEvents(*sunday(c.written), true, *TimeZone::named(c.written), base);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "Sun *-*-* 02:30:02") << "names no zone";
    std::vector<std::string> moments;
    for (const auto &e : ServiceManagerKit::elapsesAfter(events, base, c.fires, 4))
      moments.insert(moments.end(), e.begin(), e.end());
    std::sort(moments.begin(), moments.end(),
              [](const std::string &a, const std::string &b) { return a.substr(4) < b.substr(4); });
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    ASSERT_GE(moments.size(), c.expected.size());
    EXPECT_EQ(std::vector<std::string>(moments.begin(), moments.begin() + long(c.expected.size())), c.expected);
  }
  // The hour the autumn repeats: once, at its first occurrence, with no line of its own.
  auto autumn = berlinNotification("alarmDB_A:1", wall(2027, 10, 31, 1, 30, 2, "America/New_York"),
                                   RepeatInterval::Week);
  autumn->timeZone = "America/New_York";
  for (bool system : {true, false}) {
    auto events = UserServiceManager::calendarEvents(*autumn, system, *TimeZone::named("America/New_York"), base);
    EXPECT_EQ(events.size(), 1u) << events.back();
    EXPECT_EQ(ServiceManagerKit::elapsesAfter(events, utc(2027, 11, 1, 0, 0, 0), "America/New_York", 2)[0],
              (std::vector<std::string>{"Sun 2027-11-07 05:30:02 UTC", "Sun 2027-11-14 06:30:02 UTC"}));
  }
}

// Whether the log has the line (from `from` on) within two minutes.
bool logged(const std::string &text, uint64_t from) {
  for (int i = 0; i < 12000 && Log::find(text, from) < 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return Log::find(text, from) >= 0;
}

// A manager that answers later than a call's time (a busy one with thousands of units) is slow,
// never absent: a start whose question has no answer in 10 s asks again and hears it; a start of
// the target with no answer in its time is told as slow, and the timers the manager runs are
// counted all the same.
TEST_F(UserServiceManagerTest, AManagerSlowerThanACallsTimeIsToldAsSlowAndItsTimersAreCounted) {
  startManager();
  center().performChanges([&] {
    for (const char *key : {"alarmDB_L1:2", "alarmDB_L2:3", "alarmDB_L3:4"})
      center().schedule(berlinNotification(key, wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  });
  ASSERT_EQ(manager.running().size(), 3u);
  UserServiceManager::shared().stopForTesting();
  struct Case {
    const char *held; // the command the manager is slow to answer ("": every one)
    std::string late; // what the log says of the call it did not answer in time
    std::string told; // what it says of the start
  } cases[] = {
      {"", std::string(kProbe) + ": no answer in 10 s, the manager is slow",
       "in place and their timers run (3 timers)"},
      {"start", "start " + target() + ": no answer in 10 s, the manager is slow",
       "the service manager is slow to answer: 3 of them run so far"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.late);
    manager.hold(120, c.held);
    uint64_t from = Log::nextSequence();
    startManager();
    ASSERT_TRUE(logged(c.late, from));
    manager.release();
    ASSERT_TRUE(UserServiceManager::shared().waitUntilApplied(120));
    EXPECT_TRUE(UserServiceManager::shared().isReachable());
    EXPECT_GE(Log::find("the user's service manager answers", from), 0);
    EXPECT_GE(Log::find(c.told, from), 0);
    EXPECT_LT(Log::find("no user service manager", from), 0);
    EXPECT_LT(Log::find("no service manager runs them", from), 0);
    EXPECT_EQ(manager.running().size(), 3u);
    UserServiceManager::shared().stopForTesting();
  }
}

// A Sunday 02:30 alarm whose timer follows the system's zone, written while the system is in New
// York, where 14 March skips 02:30. The system moves to Berlin while the program is closed: the
// next start rewrites the timer, and the manager's reading of it on Berlin's clock has Berlin's
// spring day (28 March, at 03:00:02 CEST) and no ring on New York's.
TEST_F(UserServiceManagerTest, TheSkippedDaysOfATimerFollowTheSystemsZoneAtTheStartAfterAMove) {
  if (!haveTool("systemd-analyze"))
    GTEST_SKIP() << "systemd-analyze is missing (scripts/install-deps installs systemd)";
  const char *was = std::getenv("TZ");
  std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  auto systemZone = [](const char *zone) {
    ::setenv("TZ", zone, 1);
    TimeZone::resetSystemTimeZone();
    TimeZone::resetDefaultTimeZone();
    UserServiceManager::shared().setFollowsSystemZone(true);
  };
  auto events = [&] {
    std::vector<std::string> lines;
    manager.settle();
    std::istringstream in(readFile(manager.unitDirectory() + "/" + unit("alarmDB_S:1")));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("OnCalendar=", 0) == 0)
        lines.push_back(l.substr(11));
    return lines;
  };
  auto has = [](const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  systemZone("America/New_York");
  startManager();
  auto sunday = berlinNotification("alarmDB_S:1", wall(2027, 3, 7, 2, 30, 2, "America/New_York"),
                                   RepeatInterval::Week);
  sunday->timeZone = "America/New_York";
  center().schedule(sunday);
  auto before = events();
  EXPECT_TRUE(has(before, "2027-03-14 03:00:02"));
  EXPECT_FALSE(has(before, "2027-03-28 03:00:02"));
  UserServiceManager::shared().stopForTesting();

  systemZone("Europe/Berlin");
  startManager();
  auto after = events();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], "Sun *-*-* 02:30:02");
  EXPECT_FALSE(has(after, "2027-03-14 03:00:02"));
  double base = utc(2027, 3, 1, 0, 0, 0);
  std::vector<std::string> moments;
  for (const auto &e : ServiceManagerKit::elapsesAfter(after, base, "Europe/Berlin", 4))
    moments.insert(moments.end(), e.begin(), e.end());
  std::sort(moments.begin(), moments.end(),
            [](const std::string &a, const std::string &b) { return a.substr(4) < b.substr(4); });
  moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
  ASSERT_GE(moments.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(moments.begin(), moments.begin() + 4),
            (std::vector<std::string>{"Sun 2027-03-07 01:30:02 UTC", "Sun 2027-03-14 01:30:02 UTC",
                                      "Sun 2027-03-21 01:30:02 UTC", "Sun 2027-03-28 01:00:02 UTC"}));
  if (saved)
    ::setenv("TZ", saved->c_str(), 1);
  else
    ::unsetenv("TZ");
  TimeZone::resetSystemTimeZone();
}

// A one-shot's timer: its date and time on the device's clock (none named where the timer follows
// the system's zone) and the same time the next day; a time the clock skips is the moment after
// the jump; one in the hour the clock repeats, or an absolute one, is its moment in UTC alone.
TEST(UserServiceManagerEvents, AOneShotIsItsDateAndTimeOnTheDevicesClockAndTheNextDays) {
  struct Case {
    const char *what;
    const char *zone; // the device's; "" for an absolute notification (Berlin's clock)
    bool system;
    double fire;
    std::vector<std::string> events;
  } cases[] = {
      {"a zone of its own", "Europe/Berlin", false, wall(2030, 1, 7, 7, 0, 2),
       {"2030-01-07 07:00:02 Europe/Berlin", "2030-01-08 07:00:02 Europe/Berlin"}},
      {"the system's zone", "America/New_York", true, wall(2030, 1, 7, 7, 0, 2, "America/New_York"),
       {"2030-01-07 07:00:02", "2030-01-08 07:00:02"}},
      {"the skipped hour", "America/New_York", true, utc(2027, 3, 14, 7, 0, 2),
       {"2027-03-14 03:00:02", "2027-03-15 03:00:02"}},
      {"the repeated hour", "America/New_York", true, utc(2027, 11, 7, 5, 30, 2), {"2027-11-07 05:30:02 UTC"}},
      {"absolute", "", false, wall(2030, 1, 7, 7, 0, 2), {"2030-01-07 06:00:02 UTC"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto n = berlinNotification("alarmDB_O:0", c.fire);
    n->timeZone = c.zone;
    TimeZone device = *TimeZone::named(*c.zone ? c.zone : "Europe/Berlin");
    EXPECT_EQ(UserServiceManager::calendarEvents(*n, c.system, device, utc(2027, 1, 1, 0, 0, 0)), c.events);
  }
}

TEST_F(UserServiceManagerTest, WithoutAManagerTheFilesStayRightAndNothingMoreIsAsked) {
  manager.setStatus(1);
  startManager();
  EXPECT_EQ(manager.takeCalls(), (std::vector<std::string>{kProbe}));
  EXPECT_FALSE(UserServiceManager::shared().isReachable());
  auto once = berlinNotification("alarmDB_A:0", wall(2030, 1, 7, 7, 0, 2));
  center().schedule(once);
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_A:0"}));
  center().cancel(*once);
  EXPECT_TRUE(manager.units(prefix()).empty());
  EXPECT_TRUE(manager.takeCalls().empty());
}

TEST_F(UserServiceManagerTest, AManagerThatCannotStartTheTimersCountsAsNone) {
  manager.setFailing("start");
  startManager();
  manager.settle();
  ASSERT_TRUE(UserServiceManager::shared().isReachable());
  center().schedule(berlinNotification("alarmDB_A:0", wall(2030, 1, 7, 7, 0, 2)));
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_A:0"}));
  EXPECT_FALSE(UserServiceManager::shared().isReachable());
  // The next start finds the timer not running and cannot start it either: the log says so, and
  // never that the units are in place.
  UserServiceManager::shared().stopForTesting();
  uint64_t from = Log::nextSequence();
  startManager();
  manager.settle();
  EXPECT_GE(Log::find("1 timers could not be started", from), 0);
  EXPECT_GE(Log::find("1 of the timers to start were not started", from), 0);
  EXPECT_LT(Log::find("in place", from), 0);
}

// A unit file of the home that is a named pipe (or anything but a plain file) is read as nothing
// without waiting for a writer, and written again.
TEST_F(UserServiceManagerTest, AUnitFileThatIsAPipeIsWrittenAgainWithoutWaiting) {
  startManager();
  auto weekly = berlinNotification("alarmDB_F:2", wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week);
  center().schedule(weekly);
  manager.settle();
  std::string timer = manager.unitDirectory() + "/" + unit("alarmDB_F:2");
  std::string text = readFile(timer);
  UserServiceManager::shared().stopForTesting();
  std::filesystem::remove(timer);
  ASSERT_EQ(::mkfifo(timer.c_str(), 0600), 0);
  startManager();
  manager.settle();
  struct stat st {};
  ASSERT_EQ(::lstat(timer.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readFile(timer), text);
}

// The unit folder is a named pipe: no unit can be written there, and the log says so and that
// the alarms ring only while the program runs, never that the units are in place; the user is
// told once, as where no manager runs.
TEST_F(UserServiceManagerTest, AUnitFolderThatIsAPipeIsToldAsUnwrittenNeverAsInPlace) {
  std::string dir = manager.unitDirectory();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
  ASSERT_EQ(::mkfifo(dir.c_str(), 0600), 0);
  uint64_t from = Log::nextSequence();
  // Scheduled before the start: the start's whole set holds it.
  center().schedule(berlinNotification("alarmDB_P:2", wall(2030, 1, 7, 7, 0, 2), RepeatInterval::Week));
  std::vector<std::string> told;
  std::mutex toldLock;
  UserServiceManager::shared().start(home, LARKWAVE_BINARY, {"--home", home}, [&](const std::string &why) {
    std::lock_guard<std::mutex> lock(toldLock);
    told.push_back(why);
  });
  center().load();
  manager.settle();
  EXPECT_GE(Log::find("cannot write the units", from), 0);
  EXPECT_GE(Log::find("cannot be written in " + dir + "; their alarms ring only while the program runs", from), 0);
  EXPECT_LT(Log::find("in place", from), 0);
  {
    std::lock_guard<std::mutex> lock(toldLock);
    EXPECT_EQ(told, std::vector<std::string>{"the alarms' timers cannot be written in " + dir});
  }
  UserServiceManager::shared().stopForTesting();
  std::filesystem::remove(dir);
}

// The whole program: alarms made from its console, the program killed, the units then damaged;
// the next start puts exactly the scheduled set back.
TEST(UserServiceManagerProgramTest, ARestartAfterAKillLeavesExactlyTheScheduledSet) {
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-service-kill");
  std::string prefix = "larkwave-" + UserServiceManager::homeTag(home) + "-";
  std::vector<std::string> args = {"--home", home,           "--clock", "virtual=2026-12-15T06:59:00",
                                   "--tz",   "Europe/Berlin"};
  auto withConsole = args;
  withConsole.push_back("--console");
  std::set<std::string> expected;
  for (const char *key : {"alarmDB_E2E1:2", "alarmDB_E2E1:4", "alarmDB_E2E2:0"})
    for (const char *suffix : {".timer", ".service"})
      expected.insert(prefix + UserServiceManager::escapeUnitNamePart(key) + suffix);
  {
    ProgramProcess p;
    ASSERT_TRUE(p.start(ProgramProcess::command(withConsole)));
    p.write("alarm add 07:30 alarmUID=\"alarmDB_E2E1\" alarmName=\"Wake\" alarmRepeat=\"2,4\"\n"
            "alarm add 07:00 alarmUID=\"alarmDB_E2E2\" alarmName=\"Early\"\nnotifications\n");
    ASSERT_TRUE(p.waitFor("AlarmKey=\"alarmDB_E2E2:0\"", 120)) << p.err;
    // The units are written by the program's own worker, after the notifications are made.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager.units(prefix) != expected && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(manager.units(prefix), expected);
    // The notifications' file is written by a writer of its own, maybe after the units: the kill
    // comes once it holds them.
    std::string store = home + "/Library/LocalNotifications.plist";
    auto saved = [&] {
      std::string text = readFile(store);
      return text.find("alarmDB_E2E1:4") != std::string::npos && text.find("alarmDB_E2E2:0") != std::string::npos;
    };
    while (!saved() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(saved());
    p.signal(SIGKILL);
    p.wait(10);
  }
  // A unit a killed run could not remove, and one it could not write.
  writeFile(manager.unitDirectory() + "/" + prefix + "alarmDB_GONE:0.timer", "[Timer]\n");
  std::filesystem::remove(manager.unitDirectory() + "/" + *expected.begin());
  ProgramProcess again;
  ASSERT_TRUE(again.start(ProgramProcess::command(withConsole)));
  again.write("notifications\nquit\n");
  EXPECT_EQ(again.wait(30), 0) << again.err;
  EXPECT_EQ(manager.units(prefix), expected);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// The whole program with a unit folder that takes no unit (a named pipe, a plain file in its
// place): it keeps its alarms, and tells the user once, as where no manager runs, that they ring
// only while it runs, when an alarm is made and at the next start; the log never says the units
// are in place.
TEST(UserServiceManagerProgramTest, AUnitFolderThatTakesNoUnitIsToldToTheUser) {
  struct Case {
    const char *name;
    bool pipe;
  } cases[] = {{"a named pipe", true}, {"a plain file", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ServiceManagerKit manager;
    std::string home = makeTempDir("larkwave-service-folder");
    std::string dir = manager.unitDirectory();
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(dir.c_str(), 0600), 0);
    } else {
      writeFile(dir, "not a folder\n");
    }
    std::string told = "larkwave: the alarms' timers cannot be written in " + dir +
                       ": alarms ring only while Larkwave runs\n";
    for (const char *commands : {"alarm add 07:00 alarmUID=\"alarmDB_FOLDER\" alarmName=\"Folder\"\n", ""}) {
      ProgramProcess p;
      ASSERT_TRUE(p.start(ProgramProcess::command(
          {"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--console"})));
      p.write("until \"CUpdateViewController didCheckUpdate\" 120\n" + std::string(commands) +
              "notifications units\nnotifications\nquit\n");
      EXPECT_EQ(p.wait(120), 0) << p.err;
      EXPECT_NE(p.out.find("AlarmKey=\"alarmDB_FOLDER:0\""), std::string::npos) << p.out;
      size_t at = p.err.find(told);
      EXPECT_NE(at, std::string::npos) << p.err;
      EXPECT_EQ(p.err.find(told, at + 1), std::string::npos) << p.err;
      if (!*commands) {
        EXPECT_EQ(p.err.find("in place and their timers run"), std::string::npos) << p.err;
        EXPECT_NE(
            p.err.find("cannot be written in " + dir + "; their alarms ring only while the program runs"),
            std::string::npos)
            << p.err;
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
}

} // namespace
