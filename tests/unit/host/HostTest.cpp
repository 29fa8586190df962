#include "Platform/host/Host.h"
#include "Platform/base/PropertyList.h"
#include "Platform/device/BuildSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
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
