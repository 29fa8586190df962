// A test program run by hand, as a developer does, outside CTest's environment: the program it
// starts gives its alarm to the user's service manager, and that lands in the test's own
// folders, never in the user's home or their service manager.
#include "Platform/device/UserServiceManager.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

// The program saves an alarm and quits: its timer is written to the user's unit folder and the
// service manager is asked to load it; the test takes the timer away again.
TEST(HermeticRun, TheProgramsAlarmTimerLandsInTheTestsOwnConfiguration) {
  std::string dir = makeTempDir("lw-hermetic");
  ASSERT_FALSE(dir.empty());
  std::string home = dir + "/home";
  std::filesystem::create_directories(home);
  writeFile(dir + "/alarm.lw", "alarm add 07:00\nquit\n");
  ProgramProcess p;
  ASSERT_TRUE(p.start(ProgramProcess::command({"--home", home, "--clock=virtual=2026-12-15T06:59:00",
                                               "--tz=Europe/Berlin", "--script", dir + "/alarm.lw"})));
  EXPECT_EQ(p.wait(60), 0) << p.err;

  std::filesystem::path units = UserServiceManager::unitDirectory();
  std::string mine = "larkwave-" + UserServiceManager::homeTag(home) + "-";
  int timers = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(units, ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind(mine, 0) == 0) {
      timers += e.path().extension() == ".timer";
      std::filesystem::remove(e.path(), ec);
    }
  }
  EXPECT_EQ(timers, 1) << "in " << units;
  std::filesystem::remove_all(dir, ec);
}

// The test above, run as its own program with HOME at an empty folder, none of the test
// environment's variables, and a `systemctl` first on PATH that records every call.
TEST(HermeticRun, ATestProgramRunByHandLeavesTheHomeAndTheServiceManagerAlone) {
  std::string dir = makeTempDir("lw-by-hand");
  ASSERT_FALSE(dir.empty());
  std::string home = dir + "/home", calls = dir + "/calls.txt";
  std::filesystem::create_directories(home);
  writeFile(dir + "/bin/systemctl",
            "#!/bin/sh\necho \"$*\" >> " + ProgramProcess::quote(calls) + "\nexit 0\n");
  std::filesystem::permissions(dir + "/bin/systemctl", std::filesystem::perms::owner_all);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::string unset;
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "LARKWAVE_AUDIO"})
    unset += std::string(" -u ") + name;
  ProgramProcess p;
  ASSERT_TRUE(p.start("exec env" + unset + " HOME=" + ProgramProcess::quote(home) + " PATH=" +
                      ProgramProcess::quote(dir + "/bin") + ":\"$PATH\" " + ProgramProcess::quote(self) +
                      " --gtest_filter=HermeticRun.TheProgramsAlarmTimerLandsInTheTestsOwnConfiguration"));
  ASSERT_EQ(p.wait(120), 0) << p.out << p.err;
  EXPECT_NE(p.out.find("[  PASSED  ] 1 test"), std::string::npos) << p.out;

  std::vector<std::string> left;
  std::error_code ec;
  for (const auto &e : std::filesystem::recursive_directory_iterator(home, ec))
    left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_FALSE(std::filesystem::exists(calls)) << readFile(calls);
  std::filesystem::remove_all(dir, ec);
}

} // namespace
