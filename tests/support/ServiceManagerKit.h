// The user's service manager for a test: the user's configuration and runtime folders in a
// temporary folder, and a stand-in `systemctl` first on PATH that records each call (its
// arguments, one line) and answers with the status the test chose (0: a manager answers), or 1
// for a command the test chose to fail. A held stand-in answers only once the test lets it go
// (or after the seconds the test chose, 5 unless it said), as a busy manager does; a slow stand-in takes the seconds the test chose for
// each call before it answers (and records the call once it has taken it). The stand-in keeps the
// timers it runs as a manager does (started by `enable --now` or `start`, gone with `disable
// --now` or `stop`, names or patterns; a target's start starts the timers linked into it) and
// answers `show --property=Id,ActiveState` and `list-units PATTERN` from them. It may take the
// milliseconds the test chose for each timer, as a real manager does: for each timer it starts
// that did not run, and for each timer it runs at a reload (an enable reloads too).
// What the kit reads (calls, units, fields) it reads once the mirror's worker is idle.
// Everything is put back when the kit goes.
#pragma once

#include "Platform/base/Calendar.h"
#include "Platform/base/Hash.h"
#include "Platform/base/RunLoop.h"
#include "Platform/base/TimeZone.h"
#include "Platform/device/UserServiceManager.h"
#include "SandboxFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

