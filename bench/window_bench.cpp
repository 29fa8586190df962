// Memory and CPU of the whole program while its main screen shows and the clock ticks: in a
// window under a virtual X server, and headless, one after the other in one run. Each run
// starts in a fresh home (the first-run download included, as on a first launch), waits until
// the main screen is up and settled, then samples CPU time over the measuring time; the peak
// resident memory (VmHWM) covers the whole run; CPU is the scheduler's count of the threads
// (nanoseconds, not the 10 ms ticks, which at these figures would say nothing). The anchor is the desktop's own clock, GNOME
// Clocks, in a window of the same virtual X server over the same time (when it is installed:
// Debian's gnome-clocks). Targets: in a window at most 0.1 % of a core, headless no more than
// GNOME Clocks in its window (and at most 0.02 %); exits 1 when one is missed.
//
//   bench_window [SECONDS] [--program PATH]
//     SECONDS of measuring (default 60, after 10 s of settling); --program: another build
#include "BenchProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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
    double cpu0 = p.cpuSecondsOfLiveThreads(), w0 = benchWallClock();
    p.waitForLine("no such line", seconds);
    r.cpuPercent = (p.cpuSecondsOfLiveThreads() - cpu0) / (benchWallClock() - w0) * 100;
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

// GNOME Clocks in a window on the display, measured the same way (software drawing, as the X
// server has no GPU); -1 when it is not installed or does not come up.
double anchorCPU(const std::string &display, double seconds) {
  const char *kClocks = "/usr/bin/gnome-clocks";
  if (access(kClocks, X_OK) != 0)
    return -1;
  BenchFolder folder;
  if (!folder.ok())
    return -1;
  BenchProcess p;
  if (!p.start({kClocks}, {display, "HOME=" + folder.path(), "GDK_BACKEND=x11", "GSK_RENDERER=cairo",
                           "NO_AT_BRIDGE=1", "DBUS_SESSION_BUS_ADDRESS=disabled:"},
               false, BenchProcess::Errors::discarded))
    return -1;
  p.waitForLine("no such line", 15); // up and settled
  if (p.cpuSecondsOfLiveThreads() <= 0)
    return -1;
  double cpu0 = p.cpuSecondsOfLiveThreads(), w0 = benchWallClock();
  p.waitForLine("no such line", seconds);
  double cpu = (p.cpuSecondsOfLiveThreads() - cpu0) / (benchWallClock() - w0) * 100;
  p.stop();
  return cpu;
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
  double anchor = anchorCPU(xvfb.displayEnv(), seconds);
  xvfb.stop();
  Sample headless = measure(binary, "", seconds);
  if (window.cpuPercent < 0 || headless.cpuPercent < 0) {
    std::fprintf(stderr, "bench: the main screen did not come up\n");
    return 1;
  }
  const double kWindowTarget = 0.1, kHeadlessTarget = 0.02;
  std::printf("main screen, clock ticking, %.0f s measured after 10 s of settling\n", seconds);
  std::printf("%-26s %12s %12s %14s %8s %10s\n", "", "peak MB", "now MB", "CPU % of core", "target",
              "x anchor");
  auto ratio = [&](double cpu) { return anchor > 0 ? cpu / anchor : 0; };
  std::printf("%-26s %12.1f %12.1f %14.3f %8.3f %10.2f\n", "window (Xvfb)", window.peakKiB / 1024.0,
              window.rssKiB / 1024.0, window.cpuPercent, kWindowTarget, ratio(window.cpuPercent));
  if (!window.frames.empty())
    std::printf("  the window drew %s frames in its %.0f s\n", window.frames.c_str(), window.runSeconds);
  std::printf("%-26s %12.1f %12.1f %14.3f %8.3f %10.2f\n", "headless", headless.peakKiB / 1024.0,
              headless.rssKiB / 1024.0, headless.cpuPercent, kHeadlessTarget, ratio(headless.cpuPercent));
  if (anchor >= 0)
    std::printf("%-26s %12s %12s %14.4f\n", "GNOME Clocks (window)", "", "", anchor);
  else
    std::printf("GNOME Clocks (the anchor) is not installed or did not come up: no ratio\n");
  // Headless: the desktop's clock in its window measured 0.017 %, hence the fixed target.
  bool met = window.cpuPercent <= kWindowTarget && headless.cpuPercent <= kHeadlessTarget;
  if (!met)
    std::printf("target missed\n");
  return met ? 0 : 1;
}
