// What an edit and a start cost as the home grows. Three homes, of 5, 50 and 500 every-day
// alarms and 100, 2,000 and 20,000 favourites, are made by the program built beside the
// benchmark (console commands, the system's zone UTC); each is then copied and used by the program measured
// (--program), headless with its console, and a stand-in `systemctl` first on PATH that answers
// at once, notes each call and keeps the timers' enabling links as the manager does. Per home it prints:
//   - a start: exec to the console's first answer;
//   - an alarm's add (`alarm add`), change (its switch in the list, off and on) and delete (edit
//     mode's delete): the command until its "ok" (the program's work on its main thread), then
//     the calls to `systemctl` it led to, the timers they named, and when the last came (read
//     once the console's `notifications units` says the units are in place);
//   - a favourite's add (`favourites add`);
//   - opening the alarm list (`settings open alarms` until its "ok");
//   - the calls of a start on the home whose units the session before left right;
//   - a start by a timer (`--notification`) after the system's zone (TZ; the program follows it,
//     as it does without --tz) moved to America/New_York, and another after the program was
//     given America/New_York as a zone of its own (--tz) on a system in UTC, each reported apart:
//     exec to the firing's decision (a weekday still to come: not due), to the end of the notifications'
//     rebuild (the "time zone changed" line and the calls it led to), and those calls;
// with each size's ratio to the smallest. Each figure is the median of RUNS tries (default 5).
// --starts measures the start alone (each a fresh copy of the home, its session ended once its
// units are in place), of the program and of each --compare build in turns within every try, so
// that the machine's load falls on all alike.
//
//   bench_flat_cost [--program PATH] [--sizes A:F,...] [--starts [--compare PATH]...] [RUNS]
#include "BenchProcess.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Size {
  int alarms;
  int favourites;
};
std::vector<Size> sizes = {{5, 100}, {50, 2000}, {500, 20000}};
const char *const kEveryDay = "alarmRepeat=\"1,2,3,4,5,6,7\"";

// The i-th alarm of the home made for the size at `home` in the list: each home's alarms are
// its own, also where two sizes have as many alarms.
std::string alarmUid(size_t home, int i) {
  char uid[64];
  std::snprintf(uid, sizeof uid, "alarmDB_BENCH%zu_%05d", home, i);
  return uid;
}

