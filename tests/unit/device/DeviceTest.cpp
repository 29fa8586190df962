/*
 * Checks that a device profile read from a property list reaches the locale, languages, time zone
 * and clock format, that proximity and battery changes post notices only while monitored, and that
 * the torch and the keychain keep their state as promised. Much of this state is shared by the
 * whole process and there is no fixture, so the resets are written out in the tests themselves.
 * Observers are likewise removed before the locals they write to go away.
 */
#include "Platform/device/Device.h"
#include "Platform/base/DateFormatter.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Locale.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/Keychain.h"
#include "Platform/device/Torch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder named by the process id, so test programs running side by side do not meet. Two of
// these in one process would share the path, and the second would empty the first, so only one may
// live at a time. What an earlier run left there is cleared first.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    path = std::filesystem::temp_directory_path() / ("lw-device-" + std::to_string(::getpid()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(DeviceProfile, LoadsFromAPropertyListAndAppliesItToTheBaseLayer) {
  TempDir tmp;
  std::string file = (tmp.path / "pad.plist").string();
  ASSERT_TRUE(writePropertyListFile(file, Value::dictionary({{"idiom", "pad"},
                                                             {"systemVersion", "4.3"},
                                                             {"languages", Value::array({"ko", "en"})},
                                                             {"locale", "ko_KR"},
                                                             {"uses24HourClock", true},
                                                             {"timeZone", "Asia/Seoul"}})));
  std::string error;
  auto p = DeviceProfile::fromFile(file, &error);
  ASSERT_TRUE(p) << error;
  // The file gives no model, width or scale; these follow from the idiom "pad".
  EXPECT_EQ(p->model, "iPad");
  EXPECT_EQ(p->screenWidth, 768);
  EXPECT_EQ(p->screenScale, 1);
  EXPECT_EQ(p->systemVersion, "4.3");

  // The profile has to be in place before apply(), which carries it to the base layer checked
  // below.
  Device::current().setProfile(*p);
  Device::current().apply();
  EXPECT_EQ(Locale::currentLocale().identifier(), "ko_KR");
  EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"ko", "en"}));
  EXPECT_EQ(Settings::standard().get("AppleLanguages"), Value::array({"ko", "en"}));
  EXPECT_EQ(TimeZone::defaultTimeZone().name(), "Asia/Seoul");
  EXPECT_EQ(DateFormatter::device24HourOverride(), std::optional<bool>(true));
  EXPECT_FALSE(Device::current().isProximityMonitoringEnabled());
  Device::current().setProximityMonitoringEnabled(true); // no sensor on a pad
  EXPECT_FALSE(Device::current().isProximityMonitoringEnabled());

  // Wrong kinds are reported, not guessed.
  ASSERT_TRUE(writePropertyListFile(file, Value::dictionary({{"screenScale", "two"}})));
  EXPECT_FALSE(DeviceProfile::fromFile(file, &error));
  // The error names the key at fault, so a bad profile can be mended from the message.
  EXPECT_NE(error.find("screenScale"), std::string::npos);
  EXPECT_FALSE(DeviceProfile::fromFile((tmp.path / "missing.plist").string(), &error));

  // What apply() set in the base layer outlives this test, so each piece is put back for the tests
  // after it.
  Device::current().resetForTesting();
  DateFormatter::setDevice24HourOverride(std::nullopt);
  Locale::setCurrentLocale("en_US");
  Locale::setPreferredLanguages({"en"});
  TimeZone::resetDefaultTimeZone();
}

TEST(DeviceSensors, ProximityNoticesOnlyWhileMonitoring) {
  Device &d = Device::current();
  d.resetForTesting();
  int notices = 0;
  Object observer;
  NotificationCenter::defaultCenter().addObserver(&observer, kDeviceProximityStateDidChangeNotification,
                                                  [&](const Notification &) { ++notices; });
  // Covered while nobody monitors: the state still reads false and no notice is posted.
  d.setProximityCovered(true);
  EXPECT_FALSE(d.proximityState());
  EXPECT_EQ(notices, 0);
  d.setProximityMonitoringEnabled(true); // already covered: the state appears
  EXPECT_TRUE(d.proximityState());
  d.setProximityCovered(false);
  EXPECT_FALSE(d.proximityState());
  // One notice from turning monitoring on while covered, one from uncovering; the first covering
  // gave none.
  EXPECT_EQ(notices, 2);
  NotificationCenter::defaultCenter().removeObserver(&observer);
  d.resetForTesting();
}

