// A firing of an alarm's notification handed to a start more than half an hour late (the machine
// slept across it; its timer makes it up on waking): no ring, one desktop notification on the
// session bus saying the alarm was missed. Up to half an hour late it rings as always.
#include "Classes/alarm/MissedFiring.h"
#include "BusStandIn.h"
#include "Platform/base/Calendar.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/LocalNotification.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "SecretServiceFixture.h"
#include "ServiceManagerKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MissedFiringTest, TheLastFiringIsTheOneBeforeNowAndPastHalfAnHourItIsMissed) {
  TimeZone::setDefaultTimeZone(*TimeZone::named("Europe/Berlin"));
  auto at = [](int day, int h, int m, int s) {
    DateComponents c;
    c.year = 2026, c.month = 12, c.day = day, c.hour = h, c.minute = m, c.second = s;
    return *Calendar(*TimeZone::named("Europe/Berlin")).dateFromComponents(c);
  };
  LocalNotification weekly;
  weekly.fireDate = at(1, 7, 0, 2); // a Tuesday
  weekly.timeZone = "Europe/Berlin";
  weekly.repeatInterval = RepeatInterval::Week;
  // Three weeks on, the Tuesday's firing at 07:00:02 is the one a timer makes up at 15:00.
  EXPECT_EQ(MissedFiring::lastFiring(weekly, at(22, 15, 0, 0)), at(22, 7, 0, 2));
  EXPECT_EQ(MissedFiring::lastFiring(weekly, at(1, 6, 0, 0)), std::nullopt);
  EXPECT_FALSE(MissedFiring::isTooLate(at(22, 7, 0, 2), at(22, 7, 30, 2)));
  EXPECT_TRUE(MissedFiring::isTooLate(at(22, 7, 0, 2), at(22, 7, 30, 3)));
  EXPECT_EQ(MissedFiring::noticeText(at(22, 7, 0, 2)),
            "The alarm of 07:00 was missed while the machine was asleep.");
}