// HH:MM of the i-th alarm: one a minute from 01:00 on, so none rings while measured.
std::string alarmTime(int i) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d:%02d", 1 + (i / 60) % 20, i % 60);
  return t;
}

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stand-in's notes: one line a call, its moment and its arguments.
struct Calls {
  std::string log;
  size_t taken = 0;
  struct Call {
    double at;
    std::string args;
  };
  // The calls since the last take, once none has come for `quiet` seconds (at most `limit`; 0:
  // at once).
  std::vector<Call> take(double quiet, double limit = 60) {
    double end = benchWallClock() + limit;
    size_t size = 0;
    double still = benchWallClock();
    while (quiet > 0 && benchWallClock() < end) {
      struct stat st {};
      size_t now = ::stat(log.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
      if (now != size) {
        size = now;
        still = benchWallClock();
      } else if (benchWallClock() - still >= quiet) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string all = readAll(log);
    std::vector<Call> out;
    std::istringstream in(all.substr(std::min(taken, all.size())));
    for (std::string l; std::getline(in, l);) {
      size_t sp = l.find(' ');
      out.push_back({std::atof(l.substr(0, sp).c_str()), sp == std::string::npos ? "" : l.substr(sp + 1)});
    }
    taken = all.size();
    return out;
  }
};

// Timers a set of calls named.
int timersNamed(const std::vector<Calls::Call> &calls) {
  int n = 0;
  for (const auto &c : calls) {
    std::istringstream words(c.args);
    for (std::string w; words >> w;)
      n += w.size() > 6 && w.compare(w.size() - 6, 6, ".timer") == 0;
  }
  return n;
}

struct Figures {
  std::map<std::string, std::vector<double>> seconds;
  std::map<std::string, std::vector<double>> counts;
  double median(const std::string &k) const {
    auto it = seconds.find(k);
    return it == seconds.end() ? -1 : benchMedian(it->second);
  }
  double count(const std::string &k) const {
    auto it = counts.find(k);
    return it == counts.end() ? -1 : benchMedian(it->second);
  }
};

class Session {
public:
  Session(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    started_ = benchWallClock();
    ok_ = p_.start(args, env, true);
  }
  ~Session() { end(); }
  bool ok() const { return ok_; }
  double started() const { return started_; }
  // The CPU seconds of its threads still running (to the nanosecond).
  double cpuSeconds() const { return p_.cpuSecondsOfLiveThreads(); }
  // Sends a command; the seconds until its "ok" (-1 on an error or no answer).
  double command(const std::string &line, double limit = 120) {
    double t0 = benchWallClock();
    p_.write(line + "\n");
    std::string got;
    double at = 0;
    answer_.clear();
    while (p_.readLine(got, at, limit)) {
      read_.push_back(got);
      answer_.push_back(got);
      if (got == "ok")
        return at - t0;
      if (got.rfind("error:", 0) == 0) {
        std::fprintf(stderr, "bench: %s: %s\n", line.c_str(), got.c_str());
        return -1;
      }
    }
    std::fprintf(stderr, "bench: %s: no answer\n", line.c_str());
    return -1;
  }
  // The last command's answer, the log lines that came meanwhile included.
  const std::vector<std::string> &lastAnswer() const { return answer_; }
  // Whether the last command's answer had a line with the text.
  bool answered(const std::string &text) const {
    for (const auto &l : answer_)
      if (l.find(text) != std::string::npos)
        return true;
    return false;
  }
  // Many commands, a batch at a time (the pipes hold only so much); false on the first failure.
  bool commands(const std::vector<std::string> &lines) {
    const size_t kBatch = 100;
    for (size_t i = 0; i < lines.size(); i += kBatch) {
      std::string text;
      size_t n = std::min(kBatch, lines.size() - i);
      for (size_t j = 0; j < n; ++j)
        text += lines[i + j] + "\n";
      p_.write(text);
      std::string got;
      double at = 0;
      for (size_t done = 0; done < n;) {
        if (!p_.readLine(got, at, 120))
          return false;
        if (got == "ok")
          ++done;
        else if (got.rfind("error:", 0) == 0) {
          std::fprintf(stderr, "bench: %s\n", got.c_str());
          return false;
        }
      }
    }
    return true;
  }
  bool waitForLine(const std::string &text, double limit, double *at) {
    return p_.waitForLine(text, limit, at);
  }
  // Quits and waits for the program's end, which waits for the service manager to have taken
  // the last change: every call the session led to has been made then. False when it did not
  // end within the limit.
  bool quitAndWait(double limit) {
    if (!ok_)
      return false;
    p_.write("quit\n");
    bool ended = p_.waitForLine("process: end with status", limit, nullptr);
    end();
    return ended;
  }
  // Whether a line with the text came while a command was answered, or comes within the limit.
  bool sawOrWaitForLine(const std::string &text, double limit) {
    for (const auto &l : read_)
      if (l.find(text) != std::string::npos)
        return true;
    return p_.waitForLine(text, limit, nullptr);
  }
  void end() {
    if (!ok_)
      return;
    ok_ = false;
    p_.write("quit\n");
    p_.waitForLine("no such line", 20);
    p_.stop();
  }

private:
  BenchProcess p_;
  bool ok_ = false;
  double started_ = 0;
  std::vector<std::string> read_;   // the lines read while commands were answered
  std::vector<std::string> answer_; // the last command's answer
};

void copyTree(const std::string &from, const std::string &to) {
  std::error_code ec;
  std::filesystem::remove_all(to, ec);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, ec);
}

} // namespace

