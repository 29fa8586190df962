// The end the application asks for (the power button) ends the whole program, also while the
// console waits for a line on a standard input that stays open.
#include "Platform/device/ProcessEnd.h"
#include "Platform/base/FileWriter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

TEST(ProcessEndTest, ThePowerButtonEndsAConsoleProgramWhoseInputStaysOpen) {
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-process-end");
  ProgramProcess p;
  ASSERT_TRUE(p.start(ProgramProcess::command(
      {"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--console"})));
  p.write("until \"CUpdateViewController didCheckUpdate\" 120\nadvance 1\ntap @Button[3]\nalert press "
          "1\nadvance 2\n");
  // Standard input stays open: the console's reader waits in it.
  EXPECT_EQ(p.wait(120), 0) << p.err;
  EXPECT_NE(p.err.find("process: end with status 0"), std::string::npos) << p.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// The power button right after a start whose service manager takes 3 s a call: the program ends
// once the new alarm's timer runs, so that it rings with the program closed.
TEST(ProcessEndTest, ThePowerButtonRightAfterAStartWaitsUntilTheNewAlarmsTimerRuns) {
  ServiceManagerKit manager;
  manager.setDelay(3);
  std::string home = makeTempDir("larkwave-process-end-slow");
  std::string key = "alarmDB_00000000000000000000000000000050:0";
  ProgramProcess p;
  ASSERT_TRUE(p.start(ProgramProcess::command(
      {"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--console"})));
  p.write("until \"CUpdateViewController didCheckUpdate\" 120\nalarm add 07:00 alarmUID=\"" +
          key.substr(0, key.size() - 2) + "\"\nadvance 1\ntap @Button[3]\nalert press 1\nadvance 2\n");
  EXPECT_EQ(p.wait(120), 0) << p.err;
  EXPECT_EQ(p.err.find("had not taken the last change"), std::string::npos) << p.err;
  std::string calls = readFile(manager.root + "/calls.txt");
  std::string timer = UserServiceManager::escapeUnitNamePart(key) + ".timer";
  std::string prefix = "larkwave-" + UserServiceManager::homeTag(home) + "-";
  EXPECT_EQ(manager.running().count(prefix + timer), 1u) << calls;
  // A new timer has no stamp to clean.
  EXPECT_EQ(calls.find("clean"), std::string::npos) << calls;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

class ProcessEndWritesTest : public SandboxFixture {};

// What is handed to the writer just before the end (the kept notifications of the last change, a
// setting) is on the disk when the process has gone, though the disk took its time.
TEST_F(ProcessEndWritesTest, TheRealEndWaitsForTheFilesHandedToTheWriter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char *name;
    std::string file;                                  // in the home
    std::function<void(const std::string &)> handOver; // just before the end, given the file
    std::function<bool(const std::string &)> onDisk;   // whether the file holds it, given the file
  } cases[] = {
      {"a file handed to the writer", "kept",
       [](const std::string &path) {
         FileWriter::shared().write(path, []() -> std::optional<Data> {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           return Data{'o', 'k'};
         });
       },
       [](const std::string &path) { return readFile(path) == "ok"; }},
      {"a setting, behind a slow write", "Library/Preferences/settings.plist",
       [](const std::string &) {
         FileWriter::shared().write(Sandbox::home() + "/slow", []() -> std::optional<Data> {
           std::this_thread::sleep_for(std::chrono::milliseconds(300));
           return Data{'o', 'k'};
         });
         Settings::standard().set("alarmSnooze", 900);
       },
       [](const std::string &path) {
         auto stored = readPropertyListFile(path);
         return stored && stored->get("alarmSnooze") == Value(900);
       }},
  };
  // The child runs the test again from its start: it ends in the home of this process, which
  // takes it down, and first takes down the folders its own start made.
  const char *given = std::getenv("LW_PROCESS_END_TEST_HOME");
  std::string mine = given ? given : home;
  ::setenv("LW_PROCESS_END_TEST_HOME", mine.c_str(), 1);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = mine + "/" + c.file;
    EXPECT_EXIT(
        {
          std::error_code ec;
          std::filesystem::remove_all(home, ec);
          std::filesystem::remove_all(std::filesystem::path(std::getenv("HOME")).parent_path(), ec);
          Sandbox::setHome(mine);
          c.handOver(path);
          ProcessEnd::current().endProcess(3);
        },
        ::testing::ExitedWithCode(3), "");
    if (!given) {
      EXPECT_TRUE(c.onDisk(path));
    }
  }
  ::unsetenv("LW_PROCESS_END_TEST_HOME");
}

} // namespace
