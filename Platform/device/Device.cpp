/*
 * Turns a property-list dictionary into a checked device profile, keeps the current profile with
 * the simulated sensors, and reads the host's own name and version. Dictionary input goes through
 * fill, which overwrites defaults key by key and stops at the first bad value. Storing a profile
 * does not hand it on: apply() must follow setProfile before the locale, languages, clock and time
 * zone take effect. The sensor setters share one pattern: compare and change under mutex_, then
 * log and post after the lock is released, so that observers may call back into the device.
 */
#include "Platform/device/Device.h"

#include "Platform/base/DateFormatter.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/Locale.h"
#include "Platform/base/Log.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/Settings.h"
#include "Platform/base/TimeZone.h"

#include <sys/utsname.h>

#include <sstream>

namespace {
struct OrientationName {
  DeviceOrientation o;
  const char *name;
};
constexpr OrientationName kOrientationNames[] = {
    {DeviceOrientation::Unknown, "unknown"},
    {DeviceOrientation::Portrait, "portrait"},
    {DeviceOrientation::PortraitUpsideDown, "upside-down"},
    {DeviceOrientation::LandscapeLeft, "landscape-left"},
    {DeviceOrientation::LandscapeRight, "landscape-right"},
    {DeviceOrientation::FaceUp, "face-up"},
    {DeviceOrientation::FaceDown, "face-down"},
};
struct BatteryName {
  BatteryState s;
  const char *name;
};
constexpr BatteryName kBatteryNames[] = {
    {BatteryState::Unknown, "unknown"},
    {BatteryState::Unplugged, "unplugged"},
    {BatteryState::Charging, "charging"},
    {BatteryState::Full, "full"},
};

// A missing key counts as success and leaves `out` untouched, which is how the caller's defaults
// survive.
bool readString(const Value &d, const char *key, std::string &out, std::string *error) {
  Value v = d.get(key);
  if (v.isNil())
    return true;
  if (!v.isString()) {
    if (error)
      *error = std::string("\"") + key + "\" must be a string";
    return false;
  }
  out = v.stringValue();
  return true;
}

bool readNumber(const Value &d, const char *key, double &out, std::string *error) {
  Value v = d.get(key);
  if (v.isNil())
    return true;
  // Integers and reals both pass, but zero and negative numbers are refused, so a screen size or
  // scale read here is above zero.
  if (!(v.isInteger() || v.isReal()) || v.doubleValue() <= 0) {
    if (error)
      *error = std::string("\"") + key + "\" must be a positive number";
    return false;
  }
  out = v.doubleValue();
  return true;
}

// Fills the profile from a dictionary; false (with the reason) on a value of the wrong kind.
bool fill(DeviceProfile &p, const Value &d, std::string *error) {
  std::string idiom;
  if (!readString(d, "idiom", idiom, error))
    return false;
  // The iPad's values go in before the separate keys are read, so a key in the dictionary still
  // wins: "pad" with "screenScale" 2 gives 768x1024 at scale 2.
  if (idiom == "pad") {
    p.idiom = DeviceIdiom::Pad;
    p.model = "iPad";
    p.machine = "iPad2,1";
    p.screenWidth = 768;
    p.screenHeight = 1024;
    p.screenScale = 1;
  } else if (!idiom.empty() && idiom != "phone") {
    if (error)
      *error = "\"idiom\" must be \"phone\" or \"pad\"";
    return false;
  }
  if (!readString(d, "model", p.model, error) || !readString(d, "machine", p.machine, error) ||
      !readString(d, "systemName", p.systemName, error) ||
      !readString(d, "systemVersion", p.systemVersion, error) || !readString(d, "locale", p.locale, error) ||
      !readString(d, "timeZone", p.timeZone, error) || !readNumber(d, "screenWidth", p.screenWidth, error) ||
      !readNumber(d, "screenHeight", p.screenHeight, error) ||
      !readNumber(d, "screenScale", p.screenScale, error))
    return false;
  // Tests the dictionary, not the profile, because the profile's fields hold defaults even when
  // neither key was given. Wrong kinds have already been refused above.
  p.namesMachine = d.get("machine").isString() || d.get("systemVersion").isString();
  Value langs = d.get("languages");
  if (langs.isArray()) {
    std::vector<std::string> list;
    for (const Value &l : langs.arrayRef()) {
      if (!l.isString()) {
        if (error)
          *error = "\"languages\" must be an array of strings";
        return false;
      }
      list.push_back(l.stringValue());
    }
    // An empty array keeps the languages the profile already had, so the list does not become
    // empty.
    if (!list.empty())
      p.languages = list;
  } else if (!langs.isNil()) {
    if (error)
      *error = "\"languages\" must be an array of strings";
    return false;
  }
  Value h24 = d.get("uses24HourClock");
  // A plist integer is taken as a boolean too. With the key missing the optional stays unset,
  // which means the clock follows the locale.
  if (h24.isBool() || h24.isInteger())
    p.uses24HourClock = h24.boolValue();
  else if (!h24.isNil()) {
    if (error)
      *error = "\"uses24HourClock\" must be a boolean";
    return false;
  }
  // An empty name is allowed and stands for the host's zone; any other must resolve now, so that
  // the error reaches whoever loaded the profile.
  if (!p.timeZone.empty() && !TimeZone::named(p.timeZone)) {
    if (error)
      *error = "unknown time zone \"" + p.timeZone + "\"";
    return false;
  }
  return true;
}
} // namespace

