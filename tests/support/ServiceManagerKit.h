// The user's service manager for a test: the user's configuration and runtime folders in a
// temporary folder, and a stand-in `systemctl` first on PATH that records each call (its
// arguments, one line) and answers with the status the test chose (0: a manager answers), or 1
// for a command the test chose to fail.
// Everything is put back when the kit goes.
#pragma once

#include "Platform/device/UserServiceManager.h"
#include "SandboxFixture.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

class ServiceManagerKit {
public:
  explicit ServiceManagerKit(int status = 0) {
    root = makeTempDir("larkwave-service");
    for (const char *name :
         {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "PATH", "STANDIN_LOG", "STANDIN_STATUS", "STANDIN_FAIL"}) {
      const char *v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/runtime");
    ::chmod((root + "/runtime").c_str(), 0700);
    writeFile(root + "/bin/systemctl", "#!/bin/sh\necho \"$*\" >> \"$STANDIN_LOG\"\n"
                                       "case \" $* \" in *\" $STANDIN_FAIL \"*) exit 1 ;; esac\n"
                                       "exit \"$STANDIN_STATUS\"\n");
    ::chmod((root + "/bin/systemctl").c_str(), 0755);
    writeFile(root + "/calls.txt", "");
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("PATH", (root + "/bin:" + saved_[2].second.value_or("/usr/bin:/bin")).c_str(), 1);
    ::setenv("STANDIN_LOG", (root + "/calls.txt").c_str(), 1);
    setStatus(status);
    setFailing("none");
  }
  ~ServiceManagerKit() {
    UserServiceManager::shared().stopForTesting();
    for (const auto &[name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  ServiceManagerKit(const ServiceManagerKit &) = delete;
  ServiceManagerKit &operator=(const ServiceManagerKit &) = delete;

  void setStatus(int status) { ::setenv("STANDIN_STATUS", std::to_string(status).c_str(), 1); }
  // The command (its first word, "enable") that fails from now on.
  void setFailing(const std::string &command) { ::setenv("STANDIN_FAIL", command.c_str(), 1); }
  std::string unitDirectory() const { return root + "/config/systemd/user"; }

  // The calls since the last time they were taken, without "--user --no-ask-password --quiet".
  std::vector<std::string> takeCalls() {
    std::vector<std::string> calls;
    std::istringstream in(readFile(root + "/calls.txt"));
    for (std::string l; std::getline(in, l);)
      calls.push_back(l.rfind(kFixed, 0) == 0 ? l.substr(std::string(kFixed).size()) : l);
    writeFile(root + "/calls.txt", "");
    return calls;
  }
  // The unit files in the unit folder whose names begin with the prefix.
  std::set<std::string> units(const std::string &prefix = "larkwave-") const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(unitDirectory(), ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0)
        names.insert(e.path().filename().string());
    return names;
  }
  // The value of the first "Key=" line of a unit file, "" when there is none.
  std::string field(const std::string &unit, const std::string &key) const {
    std::istringstream in(readFile(unitDirectory() + "/" + unit));
    for (std::string l; std::getline(in, l);)
      if (l.rfind(key + "=", 0) == 0)
        return l.substr(key.size() + 1);
    return "";
  }

  std::string root;

private:
  static constexpr const char *kFixed = "--user --no-ask-password --quiet ";
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
