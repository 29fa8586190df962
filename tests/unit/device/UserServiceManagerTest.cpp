// The scheduled notifications as the user's service manager keeps them: the units' calendar
// events fire when the notifications do (checked by systemd's own reading of them), the units
// pass systemd's verification, a hostile key stays one word, and the units on disk follow every
// schedule, cancel and renewal, and a restart after a kill.
#include "Platform/device/UserServiceManager.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Application.h"
#include "Platform/device/LocalNotification.h"
#include "Platform/device/LocalNotificationCenter.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

Ref<LocalNotification> note(const std::string &key, double fire, RepeatInterval r = RepeatInterval::None) {
  auto n = make<LocalNotification>();
  n->fireDate = fire;
  n->timeZone = "Europe/Berlin";
  n->repeatInterval = r;
  n->alertBody = "Wake";
  n->soundName = kLocalNotificationDefaultSoundName;
  n->applicationIconBadgeNumber = 1;
  n->userInfo = Value::dictionary({{"AlarmKey", key}});
  return n;
}

// Standard output of a command run by the shell, and whether it ended with status 0.
std::pair<std::string, bool> run(const std::string &command) {
  std::string out;
  FILE *p = ::popen(command.c_str(), "r");
  if (!p)
    return {"", false};
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  int status = ::pclose(p);
  return {out, status == 0};
}

bool haveTool(const std::string &tool) { return run("command -v " + tool + " >/dev/null 2>&1").second; }

// "Mon 2030-03-25 06:30:02 UTC", as systemd-analyze writes a moment on a UTC clock.
std::string utcText(double moment) {
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  DateComponents c = Calendar(TimeZone::gmt()).components(moment);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %04d-%02d-%02d %02d:%02d:%02d UTC", days[c.weekday - 1], c.year, c.month,
                c.day, c.hour, c.minute, c.second);
  return buf;
}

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
  auto monday = note("weekly:2", 0, RepeatInterval::Week);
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
      {note("once:0", wall(2030, 3, 31, 3, 30, 2)), 1},               // just after the spring jump
      {monday, 32},                                                   // weekly
      {note("snooze_once:0", wall(2030, 10, 27, 7, 5, 10) + 0.4), 1}, // a snooze, after the fall back
  };
  for (const auto &k : cases)
    center().schedule(k.n);
  for (const auto &k : cases) {
    std::string key = k.n->userInfoText("AlarmKey");
    SCOPED_TRACE(key);
    std::string event = manager.field(unit(key), "OnCalendar");
    ASSERT_FALSE(event.empty());
    std::vector<std::string> expected;
    double after = now;
    for (int i = 0; i < k.firings; ++i) {
      auto next = k.n->nextFireDate(after);
      ASSERT_TRUE(next);
      expected.push_back(utcText(std::ceil(*next)));
      after = *next;
    }
    auto [out, ok] = run("TZ=UTC systemd-analyze calendar --iterations=" + std::to_string(k.firings) + " '" +
                         event + "' 2>&1");
    ASSERT_TRUE(ok) << out;
    std::vector<std::string> got;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      for (const char *label : {"Next elapse: ", "Iter. #"}) {
        size_t at = l.find(label);
        if (at == std::string::npos)
          continue;
        std::string rest = l.substr(at + std::string(label).size());
        if (label[0] == 'I')
          rest = rest.substr(rest.find(": ") + 2);
        got.push_back(rest);
      }
    }
    EXPECT_EQ(got, expected) << out;
    std::string dir = manager.unitDirectory() + "/";
    auto [verified, valid] = run("systemd-analyze verify --man=no '" + dir + unit(key) + "' '" + dir +
                                 unit(key, ".service") + "' 2>&1");
    EXPECT_TRUE(valid) << verified;
  }
}