// A one-shot set for 07:00 on Berlin's clock, the system's zone moved since while no program ran.
// West, the move took nothing past: its firing is 07:00 on the new clock on its own day, missed
// when the start is later than half an hour. East, the move took 07:00 past before it came: its
// timer's firing the next day at 07:00 on the new clock is its firing.
TEST(MissedFiringTest, AOneShotAfterAMoveOfTheZoneFiresOnItsOwnDayUnlessTheMoveTookItsTimePast) {
  auto at = [](const char *zone, int day, int h, int m) {
    return *Calendar(*TimeZone::named(zone)).dateFromComponents(DateComponents::dateTime(2026, 12, day, h, m, 0));
  };
  LocalNotification once;
  once.fireDate = at("Europe/Berlin", 15, 7, 0);
  once.timeZone = "Europe/Berlin";
  once.repeatInterval = RepeatInterval::None;
  struct Case {
    const char *what;
    const char *zone; // the system's now
    double now;
    std::optional<double> due;
    bool missed;
  } cases[] = {
      {"west, started the next morning", "America/New_York", at("America/New_York", 16, 7, 10),
       at("America/New_York", 15, 7, 0), true},
      {"west, started two days on", "America/New_York", at("America/New_York", 17, 10, 0),
       at("America/New_York", 15, 7, 0), true},
      {"west, started on time", "America/New_York", at("America/New_York", 15, 7, 10),
       at("America/New_York", 15, 7, 0), false},
      {"west, before its time on the new clock", "America/New_York", at("America/New_York", 15, 6, 0),
       std::nullopt, false},
      {"east, its timer the next morning", "Asia/Tokyo", at("Asia/Tokyo", 16, 7, 10), at("Asia/Tokyo", 16, 7, 0),
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TimeZone::setDefaultTimeZone(*TimeZone::named(c.zone));
    auto due = MissedFiring::lastFiring(once, c.now);
    EXPECT_EQ(due, c.due);
    if (due) {
      EXPECT_EQ(MissedFiring::isTooLate(*due, c.now), c.missed);
    }
  }
  TimeZone::resetDefaultTimeZone();
}

TEST(MissedFiringProgramTest, AStartHalfAnHourLateRingsOnlyUpToHalfAnHour) {
  ServiceManagerKit manager;
  SecretServiceFixture bus;
  ASSERT_TRUE(bus.startBus()) << bus.error();
  std::mutex mutex;
  std::vector<std::string> bodies;
  int closed = 0;
  NotificationsStandIn notifications(bus.address(),
                                     [&](const std::string &method, GVariant *params) -> GVariant * {
                                       if (method == "CloseNotification") {
                                         std::lock_guard<std::mutex> lock(mutex);
                                         ++closed;
                                       }
                                       if (method != "Notify")
                                         return nullptr;
                                       const gchar *body = nullptr;
                                       g_variant_get_child(params, 4, "&s", &body);
                                       std::lock_guard<std::mutex> lock(mutex);
                                       bodies.push_back(body);
                                       return g_variant_new("(u)", guint32(bodies.size()));
                                     });
  ASSERT_TRUE(notifications.start());

  // A home with a one-shot alarm at 07:00 (its notification comes at 07:00:02).
  std::string dir = makeTempDir("larkwave-missed");
  std::string made = dir + "/made";
  {
    ProgramProcess first;
    ASSERT_TRUE(first.start(ProgramProcess::command(
        {"--home", made, "--clock", "virtual=2026-12-15T06:00:00", "--tz", "Europe/Berlin", "--console"})));
    first.write("until \"CUpdateViewController didCheckUpdate\" 120\n"
                "alarm add 07:00 alarmUID=\"alarmDB_LATE\" alarmName=\"Late\"\nnotifications\n");
    ASSERT_TRUE(first.waitFor("AlarmKey=\"alarmDB_LATE:0\"", 120)) << first.err;
    first.write("quit\n");
    ASSERT_EQ(first.wait(120), 0) << first.err;
  }
  const std::string missed = "The alarm of 07:00 was missed while the machine was asleep.";
  struct Case {
    const char *clock; // when the timer's start comes
    bool rings;
  } cases[] = {{"2026-12-15T07:31:03", false}, {"2026-12-15T07:29:02", true}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.clock);
    std::string home = dir + "/home" + std::to_string(n++);
    std::filesystem::copy(made, home, std::filesystem::copy_options::recursive);
    {
      std::lock_guard<std::mutex> lock(mutex);
      bodies.clear();
      closed = 0;
    }
    std::string command =
        ProgramProcess::command({"--home", home, "--clock", std::string("virtual=") + c.clock, "--tz",
                                 "Europe/Berlin", "--notification", "alarmDB_LATE:0", "--console"});
    std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
    command.replace(command.find(noBus), noBus.size(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    ProgramProcess p;
    ASSERT_TRUE(p.start(command));
    // The launch's ring comes 0.8 s after it, on the program's clock.
    p.write("until \"application: launch by local notification\" 120\nadvance 3\n");
    if (c.rings) {
      EXPECT_TRUE(p.waitFor("AlarmManager doShowAlarmOnView alarmDB_LATE:0", 120)) << p.err;
      p.write("quit\n");
    }
    // A start that rings nothing ends by itself, its notice given to the desktop and left there.
    EXPECT_EQ(p.wait(120), 0) << p.err;
    EXPECT_EQ(p.err.find("is not rung, 31 minutes late") == std::string::npos, c.rings) << p.err;
    EXPECT_EQ(p.err.find("nothing to ring; the start ends") == std::string::npos, c.rings) << p.err;
    EXPECT_EQ(p.err.find("AlarmManager doShowAlarmOnView") != std::string::npos, c.rings) << p.err;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), missed), c.rings ? 0 : 1);
    if (!c.rings) {
      EXPECT_EQ(closed, 0);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The calendar events of the home's timer of the alarm.
std::vector<std::string> onCalendarOf(const ServiceManagerKit &manager, const std::string &home,
                                      const std::string &uid) {
  std::vector<std::string> events;
  for (const auto &unit : manager.units("larkwave-" + UserServiceManager::homeTag(home) + "-" + uid))
    if (unit.size() > 6 && unit.compare(unit.size() - 6, 6, ".timer") == 0) {
      std::istringstream in(readFile(manager.unitDirectory() + "/" + unit));
      for (std::string l; std::getline(in, l);)
        if (l.rfind("OnCalendar=", 0) == 0)
          events.push_back(l.substr(11));
    }
  return events;
}

// A one-shot alarm keeps its wall-clock time when the system's zone moves: 07:00, set on a UTC
// clock at 06:00, is 07:00 on Kolkata's clock. Moved there at 08:37 (03:07 UTC), it had not come
// as it was set and has gone by on the new clock: it is neither rung nor told as missed, but set
// again for 07:00 the next day (its notification, its timer and the watcher), by a start after
// the move as by the program that saw the move, and its timer follows the system's clock the
// same way while no program runs.
TEST(MissedFiringProgramTest, AOneShotKeepsItsClockTimeAcrossAMoveOfTheZoneWhetherTheProgramRunsOrNot) {
  ServiceManagerKit manager;
  std::string dir = makeTempDir("larkwave-moved");
  std::string made = dir + "/made";
  auto onSystemZone = [](const std::string &zone, std::vector<std::string> args) {
    std::string command = ProgramProcess::command(args);
    command.replace(command.find("env "), 4, "env TZ=" + zone + " ");
    return command;
  };
  {
    ProgramProcess first;
    ASSERT_TRUE(first.start(onSystemZone(
        "UTC", {"--home", made, "--clock", "virtual=2026-12-15T06:00:00", "--console"})));
    first.write("until \"CUpdateViewController didCheckUpdate\" 120\n"
                "alarm add 07:00 alarmUID=\"alarmDB_MOVE\" alarmName=\"Moved\"\nnotifications units\nquit\n");
    ASSERT_EQ(first.wait(120), 0) << first.err;
  }
  // The timer names no zone: the manager reads it on the system's clock, and on Kolkata's the
  // day's 07:00:02 has gone by at 06:00 UTC, the next day's has not.
  auto events = onCalendarOf(manager, made, "alarmDB_MOVE");
  ASSERT_EQ(events, (std::vector<std::string>{"2026-12-15 07:00:02", "2026-12-16 07:00:02"}));
  if (ServiceManagerKit::haveTool("systemd-analyze")) {
    double base = *Calendar(TimeZone::gmt()).dateFromComponents(DateComponents::dateTime(2026, 12, 15, 6, 0, 0));
    auto got = ServiceManagerKit::elapsesAfter(events, base, "Asia/Kolkata", 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].empty());
    EXPECT_EQ(got[1], std::vector<std::string>{"Wed 2026-12-16 01:30:02 UTC"});
  }

  const std::string nextMorning = "2026-12-16T07:00:02+05:30 repeat=none";
  struct Case {
    const char *what;
    const char *zone; // the system's, at the start
    std::vector<std::string> args;
    std::string commands;
    std::vector<std::string> events; // the timer's, after
  } cases[] = {
      {"a start after the move", "Asia/Kolkata", {}, "", {"2026-12-16 07:00:02", "2026-12-17 07:00:02"}},
      // The manager fires a timer whose time the move took past at once; that start rings
      // nothing and ends.
      {"its timer's start at the move", "Asia/Kolkata", {"--notification", "alarmDB_MOVE:0"}, "",
       {"2026-12-16 07:00:02", "2026-12-17 07:00:02"}},
      {"the program that sees the move", "UTC", {}, "device timezone Asia/Kolkata\n",
       {"2026-12-16 07:00:02 Asia/Kolkata", "2026-12-17 07:00:02 Asia/Kolkata"}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string home = dir + "/home" + std::to_string(n++);
    std::filesystem::copy(made, home, std::filesystem::copy_options::recursive);
    ProgramProcess p;
    std::string clock = std::string(c.zone) == "UTC" ? "virtual=2026-12-15T03:07:00" : "virtual=2026-12-15T08:37:00";
    std::vector<std::string> args = {"--home", home, "--clock", clock, "--console"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(p.start(onSystemZone(c.zone, args)));
    bool byTimer = !c.args.empty();
    p.write("until \"CUpdateViewController didCheckUpdate\" 120\n" + c.commands + "advance 3\n");
    if (byTimer) {
      // Nothing to ring: the start ends once the alarm is set for the new clock.
      EXPECT_EQ(p.wait(120), 0) << p.err;
      EXPECT_NE(p.err.find("nothing to ring; the start ends"), std::string::npos) << p.err;
    } else {
      p.write("notifications\n");
      EXPECT_TRUE(p.waitFor(nextMorning, 120)) << p.err;
      p.write("notifications units\n");
      ASSERT_TRUE(p.waitFor("units in place", 120)) << p.err;
    }
    EXPECT_EQ(onCalendarOf(manager, home, "alarmDB_MOVE"), c.events);
    // The watcher rings it then too.
    EXPECT_TRUE(p.waitFor("AlarmManager watching alarmDB_MOVE at 2026-12-16T07:00:00+05:30", 120)) << p.err;
    if (!byTimer) {
      p.write("quit\n");
      EXPECT_EQ(p.wait(120), 0) << p.err;
    }
    EXPECT_EQ(p.err.find("minutes late"), std::string::npos) << p.err;
    EXPECT_EQ(p.err.find("was missed"), std::string::npos) << p.err;
  }
  // Moved before 07:00 Kolkata time with no program started then, its timer fires at 07:00:02
  // the next day, on the new clock: it rings then, on time.
  {
    std::string home = dir + "/next-day";
    std::filesystem::copy(made, home, std::filesystem::copy_options::recursive);
    ProgramProcess p;
    ASSERT_TRUE(p.start(onSystemZone("Asia/Kolkata", {"--home", home, "--clock", "virtual=2026-12-16T07:00:02",
                                                      "--notification", "alarmDB_MOVE:0", "--console"})));
    p.write("until \"application: launch by local notification\" 120\nadvance 3\n");
    EXPECT_TRUE(p.waitFor("AlarmManager doShowAlarmOnView alarmDB_MOVE:0", 120)) << p.err;
    p.write("quit\n");
    EXPECT_EQ(p.wait(120), 0) << p.err;
    EXPECT_EQ(p.err.find("minutes late"), std::string::npos) << p.err;
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

} // namespace
