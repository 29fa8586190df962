// How late alarms ring on the real clock. The whole program, started as a user starts it
// (headless, or with --window in a window under a virtual X server), rings one alarm at the
// start of each of the next minutes; a ring's lateness is the time from its second to the
// moment the program's "ring" log line arrives here. Each ring is stopped through the console
// two seconds after it came, as a user would; an alarm that does not ring within its minute is
// missed, and any miss (or a worst lateness above 5 ms) fails the run.
//
// The rings are run twice in one run: on the null audio device without a session bus, and on a
// desktop's services of the benchmark's own (a private PulseAudio and session bus). There the
// sink's monitor is recorded as well, and a ring's first audio is the moment its sound first
// reaches the monitor after its second (the monitor's own latency included, the same for every
// build): a ring from rest, where the program's stream is at rest until then. The first audio is
// also given after the ring's "alarmOn" line, where its sound starts (the ringing screen sets the
// ring up a second after it shows), so that the sound's own path stands apart from that second.
//
//   bench_ring_lateness [--window] [--program PATH] [--rest MINUTES] [ALARMS]
//     default 4 alarms a run, one a minute (about 10 minutes in all); --program runs another
//     build of larkwave; --rest MINUTES rings the first alarm that long after the start, on the
//     desktop's services only, so that a ring after a long rest (a night's) stands beside one
//     right after the start
//
// The alarms are made by a first run of the program with a console script (in UTC, so that the
// minutes are plain to compute), in a fresh home of its own; they ring at their volume at once
// (no ramp), so that the first audio is the ring's and not a ramp's first step.
#include "BenchProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string uidOf(int i) {
  char uid[64];
  std::snprintf(uid, sizeof uid, "alarmDB_BENCH%04d", i);
  return uid;
}

struct Rings {
  std::vector<double> late, audio; // seconds after each ring's second
  std::vector<long> faults;        // the program's page faults from 1 s before a ring's second to its Stop
  std::vector<double> afterSound;  // first audio after the ring's "alarmOn" line (its sound's start)
  int missed = 0;
  bool ran = false;
};

// One program, `alarms` alarms, on the null device or on the desktop's services.
// The page faults a process has taken (minor and major), from /proc/PID/stat.
long pageFaults(pid_t pid) {
  // From the state on: state ppid pgrp session tty tpgid flags minflt cminflt majflt.
  auto fields = procStatFields(pid);
  if (fields.size() < 10)
    return 0;
  return std::atol(fields[7].c_str()) + std::atol(fields[9].c_str());
}

