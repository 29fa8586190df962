// One program per home: the lock refuses a second holder, a later start's request reaches the
// holder's main loop with its key intact, and, as whole programs, a second start on a running
// program's home hands its notification over (or asks it to show itself) and ends.
#include "Platform/host/HomeLock.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/device/UserServiceManager.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"
#include "XvfbKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the hand-over on a thread of its own while the main run loop turns, as the holder's does.
std::optional<std::string> handOverTurning(const std::string &home, const std::string &request) {
  auto answer = std::async(std::launch::async, [&] { return HomeLock::handOver(home, request, 5); });
  RunLoop::main().runUntilCondition(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
  return answer.get();
}

TEST(HomeLockTest, OneHolderHearsLaterStartsWithTheirKeysIntact) {
  RunLoop::setMainThread();
  ServiceManagerKit folders; // a runtime folder of the test's own
  std::string home = makeTempDir("larkwave-homelock");
  std::string hostile = "snooze_alarmDB_1:0\nshow\r\\ \"x\"";
  for (bool runtimeFolder : {true, false}) {
    SCOPED_TRACE(runtimeFolder ? "socket in the runtime folder" : "socket in the home");
    if (!runtimeFolder)
      ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::create_directories(home + "/tmp");
    std::string socket = HomeLock::socketPaths(home).front();
    EXPECT_EQ(socket, runtimeFolder
                          ? folders.root + "/runtime/larkwave-" + Sandbox::homeIdentity(home) + ".sock"
                          : home + "/tmp/larkwave.sock");
    std::vector<std::string> heard;
    {
      HomeLock first;
      ASSERT_TRUE(first.acquire(home));
      HomeLock second;
      EXPECT_FALSE(second.acquire(home));
      // Nobody listens yet: the later start learns nothing.
      EXPECT_FALSE(HomeLock::handOver(home, "show", 0.2));
      ASSERT_TRUE(first.listen([&](const std::string &r) {
        EXPECT_TRUE(RunLoop::isMainThread());
        heard.push_back(r);
        return "heard";
      }));
      struct stat st {};
      ASSERT_EQ(::stat(socket.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u);
      EXPECT_EQ(handOverTurning(home, HomeLock::notificationRequest(hostile)), "heard");
      EXPECT_EQ(handOverTurning(home, "show"), "heard");
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(HomeLock::keyOfRequest(heard[0]), hostile);
    EXPECT_EQ(heard[1], "show");
    EXPECT_FALSE(HomeLock::keyOfRequest(heard[1]));
    // The holder is gone with its socket; the home can be taken again.
    EXPECT_FALSE(std::filesystem::exists(socket));
    HomeLock next;
    EXPECT_TRUE(next.acquire(home));
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// A home this process holds, its socket in a runtime folder of the test's own.
class HeldHomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    home = makeTempDir("larkwave-homelock-held");
    ASSERT_TRUE(holder.acquire(home));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  ServiceManagerKit folders;
  std::string home;
  HomeLock holder;
};

// What the holder does after a request (opening a window on a busy desktop) may take longer than
// a later start waits for its answer: the answer goes back first.
TEST_F(HeldHomeTest, TheAnswerGoesBackBeforeWhatTheHolderDoesAfterIt) {
  std::promise<void> answered;
  std::future<void> cameBack = answered.get_future();
  bool answerCameFirst = false;
  ASSERT_TRUE(holder.listen([&](const std::string &) {
    return HomeLock::Reply("heard", [&] {
      // Held until the later start has its answer (or for far longer than it waits).
      answerCameFirst = cameBack.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
  }));
  auto answer = std::async(std::launch::async, [&] {
    auto a = HomeLock::handOver(home, "show", 5);
    answered.set_value();
    return a;
  });
  RunLoop::main().runUntilCondition(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20);
  EXPECT_EQ(answer.get(), "heard");
  EXPECT_TRUE(answerCameFirst);
}

// A later start's end of the socket, with its request sent.
int sendToHolder(const std::string &home, const std::string &request) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = HomeLock::socketPaths(home).front();
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
    return -1;
  std::string line = request + "\n";
  if (::write(fd, line.data(), line.size()) != ssize_t(line.size()))
    return -1;
  timeval tv{120, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

std::string lineFrom(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n')
    line += c;
  return line;
}

// The holder's main thread is busy (here the test's own, which reads from the socket instead of
// turning the run loop): its listener says at once that it received the request, and the main
// thread answers once it is free.
TEST_F(HeldHomeTest, ABusyMainThreadStillHearsAndAnswersOnceFree) {
  std::vector<std::string> heard;
  ASSERT_TRUE(holder.listen([&](const std::string &r) {
    heard.push_back(HomeLock::keyOfRequest(r).value_or(r));
    return "heard";
  }));
  int waiting = sendToHolder(home, HomeLock::notificationRequest("alarmDB_WAITS:0"));
  ASSERT_GE(waiting, 0);
  EXPECT_EQ(lineFrom(waiting), HomeLock::kReceived);
  auto answer = std::async(std::launch::async, [waiting] { return lineFrom(waiting); });
  RunLoop::main().runUntilCondition(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120);
  EXPECT_EQ(answer.get(), "heard");
  EXPECT_EQ(heard, std::vector<std::string>{"alarmDB_WAITS:0"});
  ::close(waiting);
}

TEST_F(HeldHomeTest, AListenerOutOfDescriptorsWaitsSaysSoOnceAndHearsAgain) {
  ASSERT_TRUE(holder.listen([](const std::string &) { return "heard"; }));
  // A client made while descriptors were left; then the process runs out of them.
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = HomeLock::socketPaths(home).front();
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
    filler.push_back(fd);
  uint64_t from = Log::nextSequence();
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(::write(client, "show\n", 5), 5);
  // The listener keeps failing to take the connection, says so once, and waits between tries.
  RunLoop::main().runUntilCondition([&] { return Log::find("cannot be heard for now", from) >= 0; }, 10);
  RunLoop::main().runUntilCondition([] { return false; }, 0.7);
  size_t said = 0;
  for (const auto &l : Log::since(from))
    said += l.find("later starts cannot be heard for now") != std::string::npos;
  EXPECT_EQ(said, 1u);
  for (int fd : filler)
    ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // With descriptors again, the waiting start is heard and answered.
  timeval tv{120, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto answer = std::async(std::launch::async, [client] {
    std::string received = lineFrom(client);
    return received + "; " + lineFrom(client);
  });
  RunLoop::main().runUntilCondition(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 120);
  EXPECT_EQ(answer.get(), std::string(HomeLock::kReceived) + "; heard");
  EXPECT_GE(Log::find("later starts are heard again", from), 0);
  ::close(client);
}

TEST(HomeLockProgramTest, ASecondStartHandsItsRequestToTheRunningProgramAndEnds) {
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-homelock-program");
  std::vector<std::string> args = {"--home", home,           "--clock", "virtual=2026-12-15T06:59:00",
                                   "--tz",   "Europe/Berlin"};
  ProgramProcess running;
  auto withConsole = args;
  withConsole.push_back("--console");
  ASSERT_TRUE(running.start(ProgramProcess::command(withConsole)));
  ASSERT_TRUE(running.waitFor("hand over at", 120)) << running.err;
  // Its start's own work is done (on a loaded machine that can hold its main thread longer than a
  // later start waits for it): the main loop now answers.
  running.write("until \"CUpdateViewController didCheckUpdate\" 120\n");
  ASSERT_TRUE(running.waitFor("CUpdateViewController didCheckUpdate\nok\n", 180))
      << running.out << running.err;

  struct Case {
    std::vector<std::string> extra;
    std::string answer;     // the later start's one line
    std::string runningLog; // what the running program logged
  } cases[] = {
      {{"--notification", "alarmDB_E2E1:2"},
       "it received the notification alarmDB_E2E1:2",
       "application: received local notification"},
      {{}, "it runs without a window", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.answer);
    auto later = args;
    later.insert(later.end(), c.extra.begin(), c.extra.end());
    ProgramProcess second;
    ASSERT_TRUE(second.start(ProgramProcess::command(later)));
    EXPECT_EQ(second.wait(120), 0) << second.err;
    EXPECT_NE(second.err.find("larkwave: Larkwave already runs on the home " + home + "; " + c.answer + "\n"),
              std::string::npos)
        << second.err;
    // It ended before touching the home: no second start-up in its log.
    EXPECT_EQ(second.err.find("host: home "), std::string::npos) << second.err;
    if (!c.runningLog.empty()) {
      EXPECT_TRUE(running.waitFor(c.runningLog, 60)) << running.err;
    }
  }
  running.write("quit\n");
  EXPECT_EQ(running.wait(120), 0) << running.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// One home reached by two paths (a link on the way, and a relative path against an absolute one)
// is one home: the timer's start on the other path hands its firing to the running program and
// rings nothing itself, and the units are one set, under the home's identity. Units an earlier
// version wrote under the linked path (one of them for an alarm deleted since) are gone.
TEST(HomeLockProgramTest, AHomeReachedByTwoPathsIsOneHome) {
  ServiceManagerKit manager;
  std::string dir = makeTempDir("larkwave-homelock-paths");
  std::filesystem::create_directories(dir + "/data/home");
  std::filesystem::create_directory_symlink(dir + "/data", dir + "/link");
  std::string linked = dir + "/link/home";
  std::string real = std::filesystem::canonical(dir + "/data/home").string();
  std::string prefix = "larkwave-" + UserServiceManager::homeTag(real) + "-";
  std::string old = "larkwave-" + ServiceManagerKit::pathTag(linked) + "-";
  std::string key = "alarmDB_TWO1:0";
  std::filesystem::create_directories(manager.unitDirectory());
  for (const char *gone : {"alarmDB_TWO1:0", "alarmDB_TWO2:0"}) {
    std::string name = manager.unitDirectory() + "/" + old + UserServiceManager::escapeUnitNamePart(gone);
    writeFile(name + ".timer", "[Timer]\nOnCalendar=2026-12-15 06:40:02 UTC\n");
    writeFile(name + ".service", "[Service]\nExecStart=\"" + std::string(LARKWAVE_BINARY) +
                                     "\" \"--home\" \"" + linked + "\" \"--notification\" \"" + gone +
                                     "\"\n");
  }
  std::set<std::string> expected;
  for (const char *suffix : {".timer", ".service"})
    expected.insert(prefix + UserServiceManager::escapeUnitNamePart(key) + suffix);
  // And the home's own target, which its timers are linked into.
  std::string target = prefix.substr(0, prefix.size() - 1) + ".target";
  expected.insert({target, target + ".wants"});

  ProgramProcess running;
  ASSERT_TRUE(running.start(ProgramProcess::command(
      {"--home", linked, "--clock", "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--console"})));
  running.write("until \"CUpdateViewController didCheckUpdate\" 120\n"
                "alarm add 07:30 alarmUID=\"alarmDB_TWO1\" alarmName=\"Two\"\nnotifications\n");
  ASSERT_TRUE(running.waitFor("AlarmKey=\"" + key + "\"", 120)) << running.err;
  ASSERT_TRUE(running.waitFor("hand over at", 120)) << running.err;
  EXPECT_NE(running.err.find("host: home " + real + ","), std::string::npos) << running.err;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (manager.units() != expected && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(manager.units(), expected);

  // The timer's start, on the home's relative path from its parent's parent.
  ProgramProcess timer;
  ASSERT_TRUE(timer.start(
      "cd " + ProgramProcess::quote(dir) + " && " +
      ProgramProcess::command({"--home", "data/home", "--tz", "Europe/Berlin", "--notification", key})));
  EXPECT_EQ(timer.wait(30), 0) << timer.err;
  EXPECT_NE(timer.err.find("larkwave: Larkwave already runs on the home " + real +
                           "; it received the notification " + key + "\n"),
            std::string::npos)
      << timer.err;
  EXPECT_EQ(timer.err.find("host: home "), std::string::npos) << timer.err;
  EXPECT_TRUE(running.waitFor("application: received local notification", 120)) << running.err;
  running.write("quit\n");
  EXPECT_EQ(running.wait(30), 0) << running.err;
  EXPECT_TRUE(manager.units(old).empty());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

TEST(HomeLockProgramTest, AStartWhileTheHolderEndsTakesItsPlaceAndRings) {
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-homelock-ending");
  auto holder = std::make_unique<HomeLock>(); // holds the home and answers nothing, as one ending
  ASSERT_TRUE(holder->acquire(home));
  ProgramProcess p;
  ASSERT_TRUE(
      p.start(ProgramProcess::command({"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--tz",
                                       "Europe/Berlin", "--notification", "alarmDB_E2E1:0", "--console"})));
  EXPECT_FALSE(p.waitFor("host: home ", 1.5)) << p.err;
  holder.reset();
  EXPECT_TRUE(p.waitFor("application: launch by local notification", 120)) << p.err;
  p.write("quit\n");
  EXPECT_EQ(p.wait(30), 0) << p.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// Whether `mount WHAT "$d"` works in a mount namespace of the test's own ($d a fresh folder).
bool mountsInANamespace(const std::string &what) {
  ProgramProcess probe;
  return probe.start("d=$(mktemp -d) && mount " + what + " \"$d\" && umount \"$d\"; r=$?; rmdir \"$d\"; exit $r",
                     {"unshare", "-m"}) &&
         probe.wait(10) == 0;
}

TEST(HomeLockProgramTest, AReadOnlyHomeIsHeldAndHandedOverToo) {
  // The home on a file system mounted read-only, in a mount namespace of the test's own.
  std::vector<std::string> wrapper = {"unshare", "-m"};
  if (!mountsInANamespace("-t tmpfs tmpfs"))
    GTEST_SKIP() << "no private mount namespace here";
  ServiceManagerKit manager;
  std::string dir = makeTempDir("larkwave-homelock-readonly");
  std::string home = dir + "/home";
  std::filesystem::create_directories(home);
  writeFile(dir + "/first.lw", "until \"CUpdateViewController didCheckUpdate\" 120\nquit\n");
  // The holder stays until it has heard the later start.
  writeFile(dir + "/wait.lw", "until \"application: received local notification\" 120\nquit\n");
  auto larkwave = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--home", home});
    return ProgramProcess::command(args, false);
  };
  ProgramProcess p;
  ASSERT_TRUE(p.start(
      "set -e; H=" + ProgramProcess::quote(home) + "; E=" + ProgramProcess::quote(dir + "/holder.err") +
          "; mount -t tmpfs tmpfs \"$H\"; " +
          larkwave({"--clock=virtual=2026-12-15T06:59:00", "--script", dir + "/first.lw"}) +
          " >/dev/null 2>&1; " + ProgramProcess::remountReadOnly() + larkwave({"--script", dir + "/wait.lw"}) +
          " 2>\"$E\" & " +
          // The later start comes once the holder listens for it and its launch's own
          // work is done (the holder in the middle of its start is another test's case).
          "i=0; until grep -q 'hand over at' \"$E\" && grep -q 'CUpdateViewController didCheckUpdate' "
          "\"$E\"; do i=$((i+1)); [ $i -lt 2400 ] || exit 9; "
          "sleep 0.05; done; " +
          larkwave({"--notification", "alarmDB_RO:0"}) + "; wait $!",
      wrapper));
  // Its steps wait up to 120 s each (the first run, the holder's listening, its hearing).
  EXPECT_EQ(p.wait(290), 0) << p.err;
  EXPECT_NE(p.err.find("larkwave: Larkwave already runs on the home " + home +
                       "; it received the notification alarmDB_RO:0\n"),
            std::string::npos)
      << p.err;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// One home by its identity: the home bind-mounted at a second path (in a mount namespace of the
// test's own), and a timer's start there with another runtime folder than the holder's. The start
// hands its firing over to the running program, which rings it once; nothing rings it itself.
TEST(HomeLockProgramTest, AHomeIsKnownByItsIdentityWhateverItsPathOrRuntimeFolder) {
  std::vector<std::string> wrapper = {"unshare", "-m"};
  if (!mountsInANamespace("--bind \"$d\""))
    GTEST_SKIP() << "no private mount namespace here";
  ServiceManagerKit manager;
  std::string dir = makeTempDir("larkwave-homelock-identity");
  std::string home = dir + "/home", bound = dir + "/bound", runtime = dir + "/other-runtime";
  std::filesystem::create_directories(home);
  std::string key = "alarmDB_BIND:0";
  writeFile(dir + "/holder.lw", "until \"CUpdateViewController didCheckUpdate\" 120\n"
                                "alarm add 07:00 alarmUID=\"alarmDB_BIND\" alarmName=\"Bound\"\n"
                                "until \"AlarmManager watching alarmDB_BIND\" 120\n"
                                "until \"application: received local notification\" 120\n"
                                "advance 15\nquit\n");
  auto larkwave = [&](std::vector<std::string> args) { return ProgramProcess::command(args, false); };
  ProgramProcess p;
  ASSERT_TRUE(p.start("set -e; H=" + ProgramProcess::quote(home) + "; B=" + ProgramProcess::quote(bound) +
                          "; R=" + ProgramProcess::quote(runtime) +
                          "; E=" + ProgramProcess::quote(dir + "/holder.err") +
                          "; mkdir -p \"$B\" \"$R\"; chmod 700 \"$R\"; mount --bind \"$H\" \"$B\"; " +
                          larkwave({"--home", home, "--clock", "virtual=2026-12-15T06:59:50", "--tz",
                                    "Europe/Berlin", "--script", dir + "/holder.lw"}) +
                          " >/dev/null 2>\"$E\" & "
                          "i=0; until grep -q 'AlarmManager watching alarmDB_BIND' \"$E\" && grep -q 'hand "
                          "over at' \"$E\"; do "
                          "i=$((i+1)); [ $i -lt 2400 ] || exit 9; sleep 0.05; done; "
                          "XDG_RUNTIME_DIR=\"$R\" " +
                          larkwave({"--home", bound, "--tz", "Europe/Berlin", "--notification", key}) +
                          "; wait $!; echo '--- the holder:' >&2; cat \"$E\" >&2",
                      wrapper));
  EXPECT_EQ(p.wait(290), 0) << p.err;
  EXPECT_NE(p.err.find("larkwave: Larkwave already runs on the home " + bound +
                       "; it received the notification " + key + "\n"),
            std::string::npos)
      << p.err;
  EXPECT_EQ(p.err.find("this start rings the alarm itself"), std::string::npos) << p.err;
  size_t holder = p.err.find("--- the holder:");
  ASSERT_NE(holder, std::string::npos) << p.err;
  std::string held = p.err.substr(holder);
  EXPECT_NE(held.find("AlarmManager doShowAlarmOnView " + key), std::string::npos) << held;
  size_t rung = held.find("AlarmManager doShowAlarmOnView alarmDB_BIND");
  EXPECT_EQ(held.find("AlarmManager doShowAlarmOnView alarmDB_BIND", rung + 1), std::string::npos) << held;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// One set of units for one home: starts on the home and on a bind mount of it at a second path
// (in a mount namespace of the test's own) write their units under one name, the home's identity.
// The units an earlier version wrote for the home under its path's hash go at the start, with
// their timers; a unit of another home, and one naming a folder that is not there, stay.
TEST(HomeLockProgramTest, AHomeReachedByTwoPathsHasOneSetOfUnits) {
  if (!mountsInANamespace("--bind \"$d\""))
    GTEST_SKIP() << "no private mount namespace here";
  ServiceManagerKit manager;
  std::string dir = makeTempDir("larkwave-homelock-units");
  std::string home = dir + "/home", bound = dir + "/bound", elsewhere = dir + "/elsewhere";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(elsewhere);
  std::string units = manager.unitDirectory();
  std::filesystem::create_directories(units);
  auto service = [](const std::string &at, const std::string &key) {
    return "[Service]\nExecStart=\"" + std::string(LARKWAVE_BINARY) + "\" \"--home\" \"" + at +
           "\" \"--notification\" \"" + key + "\"\n";
  };
  // What an earlier version left: the every-day alarm's seven timers under the path's hash.
  std::string old = "larkwave-" + ServiceManagerKit::pathTag(home) + "-";
  for (int day = 1; day <= 7; ++day) {
    std::string key = "alarmDB_UNITS:" + std::to_string(day);
    std::string name = units + "/" + old + UserServiceManager::escapeUnitNamePart(key);
    writeFile(name + ".timer", "[Timer]\nOnCalendar=Mon *-*-* 07:00:00 Europe/Berlin\nPersistent=true\n");
    writeFile(name + ".service", service(home, key));
  }
  std::set<std::string> others;
  for (const auto &[at, key] : {std::pair<std::string, std::string>{elsewhere, "alarmDB_ELSE:0"},
                                {dir + "/gone", "alarmDB_GONE:0"}}) {
    std::string name =
        "larkwave-" + ServiceManagerKit::pathTag(at) + "-" + UserServiceManager::escapeUnitNamePart(key);
    writeFile(units + "/" + name + ".service", service(at, key));
    others.insert(name + ".service");
  }
  writeFile(dir + "/first.lw", "until \"CUpdateViewController didCheckUpdate\" 120\n"
                               "alarm add 07:00 alarmUID=\"alarmDB_UNITS\" alarmRepeat=\"1,2,3,4,5,6,7\"\n"
                               "notifications units\nquit\n");
  writeFile(dir + "/later.lw",
            "until \"CUpdateViewController didCheckUpdate\" 120\nnotifications units\nquit\n");
  auto larkwave = [&](const std::string &at, const std::string &script) {
    return ProgramProcess::command({"--home", at, "--clock", "virtual=2026-12-15T06:00:00", "--tz",
                                    "Europe/Berlin", "--script", dir + "/" + script},
                                   false);
  };
  // The alarm is made on the home; a later start is on the bound path.
  ProgramProcess p;
  ASSERT_TRUE(p.start("set -e; mkdir -p " + ProgramProcess::quote(bound) + "; mount --bind " +
                          ProgramProcess::quote(home) + " " + ProgramProcess::quote(bound) + "; " +
                          larkwave(home, "first.lw") + "; " + larkwave(bound, "later.lw"),
                      {"unshare", "-m"}));
  EXPECT_EQ(p.wait(290), 0) << p.err;
  std::string prefix = "larkwave-" + UserServiceManager::homeTag(home) + "-";
  EXPECT_NE(prefix, old);
  std::set<std::string> expected = others;
  for (int day = 1; day <= 7; ++day)
    for (const char *suffix : {".timer", ".service"})
      expected.insert(
          prefix + UserServiceManager::escapeUnitNamePart("alarmDB_UNITS:" + std::to_string(day)) + suffix);
  std::set<std::string> got;
  for (const auto &name : manager.units())
    if (name.rfind(prefix, 0) == 0 || name.find(".target") == std::string::npos)
      got.insert(name);
  EXPECT_EQ(got, expected);
  // The second start, on the bound path, starts its timers on that path.
  EXPECT_NE(
      readFile(units + "/" + prefix + UserServiceManager::escapeUnitNamePart("alarmDB_UNITS:3") + ".service")
          .find("\"" + bound + "\""),
      std::string::npos);
  EXPECT_NE(p.err.find("the units " + old + "* were written for this home"), std::string::npos) << p.err;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A timer starts the program for an alarm while the program on that home is stopped: the later
// start rings the alarm itself, its screen and its sound within 5 s of the timer's start, and the
// holder, once it runs again, does not ring that firing a second time (neither from the queued
// hand-over nor from its own clock, nor after another alarm of that minute that it rings).
TEST(HomeLockProgramTest, AStartForAStoppedHolderRingsTheAlarmItselfAndTheHolderDoesNotRingItAgain) {
  // A program that ended early shows in the checks below, not as a broken pipe of the test.
  std::signal(SIGPIPE, SIG_IGN);
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-homelock-stopped");
  std::string stuck = "alarmDB_00000000000000000000000000005709";
  std::string other = "alarmDB_00000000000000000000000000005710"; // first in the watcher's order
  std::string key = stuck + ":0";
  ProgramProcess holder;
  ASSERT_TRUE(holder.start(ProgramProcess::command(
      {"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--console"})));
  holder.write("until \"CUpdateViewController didCheckUpdate\" 120\n"
               "alarm add 07:00 alarmUID=\"" +
               stuck +
               "\" alarmName=\"Stuck\"\n"
               "alarm add 07:00 alarmUID=\"" +
               other +
               "\" alarmName=\"Other\"\n"
               "notifications\n");
  ASSERT_TRUE(holder.waitFor("AlarmKey=\"" + other + ":0\"", 120)) << holder.err;
  ASSERT_TRUE(holder.waitFor("hand over at", 120)) << holder.err;
  // The later start reads the stuck alarm's pending firing from the holder's kept notifications,
  // which its writer thread writes after the change: the holder is stopped once they hold it.
  std::string kept = home + "/Library/LocalNotifications.plist";
  auto written = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (readFile(kept).find(key) == std::string::npos && std::chrono::steady_clock::now() < written)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(readFile(kept).find(key), std::string::npos) << holder.err;
  holder.signal(SIGSTOP);

  // As the alarm's unit starts it at the firing's second (the holder's clock), on the capture
  // device, whose timeline follows that clock.
  std::string command =
      ProgramProcess::command({"--home", home, "--clock", "virtual=2026-12-15T07:00:02", "--tz",
                               "Europe/Berlin", "--notification", key, "--console"});
  command.replace(command.find("LARKWAVE_AUDIO=null"), 19, "LARKWAVE_AUDIO=capture");
  ProgramProcess later;
  const double timerStart = 1797314402; // 2026-12-15 07:00:02 in Berlin
  ASSERT_TRUE(later.start(command));
  later.write("until \"application: launch by local notification\" 120\nadvance 1\n");
  EXPECT_TRUE(later.waitFor("AlarmManager doShowAlarmOnView " + key, 120)) << later.err;
  later.write("advance 2\n");
  // The sound is waited for from here: a console wait would walk the screen on the program's main
  // thread every 20 ms while it rings, which a start by a timer does not do.
  EXPECT_TRUE(later.waitFor("CAlarmOnControl alarmOn", 120)) << later.err;
  // The capture device's report, asked for until it plays (its level over the last second).
  std::string report;
  for (int i = 0; i < 100 && report.rfind("playing\n", 0) != 0; ++i) {
    if (i > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    later.out.clear();
    later.write("advance 0.2\n");
    EXPECT_TRUE(later.waitFor("\nok\n", 120)) << later.out << later.err;
    later.out.clear();
    later.write("audio\n");
    EXPECT_TRUE(later.waitFor("\nok\n", 120)) << later.out << later.err;
    report = later.out;
  }
  later.write("quit\n");
  EXPECT_EQ(later.wait(30), 0) << later.err;
  // It did not sit out the whole answer wait for a holder that cannot answer.
  EXPECT_NE(later.err.find("the program holding the home is stopped"), std::string::npos) << later.err;
  EXPECT_NE(later.err.find("this start rings the alarm itself"), std::string::npos) << later.err;
  // The holder unpacked the data pack already: this start finds it and does not unpack it again.
  EXPECT_EQ(later.err.find("CUpdateAlertView"), std::string::npos) << later.err;
  EXPECT_NE(report.find("device: capture"), std::string::npos) << report;
  EXPECT_EQ(report.rfind("playing\n", 0), 0u) << report;
  // The capture device's first sound, on the clock of the timer's start. The early end of the
  // answer wait is told by the line above; the time is bench_ring_lateness's (its first audio
  // about a second after the alarm's second), and this bound only catches a ring that sat on
  // something for good.
  size_t first = report.find("first sound: ");
  ASSERT_NE(first, std::string::npos) << report;
  double sounded = std::strtod(report.c_str() + first + 13, nullptr) - timerStart;
  EXPECT_LT(sounded, 30.0) << "the first sound " << sounded << " s after the timer's start";

  // The holder runs again: it reads the hand-over that waited for it, and its own clock reaches
  // the firing; it rings the other alarm of that minute, and after it, not the one rung already.
  holder.signal(SIGCONT);
  EXPECT_TRUE(holder.waitFor("which another start rang already", 120)) << holder.err;
  holder.write("advance 65\nnotifications\n");
  EXPECT_TRUE(holder.waitFor("was rung by another start already", 120)) << holder.err;
  EXPECT_TRUE(holder.waitFor("AlarmManager doShowAlarmOnView " + other, 120)) << holder.err;
  holder.write("tap \"Stop\"\nadvance 5\nquit\n");
  EXPECT_EQ(holder.wait(30), 0) << holder.err;
  EXPECT_EQ(holder.err.find("doShowAlarmOnView " + stuck), std::string::npos) << holder.err;
  size_t rung = holder.err.find("doShowAlarmOnView " + other);
  EXPECT_EQ(holder.err.find("doShowAlarmOnView " + other, rung + 1), std::string::npos) << holder.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// A program started where there was no display (by a timer) runs without a window; a later start
// from the desktop hands over its display, and the program opens its window there.
TEST(HomeLockProgramTest, ALaterStartHandsItsDisplayToAProgramWithoutAWindowWhichOpensItThere) {
  xvfb_test::Display display;
  ASSERT_TRUE(display.start());
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-homelock-display");
  auto windowed = [](std::string command, bool withDisplay) {
    command.erase(command.find(" --headless"), 11);
    if (!withDisplay)
      command.replace(command.find("env "), 4, "env -u DISPLAY -u WAYLAND_DISPLAY ");
    return command;
  };
  ProgramProcess running;
  ASSERT_TRUE(running.start(windowed(
      ProgramProcess::command({"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--console"}),
      false)));
  ASSERT_TRUE(running.waitFor("hand over at", 120)) << running.err;
  // Its start's own work is done: the main loop now answers.
  running.write("until \"CUpdateViewController didCheckUpdate\" 120\nwindow\n");
  ASSERT_TRUE(running.waitFor("error: no window", 180)) << running.out << running.err;

  ProgramProcess later;
  ASSERT_TRUE(later.start(windowed(ProgramProcess::command({"--home", home}), true)));
  EXPECT_EQ(later.wait(120), 0) << later.err;
  EXPECT_NE(later.err.find("; it opens its window on this display\n"), std::string::npos) << later.err;
  running.write("window\n");
  EXPECT_TRUE(running.waitFor("\nwindow ", 60)) << running.out << running.err;
  running.write("quit\n");
  EXPECT_EQ(running.wait(120), 0) << running.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

} // namespace
