#include "Platform/host/Host.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/BuildSettings.h"
#include "Platform/ui/TableView.h"

#include <gtest/gtest.h>

#include "ProgramProcess.h"
#include "RawSocketServer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

TEST(HostOptions, ParsesEveryOptionAndRejectsWhatItDoesNotKnow) {
  std::string error;
  auto o = Host::parseOptions({"--home", "/tmp/h", "--bundle=/b", "--headless", "--clock",
                               "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--script", "s.lw",
                               "--notification", "u1:0", "--device", "d.plist", "--settings", "s.plist"},
                              &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->home, "/tmp/h");
  EXPECT_EQ(o->bundle, "/b");
  EXPECT_TRUE(o->headless);
  EXPECT_FALSE(o->console);
  EXPECT_EQ(o->clock, "virtual=2026-12-15T06:59:00");
  EXPECT_EQ(o->tz, "Europe/Berlin");
  EXPECT_EQ(o->script, "s.lw");
  EXPECT_EQ(o->notification, "u1:0");
  EXPECT_EQ(o->device, "d.plist");
  EXPECT_EQ(o->settings, "s.plist");

  struct Bad {
    std::vector<std::string> args;
    const char *why;
  } bad[] = {
      {{"--bogus"}, "unknown option --bogus"},    {{"--home"}, "--home needs a value"},
      {{"--clock", "tomorrow"}, "--clock takes"}, {{"--console", "--script", "x"}, "exclude"},
      {{"--headless=yes"}, "takes no value"},
  };
  for (const auto &b : bad) {
    error.clear();
    EXPECT_FALSE(Host::parseOptions(b.args, &error));
    EXPECT_NE(error.find(b.why), std::string::npos) << error;
  }
}

TEST(HostBuildSettings, BundleThenFileThenEnvironment) {
  auto dir = std::filesystem::temp_directory_path() / ("lw-host-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(writePropertyListFile(
      (dir / "BuildSettings.plist").string(),
      Value::dictionary({{"channelServer", "http://a"}, {"analyticsKey", ""}, {"n", 1}})));
  ASSERT_TRUE(writePropertyListFile((dir / "mine.plist").string(),
                                    Value::dictionary({{"channelServer", "http://b"}})));
  std::string error;
  Value s = BuildSettings::load(dir.string(), (dir / "mine.plist").string(),
                                {"PATH=/bin", "LARKWAVE_SETTING_analyticsKey=k=1"}, &error);
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_EQ(s.get("channelServer"), Value("http://b"));
  EXPECT_EQ(s.get("analyticsKey"), Value("k=1"));
  EXPECT_EQ(s.get("n"), Value(1));
  EXPECT_FALSE(s.has("PATH"));

  BuildSettings::load(dir.string(), (dir / "missing.plist").string(), {}, &error);
  EXPECT_NE(error.find("missing.plist"), std::string::npos);
  std::filesystem::remove_all(dir);
}

} // namespace

