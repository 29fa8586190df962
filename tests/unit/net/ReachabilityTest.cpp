#include "Platform/net/Reachability.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

struct Observer : Object {};

TEST(Reachability, OverridePostsTheChangeNoticeOfStartedMonitorsOnTheMainRunLoop) {
  RunLoop::setMainThread();
  Reachability::setOverride(ReachableViaWiFi);
  RunLoop::main().runPending();
  auto internet = Reachability::reachabilityForInternetConnection();
  auto wifi = Reachability::reachabilityForLocalWiFi();
  auto idle = Reachability::reachabilityForInternetConnection(); // notifier never started
  ASSERT_TRUE(internet->startNotifier());
  ASSERT_TRUE(wifi->startNotifier());

  auto observer = make<Observer>();
  std::vector<std::pair<Object *, NetworkStatus>> notices;
  NotificationCenter::defaultCenter().addObserver(
      observer.get(), kNetworkReachabilityChangedNotification, [&](const Notification &n) {
        auto r = cast<Reachability>(n.object);
        ASSERT_TRUE(r);
        EXPECT_TRUE(RunLoop::isMainThread());
        notices.emplace_back(r.get(), r->currentReachabilityStatus());
      });
  using Notices = std::vector<std::pair<Object *, NetworkStatus>>;

  Reachability::setOverride(ReachableViaWWAN);
  EXPECT_TRUE(notices.empty()) << "posted through the run loop";
  RunLoop::main().runPending();
  EXPECT_EQ(notices, (Notices{{internet.get(), ReachableViaWWAN}, {wifi.get(), NotReachable}}));
  EXPECT_EQ(idle->currentReachabilityStatus(), ReachableViaWWAN);

  notices.clear();
  Reachability::setOverride(NotReachable); // the Wi-Fi monitor was unreachable already
  RunLoop::main().runPending();
  EXPECT_EQ(notices, (Notices{{internet.get(), NotReachable}}));

  notices.clear();
  Reachability::setOverride(NotReachable);
  wifi->stopNotifier();
  Reachability::setOverride(ReachableViaWiFi);
  RunLoop::main().runPending();
  EXPECT_EQ(notices, (Notices{{internet.get(), ReachableViaWiFi}}));

  NotificationCenter::defaultCenter().removeObserver(observer.get());
  internet->stopNotifier();
  Reachability::setOverride(std::nullopt);
  RunLoop::main().runPending();
}

// The host's status from a made-up /proc and /sys.
TEST(Reachability, HostStatusFollowsTheDefaultRouteAndItsInterface) {
  struct Iface {
    std::string name, operstate;
    bool wireless;
  };
  struct Case {
    std::string name;
    std::vector<std::string> routes;  // lines of /proc/net/route after the titles
    std::vector<std::string> routes6; // lines of /proc/net/ipv6_route
    std::vector<Iface> ifaces;
    NetworkStatus internet, localWiFi;
  };
  const std::string gw = "\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0";
  const std::string lan = "\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0";
  const std::string v6default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                "fe800000000000000000000000000001 00000400 00000001 00000000 00000003";
  std::vector<Case> cases = {
      {"wired", {"eth0\t00000000" + gw}, {}, {{"eth0", "up", false}}, ReachableViaWiFi, ReachableViaWiFi},
      {"wireless", {"wlan0\t00000000" + gw}, {}, {{"wlan0", "up", true}}, ReachableViaWiFi, ReachableViaWiFi},
      {"cellular", {"wwan0\t00000000" + gw}, {}, {{"wwan0", "up", false}}, ReachableViaWWAN, NotReachable},
      {"cellular and wired",
       {"wwan0\t00000000" + gw, "eth0\t00000000" + gw},
       {},
       {{"wwan0", "up", false}, {"eth0", "up", false}},
       ReachableViaWiFi,
       ReachableViaWiFi},
      {"interface down", {"eth0\t00000000" + gw}, {}, {{"eth0", "down", false}}, NotReachable, NotReachable},
      {"no default route", {"eth0" + lan}, {}, {{"eth0", "up", false}}, NotReachable, NotReachable},
      {"IPv6 only, cellular",
       {},
       {v6default + " wwan0"},
       {{"wwan0", "up", false}},
       ReachableViaWWAN,
       NotReachable},
      {"IPv6 reject route on lo",
       {},
       {"00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo"},
       {},
       NotReachable,
       NotReachable},
  };
  Reachability::setOverride(std::nullopt);
  auto base = std::filesystem::temp_directory_path() / ("lw-reach-" + std::to_string(::getpid()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base / "proc/net");
    std::ofstream route(base / "proc/net/route");
    route << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    for (const auto &l : c.routes)
      route << l << "\n";
    route.close();
    std::ofstream route6(base / "proc/net/ipv6_route");
    for (const auto &l : c.routes6)
      route6 << l << "\n";
    route6.close();
    for (const Iface &i : c.ifaces) {
      auto dir = base / "sys/class/net" / i.name;
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "operstate") << i.operstate << "\n";
      if (i.wireless)
        std::filesystem::create_directories(dir / "wireless");
    }
    Reachability::setSystemRoot(base.string());
    EXPECT_EQ(Reachability::hostStatus(), c.internet);
    EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(), c.internet);
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus(), c.localWiFi);
  }
  Reachability::setSystemRoot("");
  std::filesystem::remove_all(base);
}

} // namespace

namespace {

// The host's change reaches the started monitors when it happens, not at the next look: in a
// network of its own (a user and network namespace), the test gives the machine a default route
// and waits for the notice. Run by the test program itself there.
constexpr const char *kInOwnNetwork = "LARKWAVE_TEST_IN_OWN_NETWORK";

int run(const std::string &command) { return std::system(command.c_str()); }

TEST(ReachabilityHost, AChangeTheHostTellsReachesTheMonitorsAtOnce) {
  if (!std::getenv(kInOwnNetwork)) {
    if (run("command -v unshare >/dev/null && command -v ip >/dev/null && unshare -rn true 2>/dev/null") != 0)
      GTEST_SKIP() << "no network of its own here (unshare -rn, ip)";
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = run(std::string(kInOwnNetwork) + "=1 unshare -rn '" + self +
                     "' --gtest_filter=ReachabilityHost.AChangeTheHostTellsReachesTheMonitorsAtOnce");
    EXPECT_EQ(status, 0) << "the run in a network of its own failed (its output is above)";
    return;
  }
  RunLoop::setMainThread();
  Reachability::setOverride(std::nullopt);
  ASSERT_EQ(Reachability::hostStatus(), NotReachable) << "a new network has no route";
  auto internet = Reachability::reachabilityForInternetConnection();
  ASSERT_TRUE(internet->startNotifier());
  bool told = false;
  auto observer = make<Observer>();
  NotificationCenter::defaultCenter().addObserver(observer.get(), kNetworkReachabilityChangedNotification,
                                                  [&](const Notification &) { told = true; });
  ASSERT_EQ(run("ip link add lw0 type veth peer name lw1 && ip link set lw1 up && ip link set lw0 up && "
                "ip addr add 10.77.0.1/24 dev lw0 && ip route add default via 10.77.0.2 dev lw0"),
            0);
  // The look every minute would come far later than this.
  EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return told; }, 10));
  EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWiFi);
  NotificationCenter::defaultCenter().removeObserver(observer.get());
  internet->stopNotifier();
}

} // namespace
