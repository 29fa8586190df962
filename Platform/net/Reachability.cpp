#include "Platform/net/Reachability.h"

#include "Platform/base/EventWait.h"
#include "Platform/base/FileManager.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <optional>

#include <algorithm>
#include <chrono>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char *const kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

namespace {

// The host tells its changes of links, addresses and routes on a route socket, and the status is
// read again at each, debounced (a burst of them once it has settled); a look every minute
// besides catches what it might not tell. A made-up system folder (tests) tells nothing: it is
// read every 2 s.
constexpr int kSettleMilliseconds = 100;
constexpr int kLookMilliseconds = 60 * 1000;
constexpr int kMadeUpLookMilliseconds = 2 * 1000;

// The kernel's files tell no size (0): the reader reads them to their end, up to a bound.
// A sysfs attribute says it holds a page (4096 bytes), whatever it holds. The route tables hold a
// line a route, each padded to a width of its own (127 characters and the line end for IPv4; at
// most 157 for IPv6, with an interface name of 15), the IPv4 table after a line of titles; a
// desktop has a handful, a split-tunnel VPN a few hundred. 65,536 routes of either kind are read;
// a host routing a whole network's table holds more, and is not what this program runs on.
constexpr size_t kAttributeBytes = 4096;
constexpr size_t kMostRoutes = 65536;
constexpr size_t kRouteBytes = (kMostRoutes + 1) * 128;
constexpr size_t kRoute6Bytes = kMostRoutes * 160;

struct Poller {
  EventWait wait; // stopped to end it
};

// A route socket that hears the host's changes of links, addresses and routes; -1 without one.
int openRouteWatch() {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0)
    return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads what the route socket holds; whether anything came.
bool drain(int fd) {
  char buf[8192];
  bool any = false;
  while (::recv(fd, buf, sizeof buf, 0) > 0)
    any = true;
  return any;
}

// Process-wide state; never destroyed, so a poller thread still running at exit finds it.
struct Registry {
  std::mutex mutex;
  std::optional<NetworkStatus> overrideStatus;
  std::string systemRoot;
  std::vector<Weak<Reachability>> started;
  std::shared_ptr<Poller> poller;
};

Registry &registry() {
  static Registry *r = new Registry();
  return *r;
}

bool exists(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The file's text, empty when it is missing or past its bound.
std::string textOf(const std::string &path, size_t maxBytes) {
  auto bytes = FileManager::readData(path, maxBytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string firstLine(const std::string &path) {
  std::string text = textOf(path, kAttributeBytes);
  return text.substr(0, text.find('\n'));
}

bool interfaceIsUp(const std::string &root, const std::string &name) {
  std::string dir = root + "/sys/class/net/" + name;
  std::string oper = firstLine(dir + "/operstate");
  if (oper == "down" || oper == "lowerlayerdown" || oper == "notpresent")
    return false;
  std::string flags = firstLine(dir + "/flags");
  if (!flags.empty()) {
    unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (!(f & 0x1))
      return false; // IFF_UP
  }
  return true;
}

// Interfaces that carry a default route (IPv4 or IPv6) and are up.
std::vector<std::string> defaultRouteInterfaces(const std::string &root) {
  std::vector<std::string> out;
  auto add = [&](const std::string &name) {
    if (name.empty() || name == "lo")
      return;
    if (std::find(out.begin(), out.end(), name) == out.end())
      out.push_back(name);
  };
  {
    std::istringstream in(textOf(root + "/proc/net/route", kRouteBytes));
    std::string line;
    std::getline(in, line); // column titles
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
      if (!(f >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask))
        continue;
      unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      if (dest == "00000000" && mask == "00000000" && (fl & 0x1) && !(fl & 0x200))
        add(iface);
    }
  }
  {
    std::istringstream in(textOf(root + "/proc/net/ipv6_route", kRoute6Bytes));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string dest, destLen, src, srcLen, next, metric, refcnt, use, flags, iface;
      if (!(f >> dest >> destLen >> src >> srcLen >> next >> metric >> refcnt >> use >> flags >> iface))
        continue;
      unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
      if (dest == std::string(32, '0') && destLen == "00" && (fl & 0x1) && !(fl & 0x200))
        add(iface);
    }
  }
  std::vector<std::string> up;
  for (const auto &name : out)
    if (interfaceIsUp(root, name))
      up.push_back(name);
  return up;
}

NetworkStatus effectiveStatus() {
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (registry().overrideStatus)
      return *registry().overrideStatus;
  }
  return Reachability::hostStatus();
}

// On the main run loop: every started monitor compares its status with the last one it told.
void postChanges(NetworkStatus internet) {
  RunLoop::main().post([internet] {
    std::vector<Ref<Reachability>> monitors;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      for (auto &w : registry().started)
        if (auto m = w.lock())
          monitors.push_back(m);
    }
    for (auto &m : monitors)
      m->noteStatus(internet);
  });
}

