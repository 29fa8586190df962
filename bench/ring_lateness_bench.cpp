// How late alarms ring on the real clock. The whole program, started as a user starts it
// (headless, or with --window in a window under a virtual X server), rings one alarm at the
// start of each of the next minutes; a ring's lateness is the time from its second to the
// moment the program's "ring" log line arrives here.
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
  BenchProcess program;
  if (!program.start(common, env)) {
    std::fprintf(stderr, "bench: the program did not start\n");
    return 1;
  }
  std::printf("%d alarms on the real clock, %s; lateness of each ring after its second:\n", alarms,
              window ? "in a window under Xvfb" : "headless");
  std::vector<double> late;
  int missed = 0;
  double deadline = first + 60.0 * (alarms - 1) + 30;
  std::string line;
  double at = 0;
  while (int(late.size()) + missed < alarms && benchWallClock() < deadline &&
         program.readLine(line, at, deadline - benchWallClock())) {
    for (const char *kind : {"AlarmManager ring ", "AlarmManager missed "}) {
      size_t p = line.find(kind);
      if (p == std::string::npos)
        continue;
      std::string uid = line.substr(p + std::strlen(kind), uidOf(0).size());
      if (!due.count(uid))
        continue;
      if (kind[13] == 'm') {
        ++missed;
        std::printf("  %s  missed\n", uid.c_str());
      } else {
        late.push_back(at - due[uid]);
        std::printf("  %s  %7.1f ms\n", uid.c_str(), late.back() * 1000);
      }
    }
  }
  program.stop();
  xvfb.stop();
  if (late.empty()) {
    std::fprintf(stderr, "bench: no alarm rang\n");
    return 1;
  }
  std::printf("rings %zu, missed %d, median %.1f ms, worst %.1f ms\n", late.size(), missed,
              benchMedian(late) * 1000, benchMax(late) * 1000);
  return missed ? 1 : 0;
}