Rings ring(const std::string &binary, bool window, int alarms, BenchDesktop *desktop, double restMinutes) {
  Rings result;
  BenchFolder folder;
  if (!folder.ok()) {
    std::perror("bench: mkdtemp");
    return result;
  }
  std::string dir = folder.path(), home = dir + "/home", script = dir + "/alarms.lw";

  // One alarm at the start of each minute, the first at least 25 s away (time to start), or the
  // rest asked for.
  double first = std::ceil((benchWallClock() + std::max(25.0, restMinutes * 60)) / 60) * 60;
  std::map<std::string, double> due;
  {
    std::ofstream out(script);
    for (int i = 0; i < alarms; ++i) {
      double at = first + 60.0 * i;
      long minuteOfDay = long(std::fmod(at, 86400) / 60);
      char line[160];
      std::snprintf(line, sizeof line,
                    "alarm add %02ld:%02ld alarmUID=\"%s\" alarmName=\"Bench\" alarmVolumeCount=0\n",
                    minuteOfDay / 60, minuteOfDay % 60, uidOf(i).c_str());
      out << line;
      due[uidOf(i)] = at;
    }
  }
  std::vector<std::string> common = {binary, "--home", home, "--bundle", LARKWAVE_BUNDLE_DIR, "--tz", "UTC"};
  std::vector<std::string> env = {"LARKWAVE_LOG=1"};
  {
    BenchProcess setup;
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--headless", "--script", script});
    if (!setup.start(args, {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1"}) ||
        !setup.waitForLine("AlarmManager watching", 60)) {
      std::fprintf(stderr, "bench: the alarms could not be made\n");
      return result;
    }
    setup.waitForLine("no such line", 30); // until the script's end closes its output
    setup.stop();
  }
  if (desktop) {
    auto more = desktop->env();
    env.insert(env.end(), more.begin(), more.end());
  } else {
    env.insert(env.end(), {"LARKWAVE_AUDIO=null", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  }

  BenchXvfb xvfb;
  if (window) {
    if (!xvfb.start()) {
      std::fprintf(stderr, "bench: Xvfb did not start\n");
      return result;
    }
    env.push_back(xvfb.displayEnv());
  } else {
    common.push_back("--headless");
  }
  BenchMonitor monitor;
  if (desktop && !monitor.start(BenchDesktop::sink())) {
    std::fprintf(stderr, "bench: the sink's monitor could not be recorded\n");
    return result;
  }
  // The console's commands stop each ring once it is measured, as a user would, so that the
  // next alarm rings at its own minute instead of waiting behind a ring that goes on.
  common.push_back("--console");
  BenchProcess program;
  if (!program.start(common, env, true)) {
    std::fprintf(stderr, "bench: the program did not start\n");
    return result;
  }
  result.ran = true;
  std::printf("%d alarms on the real clock, %s, %s; lateness of each ring after its second:\n", alarms,
              window ? "in a window under Xvfb" : "headless",
              desktop ? "on a sound server and session bus" : "on the null device");
  std::map<std::string, double> late;
  double deadline = first + 60.0 * alarms; // the last alarm's minute is over
  double stopAt = 0;                       // when to press Stop on the ringing screen (0: nothing rings)
  int stopTries = 0;
  std::string line, ringing;
  double at = 0, soundAt = 0; // the ringing alarm's "alarmOn" line: its sound starts
  long faultsBefore = -1;     // the page faults 1 s before the next ring's second
  while ((int(late.size()) < alarms || stopAt > 0) && benchWallClock() < deadline + 5) {
    double wait = deadline - benchWallClock();
    if (stopAt > 0)
      wait = std::max(0.0, std::min(wait, stopAt - benchWallClock()));
    double nextDue = first + 60.0 * double(late.size());
    if (stopAt == 0 && faultsBefore < 0) {
      if (benchWallClock() >= nextDue - 1)
        faultsBefore = pageFaults(program.pid());
      else
        wait = std::max(0.0, std::min(wait, nextDue - 1 - benchWallClock()));
    }
    bool got = program.readLine(line, at, wait);
    if (stopAt > 0 && benchWallClock() >= stopAt) {
      // The screen sets its ring up a second after it shows; its Stop button then ends it.
      program.write("tap \"Stop\"\n");
      stopAt = 0;
      ++stopTries;
      if (faultsBefore >= 0 && !ringing.empty()) {
        result.faults.push_back(pageFaults(program.pid()) - faultsBefore);
        std::printf("      page faults %ld\n", result.faults.back());
      }
      faultsBefore = -1;
      if (desktop && !ringing.empty()) {
        double heard = monitor.firstBetween(due[ringing] - 0.5, benchWallClock());
        if (heard > 0) {
          result.audio.push_back(heard - due[ringing]);
          std::printf("      first audio %7.1f ms", (heard - due[ringing]) * 1000);
          if (soundAt > 0) {
            result.afterSound.push_back(heard - soundAt);
            std::printf(", %6.1f ms after its sound's start (\"alarmOn\" %7.1f ms)", (heard - soundAt) * 1000,
                        (soundAt - due[ringing]) * 1000);
          }
          std::printf("\n");
        } else {
          std::printf("      no audio on the monitor\n");
        }
        ringing.clear();
      }
    }
    if (!got)
      continue;
    if (line.rfind("error:", 0) == 0 && stopTries > 0 && stopTries < 5)
      stopAt = benchWallClock() + 1.0; // not up yet: again a second later
    if (line == "ok")
      stopTries = 0;
    if (!ringing.empty() && soundAt == 0 && line.find("CAlarmOnControl alarmOn") != std::string::npos)
      soundAt = at;
    size_t p = line.find("AlarmManager ring ");
    if (p == std::string::npos)
      continue;
    std::string uid = line.substr(p + std::strlen("AlarmManager ring "), uidOf(0).size());
    if (!due.count(uid) || late.count(uid))
      continue;
    late[uid] = at - due[uid];
    ringing = uid;
    soundAt = 0;
    std::printf("  %s  %7.1f ms%s\n", uid.c_str(), late[uid] * 1000,
                late[uid] > 60 ? "  (after its minute)" : "");
    stopAt = benchWallClock() + 2.0;
    stopTries = 0;
  }
  program.write("quit\n");
  program.stop();
  monitor.stop();
  xvfb.stop();

  // An alarm that did not ring within its minute is missed.
  for (const auto &[uid, when] : due) {
    auto it = late.find(uid);
    if (it == late.end() || it->second > 60) {
      ++result.missed;
      if (it == late.end())
        std::printf("  %s  missed\n", uid.c_str());
    } else {
      result.late.push_back(it->second);
    }
  }
  return result;
}

} // namespace

int main(int argc, char **argv) {
  double restMinutes = 0;
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rest") == 0 && i + 1 < argc)
      restMinutes = std::atof(argv[++i]);
    else
      rest.push_back(argv[i]);
  }
  BenchOptions options = benchOptions(int(rest.size()), rest.data(), 4);
  const int alarms = std::max(1, int(options.number));
  Rings null;
  if (restMinutes > 0)
    std::printf("the first ring %.0f minutes after the start, on the desktop's services only\n", restMinutes);
  else
    null = ring(options.program, options.window, alarms, nullptr, 0);
  BenchDesktop desktop;
  Rings server;
  if (desktop.start())
    server = ring(options.program, options.window, alarms, &desktop, restMinutes);
  desktop.stop();

  const double target = 5.0; // ms, the ring's log line after its second
  bool met = true;
  std::vector<std::string> missed;
  std::printf("%-30s %6s %7s %12s %12s %18s %18s %22s\n", "", "rings", "missed", "median ms", "worst ms",
              "first audio median", "first audio worst", "after sound's start");
  for (const auto &[name, r] : {std::pair<const char *, const Rings &>{"null device", null},
                                {"sound server and session bus", server}}) {
    if (!r.ran && &r == &null && restMinutes > 0)
      continue;
    if (!r.ran) {
      std::printf("%-30s did not run\n", name);
      missed.push_back(std::string(name) + ": the run");
      continue;
    }
    std::printf("%-30s %6zu %7d %12.1f %12.1f", name, r.late.size(), r.missed, benchMedian(r.late) * 1000,
                benchMax(r.late) * 1000);
    if (!r.audio.empty())
      std::printf(" %15.1f ms %15.1f ms", benchMedian(r.audio) * 1000, benchMax(r.audio) * 1000);
    if (!r.afterSound.empty())
      std::printf(" %19.1f ms", benchMedian(r.afterSound) * 1000);
    if (!r.faults.empty()) {
      std::vector<double> faults(r.faults.begin(), r.faults.end());
      std::printf("  page faults median %.0f", benchMedian(faults));
    }
    std::printf("\n");
    if (r.missed || r.late.empty())
      missed.push_back(std::string(name) + ": no alarm missed");
    else if (benchMax(r.late) * 1000 > target)
      missed.push_back(std::string(name) + ": the worst ring within the target");
    if (&r == &server && r.audio.size() != r.late.size())
      missed.push_back(std::string(name) + ": every ring heard");
  }
  std::printf(
      "targets: no alarm missed, worst %.0f ms; on the server every ring heard (compare the first audio "
      "with another build's through --program)\n",
      target);
  for (const std::string &m : missed)
    std::printf("NOT MET: %s\n", m.c_str());
  met = missed.empty();
  return met ? 0 : 1;
}