namespace {

struct SignalCase {
  const char *name;
  std::vector<std::string> args; // after --home
  std::string script;            // written to a file given as --script when not empty
  const char *ready;             // the log line that says the state is reached
  int signal;
  bool saves;           // an alarm was made: its notifications are kept on the way out
  bool stalled = false; // the servers take every request and never answer
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

// SIGTERM and SIGINT end the program promptly in every state, through the application's
// termination (which saves what must be saved).
TEST_P(SignalTest, EndsPromptlyAndInOrder) {
  const SignalCase &c = GetParam();
  char tmpl[] = "/tmp/larkwave-signal-XXXXXX";
  std::string home = mkdtemp(tmpl);
  std::vector<std::string> args = {"--home", home};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RawSocketServer servers;
  std::string script;
  if (c.stalled) {
    ASSERT_TRUE(servers.start([](RawSocketServer::Connection &connection) {
      connection.readHead();
      connection.waitForClose(60);
    }));
    for (const char *key :
         {"ChannelServerURL", "AppDataServerURL", "AppsServerURL", "DirectoryServerURL", "InstallTrackerURL"})
      script += std::string("export LARKWAVE_SETTING_") + key + "=" + servers.url("") + "; ";
  }
  if (!c.script.empty()) {
    // "STALLED" in a script is the address of the servers that never answer.
    std::string text = c.script;
    if (size_t at = text.find("STALLED"); at != std::string::npos)
      text.replace(at, 7, servers.url(""));
    std::ofstream(home + ".lw") << text;
    args.insert(args.end(), {"--script", home + ".lw"});
  }
  ProgramProcess p;
  ASSERT_TRUE(p.start(script + ProgramProcess::command(args)));
  ASSERT_TRUE(p.waitFor(c.ready, 120)) << p.err;
  for (int i = 0; c.stalled && servers.connectionCount() < 2 && i < 100; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Each state lasts far longer than the wait unless the signal cuts it short: the console waits
  // for input, a script runs 600 s or advances years (which takes minutes of its own).
  p.signal(c.signal);
  int status = p.wait(20);
  EXPECT_EQ(status, 0) << p.err.substr(p.err.size() > 3000 ? p.err.size() - 3000 : 0);
  EXPECT_NE(p.err.find("application: will terminate"), std::string::npos);
  if (c.saves) {
    EXPECT_TRUE(
        std::filesystem::exists(home + "/Library/Caches/LocalNotification/scheduledLocalNotification"));
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  std::filesystem::remove(home + ".lw", ec);
}

const char *kVirtual = "--clock=virtual=2026-12-15T06:59:00";

INSTANTIATE_TEST_SUITE_P(
    States, SignalTest,
    ::testing::Values(
        // An advance of years fires every tick on its way: a signal ends it at once.
        SignalCase{"LongAdvance",
                   {kVirtual, "--tz=Europe/Berlin"},
                   "alarm add 07:00\nadvance 300000000\n",
                   "AlarmManager watching",
                   SIGTERM,
                   true},
        SignalCase{"Ringing",
                   {kVirtual, "--tz=Europe/Berlin"},
                   "alarm add 07:00\nadvance 62\nrun 600\n",
                   "AlarmManager ring",
                   SIGINT,
                   true},
        SignalCase{
            "ConsoleWaiting", {kVirtual, "--console"}, "", "application: did become active", SIGINT, false},
        SignalCase{"PlainVirtualClock", {kVirtual}, "", "application: did become active", SIGTERM, false},
        SignalCase{"PlainSystemClock", {}, "", "application: did become active", SIGTERM, false},
        // Requests in flight (the update check, the install tracker) to servers that never answer.
        SignalCase{"RequestsInFlight", {}, "", "application: did become active", SIGTERM, false, true},
        // A radio alarm rings a station that never answers.
        SignalCase{"StreamInFlight",
                   {kVirtual, "--tz=Europe/Berlin"},
                   "setting wifiOnly false\nalarm add 07:00 alarmSoundMode=\"radioMode\" "
                   "alarmSoundName=\"STALLED/stream\"\nadvance 62\nrun 600\n",
                   "CAlarmOnControl alarmOn radioMode",
                   SIGTERM,
                   true,
                   true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleAdvance, IsBoundedToTenYears) {
  char tmpl[] = "/tmp/larkwave-advance-XXXXXX";
  std::string home = mkdtemp(tmpl);
  ProgramProcess p;
  ASSERT_TRUE(
      p.start(ProgramProcess::command({"--home", home, kVirtual, "--tz=Europe/Berlin", "--console"})));
  p.write("advance 1e308\nadvance 315576001\nadvance 3600\nquit\n");
  EXPECT_EQ(p.wait(60), 0);
  std::string refused = "error: advance moves the clock at most 315576000 s (10 years)\n";
  size_t first = p.out.find(refused);
  ASSERT_NE(first, std::string::npos) << p.out;
  EXPECT_NE(p.out.find(refused, first + 1), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("2026-12-15T07:59:00+01:00"), std::string::npos) << p.out;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// A fault that escapes one piece of work (a table update its data source disagreed with) is
// logged; the program goes on and the work queued behind it still runs, in order.
TEST(HostRunTurn, AnErrorEndsOnlyItsOwnWork) {
  std::vector<int> ran;
  auto &loop = RunLoop::main();
  loop.post([&] { ran.push_back(1); });
  loop.post([&] { throw TableViewUpdateError("rows do not add up"); });
  loop.post([&] { ran.push_back(3); });
  loop.post([&] { ran.push_back(4); });
  EXPECT_NO_THROW(Host::runTurn([&] { loop.runPending(); }));
  loop.post([&] { ran.push_back(5); });
  EXPECT_NO_THROW(Host::runTurn([&] { loop.runPending(); }));
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4, 5}));
}

} // namespace