namespace {
struct HostSystem {
  std::string machine, version;
};

// The value of one key of an os-release file, its quotes taken off ("" when it has none).
std::string osReleaseValue(const std::string &path, const std::string &key) {
  // A few dozen short lines: a larger file is not os-release. /etc/os-release is a link to the
  // system's own file on most systems, so the link is followed.
  auto file = FileManager::readFile(path, 64 * 1024, FileManager::Links::follow);
  if (file.outcome != FileManager::ReadOutcome::read)
    return "";
  std::istringstream in(std::string(file.data.begin(), file.data.end()));
  std::string line;
  // Gives up after 200 lines, and the value below is cut to 256 characters, so an odd file costs
  // little.
  for (int n = 0; n < 200 && std::getline(in, line); ++n) {
    // Matching the "=" as well keeps a longer key that merely begins with this one from being
    // taken for it.
    if (!line.starts_with(key + "="))
      continue;
    std::string v = line.substr(key.size() + 1, 256);
    // Needs two characters, or a lone quote would count as both the opening and the closing one.
    // Only a matching pair is removed, and escapes inside are left as they are.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return "";
}

const HostSystem &hostSystem() {
  // A function-local static: the first caller runs the lambda, and other threads arriving
  // meanwhile wait for its result.
  static const HostSystem system = [] {
    HostSystem s;
    struct utsname u {};
    if (::uname(&u) == 0)
      s.machine = std::string(u.sysname) + " " + u.machine;
    // The second path is tried only when the first gave no name.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"})
      if (s.version.empty())
        s.version = osReleaseValue(path, "PRETTY_NAME");
    // Without an os-release name the system name from uname stands in, giving for example "Linux
    // (6.1.0)"; with one, the result is like "Debian GNU/Linux 12 (bookworm) (6.1.0)". If uname
    // failed, machine is empty and no release is added.
    if (s.version.empty() && !s.machine.empty())
      s.version = u.sysname;
    if (!s.machine.empty())
      s.version += std::string(s.version.empty() ? "" : " ") + "(" + u.release + ")";
    return s;
  }();
  return system;
}
} // namespace

std::string Device::hostMachineName() { return hostSystem().machine; }
std::string Device::hostSystemVersion() { return hostSystem().version; }

const char *deviceOrientationName(DeviceOrientation o) {
  // The table serves both directions, so a new orientation needs just one row here; a value
  // without a row reads "unknown".
  for (const auto &n : kOrientationNames)
    if (n.o == o)
      return n.name;
  return "unknown";
}

std::optional<DeviceOrientation> deviceOrientationFromName(const std::string &name) {
  for (const auto &n : kOrientationNames)
    if (name == n.name)
      return n.o;
  return std::nullopt;
}

const char *batteryStateName(BatteryState s) {
  for (const auto &n : kBatteryNames)
    if (n.s == s)
      return n.name;
  return "unknown";
}

std::optional<BatteryState> batteryStateFromName(const std::string &name) {
  for (const auto &n : kBatteryNames)
    if (name == n.name)
      return n.s;
  return std::nullopt;
}

DeviceProfile DeviceProfile::fromValue(const Value &dict) {
  DeviceProfile p;
  // fill writes as it goes and may stop halfway, so it works on a copy: one bad value yields the
  // plain defaults, not a mixture.
  DeviceProfile tried = p;
  if (fill(tried, dict, nullptr))
    p = tried;
  return p;
}

std::optional<DeviceProfile> DeviceProfile::fromFile(const std::string &path, std::string *error) {
  auto v = readPropertyListFile(path);
  if (!v || !v->isDictionary()) {
    if (error)
      *error = "cannot read a property-list dictionary from " + path;
    return std::nullopt;
  }
  DeviceProfile p;
  if (!fill(p, *v, error))
    return std::nullopt;
  return p;
}

Value DeviceProfile::toValue() const {
  Value langs = Value::array();
  for (const auto &l : languages)
    langs.append(l);
  Value d = Value::dictionary({{"model", model},
                               {"machine", machine},
                               {"systemName", systemName},
                               {"systemVersion", systemVersion},
                               {"idiom", idiom == DeviceIdiom::Pad ? "pad" : "phone"},
                               {"screenWidth", screenWidth},
                               {"screenHeight", screenHeight},
                               {"screenScale", screenScale},
                               {"languages", langs},
                               {"locale", locale}});
  // The two optional settings are left out when unset, so that reading the dictionary back leaves
  // them unset as well. namesMachine is not written either; fill derives it from the keys present.
  if (uses24HourClock)
    d.set("uses24HourClock", *uses24HourClock);
  if (!timeZone.empty())
    d.set("timeZone", timeZone);
  return d;
}

Ref<Device> Device::currentRef() {
  static Ref<Device> d = make<Device>();
  return d;
}

Device &Device::current() { return *currentRef(); }

DeviceProfile Device::profile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return profile_;
}

