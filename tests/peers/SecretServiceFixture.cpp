/*
 * Runs a private D-Bus session bus with a keyring daemon on it and questions both through
 * dbus-send. startBus() comes first: it makes the folder and learns the address that
 * startKeyring() and send() rely on. startKeyring() replaces any earlier daemon with one in a
 * fresh home, then polls the bus until the secret service answers as wanted. stop() ends the
 * keyring, then the bus, and removes the folder last.
 */
#include "SecretServiceFixture.h"
#include "Platform/base/FileManager.h"
#include "TestChild.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Starts argv with the environment's entries replaced or added by `env`; standard input from
// `input` (its bytes, then end of file), standard output to the pipe in *out when asked, else
// with error to `log`.
pid_t spawnWithInput(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                     const std::string &input, const std::string &log, int *out) {
  // No display for the bus's services.
  std::vector<std::string> changes = {"DISPLAY", "WAYLAND_DISPLAY"};
  changes.insert(changes.end(), env.begin(), env.end());
  int in[2], pipeOut[2] = {-1, -1};
  // Close-on-exec: the child keeps only the ends given as its standard streams, so its input
  // ends when this side closes.
  if (::pipe2(in, O_CLOEXEC) != 0 || (out && ::pipe2(pipeOut, O_CLOEXEC) != 0))
    return -1;
  pid_t pid = test_child::start(test_child::Spec(argv)
                                    .withEnvironment(test_child::environmentWith(changes))
                                    .withStreams(in[0], out ? pipeOut[1] : test_child::kInherit)
                                    .logTo(log)
                                    .inGroup(test_child::Spec::Group::session));
  ::close(in[0]);
  // The input goes into the pipe in one write, and closing the pipe gives the child its end of
  // file. With no input the child meets the end of file at once.
  if (pid > 0 && !input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
    // the child reads nothing then, and says so in its log
  }
  ::close(in[1]);
  // This side's copy of the write end has to go, or reading *out would not end when the child
  // dies. The caller owns *out and closes it.
  if (out) {
    ::close(pipeOut[1]);
    *out = pipeOut[0];
  }
  // A child that failed to start comes back as a value of 0 or below, which the callers test for.
  return pid;
}

void stopProcess(pid_t &pid) { test_child::stop(pid, std::chrono::seconds(2)); }

} // namespace

SecretServiceFixture::~SecretServiceFixture() { stop(); }

bool SecretServiceFixture::toolsInstalled() {
  return !FileManager::executableOnPath("dbus-daemon").empty() &&
         !FileManager::executableOnPath("dbus-send").empty() &&
         !FileManager::executableOnPath("gnome-keyring-daemon").empty();
}

bool SecretServiceFixture::startBus() {
  if (bus_ > 0)
    return true;
  char tmpl[] = "/tmp/larkwave-secrets-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = "no temporary folder";
    return false;
  }
  dir_ = tmpl;
  int out = -1;
  // The address goes to descriptor 1, which is the pipe read below. With --nofork the daemon stays
  // the process whose pid is kept in bus_, so stop() ends the right one.
  bus_ = spawnWithInput({FileManager::executableOnPath("dbus-daemon"), "--session", "--nofork", "--nopidfile",
                         "--print-address=1"},
                        {}, "", dir_ + "/bus.log", &out);
  if (bus_ <= 0) {
    error_ = "dbus-daemon did not start";
    return false;
  }
  // The address is its first line of output.
  std::string line;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The address may arrive in pieces, so only a newline completes it. Polling for 100 ms at a time
  // lets the deadline be checked while the daemon is silent; a read of 0 or less means that it
  // closed its output or failed.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{out, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char buf[512];
      ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0)
        break;
      line.append(buf, size_t(n));
    }
  }
  ::close(out);
  if (line.find('\n') == std::string::npos) {
    error_ = "dbus-daemon gave no address";
    stop();
    return false;
  }
  address_ = line.substr(0, line.find('\n'));
  return true;
}