TEST(DeviceSensors, ZoneAndBatteryChangesPostTheirNotices) {
  Device &d = Device::current();
  d.resetForTesting();
  // Set before the observers are added, so this change is not heard.
  TimeZone::setDefaultTimeZone(*TimeZone::named("Asia/Seoul"));
  std::vector<std::string> heard;
  Object observer;
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(&observer, TimeZone::DidChangeNotification,
                 [&](const Notification &) { heard.push_back(TimeZone::defaultTimeZone().name()); });
  nc.addObserver(&observer, kDeviceBatteryStateDidChangeNotification,
                 [&](const Notification &) { heard.push_back(batteryStateName(d.batteryState())); });

  EXPECT_TRUE(d.setTimeZone("Asia/Tokyo")); // the same offset: still a change of zone
  EXPECT_TRUE(d.setTimeZone("Asia/Tokyo")); // the same zone: no notice
  EXPECT_FALSE(d.setTimeZone("Nowhere/City"));
  // The unknown name was refused and left the profile with the last good zone.
  EXPECT_EQ(d.profile().timeZone, "Asia/Tokyo");
  d.setBatteryState(BatteryState::Charging); // not monitored: no notice, the state reads unknown
  EXPECT_EQ(d.batteryState(), BatteryState::Unknown);
  // Turning monitoring on uncovers the charging state without a notice, so "charging" is missing
  // from the list below.
  d.setBatteryMonitoringEnabled(true);
  EXPECT_EQ(d.batteryState(), BatteryState::Charging);
  d.setBatteryState(BatteryState::Full);
  d.setBatteryState(BatteryState::Full);
  d.setBatteryState(BatteryState::Unplugged);
  // Both observers write to one list, which checks the order too: one zone change, then full once
  // although it was set twice, then unplugged.
  EXPECT_EQ(heard, (std::vector<std::string>{"Asia/Tokyo", "full", "unplugged"}));

  nc.removeObserver(&observer);
  d.resetForTesting();
  TimeZone::resetDefaultTimeZone();
}

// Only a change from off to on counts: each round asks for on twice and adds one, so three rounds
// give 3, not 6.
TEST(DeviceTorch, CountsSwitchesOn) {
  Torch::shared().resetForTesting();
  for (int i = 0; i < 3; ++i) {
    Torch::shared().setOn(true);
    Torch::shared().setOn(true);
    Torch::shared().setOn(false);
  }
  EXPECT_EQ(Torch::shared().switchOnCount(), 3);
  EXPECT_FALSE(Torch::shared().isOn());
}

TEST(DeviceKeychain, KeepsSecretsInAFileOnlyTheUserCanRead) {
  TempDir tmp;
  // The Library folder does not exist yet; the first set() has to make it.
  std::string file = (tmp.path / "Library" / "Keychain.plist").string();
  Keychain::setPath(file);
  // Before there is a file, a lookup finds nothing.
  EXPECT_FALSE(Keychain::get("svc", "token"));
  ASSERT_TRUE(Keychain::set("svc", "token", "s3cr3t"));
  ASSERT_TRUE(Keychain::set("svc", "other", "x"));
  EXPECT_EQ(Keychain::get("svc", "token"), std::optional<std::string>("s3cr3t"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Keychain::remove("svc", "token"));
  EXPECT_FALSE(Keychain::get("svc", "token"));
  // Removing one entry leaves the other entry of the same service in place.
  EXPECT_EQ(Keychain::get("svc", "other"), std::optional<std::string>("x"));
  // The path is shared by the process and would otherwise still point into the folder about to be
  // deleted.
  Keychain::setPath("");
}

} // namespace
