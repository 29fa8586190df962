// The main of every test program. Before any test runs it gives the process a desktop of its own,
// so that a test program run by hand behaves as under CTest and never reaches the user's:
//  - the home (HOME) and the configuration, runtime, data and cache folders (XDG_*) in a temporary
//    folder, where the units for the user's service manager, the hand-over sockets, the default
//    sandbox and the font cache land, and where whatever falls back to the home looks (the music
//    library's ~/Music, sqlite3's ~/.sqliterc);
//  - no session or system bus (the addresses point at a socket that does not exist);
//  - a stand-in `systemctl` first on PATH that answers as a user without a service manager
//    does, and a stand-in `xdg-email` that takes each mail and keeps its arguments;
//  - the null audio device;
//  - the temporary folder (TMPDIR), where the tests' own folders and files are made.
// A test that starts its own peer (a bus, a sound server, a recording `systemctl`) sets the
// variable it needs and puts it back after. The folder goes when the tests end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeTool(const std::filesystem::path &path, const std::string &script) {
  std::ofstream(path) << script;
  ::chmod(path.c_str(), 0755);
}

// Makes the folders and tools and points the environment at them; the root ("" when no folder
// could be made, and then nothing is changed and the tests do not run).
std::string makePrivateDesktop() {
  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/larkwave-tests-XXXXXX";
  if (!::mkdtemp(tmpl.data()))
    return "";
  std::filesystem::path root = tmpl;
  std::error_code ec;
  for (const char *sub : {"home", "config", "runtime", "data", "cache", "bin", "tmp"})
    std::filesystem::create_directories(root / sub, ec);
  ::chmod((root / "runtime").c_str(), 0700);
  // A peer that drops to another user (icecast started by root runs as nobody) reaches its own
  // folder in the temporary one: the root may be passed through, not listed.
  ::chmod(root.c_str(), 0711);
  if (ec)
    return "";

  writeTool(root / "bin/systemctl",
            "#!/bin/sh\necho 'Failed to connect to bus: No medium found' >&2\nexit 1\n");
  writeTool(root / "bin/xdg-email",
            "#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + (root / "mail.txt").string() + "'\nexit 0\n");

  const char *path = std::getenv("PATH");
  std::string noBus = "unix:path=" + (root / "runtime/no-bus").string();
  ::setenv("HOME", (root / "home").c_str(), 1);
  // The tests' own temporary files and folders, and their peers', go with the rest.
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
  ::setenv("PATH", ((root / "bin").string() + ":" + (path && *path ? path : "/usr/bin:/bin")).c_str(), 1);
  ::setenv("LARKWAVE_AUDIO", "null", 1);
  // No accelerometer of the machine's: a test that wants one makes its own tree.
  ::setenv("LARKWAVE_IIO_DEVICES", (root / "iio").c_str(), 1);
  return root.string();
}

} // namespace

int main(int argc, char **argv) {
  std::string root = makePrivateDesktop();
  if (root.empty()) {
    std::fprintf(stderr, "cannot make the tests' private folders in the temporary folder\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return status;
}
