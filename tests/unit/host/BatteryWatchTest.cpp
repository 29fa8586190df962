// The battery as the kernel's power supplies tell it.
#include "SandboxFixture.h"

#include "Platform/host/BatteryWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

using BatteryWatchTest = SandboxFixture;

// Each case lays out a directory shaped like the kernel's power supply tree, with one subdirectory
// per supply and small text files in it, and checks which single state is read from it.
TEST_F(BatteryWatchTest, ThePowerSuppliesOfTheKernelGiveTheBattery) {
  using B = BatteryState;
  struct Supply {
    // file names the one attribute written besides type, and value is its content: the first
    // supply of the second case becomes BAT0/type with Battery and BAT0/status with Discharging.
    const char *name, *type, *file, *value;
  };
  struct Case {
    const char *what;
    std::vector<Supply> supplies;
    B state;
  } cases[] = {
      {"no power supply at all: mains", {}, B::Full},
      {"on battery",
       {{"BAT0", "Battery", "status", "Discharging"}, {"AC", "Mains", "online", "0"}},
       B::Unplugged},
      {"charging", {{"BAT0", "Battery", "status", "Charging"}, {"AC", "Mains", "online", "1"}}, B::Charging},
      {"full on the charger", {{"BAT0", "Battery", "status", "Full"}}, B::Full},
      {"on the charger, not charging", {{"BAT1", "Battery", "status", "Not charging"}}, B::Full},
      {"only a mouse's battery", {{"hidpp_battery_0", "Battery", "scope", "Device"}}, B::Full},
      {"a battery that says nothing, on mains",
       {{"BAT0", "Battery", "status", "Unknown"}, {"ADP1", "Mains", "online", "1"}},
       B::Full},
      {"a battery that says nothing", {{"BAT0", "Battery", "status", "Unknown"}}, B::Unknown},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = fs::path(home) / "power_supply";
    // The cases share this path, so the supplies of the previous one must go first; a BAT0 left
    // behind would otherwise still count when the mouse's battery is tested.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto &s : c.supplies) {
      fs::create_directories(dir / s.name);
      std::ofstream(dir / s.name / "type") << s.type << "\n";
      std::ofstream(dir / s.name / s.file) << s.value << "\n";
    }
    EXPECT_EQ(BatteryWatch::batteryFromPowerSupplies(dir.string()), c.state);
  }
}

} // namespace
