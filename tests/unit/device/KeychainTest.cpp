// The keychain on the desktop's secret service: a private session bus with a keyring daemon of
// its own (SecretServiceFixture), never the machine's session.
#include "SecretServiceFixture.h"

#include "Platform/device/Keychain.h"
#include "Platform/base/Log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

// The tests share one private bus in peer, started once for the suite, and start or stop a keyring
// daemon on it as they need. SetUp points the environment at that bus and the keychain at a file
// in a new temporary directory; TearDown stops the daemon and puts both back.
class KeychainSecretService : public ::testing::Test {
protected:
  // Missing tools leave peer null, which SetUp turns into a skip. A bus that fails to start leaves
  // peer set and its message in startError, so the tests fail instead of passing unnoticed.
  static void SetUpTestSuite() {
    if (!SecretServiceFixture::toolsInstalled())
      return;
    peer = std::make_unique<SecretServiceFixture>();
    if (!peer->startBus())
      startError = peer->error();
  }
  static void TearDownTestSuite() { peer.reset(); }

  void SetUp() override {
    if (!peer)
      GTEST_SKIP()
          << "dbus-daemon, dbus-send or gnome-keyring-daemon is not installed (scripts/install-deps)";
    ASSERT_TRUE(startError.empty()) << startError;
    const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    savedBus = bus ? bus : "";
    useBus(true);
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array and not a string constant.
    char tmpl[] = "/tmp/larkwave-keychain-XXXXXX";
    dir = mkdtemp(tmpl);
    // Only dir exists at this point; the Library directory is left for the keychain to create with
    // its first write.
    file = dir + "/Library/Keychain.plist";
    Keychain::setPath(file);
    Log::clear();
  }
  void TearDown() override {
    // GoogleTest runs TearDown after a skipped SetUp too, and then there is no fixture to stop.
    if (!peer)
      return;
    peer->stopKeyring();
    Keychain::setPath("");
    if (savedBus.empty())
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
      ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Turning the bus off only hides its address from the process. The daemon runs on with its
  // items, so a test can switch back and find them again.
  static void useBus(bool on) {
    if (on)
      ::setenv("DBUS_SESSION_BUS_ADDRESS", peer->address().c_str(), 1);
    else
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // A file that cannot be opened reads as an empty string, so a check that a text is absent also
  // holds when there is no file.
  std::string fileBytes() const {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static bool logMentions(const std::string &text) {
    for (const auto &line : Log::last(Log::kCapacity))
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

  static inline std::unique_ptr<SecretServiceFixture> peer;
  static inline std::string startError;
  std::string savedBus, dir, file;
};

TEST_F(KeychainSecretService, KeepsSecretsInTheUnlockedDefaultCollectionAndNoneInTheFile) {
  // A token kept in the file while no secret service ran.
  useBus(false);
  ASSERT_TRUE(Keychain::set("svc", "FacebookManagerAccessToken", "old-token-in-file"));
  // Shows that the token really lay in the file as plain text; without this the later check that
  // it has gone would prove nothing.
  ASSERT_NE(fileBytes().find("old-token-in-file"), std::string::npos);

  useBus(true);
  ASSERT_TRUE(peer->startKeyring(true)) << peer->error();
  EXPECT_TRUE(Keychain::secretServiceUsable());
  ASSERT_TRUE(Keychain::set("svc", "authData", "oauth_token=s3cr3t"));
  ASSERT_TRUE(Keychain::set("svc", "authData", "oauth_token=newer")); // replaces, no second item
  EXPECT_EQ(Keychain::get("svc", "authData"), std::optional<std::string>("oauth_token=newer"));
  // An item is found by service and account together, so the same account under another service
  // has no value.
  EXPECT_EQ(Keychain::get("other", "authData"), std::nullopt);
  EXPECT_EQ(fileBytes().find("oauth_token"), std::string::npos) << "not in the file";

  // The file's token moves into the service when it is read.
  EXPECT_EQ(Keychain::get("svc", "FacebookManagerAccessToken"),
            std::optional<std::string>("old-token-in-file"));
  EXPECT_EQ(fileBytes().find("old-token-in-file"), std::string::npos);
  // Without the bus only the file can answer, so the empty result shows that the read moved the
  // token and did not copy it.
  useBus(false);
  EXPECT_EQ(Keychain::get("svc", "FacebookManagerAccessToken"), std::nullopt) << "the file holds it no more";
  useBus(true);
  EXPECT_EQ(Keychain::get("svc", "FacebookManagerAccessToken"),
            std::optional<std::string>("old-token-in-file"));

  EXPECT_TRUE(Keychain::remove("svc", "authData"));
  EXPECT_EQ(Keychain::get("svc", "authData"), std::nullopt);
  EXPECT_TRUE(logMentions("secrets are kept by the desktop's secret service"));
  EXPECT_FALSE(logMentions("s3cr3t") || logMentions("newer") || logMentions("old-token")) << "never logged";
}

TEST_F(KeychainSecretService, WithoutAUsableServiceTheFileKeepsThemAndNothingIsStartedOrAsked) {
  struct Case {
    const char *what;
    std::function<void()> arrange;
    const char *reason;
  } cases[] = {
      {"no session bus address", [] { useBus(false); }, "no session bus address"},
      {"a bus without a secret service", [] {}, "no secret service runs"},
      {"a keyring without collections", [] { ASSERT_TRUE(peer->startKeyring(false)) << peer->error(); },
       "no default collection"},
      {"a locked default collection",
       [] {
         // A failed ASSERT in a lambda leaves only the lambda; the case would record the failure
         // and still run its checks.
         ASSERT_TRUE(peer->startKeyring(true)) << peer->error();
         ASSERT_TRUE(peer->lockDefaultCollection());
       },
       "default collection is locked"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with the bus in reach and no daemon on it. The first case hides the bus
    // and later ones start a daemon, and either would spill into the next case.
    useBus(true);
    peer->stopKeyring();
    c.arrange();
    // The file is the same for all cases, so the value carries the case's name: a secret left by
    // the case before cannot satisfy the search below.
    std::string value = std::string("secret for ") + c.what;
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(Keychain::set("svc", "authData", value));
    EXPECT_EQ(Keychain::get("svc", "authData"), std::optional<std::string>(value));
    EXPECT_FALSE(Keychain::secretServiceUsable());
    // Nobody was asked to unlock anything: no call waited for an answer (a call that waited ends
    // at the keychain's deadline, with another reason than the case's, checked below).
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 30.0);
    EXPECT_NE(fileBytes().find(value), std::string::npos);
    // perms::all masks the type-independent rwx bits, 0777, so the comparison asks for exactly
    // 0600: the owner reads and writes, nobody else has access.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The log is not cleared between cases, but the four reasons differ, so a match comes from
    // this case.
    EXPECT_TRUE(logMentions(c.reason));
  }
  // The bus without a service: asking did not start one.
  peer->stopKeyring();
  useBus(true);
  Keychain::get("svc", "authData");
  EXPECT_FALSE(peer->secretServiceRuns());
}

} // namespace
