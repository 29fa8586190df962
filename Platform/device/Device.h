// The device: its profile (model, machine, system version, idiom, screen, languages, locale,
// 24-hour clock, time zone) and its sensors (proximity, orientation, battery).
//
// The profile comes from a property-list dictionary (the host's --device FILE) with the keys
// "model", "machine", "systemVersion", "idiom" ("phone" or "pad"), "screenWidth",
// "screenHeight" (points), "screenScale", "languages" (array), "locale", "uses24HourClock"
// (boolean; missing = follow the locale) and "timeZone" (IANA name; missing = the host's).
// Missing keys keep the defaults: an iPhone ("iPhone3,1") on 5.1, 320x480 points at scale 2,
// ["en"], "en_US". apply() hands the profile to the base layer (current locale, preferred
// languages and the settings' "AppleLanguages" registration default, default time zone, the
// 24-hour setting of date formatters); the host passes the screen on to the window layer.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class DeviceIdiom { Phone, Pad };

// Numbered as the platform numbers them.
enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6,
};

enum class BatteryState { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

inline constexpr const char *kDeviceProximityStateDidChangeNotification =
    "UIDeviceProximityStateDidChangeNotification";
inline constexpr const char *kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";
inline constexpr const char *kDeviceBatteryStateDidChangeNotification =
    "UIDeviceBatteryStateDidChangeNotification";

struct DeviceProfile {
  std::string model = "iPhone";
  std::string machine = "iPhone3,1";
  std::string systemName = "iPhone OS";
  std::string systemVersion = "5.1";
  DeviceIdiom idiom = DeviceIdiom::Phone;
  double screenWidth = 320;
  double screenHeight = 480;
  double screenScale = 2;
  std::vector<std::string> languages{"en"};
  std::string locale = "en_US";
  std::optional<bool> uses24HourClock;
  std::string timeZone; // empty: the host's zone
  // The profile named the machine or its system version ("machine", "systemVersion"); without
  // them the defaults stand for a machine that is not this one.
  bool namesMachine = false;

  // The profile from a dictionary (missing keys keep the defaults above; an iPad's screen
  // defaults to 768x1024 at scale 1). Unknown keys are ignored.
  static DeviceProfile fromValue(const Value &dict);
  // Reads a property-list file; nullopt with *error set when it cannot be read or is not a
  // dictionary, or a value has the wrong kind.
  static std::optional<DeviceProfile> fromFile(const std::string &path, std::string *error = nullptr);
  Value toValue() const;
};

class Device : public Object {
public:
  static Device &current();
  static Ref<Device> currentRef();

  // ---- the profile ----
  DeviceProfile profile() const;
  void setProfile(const DeviceProfile &p);
  // Hands the profile to the base layer (see the file comment).
  void apply() const;
  // The user (or the network) moves the device to another zone: the profile keeps the name and
  // the default zone follows, posting its change notice when the name differs. False, and
  // nothing changes, for a name no zone answers to.
  bool setTimeZone(const std::string &name);

  std::string model() const { return profile().model; }
  std::string machine() const { return profile().machine; }
  std::string systemVersion() const { return profile().systemVersion; }
  // The computer the program runs on: its system and hardware ("Linux x86_64", uname) and its
  // system's name and version ("Debian GNU/Linux 12 (bookworm)", os-release, with the kernel's
  // release). Read once, on the first call, from any thread.
  static std::string hostMachineName();
  static std::string hostSystemVersion();
  DeviceIdiom userInterfaceIdiom() const { return profile().idiom; }
  bool isPad() const { return userInterfaceIdiom() == DeviceIdiom::Pad; }

  // ---- proximity ----
  // Monitoring can be enabled only where the sensor exists (a phone).
  bool isProximityMonitoringEnabled() const;
  void setProximityMonitoringEnabled(bool enabled);
  // true while the sensor is covered (always false while monitoring is off).
  bool proximityState() const;
  // The sensor reports covered or uncovered; with monitoring on a change posts
  // kDeviceProximityStateDidChangeNotification. Returns whether the state changed.
  bool setProximityCovered(bool covered);

  // ---- orientation ----
  DeviceOrientation orientation() const;
  // The device turns; a change posts kDeviceOrientationDidChangeNotification (always: the
  // window layer generates orientation notices for its own rotation).
  void setOrientation(DeviceOrientation o);

  // ---- battery ----
  bool isBatteryMonitoringEnabled() const;
  void setBatteryMonitoringEnabled(bool enabled);
  // Unknown while monitoring is off.
  BatteryState batteryState() const;
  // The charger is plugged or unplugged; with monitoring on a change posts
  // kDeviceBatteryStateDidChangeNotification.
  void setBatteryState(BatteryState s);

  // Tests: the default profile and sensors.
  void resetForTesting();

private:
  void post(const char *name);

  mutable std::mutex mutex_;
  DeviceProfile profile_;
  bool proximityEnabled_ = false;
  bool proximityCovered_ = false;
  DeviceOrientation orientation_ = DeviceOrientation::Portrait;
  bool batteryMonitoring_ = false;
  BatteryState battery_ = BatteryState::Unplugged;
};

const char *deviceOrientationName(DeviceOrientation o); // "portrait", "upside-down", "landscape-left"...
std::optional<DeviceOrientation> deviceOrientationFromName(const std::string &name);
const char *batteryStateName(BatteryState s); // "unknown", "unplugged", "charging", "full"
std::optional<BatteryState> batteryStateFromName(const std::string &name);