void Device::setProfile(const DeviceProfile &p) {
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = p;
  // A device without the sensor cannot keep its state. Both flags drop without a notice, even if
  // proximityState() read true before.
  if (p.idiom != DeviceIdiom::Phone) {
    proximityEnabled_ = false;
    proximityCovered_ = false;
  }
}

void Device::apply() const {
  // Works on a copy, so mutex_ is not held while the base layer is called; changing the default
  // zone can post a notice whose observers read the profile.
  DeviceProfile p = profile();
  Locale::setCurrentLocale(p.locale);
  Locale::setPreferredLanguages(p.languages);
  Value langs = Value::array();
  for (const auto &l : p.languages)
    langs.append(l);
  Settings::standard().setRegistrationDefault("AppleLanguages", langs);
  DateFormatter::setDevice24HourOverride(p.uses24HourClock);
  // An empty name leaves the current default zone alone; it does not restore the host's zone after
  // an earlier profile changed it.
  if (!p.timeZone.empty()) {
    if (auto z = TimeZone::named(p.timeZone))
      TimeZone::setDefaultTimeZone(*z);
  }
}

bool Device::setTimeZone(const std::string &name) {
  // Resolved before anything is touched, so an unknown name leaves both the profile and the
  // default zone as they were.
  auto zone = TimeZone::named(name);
  if (!zone)
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    profile_.timeZone = name;
  }
  Log::line("device: time zone " + name);
  TimeZone::setDefaultTimeZone(*zone); // posts outside the lock: observers may read the profile
  return true;
}

// Call without holding mutex_: it is not recursive, and an observer that reads the device would
// lock it again.
void Device::post(const char *name) { NotificationCenter::defaultCenter().post(name, currentRef()); }

bool Device::isProximityMonitoringEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proximityEnabled_;
}

void Device::setProximityMonitoringEnabled(bool enabled) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // On a pad a request to enable becomes a request to disable, which normally equals the current
    // state and returns just below.
    if (profile_.idiom != DeviceIdiom::Phone)
      enabled = false; // no sensor
    if (enabled == proximityEnabled_)
      return;
    proximityEnabled_ = enabled;
    // With the sensor covered, switching monitoring on turns proximityState() from false to true,
    // so a notice is due; uncovered, it reads false before and after, and none is posted.
    changed = proximityCovered_; // the reported state appears or goes with the monitoring
  }
  if (changed)
    post(kDeviceProximityStateDidChangeNotification);
}

bool Device::proximityState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return proximityEnabled_ && proximityCovered_;
}

bool Device::setProximityCovered(bool covered) {
  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (proximityCovered_ == covered)
      return false;
    proximityCovered_ = covered;
    // The covering is recorded even while monitoring is off, so that enabling it later reports the
    // right state. The result is still true then, though no notice goes out.
    notify = proximityEnabled_;
  }
  Log::line(std::string("device: proximity ") + (covered ? "covered" : "uncovered"));
  if (notify)
    post(kDeviceProximityStateDidChangeNotification);
  return true;
}

DeviceOrientation Device::orientation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return orientation_;
}

void Device::setOrientation(DeviceOrientation o) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (orientation_ == o)
      return;
    orientation_ = o;
  }
  Log::line(std::string("device: orientation ") + deviceOrientationName(o));
  post(kDeviceOrientationDidChangeNotification);
}

bool Device::isBatteryMonitoringEnabled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batteryMonitoring_;
}

void Device::setBatteryMonitoringEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Posts nothing, unlike the proximity switch, although batteryState() may change from Unknown to
  // the stored state.
  batteryMonitoring_ = enabled;
}

BatteryState Device::batteryState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batteryMonitoring_ ? battery_ : BatteryState::Unknown;
}

void Device::setBatteryState(BatteryState s) {
  bool notify = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (battery_ == s)
      return;
    battery_ = s;
    // The real state is stored regardless and merely hidden while monitoring is off: set to
    // Charging then, it reads Unknown until monitoring is enabled.
    notify = batteryMonitoring_;
  }
  Log::line(std::string("device: battery ") + batteryStateName(s));
  if (notify)
    post(kDeviceBatteryStateDidChangeNotification);
}

void Device::resetForTesting() {
  // Resets the fields silently. What an earlier apply() gave the base layer stays in force until
  // apply() runs again.
  std::lock_guard<std::mutex> lock(mutex_);
  profile_ = DeviceProfile();
  proximityEnabled_ = false;
  proximityCovered_ = false;
  orientation_ = DeviceOrientation::Portrait;
  batteryMonitoring_ = false;
  battery_ = BatteryState::Unplugged;
}