int main(int argc, char **argv) {
  // --sizes A:F,A:F,... gives other homes (alarms:favourites); the first is the one compared to.
  std::vector<char *> rest;
  bool startsOnly = false;
  std::vector<std::string> compared;
  for (int i = 0; i < argc; ++i) {
    if (std::string(argv[i]) == "--starts") {
      startsOnly = true;
      continue;
    }
    if (std::string(argv[i]) == "--compare" && i + 1 < argc) {
      compared.push_back(argv[++i]);
      continue;
    }
    if (std::string(argv[i]) == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::istringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');)
        sizes.push_back({std::atoi(item.c_str()), std::atoi(item.substr(item.find(':') + 1).c_str())});
      continue;
    }
    rest.push_back(argv[i]);
  }
  BenchOptions options = benchOptions(int(rest.size()), rest.data(), 5);
  const int runs = std::max(1, int(options.number));
  BenchFolder folder;
  if (!folder.ok())
    return 1;
  const std::string dir = folder.path();
  std::filesystem::create_directories(dir + "/bin");
  {
    std::ofstream standIn(dir + "/bin/systemctl");
    // It keeps the enabling links as the manager does, so a start finds which timers are enabled,
    // and runs the timers that are (those linked into a home's target too).
    standIn << "#!/bin/sh\necho \"$(date +%s.%N) $*\" >> \"" << dir << "/calls.txt\"\n"
            << "w=\"$XDG_CONFIG_HOME/systemd/user/timers.target.wants\"\n"
            << "t=$(for u; do case $u in *.timer) printf '%s\\n' \"$u\";; esac; done)\n"
            << "case \" $* \" in\n"
            << "*\" enable \"*) mkdir -p \"$w\" && cd \"$w\" && [ -n \"$t\" ] && "
               "ln -sf -t . $(printf '%s\\n' \"$t\" | sed 's|^|../|');;\n"
            << "*\" disable \"*) cd \"$w\" 2>/dev/null && [ -n \"$t\" ] && rm -f -- $t;;\n"
            << "*\" show \"*) for u in $t; do s=inactive; [ -e \"$w/$u\" ] && s=active; "
               "printf 'Id=%s\\nActiveState=%s\\n\\n' \"$u\" \"$s\"; done;;\n"
            << "*\" list-units \"*) for a; do p=$a; done; ls \"$XDG_CONFIG_HOME\"/systemd/user/*.target.wants "
               "2>/dev/null | while read -r u; do case $u in $p) echo \"$u loaded active waiting\";; esac; done;;\n"
            << "esac\nexit 0\n";
  }
  ::chmod((dir + "/bin/systemctl").c_str(), 0755);
  const char *path = std::getenv("PATH");
  // The program follows the system's zone (TZ, as the C library reads it), as an installation
  // does; a zone of its own (--tz) only where a figure says so.
  auto onSystemZone = [&](const std::string &zone) {
    return std::vector<std::string>{"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1", "TZ=" + zone,
                                    "PATH=" + dir + "/bin:" + (path ? path : "/usr/bin:/bin")};
  };
  const std::vector<std::string> env = onSystemZone("UTC");
  Calls calls{dir + "/calls.txt"};
  auto base = [&](const std::string &program, const std::string &home, const std::string &zone = "") {
    std::vector<std::string> args{program, "--headless", "--home", home, "--bundle", LARKWAVE_BUNDLE_DIR};
    if (!zone.empty())
      args.insert(args.end(), {"--tz", zone});
    args.push_back("--console");
    return args;
  };

  std::vector<std::string> programs = {options.program};
  programs.insert(programs.end(), compared.begin(), compared.end());
  // The start alone: programs[p]'s tries at home h in starts[h][p].
  std::vector<std::vector<std::vector<double>>> starts;
  // And the CPU its threads had used by then, which a busy machine stretches less.
  std::vector<std::vector<std::vector<double>>> startsCPU;

  std::vector<Figures> all;
  std::vector<std::string> missed;
  for (size_t index = 0; index < sizes.size(); ++index) {
    const Size &size = sizes[index];
    const std::string name = std::to_string(index) + "-" + std::to_string(size.alarms);
    std::string made = dir + "/made-" + name;
    {
      // The home, made by the program built beside the benchmark.
      Session s(base(LARKWAVE_BINARY, made), env);
      double at = 0;
      if (!s.ok() || !s.waitForLine("CUpdateViewController didCheckUpdate", 120, &at)) {
        std::fprintf(stderr, "bench: the first run did not finish\n");
        return 1;
      }
      std::vector<std::string> lines;
      for (int i = 0; i < size.alarms; ++i)
        lines.push_back("alarm add " + alarmTime(i) + " alarmUID=\"" + alarmUid(index, i) +
                        "\" alarmName=\"Bench\" " + kEveryDay);
      for (int i = 0; i < size.favourites; ++i)
        lines.push_back("favourites add \"Bench " + std::to_string(i) + "\" http://127.0.0.1:9/bench" +
                        std::to_string(i) + ".pls");
      double t0 = benchWallClock();
      if (!s.commands(lines)) {
        std::fprintf(stderr, "bench: the home of %d alarms could not be made\n", size.alarms);
        return 1;
      }
      std::fprintf(stderr, "bench: home of %d alarms and %d favourites made in %.1f s\n", size.alarms,
                   size.favourites, benchWallClock() - t0);
      calls.take(1.0);
    }

    Figures f;
    std::string home = dir + "/home-" + name;
    if (startsOnly) {
      starts.emplace_back(programs.size());
      startsCPU.emplace_back(programs.size());
      for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < programs.size(); ++k) {
          // Each try starts with another program, in turns.
          size_t p = (k + size_t(run)) % programs.size();
          // A home of each program's own: the units of one build (its path in them) stay in
          // place from one of its starts to the next, as they do for one program.
          std::string own = home + "-" + std::to_string(p);
          copyTree(made, own);
          Session s(base(programs[p], own), env);
          if (!s.ok() || s.command("time") < 0)
            return 1;
          starts.back()[p].push_back(benchWallClock() - s.started());
          startsCPU.back()[p].push_back(s.cpuSeconds());
          if (!s.sawOrWaitForLine("service manager: the units of every notification are in place", 30))
            std::fprintf(stderr, "bench: the start did not say its units were in place within 30 s\n");
          calls.take(0.2);
        }
      }
      continue;
    }
    for (int run = 0; run < runs; ++run) {
      copyTree(made, home);
      calls.take(0.1);
      {
        Session s(base(options.program, home), env);
        double answer = s.command("time");
        if (!s.ok() || answer < 0)
          return 1;
        f.seconds["start"].push_back(benchWallClock() - s.started());
        // The first mirror of the start: the units of a home new to this unit folder, or made for
        // another zone by the last run's zone change, are written and told before the edits.
        // (A build that does not say so is given 30 s.)
        if (!s.sawOrWaitForLine("service manager: the units of every notification are in place", 30))
          std::fprintf(stderr, "bench: the start did not say its units were in place within 30 s\n");
        calls.take(1.0);
        // The start's unit files reach the disk before the edits, whose store commits would
        // otherwise wait behind their writeback.
        ::sync();
        auto measured = [&](const std::string &name, const std::string &line) {
          double t0 = benchWallClock();
          double took = s.command(line);
          if (took < 0)
            return false;
          f.seconds[name].push_back(took);
          // The calls it led to are all in the notes once the program says its units are in
          // place (a build that cannot say so is read after 0.6 s without a call).
          std::vector<std::string> told = s.lastAnswer();
          s.command("notifications units");
          told.insert(told.end(), s.lastAnswer().begin(), s.lastAnswer().end());
          bool inPlace = s.answered("units in place");
          if (!inPlace)
            std::fprintf(stderr,
                         "bench: %s: the units were not said to be in place; its calls are read "
                         "after 0.6 s without a call\n",
                         name.c_str());
          auto led = calls.take(inPlace ? 0 : 0.6);
          // A call the manager did not answer in time, or that failed, is named: its figure is
          // not the edit's cost.
          for (const auto &l : told)
            if (l.rfind("service manager:", 0) == 0 &&
                (l.find("no answer") != std::string::npos || l.find("(failed)") != std::string::npos ||
                 l.find("could not") != std::string::npos))
              std::fprintf(stderr, "bench: %s: %s\n", name.c_str(), l.c_str());
          f.counts[name + " calls"].push_back(double(led.size()));
          f.counts[name + " timers"].push_back(double(timersNamed(led)));
          f.seconds[name + " calls done"].push_back(led.empty() ? 0 : led.back().at - t0);
          return true;
        };
        int extra = 100000 + run;
        if (!measured("alarm add", "alarm add 23:30 alarmUID=\"" + alarmUid(index, extra) +
                                       "\" alarmName=\"New\" " + kEveryDay) ||
            !measured("favourite add", "favourites add \"Bench new\" http://127.0.0.1:9/new.pls") ||
            !measured("alarm list open", "settings open alarms"))
          return 1;
        s.command("run 0.5");
        // The first row's switch, off and then on again.
        if (!measured("alarm change (off)", "tap @AlarmOnOffCell[0]/@Button"))
          return 1;
        s.command("run 0.3");
        if (!measured("alarm change (on)", "tap @AlarmOnOffCell[0]/@Button"))
          return 1;
        s.command("run 0.3");
        s.command("tap \"Edit\"");
        s.command("run 0.6");
        s.command("tap @AlarmOnOffCell[0]/\"−\"");
        s.command("run 0.6");
        if (!measured("alarm delete", "tap \"Delete\""))
          return 1;
      }
      {
        // A start on a home whose units are right (the session above left them so): the calls
        // of its first mirror, made before it says its units are in place.
        calls.take(0.1);
        Session s(base(options.program, home), env);
        if (!s.ok() || s.command("time") < 0)
          return 1;
        if (!s.sawOrWaitForLine("service manager: the units of every notification are in place", 120))
          std::fprintf(stderr,
                       "bench: the start on right units did not say they were in place within 120 s\n");
        auto led = calls.take(0.1);
        f.counts["start on right units calls"].push_back(double(led.size()));
        f.counts["start on right units timers"].push_back(double(timersNamed(led)));
      }
      // A timer's start after the zone changed: the home's alarms were made in UTC. First the
      // system's zone moves to New York (the timers name no zone, so only those whose text
      // changes are written: the days New York's clock skips); then, the system back in UTC, the
      // program is given New York as a zone of its own (every timer then names it).
      auto zoneChange = [&](const std::string &label, const std::vector<std::string> &zoneEnv,
                            const std::string &zone) {
        calls.take(0.1);
        std::vector<std::string> args = base(options.program, home, zone);
        args.push_back("--notification");
        // The alarm's firing of a weekday still to come (two days on in UTC is never today in New
        // York): decided as not due on any day the benchmark runs.
        std::time_t later = std::time(nullptr) + 2 * 86400;
        std::tm day{};
        ::gmtime_r(&later, &day);
        args.push_back(alarmUid(index, 1) + ":" + std::to_string(day.tm_wday + 1));
        Session s(args, zoneEnv);
        double ring = 0, rebuilt = 0;
        // The firing is decided (not due) before the zone's rebuild.
        if (!s.ok() || !s.waitForLine("(a launch)", 120, &ring)) {
          // Noted as the time waited: the decision came later, if at all.
          std::fprintf(stderr, "bench: no decision on the firing within 120 s after the %s\n", label.c_str());
          f.seconds[label + ": to the firing's decision"].push_back(benchWallClock() - s.started());
          missed.push_back("the firing's decision after the " + label + " at " + std::to_string(size.alarms) +
                           " alarms");
          return;
        }
        f.seconds[label + ": to the firing's decision"].push_back(ring - s.started());
        if (!s.waitForLine("the time zone changed", 120, &rebuilt)) {
          std::fprintf(stderr, "bench: the start did not see the %s within 120 s\n", label.c_str());
          missed.push_back("the " + label + "'s rebuild at " + std::to_string(size.alarms) + " alarms");
          return;
        }
        // The rebuild was handed to the service manager with the line; the program's end waits
        // for the manager to have taken it, so every call of it is in the notes then (the first
        // mirror of the start, before the change, may also be among them).
        if (!s.quitAndWait(600)) {
          std::fprintf(stderr, "bench: the program did not end within 600 s after the %s\n", label.c_str());
          missed.push_back("the end after the " + label + " at " + std::to_string(size.alarms) + " alarms");
        }
        auto led = calls.take(0.1);
        double last = led.empty() ? rebuilt : std::max(rebuilt, led.back().at);
        f.seconds[label + ": to the rebuild's last call"].push_back(last - s.started());
        f.counts[label + " calls"].push_back(double(led.size()));
        f.counts[label + " timers"].push_back(double(timersNamed(led)));
        f.seconds[label + ": rebuild after the decision"].push_back(rebuilt >= ring ? 1 : 0);
      };
      zoneChange("system zone change", onSystemZone("America/New_York"), "");
      {
        // Back in UTC (not measured): the home's notifications and units as they were.
        Session s(base(options.program, home), env);
        if (!s.ok() || !s.waitForLine("the time zone changed", 120, nullptr) || !s.quitAndWait(600))
          std::fprintf(stderr, "bench: the start back in UTC did not end its rebuild\n");
        calls.take(0.1);
      }
      zoneChange("--tz zone change", env, "America/New_York");
    }
    all.push_back(f);
  }

  if (startsOnly) {
    std::printf("start, exec to the console's first answer, median of %d tries (the programs in turns); x = "
                "ratio to the smallest home\n",
                runs);
    for (size_t p = 0; p < programs.size(); ++p) {
      std::printf("%s\n", programs[p].c_str());
      double first = benchMedian(starts.front()[p]), firstCPU = benchMedian(startsCPU.front()[p]);
      for (size_t h = 0; h < sizes.size(); ++h) {
        double v = benchMedian(starts[h][p]), cpu = benchMedian(startsCPU[h][p]);
        std::printf("  %6d alarms %6d fav: %8.4f s (%5.2f x), CPU %7.4f s (%5.2f x)  tries", sizes[h].alarms,
                    sizes[h].favourites, v, first > 0 ? v / first : 0.0, cpu,
                    firstCPU > 0 ? cpu / firstCPU : 0.0);
        for (size_t i = 0; i < starts[h][p].size(); ++i)
          std::printf(" %.4f/%.4f", starts[h][p][i], startsCPU[h][p][i]);
        std::printf("\n");
      }
    }
    return 0;
  }
  std::printf("flat cost, median of %d tries (seconds; counts of systemctl calls and of the timers they "
              "named); x = ratio to the smallest home\n",
              runs);
  std::printf("%-40s", "figure");
  for (const Size &size : sizes)
    std::printf(" | %6d alarms %6d fav", size.alarms, size.favourites);
  std::printf("\n");
  std::vector<std::string> keys = {"start",
                                   "alarm add",
                                   "alarm add calls done",
                                   "alarm change (off)",
                                   "alarm change (off) calls done",
                                   "alarm change (on)",
                                   "alarm change (on) calls done",
                                   "alarm delete",
                                   "alarm delete calls done",
                                   "favourite add",
                                   "alarm list open",
                                   "system zone change: to the firing's decision",
                                   "system zone change: to the rebuild's last call",
                                   "system zone change: rebuild after the decision",
                                   "--tz zone change: to the firing's decision",
                                   "--tz zone change: to the rebuild's last call",
                                   "--tz zone change: rebuild after the decision"};
  for (const auto &k : keys) {
    std::printf("%-40s", k.c_str());
    double first = all.front().median(k);
    for (const Figures &f : all) {
      double v = f.median(k);
      if (v < 0)
        std::printf(" | %24s", "-");
      else
        std::printf(" | %9.4f s (%6.2f x)   ", v, first > 0 ? v / first : 0.0);
    }
    std::printf("\n");
  }
  for (const char *name : {"alarm add", "alarm change (off)", "alarm change (on)", "alarm delete",
                           "favourite add", "alarm list open", "start on right units", "system zone change",
                           "--tz zone change"}) {
    std::string k = name, c = k + " calls", t = k + " timers";
    std::printf("%-40s", (k + " calls / timers").c_str());
    for (const Figures &f : all)
      std::printf(" | %10.0f / %-10.0f  ", f.count(c), f.count(t));
    std::printf("\n");
  }
  if (!missed.empty()) {
    for (const auto &m : missed)
      std::printf("NOT MET: %s\n", m.c_str());
    return 1;
  }
  return 0;
}