TEST_F(UserServiceManagerTest, UnitsPassVerificationAndAHostileKeyStaysOneWord) {
  if (!haveTool("systemd-analyze") || !haveTool("systemd-escape"))
    GTEST_SKIP() << "systemd-analyze or systemd-escape is missing (scripts/install-deps installs systemd)";
  startManager();
  std::string hostile = "x\" ; touch /tmp/owned $HOME %h \\ \n'.:0";
  std::string dotted = ".hidden/" + std::string(300, 'k'); // too long for a name
  for (const std::string &key : {std::string("alarmDB_0123:2"), hostile, dotted})
    center().schedule(note(key, wall(2030, 3, 31, 3, 30, 2), RepeatInterval::Week));
  for (const std::string &key : {std::string("alarmDB_0123:2"), hostile, dotted}) {
    SCOPED_TRACE(key);
    auto u = UserServiceManager::shared().unitFor(*note(key, wall(2030, 3, 31, 3, 30, 2)));
    ASSERT_TRUE(u);
    std::string timer = manager.unitDirectory() + "/" + u->name + ".timer";
    std::string service = manager.unitDirectory() + "/" + u->name + ".service";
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
  auto once = note("alarmDB_A:0", wall(2030, 1, 7, 7, 0, 2));
  auto weekly = note("alarmDB_B:2", wall(2030, 1, 7, 7, 30, 2), RepeatInterval::Week);
  center().performChanges([&] {
    center().schedule(once);
    center().schedule(weekly);
  });
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_A:0", "alarmDB_B:2"}));
  std::vector<std::string> calls = manager.takeCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "daemon-reload");
  EXPECT_EQ(calls[1], "clean --what=state " + unit("alarmDB_A:0") + " " + unit("alarmDB_B:2"));
  EXPECT_EQ(calls[2], "enable --now --no-block " + unit("alarmDB_A:0") + " " + unit("alarmDB_B:2"));

  // Cancel: the timer is switched off, then its files go.
  center().cancel(*once);
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_B:2"}));
  EXPECT_EQ(manager.takeCalls(),
            (std::vector<std::string>{"disable --now --no-block " + unit("alarmDB_A:0"), "daemon-reload"}));

  // Renewal at another time: the same unit, rewritten and started afresh.
  center().performChanges([&] {
    center().cancel(*weekly);
    center().schedule(note("alarmDB_B:2", wall(2030, 1, 7, 8, 15, 2), RepeatInterval::Week));
  });
  EXPECT_EQ(manager.field(unit("alarmDB_B:2"), "OnCalendar"), "Mon *-*-* 08:15:02 Europe/Berlin");
  EXPECT_EQ(manager.takeCalls(),
            (std::vector<std::string>{"daemon-reload", "stop " + unit("alarmDB_B:2"),
                                      "clean --what=state " + unit("alarmDB_B:2"),
                                      "enable --now --no-block " + unit("alarmDB_B:2")}));
  // Nothing changed, nothing told.
  center().save();
  EXPECT_TRUE(manager.takeCalls().empty());

  // Another home's units are not this home's business.
  writeFile(manager.unitDirectory() + "/larkwave-000000000000-other:0.timer", "[Timer]\n");
  center().cancelAll();
  EXPECT_TRUE(manager.units(prefix()).empty());
  EXPECT_EQ(manager.units(), (std::set<std::string>{"larkwave-000000000000-other:0.timer"}));
}

TEST_F(UserServiceManagerTest, WithoutAManagerTheFilesStayRightAndNothingMoreIsAsked) {
  manager.setStatus(1);
  startManager();
  EXPECT_FALSE(UserServiceManager::shared().isReachable());
  EXPECT_EQ(manager.takeCalls(), (std::vector<std::string>{"daemon-reload"}));
  auto once = note("alarmDB_A:0", wall(2030, 1, 7, 7, 0, 2));
  center().schedule(once);
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_A:0"}));
  center().cancel(*once);
  EXPECT_TRUE(manager.units(prefix()).empty());
  EXPECT_TRUE(manager.takeCalls().empty());
}

TEST_F(UserServiceManagerTest, AManagerThatCannotEnableTheTimersCountsAsNone) {
  manager.setFailing("enable");
  startManager();
  ASSERT_TRUE(UserServiceManager::shared().isReachable());
  center().schedule(note("alarmDB_A:0", wall(2030, 1, 7, 7, 0, 2)));
  EXPECT_FALSE(UserServiceManager::shared().isReachable());
  EXPECT_EQ(manager.units(prefix()), unitsOf({"alarmDB_A:0"}));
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
    ASSERT_TRUE(p.waitFor("AlarmKey=\"alarmDB_E2E2:0\"", 30)) << p.err;
    EXPECT_EQ(manager.units(prefix), expected);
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

} // namespace
