// The end the application asks for (the power button) ends the whole program, also while the
// console waits for a line on a standard input that stays open.
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(ProcessEndTest, ThePowerButtonEndsAConsoleProgramWhoseInputStaysOpen) {
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-process-end");
  ProgramProcess p;
  ASSERT_TRUE(p.start(ProgramProcess::command(
      {"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--tz", "Europe/Berlin", "--console"})));
  p.write("until \"CUpdateViewController didCheckUpdate\" 30\nadvance 1\ntap @Button[3]\nalert press "
          "1\nadvance 2\n");
  // Standard input stays open: the console's reader waits in it.
  EXPECT_EQ(p.wait(30), 0) << p.err;
  EXPECT_NE(p.err.find("process: end with status 0"), std::string::npos) << p.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

} // namespace
