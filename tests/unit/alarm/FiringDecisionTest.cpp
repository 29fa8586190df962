// One decision for a firing, whatever brings it, as whole programs on one home show it: a late
// plain start rings what fell due while no program ran, and the timer's start handed over after it
// rings nothing more; a firing over half an hour late is one missed notice, whichever start gets
// to it first; a ring queued behind another that lasted past half an hour is told, not rung; a
// start rings only a firing the home names and that is due.
#include "BusStandIn.h"
#include "Platform/base/StringUtil.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "SecretServiceFixture.h"
#include "ServiceManagerKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// A private session bus whose notification server records the bodies of the notices posted.
class NoticeRecorder {
public:
  bool start() {
    if (!bus_.startBus())
      return false;
    notifications_.emplace(bus_.address(), [this](const std::string &method, GVariant *params) -> GVariant * {
      if (method != "Notify")
        return nullptr;
      const gchar *body = nullptr;
      g_variant_get_child(params, 4, "&s", &body);
      std::lock_guard<std::mutex> lock(mutex_);
      bodies_.push_back(body ? body : "");
      return g_variant_new("(u)", guint32(bodies_.size()));
    });
    return notifications_->start();
  }
  // The program's command line on this bus.
  std::string onBus(std::string command) const {
    std::string noBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus";
    command.replace(command.find(noBus), noBus.size(), "DBUS_SESSION_BUS_ADDRESS=" + bus_.address());
    return command;
  }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  // Waits until a notice with that body came.
  bool waitFor(const std::string &body, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      auto b = bodies();
      if (std::find(b.begin(), b.end(), body) != b.end())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

private:
  SecretServiceFixture bus_;
  std::optional<NotificationsStandIn> notifications_;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
};

class FiringDecisionProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    dir_ = makeTempDir("larkwave-firing");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A home made at 06:00 with the alarms of the console lines given.
  std::string makeHome(const std::string &name, const std::string &alarms, const std::string &lastKey) {
    std::string home = dir_ + "/" + name;
    ProgramProcess first;
    EXPECT_TRUE(first.start(ProgramProcess::command(
        {"--home", home, "--clock", "virtual=2026-12-15T06:00:00", "--tz", "Europe/Berlin", "--console"})));
    first.write("until \"CUpdateViewController didCheckUpdate\" 120\n" + alarms + "notifications\n");
    EXPECT_TRUE(first.waitFor("AlarmKey=\"" + lastKey + "\"", 120)) << first.err;
    first.write("quit\n");
    EXPECT_EQ(first.wait(120), 0) << first.err;
    return home;
  }
  static std::vector<std::string> at(const std::string &home, const std::string &clock,
                                     std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--home", home, "--clock", "virtual=" + clock, "--tz", "Europe/Berlin"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::string dir_;
};

// The session's plain start comes 2.5 minutes after a one-shot alarm's moment, the timer's start
// for it right after: the plain start holds the home and rings it, once; the hand-over is known
// as rung; the alarm is not reported as one that could not ring.
TEST_F(FiringDecisionProgramTest, ALatePlainStartRingsWhatFellDueAndTheTimersStartAfterItRingsNothingMore) {
  ServiceManagerKit manager;
  std::string home =
      makeHome("late", "alarm add 07:00 alarmUID=\"alarmDB_LATE\" alarmName=\"Late\"\n", "alarmDB_LATE:0");
  ProgramProcess holder;
  ASSERT_TRUE(holder.start(ProgramProcess::command(at(home, "2026-12-15T07:02:30", {"--console"}))));
  holder.write("until \"hand over at\" 120\nadvance 1\n");
  ASSERT_TRUE(holder.waitFor("AlarmManager doShowAlarmOnView alarmDB_LATE:0", 120)) << holder.err;
  ProgramProcess timer;
  ASSERT_TRUE(timer.start(ProgramProcess::command(
      {"--home", home, "--tz", "Europe/Berlin", "--notification", "alarmDB_LATE:0"})));
  EXPECT_EQ(timer.wait(120), 0) << timer.err;
  EXPECT_NE(timer.err.find("larkwave: Larkwave already runs on the home "), std::string::npos) << timer.err;
  EXPECT_TRUE(holder.waitFor("application: received local notification", 120)) << holder.err;
  // Stopped: nothing of that firing rings again, from the hand-over or from the holder's clock.
  holder.write("advance 2\ntap \"Stop\"\nadvance 65\nrows Alarm\nquit\n");
  EXPECT_EQ(holder.wait(120), 0) << holder.err;
  EXPECT_EQ(count(holder.err, "AlarmManager doShowAlarmOnView alarmDB_LATE"), 1u) << holder.err;
  // It rang and went off, as a one-shot alarm does.
  EXPECT_NE(holder.out.find("alarmState=false"), std::string::npos) << holder.out;
  EXPECT_EQ(holder.err.find("could not ring"), std::string::npos) << holder.err;
}

// Ten starts on one home at once, 2.5 minutes after a one-shot alarm's moment: five plain ones
// (the user, the session's autostart) and five timer's starts for its firing, each with its own
// clock a few seconds apart. Whichever holds the home rings the firing, once; every other start
// hands over to it and ends.
TEST_F(FiringDecisionProgramTest, TenStartsAtOnceRingALateFiringOnceByWhicheverHoldsTheHome) {
  ServiceManagerKit manager;
  std::string made =
      makeHome("ten", "alarm add 07:00 alarmUID=\"alarmDB_TEN\" alarmName=\"Ten\"\n", "alarmDB_TEN:0");
  const std::string rung = "AlarmManager doShowAlarmOnView alarmDB_TEN";
  struct Round {
    const char *name;
    bool plainFirst;
  } rounds[] = {{"the plain starts first", true}, {"the timer's starts first", false}};
  int n = 0;
  for (const auto &round : rounds) {
    SCOPED_TRACE(round.name);
    std::string home = dir_ + "/round" + std::to_string(n++);
    std::filesystem::copy(made, home, std::filesystem::copy_options::recursive);
    std::vector<std::unique_ptr<ProgramProcess>> starts;
    for (int i = 0; i < 10; ++i) {
      bool plain = (i < 5) == round.plainFirst;
      std::vector<std::string> more = {"--console"};
      if (!plain)
        more = {"--notification", "alarmDB_TEN:0", "--console"};
      starts.push_back(std::make_unique<ProgramProcess>());
      ASSERT_TRUE(starts.back()->start(
          ProgramProcess::command(at(home, "2026-12-15T07:02:" + std::to_string(30 + i % 5), more))));
    }
    // Only the holder reads on; the others have handed over and ended.
    for (auto &p : starts)
      p->write("until \"CUpdateViewController didCheckUpdate\" 120\nadvance 1\n");
    ProgramProcess *holder = nullptr;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    for (;;) {
      size_t running = 0;
      for (auto &p : starts)
        if (p->wait(0.01) < 0) {
          ++running;
          holder = p.get();
        }
      if (running <= 1 || std::chrono::steady_clock::now() > until)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(holder, nullptr);
    for (auto &p : starts)
      if (p.get() != holder) {
        EXPECT_EQ(p->wait(0.01), 0) << p->err;
        EXPECT_NE(p->err.find("larkwave: Larkwave already runs on the home "), std::string::npos) << p->err;
      }
    EXPECT_TRUE(holder->waitFor(rung, 120)) << holder->err;
    holder->write("advance 2\n-tap \"Stop\"\nadvance 65\nquit\n");
    EXPECT_EQ(holder->wait(120), 0) << holder->err;
    size_t rings = 0;
    for (auto &p : starts)
      rings += count(p->err, rung);
    EXPECT_EQ(rings, 1u) << holder->err;
    EXPECT_EQ(holder->err.find("could not ring"), std::string::npos) << holder->err;
  }
}

// The holder rang the late firing of an every-day alarm and then stopped (SIGSTOP) before the
// timer's start came: the start, finding no answer, stands in for it, reads what the holder
// noted, and rings nothing.
TEST_F(FiringDecisionProgramTest, AStandInForAHolderThatStoppedAfterItsRingDoesNotRingItAgain) {
  ServiceManagerKit manager;
  std::string home =
      makeHome("stopped",
               "alarm add 07:00 alarmUID=\"alarmDB_STOP\" alarmName=\"Stop\" alarmRepeat=\"1,2,3,4,5,6,7\"\n",
               "alarmDB_STOP:7");
  ProgramProcess holder;
  ASSERT_TRUE(holder.start(ProgramProcess::command(at(home, "2026-12-15T07:02:30", {"--console"}))));
  holder.write("until \"hand over at\" 120\nadvance 1\n");
  ASSERT_TRUE(holder.waitFor("AlarmManager doShowAlarmOnView alarmDB_STOP:3", 120)) << holder.err;
  // The holder's note of its ring is on the disk (its ledger writes it on a thread of its own).
  std::string note =
      home + "/Library/LocalNotifications.plist.rung-elsewhere/" + strHexEncode("alarmDB_STOP:3");
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(note) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(note));
  holder.signal(SIGSTOP);
  ProgramProcess timer;
  ASSERT_TRUE(timer.start(ProgramProcess::command(
      at(home, "2026-12-15T07:02:40", {"--notification", "alarmDB_STOP:3", "--console"}))));
  timer.write("until \"application: launch by local notification\" 120\nadvance 2\nquit\n");
  EXPECT_EQ(timer.wait(120), 0) << timer.err;
  EXPECT_NE(timer.err.find("this start rings the alarm itself"), std::string::npos) << timer.err;
  EXPECT_NE(timer.err.find("rang by another start already"), std::string::npos) << timer.err;
  EXPECT_EQ(timer.err.find("AlarmManager doShowAlarmOnView"), std::string::npos) << timer.err;
  holder.signal(SIGCONT);
  holder.write("quit\n");
  EXPECT_EQ(holder.wait(120), 0) << holder.err;
}

// The running program frozen (SIGSTOP) from before an alarm's moment until after it, its clock
// moving on in real time meanwhile, as a system clock does. Once it runs again (SIGCONT) the
// watcher's tick comes late and rings the firing once; the notification that follows rings nothing
// more. Where the timer's start came during the freeze and rang it itself, the holder rings nothing.
// (A freeze of over half an hour, which takes that long in real time, is the watcher's and the
// queue's case on a clock the tests move.)
TEST_F(FiringDecisionProgramTest, AHolderFrozenAcrossAnAlarmRingsItOnceWhenItRunsAgain) {
  ServiceManagerKit manager;
  std::string made = makeHome("frozen", "alarm add 07:00 alarmUID=\"alarmDB_FROZEN\" alarmName=\"Frozen\"\n",
                              "alarmDB_FROZEN:0");
  const std::string rung = "AlarmManager doShowAlarmOnView alarmDB_FROZEN";
  struct Case {
    const char *name;
    bool timerStart;
  } cases[] = {{"alone", false}, {"the timer's start comes during the freeze", true}};
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string home = dir_ + "/frozen" + std::to_string(n++);
    std::filesystem::copy(made, home, std::filesystem::copy_options::recursive);
    ProgramProcess holder;
    ASSERT_TRUE(holder.start(ProgramProcess::command(at(home, "2026-12-15T06:50:00", {"--console"}))));
    holder.write("until \"hand over at\" 120\ntime\n");
    // Waiting moved its clock on at real speed: it is taken to 06:59:45.
    ASSERT_TRUE(holder.waitFor(" Europe/Berlin\nok\n", 240)) << holder.err;
    ASSERT_NE(holder.err.find("AlarmManager watching alarmDB_FROZEN"), std::string::npos) << holder.err;
    size_t t = holder.out.find("2026-12-15T06:");
    ASSERT_NE(t, std::string::npos) << holder.out;
    int minute = std::stoi(holder.out.substr(t + 14, 2)), second = std::stoi(holder.out.substr(t + 17, 2));
    ASSERT_LT(minute * 60 + second, 59 * 60 + 45) << holder.out;
    holder.out.clear();
    holder.write("advance " + std::to_string(59 * 60 + 45 - minute * 60 - second) + "\nrun 25\nadvance 5\n");
    ASSERT_TRUE(holder.waitFor("ok\n", 120)) << holder.err;
    // It runs on its clock's real time from here: 15 s before the alarm.
    auto ran = std::chrono::steady_clock::now();
    holder.signal(SIGSTOP);
    for (int i = 0; i < 1000 && !holder.isStopped(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(holder.isStopped());
    EXPECT_FALSE(holder.waitFor(rung, 0.1)) << "rung before the freeze: " << holder.err;
    if (c.timerStart) {
      ProgramProcess timer;
      ASSERT_TRUE(timer.start(ProgramProcess::command(
          at(home, "2026-12-15T07:00:02", {"--notification", "alarmDB_FROZEN:0", "--console"}))));
      timer.write("until \"application: launch by local notification\" 120\nadvance 2\n-tap \"Stop\"\n"
                  "advance 2\nquit\n");
      EXPECT_EQ(timer.wait(120), 0) << timer.err;
      EXPECT_NE(timer.err.find("this start rings the alarm itself"), std::string::npos) << timer.err;
      EXPECT_EQ(count(timer.err, rung), 1u) << timer.err;
    }
    // The freeze lasts until the holder's clock, had it run, stood 5 s past the alarm's moment:
    // its length is what the case is, not a wait for a result.
    std::this_thread::sleep_until(ran + std::chrono::seconds(20));
    holder.signal(SIGCONT);
    holder.write("-tap \"Stop\"\nadvance 65\nquit\n");
    EXPECT_EQ(holder.wait(180), 0) << holder.err;
    EXPECT_EQ(count(holder.err, rung), c.timerStart ? 0u : 1u) << holder.err;
    if (c.timerStart) {
      EXPECT_NE(holder.err.find("was rung by another start already"), std::string::npos) << holder.err;
    }
    EXPECT_EQ(holder.err.find("could not ring"), std::string::npos) << holder.err;
  }
}

// A wake 40 minutes after an every-day alarm: the session's start and the persisted timer's start
// come together. The firing is not rung by either, and the user gets one notice for it, in words
// that say it was missed (not the alarm's own line as if it rang).
TEST_F(FiringDecisionProgramTest, AFiringOverHalfAnHourLateIsOneMissedNoticeWhicheverStartGetsIt) {
  ServiceManagerKit manager;
  NoticeRecorder notices;
  ASSERT_TRUE(notices.start());
  std::string home = makeHome(
      "daily",
      "alarm add 07:05 alarmUID=\"alarmDB_DAILY\" alarmName=\"Daily\" alarmRepeat=\"1,2,3,4,5,6,7\"\n",
      "alarmDB_DAILY:7");
  const std::string missed = "The alarm of 07:05 was missed while the machine was asleep.";
  ProgramProcess holder;
  ASSERT_TRUE(
      holder.start(notices.onBus(ProgramProcess::command(at(home, "2026-12-15T07:45:00", {"--console"})))));
  holder.write("until \"hand over at\" 120\nadvance 1\n");
  EXPECT_TRUE(notices.waitFor(missed, 120)) << holder.err;
  // The timer's start for that day's firing (a Tuesday's key).
  ProgramProcess timer;
  ASSERT_TRUE(timer.start(ProgramProcess::command(
      {"--home", home, "--tz", "Europe/Berlin", "--notification", "alarmDB_DAILY:3"})));
  EXPECT_EQ(timer.wait(120), 0) << timer.err;
  EXPECT_TRUE(holder.waitFor("alarmDB_DAILY:3 (", 120)) << holder.err;
  holder.write("advance 5\nquit\n");
  EXPECT_EQ(holder.wait(120), 0) << holder.err;
  EXPECT_EQ(holder.err.find("AlarmManager doShowAlarmOnView"), std::string::npos) << holder.err;
  EXPECT_EQ(holder.err.find("could not ring"), std::string::npos) << holder.err;
  auto bodies = notices.bodies();
  EXPECT_EQ(bodies, std::vector<std::string>{missed});
}

// Two alarms a minute apart: the second falls due while the first rings, and waits for it. The
// first rings on for 35 minutes; once it is stopped, the second is more than half an hour late: it
// is told as missed, not rung.
TEST_F(FiringDecisionProgramTest, AFiringQueuedBehindARingPastHalfAnHourIsToldNotRung) {
  ServiceManagerKit manager;
  NoticeRecorder notices;
  ASSERT_TRUE(notices.start());
  std::string home = makeHome("queued",
                              "alarm add 07:00 alarmUID=\"alarmDB_FIRST\" alarmName=\"First\"\n"
                              "alarm add 07:01 alarmUID=\"alarmDB_NEXT\" alarmName=\"Next\"\n",
                              "alarmDB_NEXT:0");
  ProgramProcess p;
  ASSERT_TRUE(
      p.start(notices.onBus(ProgramProcess::command(at(home, "2026-12-15T06:59:00", {"--console"})))));
  p.write("until \"CUpdateViewController didCheckUpdate\" 120\nadvance 125\n");
  ASSERT_TRUE(p.waitFor("AlarmManager doShowAlarmOnView alarmDB_FIRST", 120)) << p.err;
  ASSERT_TRUE(p.waitFor("AlarmManager queued alarmDB_NEXT", 120)) << p.err;
  p.write("advance 2100\ntap \"Stop\"\nadvance 5\nlog 40\n");
  EXPECT_TRUE(notices.waitFor("The alarm of 07:01 was missed while the machine was asleep.", 20))
      << p.err << p.out;
  p.write("quit\n");
  EXPECT_EQ(p.wait(120), 0) << p.err;
  EXPECT_EQ(p.err.find("AlarmManager doShowAlarmOnView alarmDB_NEXT"), std::string::npos) << p.err;
}

// A timer's start rings only a firing that an alarm or a notification of the home names, and
// only once it is due; a start on time rings it.
TEST_F(FiringDecisionProgramTest, AStartRingsOnlyAFiringTheHomeNamesOnceItIsDue) {
  ServiceManagerKit manager;
  std::string made =
      makeHome("made", "alarm add 07:00 alarmUID=\"alarmDB_ONE\" alarmName=\"One\"\n", "alarmDB_ONE:0");
  struct Case {
    const char *clock;
    const char *key;
    const char *said; // the decision's line
  } cases[] = {
      {"2026-12-15T06:45:00", "alarmDB_00000000000000000000000000000BAD:0",
       "is not rung: no alarm and no notification of this home names it"},
      {"2026-12-15T06:31:00", "alarmDB_ONE:0", "is not rung: it is not due"},
      {"2026-12-15T07:00:02", "alarmDB_ONE:0", "AlarmManager doShowAlarmOnView alarmDB_ONE:0"},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.key);
    std::string home = dir_ + "/home" + std::to_string(n++);
    std::filesystem::copy(made, home, std::filesystem::copy_options::recursive);
    ProgramProcess p;
    ASSERT_TRUE(p.start(ProgramProcess::command(at(home, c.clock, {"--notification", c.key, "--console"}))));
    p.write("until \"application: launch by local notification\" 120\nadvance 3\n");
    EXPECT_TRUE(p.waitFor(c.said, 120)) << p.err;
    bool rings = std::string(c.said).find("doShowAlarmOnView") != std::string::npos;
    // A start that rings nothing ends by itself.
    if (rings)
      p.write("quit\n");
    EXPECT_EQ(p.wait(120), 0) << p.err;
    EXPECT_EQ(p.err.find("nothing to ring; the start ends") == std::string::npos, rings) << p.err;
    EXPECT_EQ(p.err.find("AlarmManager doShowAlarmOnView") != std::string::npos, rings) << p.err;
    // A start before its time leaves the firing scheduled, its timer in place.
    if (std::string(c.clock) == "2026-12-15T06:31:00") {
      EXPECT_EQ(manager.units("larkwave-" + UserServiceManager::homeTag(home) + "-alarmDB_ONE").size(), 2u);
    }
  }
}

} // namespace