void startPollerLocked(Registry &r) {
  if (r.poller)
    return;
  auto poller = std::make_shared<Poller>();
  r.poller = poller;
  bool madeUp = !r.systemRoot.empty();
  detachNewThread(
      [poller, madeUp] {
        int watch = madeUp ? -1 : openRouteWatch();
        int look = watch >= 0 ? kLookMilliseconds : kMadeUpLookMilliseconds;
        std::optional<NetworkStatus> told;
        for (;;) {
          EventWait::Result woke = poller->wait.wait({watch}, look);
          if (woke.stopped || woke.failed)
            break;
          if (woke.readable(0)) {
            // A change comes as a burst (the link, its addresses, its routes): read once it is over.
            do
              drain(watch);
            while (poller->wait.wait({watch}, kSettleMilliseconds).readable(0));
            if (poller->wait.stopped())
              break;
          }
          NetworkStatus now = effectiveStatus();
          if (told != now) {
            told = now;
            postChanges(now);
          }
        }
        if (watch >= 0)
          ::close(watch);
      },
      "Reachability", DetachedThreadEnd::NotWaited);
}

void stopPollerLocked(Registry &r) {
  if (!r.poller)
    return;
  r.poller->wait.stop();
  r.poller.reset();
}

} // namespace

Ref<Reachability> Reachability::reachabilityForInternetConnection() { return make<Reachability>(); }

Ref<Reachability> Reachability::reachabilityForLocalWiFi() {
  auto r = make<Reachability>();
  r->localWiFi_ = true;
  return r;
}

Reachability::~Reachability() {
  if (!notifying_)
    return;
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.started.erase(std::remove_if(r.started.begin(), r.started.end(),
                                 [](const Weak<Reachability> &w) { return w.expired(); }),
                  r.started.end());
  if (r.started.empty())
    stopPollerLocked(r);
}

NetworkStatus Reachability::statusFor(NetworkStatus internet) const {
  if (localWiFi_)
    return internet == ReachableViaWiFi ? ReachableViaWiFi : NotReachable;
  return internet;
}

NetworkStatus Reachability::currentReachabilityStatus() const { return statusFor(effectiveStatus()); }

void Reachability::noteStatus(NetworkStatus internet) {
  if (!notifying_)
    return;
  NetworkStatus now = statusFor(internet);
  if (now == lastStatus_)
    return;
  lastStatus_ = now;
  NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, self<Reachability>());
}

bool Reachability::startNotifier() {
  if (notifying_)
    return true;
  notifying_ = true;
  lastStatus_ = currentReachabilityStatus();
  RunLoop::main();
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.started.push_back(self<Reachability>());
  startPollerLocked(r);
  return true;
}

void Reachability::stopNotifier() {
  if (!notifying_)
    return;
  notifying_ = false;
  Registry &r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.started.erase(std::remove_if(r.started.begin(), r.started.end(),
                                 [this](const Weak<Reachability> &w) {
                                   auto m = w.lock();
                                   return !m || m.get() == this;
                                 }),
                  r.started.end());
  if (r.started.empty())
    stopPollerLocked(r);
}

void Reachability::setOverride(std::optional<NetworkStatus> status) {
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().overrideStatus = status;
  }
  postChanges(effectiveStatus());
}

void Reachability::setSystemRoot(const std::string &root) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  registry().systemRoot = root;
}

NetworkStatus Reachability::hostStatus() {
  std::string root;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    root = registry().systemRoot;
  }
  bool wifi = false, wwan = false;
  for (const auto &name : defaultRouteInterfaces(root)) {
    std::string dir = root + "/sys/class/net/" + name;
    if (exists(dir + "/wireless") || exists(dir + "/phy80211"))
      wifi = true;
    else if (name.rfind("wwan", 0) == 0)
      wwan = true;
    else
      wifi = true; // a wired connection serves like Wi-Fi
  }
  if (wifi)
    return ReachableViaWiFi;
  if (wwan)
    return ReachableViaWWAN;
  return NotReachable;
}

std::string Reachability::statusName(NetworkStatus status) {
  switch (status) {
  case NotReachable:
    return "NotReachable";
  case ReachableViaWiFi:
    return "ReachableViaWiFi";
  case ReachableViaWWAN:
    return "ReachableViaWWAN";
  }
  return "";
}
