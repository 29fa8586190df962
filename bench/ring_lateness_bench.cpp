// How late alarms ring on the real clock. The whole program, started as a user starts it
// (headless, or with --window in a window under a virtual X server), rings one alarm at the
// start of each of the next minutes; a ring's lateness is the time from its second to the
// moment the program's "ring" log line arrives here. Each ring is stopped through the console
// two seconds after it came, as a user would; an alarm that does not ring within its minute is
// missed, and any miss (or a worst lateness above 5 ms) fails the run.
//
//   bench_ring_lateness [--window] [--program PATH] [ALARMS]
//     default 4 alarms, one a minute (about 5 minutes); --program runs another build of larkwave
//
// The alarms are made by a first run of the program with a console script (in UTC, so that the
// minutes are plain to compute), in a fresh home of its own.
#include "BenchProcess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

std::string uidOf(int i) {
  char uid[64];
  std::snprintf(uid, sizeof uid, "alarmDB_BENCH%04d", i);
  return uid;
}

} // namespace

int main(int argc, char **argv) {
  BenchOptions options = benchOptions(argc, argv, 4);
  const bool window = options.window;
  const int alarms = std::max(1, int(options.number));
  const std::string binary = options.program;
  BenchFolder folder;
  if (!folder.ok()) {
    std::perror("bench: mkdtemp");
    return 1;
  }
  std::string dir = folder.path(), home = dir + "/home", script = dir + "/alarms.lw";

  // One alarm at the start of each minute, the first at least 25 s away (time to start).
  double first = std::ceil((benchWallClock() + 25) / 60) * 60;
  std::map<std::string, double> due;
  {
    std::ofstream out(script);
    for (int i = 0; i < alarms; ++i) {
      double at = first + 60.0 * i;
      long minuteOfDay = long(std::fmod(at, 86400) / 60);
      char line[160];
      std::snprintf(line, sizeof line, "alarm add %02ld:%02ld alarmUID=\"%s\" alarmName=\"Bench\"\n",
                    minuteOfDay / 60, minuteOfDay % 60, uidOf(i).c_str());
      out << line;
      due[uidOf(i)] = at;
    }
  }
  std::vector<std::string> common = {binary, "--home", home, "--bundle", LARKWAVE_BUNDLE_DIR, "--tz", "UTC"};
  std::vector<std::string> env = {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1"};
  {
    BenchProcess setup;
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--headless", "--script", script});
    if (!setup.start(args, env) || !setup.waitForLine("AlarmManager watching", 60)) {
      std::fprintf(stderr, "bench: the alarms could not be made\n");
      return 1;
    }
    setup.waitForLine("no such line", 30); // until the script's end closes its output
    setup.stop();
  }

  BenchXvfb xvfb;
  if (window) {
    if (!xvfb.start()) {
      std::fprintf(stderr, "bench: Xvfb did not start\n");
      return 1;
    }
    env.push_back(xvfb.displayEnv());
  } else {
    common.push_back("--headless");
  }
  // The console's commands stop each ring once it is measured, as a user would, so that the
  // next alarm rings at its own minute instead of waiting behind a ring that goes on.
  common.push_back("--console");
  BenchProcess program;
  if (!program.start(common, env, true)) {
    std::fprintf(stderr, "bench: the program did not start\n");
    return 1;
  }
  std::printf("%d alarms on the real clock, %s; lateness of each ring after its second:\n", alarms,
              window ? "in a window under Xvfb" : "headless");
  std::map<std::string, double> late;
  double deadline = first + 60.0 * alarms; // the last alarm's minute is over
  double stopAt = 0;                       // when to press Stop on the ringing screen (0: nothing rings)
  int stopTries = 0;
  std::string line;
  double at = 0;
  while (int(late.size()) < alarms && benchWallClock() < deadline) {
    double wait = deadline - benchWallClock();
    if (stopAt > 0)
      wait = std::max(0.0, std::min(wait, stopAt - benchWallClock()));
    bool got = program.readLine(line, at, wait);
    if (stopAt > 0 && benchWallClock() >= stopAt) {
      // The screen sets its ring up a second after it shows; its Stop button then ends it.
      program.write("tap \"Stop\"\n");
      stopAt = 0;
      ++stopTries;
    }
    if (!got)
      continue;
    if (line.rfind("error:", 0) == 0 && stopTries > 0 && stopTries < 5)
      stopAt = benchWallClock() + 1.0; // not up yet: again a second later
    if (line == "ok")
      stopTries = 0;
    size_t p = line.find("AlarmManager ring ");
    if (p == std::string::npos)
      continue;
    std::string uid = line.substr(p + std::strlen("AlarmManager ring "), uidOf(0).size());
    if (!due.count(uid) || late.count(uid))
      continue;
    late[uid] = at - due[uid];
    std::printf("  %s  %7.1f ms%s\n", uid.c_str(), late[uid] * 1000,
                late[uid] > 60 ? "  (after its minute)" : "");
    stopAt = benchWallClock() + 2.0;
    stopTries = 0;
  }
  program.write("quit\n");
  program.stop();
  xvfb.stop();

  // An alarm that did not ring within its minute is missed.
  std::vector<double> rung;
  int missed = 0;
  for (const auto &[uid, when] : due) {
    auto it = late.find(uid);
    if (it == late.end() || it->second > 60) {
      ++missed;
      if (it == late.end())
        std::printf("  %s  missed\n", uid.c_str());
    } else {
      rung.push_back(it->second);
    }
  }
  const double target = 5.0; // ms
  double worst = benchMax(rung) * 1000;
  std::printf("rings %zu, missed %d (target 0), median %.1f ms, worst %.1f ms (target %.0f ms)\n",
              rung.size(), missed, benchMedian(rung) * 1000, worst, target);
  if (missed || rung.empty()) {
    std::fprintf(stderr, "bench: %d of %d alarms did not ring within their minute\n", missed, alarms);
    return 1;
  }
  return worst <= target ? 0 : 1;
}
