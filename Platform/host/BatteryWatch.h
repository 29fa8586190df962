// The battery as the desktop tells it: UPower's display device on the system bus (charging, fully
// charged, discharging), else the power supplies of /sys/class/power_supply, looked at now and
// then, or from the kernel's first word of one on a machine that has none yet; a machine with no
// battery is on mains (full). Each change reaches the device on the main thread.
#pragma once

#include "Platform/device/Device.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

class SessionBus;
typedef struct _GDBusConnection GDBusConnection;

class BatteryWatch {
public:
  explicit BatteryWatch(SessionBus &bus) : bus_(bus) {}
  BatteryWatch(const BatteryWatch &) = delete;
  BatteryWatch &operator=(const BatteryWatch &) = delete;

  // Main thread, before the bus thread starts: the power supplies are read from powerSupplyDir
  // (the kernel's: /sys/class/power_supply) when UPower does not answer, and the first reading
  // is waited for.
  void prepare(const std::string &powerSupplyDir);
  // Main thread: the first reading, waited for up to `seconds`; none when it has not come (it
  // then reaches the device when it comes).
  std::optional<BatteryState> awaitFirstReading(double seconds);

  // Bus thread: watches the power daemon, else the power supplies; and its end.
  void watch();
  void teardown();

  // The battery as the power supplies in dir say: a battery's "status" ("Charging", "Full",
  // "Discharging", "Not charging"...), else a mains supply that is online; no battery is mains.
  static BatteryState batteryFromPowerSupplies(const std::string &dir);
  // The battery as UPower's display device says (its State; IsPresent false: no battery).
  static BatteryState batteryFromUPower(unsigned state, bool present);

private:
  // Bus thread:
  void tell(BatteryState s);
  void readPowerSupplies() { tell(batteryFromPowerSupplies(powerSupplyDir_)); }
  void lookNowAndThen();
  bool awaitPowerSupply();
  void readUPower();

  SessionBus &bus_;
  std::string powerSupplyDir_; // set before the bus thread starts
  // Bus thread only:
  GDBusConnection *system_ = nullptr;
  unsigned upowerSignal_ = 0;
  std::optional<BatteryState> battery_;
  // The first reading, which the start waits for a moment and tells the device itself; later
  // ones are posted to the main thread.
  std::mutex firstMutex_;
  std::condition_variable firstRead_;
  bool waitingForFirst_ = true;
  bool firstDone_ = false;
  BatteryState firstState_ = BatteryState::Unknown;
};