bool SecretServiceFixture::startKeyring(bool login) {
  // The old daemon must be gone first, or the wait below could take its hold on the service's name
  // for the new one's.
  stopKeyring();
  // The counter gives "keyring1", then "keyring2", so no collection of an earlier daemon is found
  // by the next.
  std::string home = dir_ + "/keyring" + std::to_string(++keyrings_);
  fs::create_directories(home + "/data");
  fs::create_directories(home + "/run");
  // A runtime folder is expected to be open to its owner alone, whatever the umask made of it.
  fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> argv = {FileManager::executableOnPath("gnome-keyring-daemon"), "--foreground",
                                   "--components=secrets"};
  // --unlock makes the daemon read the password from its standard input, given below as `input`.
  if (login)
    argv.push_back("--unlock");
  keyring_ =
      spawnWithInput(argv,
                     {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_RUNTIME_DIR=" + home + "/run",
                      "XDG_CONFIG_HOME=" + home, "DBUS_SESSION_BUS_ADDRESS=" + address_},
                     login ? "larkwave-test-password" : "", home + "/keyring.log", nullptr);
  if (keyring_ <= 0) {
    error_ = "gnome-keyring-daemon did not start";
    return false;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (secretServiceRuns()) {
      // With a login collection: ready once it is the default one.
      std::string out;
      // Owning the name is not enough with `login`, as the collection may come later. An unset
      // alias reads as the path "/", so the reply must hold "/collection/" to count.
      if (!login || (send({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service.ReadAlias", "string:default"},
                          &out) &&
                     out.find("/collection/") != std::string::npos))
        return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The daemon's log, cut to 400 characters, joins the message so that a failed test shows the
  // cause.
  error_ = "gnome-keyring-daemon did not come up on the bus";
  {
    std::ifstream log(home + "/keyring.log");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    if (!text.empty())
      error_ += ": " + text.substr(0, 400);
  }
  stopKeyring();
  return false;
}

void SecretServiceFixture::stopKeyring() { stopProcess(keyring_); }

void SecretServiceFixture::stop() {
  // The keyring is a client of the bus, so it ends while the bus is still there.
  stopKeyring();
  stopProcess(bus_);
  address_.clear();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

// Runs dbus-send through the shell, with each argument in single quotes; the arguments therefore
// can't hold a single quote themselves. *out gets whatever was printed, on failure too, but is
// left untouched when popen() fails.
bool SecretServiceFixture::send(const std::vector<std::string> &args, std::string *out) const {
  std::string command =
      "'" + FileManager::executableOnPath("dbus-send") + "' --bus='" + address_ + "' --print-reply";
  for (const auto &a : args)
    command += " '" + a + "'";
  command += " 2>/dev/null";
  FILE *p = ::popen(command.c_str(), "r");
  if (!p)
    return false;
  std::string text;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
    text.append(buf, n);
  // --print-reply makes dbus-send wait for the answer, so an exit status of 0 means that the call
  // was answered without an error.
  bool ok = ::pclose(p) == 0;
  if (out)
    *out = text;
  return ok;
}

bool SecretServiceFixture::secretServiceRuns() const {
  std::string out;
  // The question goes to the bus itself, not to the service, so asking doesn't cause the bus to
  // start one.
  return send({"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
               "string:org.freedesktop.secrets"},
              &out) &&
         out.find("boolean true") != std::string::npos;
}

bool SecretServiceFixture::lockDefaultCollection() const {
  std::string alias;
  if (!send({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
             "org.freedesktop.Secret.Service.ReadAlias", "string:default"},
            &alias))
    return false;
  // The reply holds the path as: object path "/org/...". The searched text is 13 characters long,
  // so `at` moves to the first character of the path, which runs up to the next quote.
  size_t at = alias.find("object path \"");
  if (at == std::string::npos)
    return false;
  at += 13;
  std::string path = alias.substr(at, alias.find('"', at) - at);
  // Lock takes a list of objects, here just the one. True means that the call was answered; what
  // the reply says is not looked at.
  return send({"--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
               "org.freedesktop.Secret.Service.Lock", "array:objpath:" + path},
              nullptr);
}
