// Memory and CPU of the whole program while its main screen shows and the clock ticks: in a
// window under a virtual X server, and headless, one after the other in one run. Each run
// starts in a fresh home (the first-run download included, as on a first launch), waits until
// the main screen is up and settled, then samples CPU time over the measuring time; the peak
// resident memory (VmHWM) covers the whole run.
//
//   bench_window [SECONDS] [--program PATH]
//     SECONDS of measuring (default 60, after 10 s of settling); --program: another build
#include "BenchProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Sample {
  double cpuPercent = -1; // of one core
  long peakKiB = 0, rssKiB = 0;
  std::string frames; // the window's own count, from its last log line
  double runSeconds = 0;
};

Sample measure(const std::string &binary, const std::string &display, double seconds) {
  Sample r;
  BenchFolder folder;
  if (!folder.ok())
    return r;
  std::vector<std::string> args = {binary, "--home", folder.path() + "/home", "--bundle",
                                   LARKWAVE_BUNDLE_DIR};
  std::vector<std::string> env = {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1"};
  if (display.empty())
    args.push_back("--headless");
  else
    env.push_back(display);
  BenchProcess p;
  double started = benchWallClock();
  // The first screen hands over to the main screen once the first-run data is in place.
  if (p.start(args, env) && p.waitForLine("CUpdateViewController didCheckUpdate", 60)) {
    p.waitForLine("no such line", 10);
    double cpu0 = p.cpuSeconds(), w0 = benchWallClock();
    p.waitForLine("no such line", seconds);
    r.cpuPercent = (p.cpuSeconds() - cpu0) / (benchWallClock() - w0) * 100;
    r.peakKiB = p.peakRSSKiB();
    r.rssKiB = p.rssKiB();
    r.runSeconds = benchWallClock() - started;
    // Ended as the system ends it, the program says how many frames its window drew.
    p.signal(SIGTERM);
    std::string line;
    double at = 0;
    while (p.readLine(line, at, 5))
      if (size_t k = line.find("the window drew "); k != std::string::npos)
        r.frames = line.substr(k + 16, line.find(' ', k + 16) - (k + 16));
  }
  p.stop();
  return r;
}

} // namespace

int main(int argc, char **argv) {
  BenchOptions options = benchOptions(argc, argv, 60);
  const double seconds = options.number;
  const std::string binary = options.program;
  BenchXvfb xvfb;
  if (!xvfb.start()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  Sample window = measure(binary, xvfb.displayEnv(), seconds);
  xvfb.stop();
  Sample headless = measure(binary, "", seconds);
  if (window.cpuPercent < 0 || headless.cpuPercent < 0) {
    std::fprintf(stderr, "bench: the main screen did not come up\n");
    return 1;
  }
  std::printf("main screen, clock ticking, %.0f s measured after 10 s of settling\n", seconds);
  std::printf("%-26s %12s %12s %14s %8s\n", "", "peak MB", "now MB", "CPU % of core", "target");
  std::printf("%-26s %12.1f %12.1f %14.2f %8.2f\n", "window (Xvfb)", window.peakKiB / 1024.0,
              window.rssKiB / 1024.0, window.cpuPercent, 0.5);
  if (!window.frames.empty())
    std::printf("  the window drew %s frames in its %.0f s\n", window.frames.c_str(), window.runSeconds);
  std::printf("%-26s %12.1f %12.1f %14.2f %8.2f\n", "headless", headless.peakKiB / 1024.0,
              headless.rssKiB / 1024.0, headless.cpuPercent, 0.1);
  return 0;
}