class ServiceManagerKit {
public:
  explicit ServiceManagerKit(int status = 0) {
    root = makeTempDir("larkwave-service");
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "PATH", "STANDIN_LOG", "STANDIN_STATUS",
                             "STANDIN_FAIL", "STANDIN_GATE", "STANDIN_HOLD", "STANDIN_HOLD_FOR", "STANDIN_DELAY",
                             "STANDIN_MS_PER_TIMER"}) {
      const char *v = std::getenv(name);
      saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/runtime");
    ::chmod((root + "/runtime").c_str(), 0700);
    writeFile(root + "/bin/systemctl",
              "#!/bin/sh\n[ -z \"$STANDIN_DELAY\" ] || sleep \"$STANDIN_DELAY\"\n"
              "echo \"$*\" >> \"$STANDIN_LOG\"\n"
              "held=1; [ -z \"$STANDIN_HOLD_FOR\" ] || case \" $* \" in *\" $STANDIN_HOLD_FOR \"*) ;; "
              "*) held=0 ;; esac\n"
              "i=0; while [ $held = 1 ] && [ -n \"$STANDIN_GATE\" ] && [ ! -e \"$STANDIN_GATE\" ] && "
              "[ $i -lt $((${STANDIN_HOLD:-5} * 20)) ]; do sleep 0.05; i=$((i+1)); done\n"
              "case \" $* \" in *\" $STANDIN_FAIL \"*) exit 1 ;; esac\n"
              "[ \"$STANDIN_STATUS\" = 0 ] || exit \"$STANDIN_STATUS\"\n"
              "run=\"$STANDIN_LOG.running\"\n"
              "n=0; for a; do case $a in *.timer) n=$((n+1)) ;; esac; done\n"
              "loaded=$(wc -l < \"$run\")\n"
              "take() { ms=$(($1 * ${STANDIN_MS_PER_TIMER:-0})); [ $ms = 0 ] || "
              "sleep $((ms / 1000)).$(printf %03d $((ms % 1000))); }\n"
              "case \" $* \" in\n"
              "*\" show \"*) printf '%s\\n' \"$@\" | awk -v f=\"$run\" 'BEGIN { while ((getline l < f) > 0) "
              "r[l] = 1 } /[.]timer$/ { print \"Id=\" $0; print \"ActiveState=\" (($0 in r) ? \"active\" : "
              "\"inactive\"); print \"\" }' ;;\n"
              "*\" list-units \"*) for a; do p=$a; done; while read -r l; do case $l in $p) "
              "echo \"$l loaded active waiting\" ;; esac; done < \"$run\" ;;\n"
              "*\" daemon-reload \"*) take $loaded ;;\n"
              "*\" enable --now \"*) take $((loaded + n)); for a; do case $a in *.timer) echo \"$a\" ;; esac; "
              "done >> \"$run\" ;;\n"
              "*\" start \"*) for a; do case $a in *.timer) echo \"$a\" ;; *.target) "
              "ls \"$XDG_CONFIG_HOME/systemd/user/$a.wants\" 2>/dev/null | grep '[.]timer$' ;; "
              "esac; done | sort -u > \"$run.want\"; "
              "sort -u \"$run\" > \"$run.had\"; take $(comm -13 \"$run.had\" \"$run.want\" | wc -l); "
              "sort -u \"$run.had\" \"$run.want\" > \"$run.new\"; mv \"$run.new\" \"$run\" ;;\n"
              "*\" disable --now \"*|*\" stop \"*) take $n; while read -r l; do keep=1; for a; do "
              "case $l in $a) keep=0 ;; esac; done; [ $keep = 0 ] || echo \"$l\"; done < \"$run\" > \"$run.new\"; "
              "mv \"$run.new\" \"$run\" ;;\n"
              "esac\n"
              "exit 0\n");
    ::chmod((root + "/bin/systemctl").c_str(), 0755);
    writeFile(root + "/calls.txt", "");
    writeFile(root + "/calls.txt.running", "");
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("PATH", (root + "/bin:" + saved_[2].second.value_or("/usr/bin:/bin")).c_str(), 1);
    ::setenv("STANDIN_LOG", (root + "/calls.txt").c_str(), 1);
    setStatus(status);
    setFailing("none");
  }
  ~ServiceManagerKit() {
    release();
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
  // From now on the stand-in takes that many milliseconds for each timer it starts or reloads.
  void setMillisecondsPerTimer(int ms) { ::setenv("STANDIN_MS_PER_TIMER", std::to_string(ms).c_str(), 1); }
  // The timers it runs (names with ".timer").
  std::set<std::string> running() const {
    settle();
    std::set<std::string> names;
    std::istringstream in(readFile(root + "/calls.txt.running"));
    for (std::string l; std::getline(in, l);)
      names.insert(l);
    return names;
  }
  // It runs only these from now on (a manager whose enable was cut short).
  void setRunning(const std::set<std::string> &names) const {
    std::string text;
    for (const auto &n : names)
      text += n + "\n";
    writeFile(root + "/calls.txt.running", text);
  }
  // From now on each call takes that many seconds.
  void setDelay(double seconds) { ::setenv("STANDIN_DELAY", std::to_string(seconds).c_str(), 1); }
  std::string unitDirectory() const { return root + "/config/systemd/user"; }
  // The tag an earlier version gave a home's units: 12 hexadecimal digits of a hash of its path
  // (the units a user of it has on disk).
  static std::string pathTag(const std::string &home) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a(home)));
    return std::string(buf + 4);
  }
  // From now on each call (with `command`, each call of that command: "start") waits until
  // release(), at most that many whole seconds (a manager that answers late), and answers then.
  void hold(int atMostSeconds = 5, const std::string &command = "") {
    std::filesystem::remove(root + "/gate");
    ::setenv("STANDIN_HOLD", std::to_string(atMostSeconds).c_str(), 1);
    ::setenv("STANDIN_HOLD_FOR", command.c_str(), 1);
    ::setenv("STANDIN_GATE", (root + "/gate").c_str(), 1);
  }
  // Waits until a held call has come (the manager is then busy with it).
  bool waitForHeldCall() const {
    for (int i = 0; i < 1000; ++i) {
      if (!readFile(root + "/calls.txt").empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void release() const {
    if (std::getenv("STANDIN_GATE"))
      writeFile(root + "/gate", "");
  }
  // Waits until the mirror's worker carried out every set handed to it.
  static void settle() { EXPECT_TRUE(UserServiceManager::shared().waitUntilApplied(120)); }

  // The calls since the last time they were taken, without "--user --no-ask-password --quiet".
  std::vector<std::string> takeCalls() {
    settle();
    std::vector<std::string> calls;
    std::istringstream in(readFile(root + "/calls.txt"));
    for (std::string l; std::getline(in, l);)
      calls.push_back(l.rfind(kFixed, 0) == 0 ? l.substr(std::string(kFixed).size()) : l);
    writeFile(root + "/calls.txt", "");
    return calls;
  }
  // The unit files in the unit folder whose names begin with the prefix.
  std::set<std::string> units(const std::string &prefix = "larkwave-") const {
    settle();
    std::set<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(unitDirectory(), ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0)
        names.insert(e.path().filename().string());
    return names;
  }
  // The value of the first "Key=" line of a unit file, "" when there is none.
  std::string field(const std::string &unit, const std::string &key) const {
    settle();
    std::istringstream in(readFile(unitDirectory() + "/" + unit));
    for (std::string l; std::getline(in, l);)
      if (l.rfind(key + "=", 0) == 0)
        return l.substr(key.size() + 1);
    return "";
  }

  // Standard output of a command run by the shell, and whether it ended with status 0.
  static std::pair<std::string, bool> run(const std::string &command) {
    std::string out;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
      return {"", false};
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
      out.append(buf, n);
    int status = ::pclose(p);
    return {out, status == 0};
  }
  static bool haveTool(const std::string &tool) {
    return run("command -v " + tool + " >/dev/null 2>&1").second;
  }
  // "Mon 2030-03-25 06:30:02 UTC", as systemd-analyze writes a moment on a UTC clock.
  static std::string utcText(double moment) {
    static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    DateComponents c = Calendar(TimeZone::gmt()).components(moment);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %04d-%02d-%02d %02d:%02d:%02d UTC", days[c.weekday - 1], c.year,
                  c.month, c.day, c.hour, c.minute, c.second);
    return buf;
  }
  // The elapses of calendar events as systemd reads them on a clock of that zone: for each event
  // in order its next `iterations` elapses ("never" for an event that has none left).
  static std::vector<std::vector<std::string>> elapses(const std::vector<std::string> &events,
                                                       int iterations = 1, const std::string &zone = "UTC") {
    auto got = calendarAnswers(events, iterations, zone, "");
    for (auto &answer : got) {
      std::vector<std::string> found;
      for (const auto &l : answer)
        for (const char *label : {"Next elapse: ", "Iter. #"}) {
          size_t at = l.find(label);
          if (at == std::string::npos)
            continue;
          std::string rest = l.substr(at + std::string(label).size());
          if (label[0] == 'I')
            rest = rest.substr(rest.find(": ") + 2);
          found.push_back(rest);
        }
      answer = found;
    }
    return got;
  }
  // The same from the moment `base` on, each elapse in UTC as utcText writes it.
  static std::vector<std::vector<std::string>> elapsesAfter(const std::vector<std::string> &events, double base,
                                                            const std::string &zone, int iterations) {
    auto got = calendarAnswers(events, iterations, zone,
                               " --base-time=@" + std::to_string(int64_t(base + Clock::kUnixToReference)));
    for (auto &answer : got) {
      std::vector<std::string> found;
      for (const auto &l : answer)
        if (size_t at = l.find("(in UTC): "); at != std::string::npos)
          found.push_back(l.substr(at + 10));
      answer = found;
    }
    return got;
  }

  std::string root;

private:
  // The lines of `systemd-analyze calendar` on a clock of the zone, by event in order.
  static std::vector<std::vector<std::string>> calendarAnswers(const std::vector<std::string> &events,
                                                               int iterations, const std::string &zone,
                                                               const std::string &options) {
    std::string command =
        "TZ=" + zone + " systemd-analyze calendar --iterations=" + std::to_string(iterations) + options;
    for (const auto &e : events)
      command += " '" + e + "'";
    auto [out, ok] = run(command + " 2>&1");
    EXPECT_TRUE(ok) << out;
    std::vector<std::vector<std::string>> got;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
      if (l.find("Normalized form: ") != std::string::npos)
        got.emplace_back();
      else if (!got.empty())
        got.back().push_back(l);
    }
    EXPECT_EQ(got.size(), events.size()) << out;
    return got;
  }

  static constexpr const char *kFixed = "--user --no-ask-password --quiet ";
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
