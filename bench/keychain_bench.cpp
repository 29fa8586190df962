// The keychain's secret stored and read back (a set and a get), in this process, on a private
// session bus of the bench's own with a keyring daemon (SecretServiceFixture, as the tests have
// it), never the user's session:
//
//   bench_keychain [ROUNDS]
//     default 5 rounds of each case; about 20 s
//
// Cases: the secret service usable (the anchor: the secret goes to the keyring), and the four
// where it cannot be used and the file keeps the secret: no session bus address, a bus without a
// secret service, a keyring without collections, a locked default collection. In those nobody may
// be asked anything: a call that waited would end at the keychain's deadline (5 s). Each round
// sets the case up afresh (the keyring daemon started again), then times the set and the get.
// Prints every case's median and worst; target: each case of the file within 0.5 s (worst) and
// its secret read back; exits 1 when one is missed, 2 when the bus or keyring cannot be started.
#include "BenchProcess.h"
#include "SecretServiceFixture.h"

#include "Platform/device/Keychain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Case {
  const char *what;
  bool service;                  // the secret service can be used
  std::function<bool()> arrange; // false when it could not be set up
  std::vector<double> seconds;
  int wrong = 0; // a secret not read back, or kept where the case does not keep it
};

} // namespace

int main(int argc, char **argv) {
  BenchOptions options = benchOptions(argc, argv, 5);
  const int rounds = std::max(1, int(options.number));
  if (!SecretServiceFixture::toolsInstalled()) {
    std::fprintf(stderr,
                 "bench: dbus-daemon, dbus-send or gnome-keyring-daemon is missing (scripts/install-deps)\n");
    return 2;
  }
  SecretServiceFixture peer;
  if (!peer.startBus()) {
    std::fprintf(stderr, "bench: no session bus: %s\n", peer.error().c_str());
    return 2;
  }
  BenchFolder folder;
  Keychain::setPath(folder.path() + "/Library/Keychain.plist");
  auto useBus = [&](bool on) {
    if (on)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", peer.address().c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  };
  std::vector<Case> cases = {
      {"the secret service (the anchor)", true, [&] { return peer.startKeyring(true); }, {}},
      {"no session bus address",
       false,
       [&] {
         useBus(false);
         return true;
       },
       {}},
      {"a bus without a secret service", false, [] { return true; }, {}},
      {"a keyring without collections", false, [&] { return peer.startKeyring(false); }, {}},
      {"a locked default collection",
       false,
       [&] { return peer.startKeyring(true) && peer.lockDefaultCollection(); },
       {}},
  };
  for (int round = 0; round < rounds; ++round) {
    for (Case &c : cases) {
      useBus(true);
      peer.stopKeyring();
      if (!c.arrange()) {
        std::fprintf(stderr, "bench: %s could not be set up: %s\n", c.what, peer.error().c_str());
        return 2;
      }
      std::string value = "secret " + std::to_string(round) + " for " + c.what;
      double start = benchWallClock();
      bool set = Keychain::set("bench", "authData", value);
      std::optional<std::string> back = Keychain::get("bench", "authData");
      c.seconds.push_back(benchWallClock() - start);
      if (!set || back != value || Keychain::secretServiceUsable() != c.service)
        ++c.wrong;
    }
  }
  peer.stopKeyring();
  peer.stop();

  const double target = 0.5;
  bool met = true;
  std::printf("%d rounds; a set and a get of one secret:\n", rounds);
  std::printf("%-34s %10s %10s %7s\n", "", "median ms", "worst ms", "wrong");
  for (const Case &c : cases) {
    std::printf("%-34s %10.1f %10.1f %7d\n", c.what, benchMedian(c.seconds) * 1000,
                benchMax(c.seconds) * 1000, c.wrong);
    if (c.wrong) {
      std::printf("NOT MET: %s: the secret read back where the case keeps it\n", c.what);
      met = false;
    }
    if (!c.service && benchMax(c.seconds) > target) {
      std::printf("NOT MET: %s: within %.0f ms\n", c.what, target * 1000);
      met = false;
    }
  }
  std::printf("target: each case of the file within %.0f ms (worst)\n", target * 1000);
  return met ? 0 : 1;
}
