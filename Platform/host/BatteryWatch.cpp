#include "Platform/host/BatteryWatch.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/RunLoop.h"
#include "Platform/host/SessionBus.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr const char *kUPowerName = "org.freedesktop.UPower";
constexpr const char *kDisplayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char *kUPowerDevice = "org.freedesktop.UPower.Device";
// How often the power supplies are looked at when the power daemon does not answer.
constexpr unsigned kPowerSupplyCheckMs = 10000;

// Whether the folder holds any power supply (a battery, a mains or USB supply).
bool holdsPowerSupplies(const std::string &dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  return !ec && it != std::filesystem::directory_iterator();
}

std::string firstLine(const std::filesystem::path &file) {
  // A sysfs attribute says it holds a page (4096 bytes), whatever it holds.
  auto bytes = FileManager::readData(file.string(), 4096);
  std::string line = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
    line.pop_back();
  return line;
}

} // namespace

void BatteryWatch::prepare(const std::string &powerSupplyDir) {
  powerSupplyDir_ = powerSupplyDir;
  std::lock_guard<std::mutex> lock(firstMutex_);
  waitingForFirst_ = true;
  firstDone_ = false;
}

std::optional<BatteryState> BatteryWatch::awaitFirstReading(double seconds) {
  std::unique_lock<std::mutex> lock(firstMutex_);
  firstRead_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return firstDone_; });
  waitingForFirst_ = false;
  if (!firstDone_)
    return std::nullopt;
  return firstState_;
}

void BatteryWatch::watch() {
  std::string why;
  system_ = SessionBus::connectSystem(&why);
  if (system_) {
    upowerSignal_ = g_dbus_connection_signal_subscribe(
        system_, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", kDisplayDevicePath,
        kUPowerDevice, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
           gpointer data) { static_cast<BatteryWatch *>(data)->readUPower(); },
        this, nullptr);
    readUPower();
  }
  if (!battery_) {
    // No UPower: the kernel's power supplies, looked at now and then, as not every battery tells
    // its changes. A machine with none (a desktop box, a virtual one) looks at nothing until the
    // kernel tells that one came.
    readPowerSupplies();
    if (holdsPowerSupplies(powerSupplyDir_) || !awaitPowerSupply())
      lookNowAndThen();
  }
}

void BatteryWatch::lookNowAndThen() {
  bus_.every(kPowerSupplyCheckMs, [this] { readPowerSupplies(); });
}

// Listens on the bus thread to the kernel's device events (its uevent netlink socket); at the
// first of a power supply the supplies are read, and looked at now and then from there on. False
// when the events cannot be heard.
bool BatteryWatch::awaitPowerSupply() {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
  if (fd < 0)
    return false;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = 1; // the kernel's own events
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  struct Watch {
    BatteryWatch *watch;
    int fd;
  };
  GSource *source = g_unix_fd_source_new(fd, G_IO_IN);
  GUnixFDSourceFunc heard = [](int fd, GIOCondition, gpointer data) -> gboolean {
    BatteryWatch &watch = *static_cast<Watch *>(data)->watch;
    bool supply = false;
    char event[4096];
    ssize_t n;
    while ((n = ::recv(fd, event, sizeof event, 0)) > 0)
      supply = supply || memmem(event, size_t(n), "SUBSYSTEM=power_supply", 22) != nullptr;
    // Events lost (the socket's buffer ran over): one of them may have been a supply's.
    if (n < 0 && errno == ENOBUFS)
      supply = true;
    if (!supply)
      return G_SOURCE_CONTINUE;
    watch.readPowerSupplies();
    if (!holdsPowerSupplies(watch.powerSupplyDir_))
      return G_SOURCE_CONTINUE;
    watch.lookNowAndThen();
    return G_SOURCE_REMOVE;
  };
  g_source_set_callback(source, G_SOURCE_FUNC(heard), new Watch{this, fd}, [](gpointer data) {
    auto *watch = static_cast<Watch *>(data);
    ::close(watch->fd);
    delete watch;
  });
  g_source_attach(source, bus_.context());
  g_source_unref(source);
  return true;
}

void BatteryWatch::readUPower() {
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_sync(system_, kUPowerName, kDisplayDevicePath, "org.freedesktop.DBus.Properties",
                                  "GetAll", g_variant_new("(s)", kUPowerDevice), G_VARIANT_TYPE("(a{sv})"),
                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_clear_error(&error);
  if (!reply)
    return;
  GVariant *props = g_variant_get_child_value(reply, 0);
  guint32 state = 0;
  gboolean present = FALSE;
  g_variant_lookup(props, "State", "u", &state);
  g_variant_lookup(props, "IsPresent", "b", &present);
  g_variant_unref(props);
  g_variant_unref(reply);
  tell(batteryFromUPower(state, present));
}

void BatteryWatch::tell(BatteryState s) {
  if (battery_ == s)
    return;
  battery_ = s;
  {
    std::lock_guard<std::mutex> lock(firstMutex_);
    if (!firstDone_ && waitingForFirst_) {
      firstDone_ = true;
      firstState_ = s;
      firstRead_.notify_all();
      return;
    }
    firstDone_ = true;
  }
  RunLoop::main().post([s] { Device::current().setBatteryState(s); });
}

void BatteryWatch::teardown() {
  if (upowerSignal_)
    g_dbus_connection_signal_unsubscribe(system_, upowerSignal_);
  upowerSignal_ = 0;
  if (system_)
    g_object_unref(system_);
  system_ = nullptr;
}

BatteryState BatteryWatch::batteryFromUPower(unsigned state, bool present) {
  if (!present)
    return BatteryState::Full;
  switch (state) {
  case 1: // charging
  case 5: // waiting to charge
    return BatteryState::Charging;
  case 4: // fully charged
    return BatteryState::Full;
  case 2: // discharging
  case 3: // empty
  case 6: // waiting to discharge
    return BatteryState::Unplugged;
  default:
    return BatteryState::Unknown;
  }
}

BatteryState BatteryWatch::batteryFromPowerSupplies(const std::string &dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool battery = false, mains = false;
  BatteryState state = BatteryState::Unknown;
  std::vector<fs::path> supplies;
  for (const auto &entry : fs::directory_iterator(dir, ec))
    supplies.push_back(entry.path());
  std::sort(supplies.begin(), supplies.end());
  for (const auto &supply : supplies) {
    std::string type = firstLine(supply / "type");
    if (type == "Mains" || type == "USB") {
      mains = mains || firstLine(supply / "online") == "1";
    } else if (type == "Battery" && firstLine(supply / "scope") != "Device") {
      // A mouse's or headset's battery ("scope" Device) is not the machine's.
      if (battery)
        continue;
      battery = true;
      std::string status = firstLine(supply / "status");
      if (status == "Charging")
        state = BatteryState::Charging;
      else if (status == "Full" || status == "Not charging")
        state = BatteryState::Full;
      else if (status == "Discharging")
        state = BatteryState::Unplugged;
    }
  }
  if (!battery)
    return BatteryState::Full;
  if (state == BatteryState::Unknown && mains)
    return BatteryState::Full;
  return state;
}
