// Memory and CPU of the whole program at rest while its main screen shows and the clock ticks,
// one alarm switched on: in a window under a virtual X server (also minimised), headless, each on the null
// audio device without a session bus and then on a desktop's services of its own (a private
// PulseAudio and session bus, as a desktop session has them), one after the other in one run.
// Each run starts in a home whose first run (the first-run download included) switched the alarm
// on, waits until the main screen is up and settled, then samples over the measuring time: CPU
// as the scheduler's count of the threads (nanoseconds, not the 10 ms ticks, which at these
// figures would say nothing), wake-ups (the threads' voluntary switches), and on the sound
// server its own CPU for the program, the streams that play on it and its sink's state at the
// end; the peak resident memory (VmHWM) covers the whole run. The main thread's wake-ups are
// shown apart from the other threads'. The window runs on the X server,
// then on a Wayland compositor (weston's desktop shell on the same X server, the program given
// only WAYLAND_DISPLAY), and on one whose desktop blanks a second after it starts (it asks the
// window for no frame meanwhile). The anchor is the desktop's own clock, GNOME Clocks, in a window of the
// same virtual X server over the same time (when it is installed: Debian's gnome-clocks).
// Targets: on the null device in an X window at most 0.1 % of a core, in a Wayland window
// 0.15 %, minimised or on a blank desktop and headless 0.02 %; on the desktop's services in a
// window (either) 0.15 % and 3 wake-ups a second, headless 0.03 % and 1.5, the sound server 0.05 % for the program with no stream
// playing and its sink suspended; exits 1 when one is missed.
//
//   bench_window [SECONDS] [--program PATH]
//     SECONDS of measuring (default 60, after 10 s of settling); --program: another build
#include "BenchProcess.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
  double cpuPercent = -1; // of one core
  double wakesPerSecond = 0;
  double mainWakesPerSecond = 0; // of those, the main thread's (the others': the output's watch, workers)
  double serverPercent = -1;     // the sound server's, for the program (on the desktop's services)
  int playing = -1;              // the program's streams playing on the server
  std::string sinkState;
  long peakKiB = 0, rssKiB = 0;
  std::string frames; // the window's own count, from its last log line
  double runSeconds = 0;
};

// The home's first run, headless on the null device: the first-run download, then one alarm
// switched on at a minute twelve hours away (it never rings during the run).
bool makeHome(const std::string &binary, const std::string &dir) {
  double at = std::fmod(benchWallClock() + 12 * 3600, 86400);
  long minuteOfDay = long(at / 60);
  char line[96];
  std::snprintf(line, sizeof line, "alarm add %02ld:%02ld alarmName=\"Bench\"\n", minuteOfDay / 60,
                minuteOfDay % 60);
  std::ofstream(dir + "/alarm.lw") << line;
  BenchProcess setup;
  if (!setup.start({binary, "--home", dir + "/home", "--bundle", LARKWAVE_BUNDLE_DIR, "--tz", "UTC",
                    "--headless", "--script", dir + "/alarm.lw"},
                   {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1"}) ||
      !setup.waitForLine("AlarmManager watching", 60))
    return false;
  setup.waitForLine("no such line", 30); // until the script's end closes its output
  setup.stop();
  return true;
}

// On the display that `display` gives (environment entries; none: headless); with `minimised`
// the window is taken off the display once the program is up (unmapped, as a window manager
// iconifies a window) and measured so.
Sample measure(const std::string &binary, const std::vector<std::string> &display, double seconds,
               BenchDesktop *desktop, bool minimised = false) {
  Sample r;
  BenchFolder folder;
  if (!folder.ok() || !makeHome(binary, folder.path()))
    return r;
  std::vector<std::string> args = {binary, "--home", folder.path() + "/home", "--bundle", LARKWAVE_BUNDLE_DIR,
                                   "--tz", "UTC"};
  std::vector<std::string> env = {"LARKWAVE_LOG=1"};
  if (desktop) {
    auto more = desktop->env();
    env.insert(env.end(), more.begin(), more.end());
  } else {
    env.insert(env.end(), {"LARKWAVE_AUDIO=null", "DBUS_SESSION_BUS_ADDRESS=disabled:"});
  }
  if (display.empty())
    args.push_back("--headless");
  else
    env.insert(env.end(), display.begin(), display.end());
  BenchProcess p;
  double started = benchWallClock();
  if (p.start(args, env) && p.waitForLine("AlarmManager watching", 60)) {
    if (minimised &&
        std::system(
            (display.front() + " xdotool search --sync --name Larkwave windowunmap --sync %1").c_str()) != 0)
      return r;
    p.waitForLine("no such line", 10);
    auto counts0 = p.threadCounts();
    double w0 = benchWallClock();
    double server0 = desktop ? desktop->serverCPUSeconds() : 0;
    p.waitForLine("no such line", seconds);
    double wall = benchWallClock() - w0;
    auto counts1 = p.threadCounts();
    auto used = p.since(counts0);
    r.cpuPercent = used.cpuSeconds / wall * 100;
    r.wakesPerSecond = double(used.wakeups) / wall;
    if (auto was = counts0.byThread.find(p.pid()), is = counts1.byThread.find(p.pid());
        was != counts0.byThread.end() && is != counts1.byThread.end())
      r.mainWakesPerSecond = double(is->second.second - was->second.second) / wall;
    if (desktop) {
      r.serverPercent = (desktop->serverCPUSeconds() - server0) / wall * 100;
      r.playing = desktop->playingStreams();
      r.sinkState = desktop->sinkState();
    }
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
Sample anchor(const std::string &display, double seconds) {
  Sample r;
  const char *kClocks = "/usr/bin/gnome-clocks";
  if (access(kClocks, X_OK) != 0)
    return r;
  BenchFolder folder;
  if (!folder.ok())
    return r;
  BenchProcess p;
  if (!p.start({kClocks},
               {display, "HOME=" + folder.path(), "GDK_BACKEND=x11", "GSK_RENDERER=cairo", "NO_AT_BRIDGE=1",
                "DBUS_SESSION_BUS_ADDRESS=disabled:"},
               false, BenchProcess::Errors::discarded))
    return r;
  p.waitForLine("no such line", 15); // up and settled
  if (p.cpuSecondsOfLiveThreads() <= 0)
    return r;
  // Its start-up hands work to a pool of threads that end once idle for a while, some of them
  // while it is measured: only the threads still running are counted, from where each stood.
  auto counts0 = p.threadCounts();
  double w0 = benchWallClock();
  p.waitForLine("no such line", seconds);
  double wall = benchWallClock() - w0;
  if (p.cpuSecondsOfLiveThreads() <= 0)
    return r; // it ended meanwhile
  auto used = p.since(counts0);
  r.cpuPercent = used.cpuSeconds / wall * 100;
  r.wakesPerSecond = double(used.wakeups) / wall;
  r.peakKiB = p.peakRSSKiB();
  r.rssKiB = p.rssKiB();
  p.stop();
  return r;
}

struct Row {
  const char *name;
  Sample sample;
  double cpuTarget, wakesTarget; // 0: none
};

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
  // The Wayland desktop: weston's own shell, with its panel, and the window's title bar and
  // borders drawn by the program (the shell leaves them to it), on the same X server.
  BenchWeston weston;
  if (!weston.start(xvfb.displayEnv(), "desktop-shell.so", 800, 1000)) {
    std::fprintf(stderr, "bench: weston did not start\n");
    return 1;
  }
  // The same desktop, blanked a second after its start (no input comes): the compositor asks the
  // window for no frame.
  BenchWeston blanked;
  if (!blanked.start(xvfb.displayEnv(), "desktop-shell.so", 800, 1000, 1)) {
    std::fprintf(stderr, "bench: the blanking weston did not start\n");
    return 1;
  }
  BenchDesktop desktop;
  if (!desktop.start())
    return 1;
  const std::vector<std::string> x11 = {xvfb.displayEnv()}, wayland = weston.displayEnv(), none;
  Row rows[] = {{"X11 window, null device", measure(binary, x11, seconds, nullptr), 0.1, 0},
                {"X11 window, server+bus", measure(binary, x11, seconds, &desktop), 0.15, 3},
                {"X11 window minimised, null", measure(binary, x11, seconds, nullptr, true), 0.02, 0},
                {"Wayland window, null dev.", measure(binary, wayland, seconds, nullptr), 0.15, 0},
                {"Wayland window, server+bus", measure(binary, wayland, seconds, &desktop), 0.15, 3},
                {"Wayland, desktop blank, null", measure(binary, blanked.displayEnv(), seconds, nullptr), 0.02, 0},
                {"GNOME Clocks (X11 window)", anchor(xvfb.displayEnv(), seconds), 0, 0},
                {"headless, null device", measure(binary, none, seconds, nullptr), 0.02, 0},
                {"headless, sound server+bus", measure(binary, none, seconds, &desktop), 0.03, 1.5}};
  weston.stop();
  blanked.stop();
  xvfb.stop();
  desktop.stop();
  double anchorCPU = 0;
  for (const Row &row : rows)
    if (row.cpuTarget == 0)
      anchorCPU = row.sample.cpuPercent;
  const double kServerTarget = 0.05;
  std::printf("main screen, clock ticking, one alarm on, %.0f s measured after 10 s of settling\n", seconds);
  std::printf("%-27s %8s %8s %9s %7s %8s %7s %9s %8s %9s %s\n", "", "peak MB", "now MB", "CPU %", "target",
              "x anchor", "wakes/s", "target", "server %", "streams", "sink");
  bool met = true, measured = true;
  std::vector<std::string> missed;
  for (const Row &row : rows) {
    const Sample &s = row.sample;
    bool isAnchor = row.cpuTarget == 0;
    if (s.cpuPercent < 0) {
      std::printf("%-27s %s\n", row.name,
                  isAnchor ? "not installed or did not come up: no ratio" : "did not come up");
      measured = measured && isAnchor;
      continue;
    }
    std::printf("%-27s %8.1f %8.1f %9.4f %7.3f %8.2f %7.2f %9.1f", row.name, s.peakKiB / 1024.0,
                s.rssKiB / 1024.0, s.cpuPercent, row.cpuTarget, anchorCPU > 0 ? s.cpuPercent / anchorCPU : 0,
                s.wakesPerSecond, row.wakesTarget);
    if (s.serverPercent >= 0)
      std::printf(" %8.4f %9d %s", s.serverPercent, s.playing, s.sinkState.c_str());
    std::printf("\n");
    if (!isAnchor)
      std::printf("  wake-ups a second: the main thread %.2f, the other threads %.2f\n", s.mainWakesPerSecond,
                  s.wakesPerSecond - s.mainWakesPerSecond);
    if (!s.frames.empty())
      std::printf("  the window drew %s frames in its %.0f s\n", s.frames.c_str(), s.runSeconds);
    if (isAnchor)
      continue;
    if (s.cpuPercent > row.cpuTarget)
      missed.push_back(std::string(row.name) + ": CPU");
    if (row.wakesTarget != 0 && s.wakesPerSecond > row.wakesTarget)
      missed.push_back(std::string(row.name) + ": wake-ups");
    if (s.serverPercent >= 0 && s.serverPercent > kServerTarget)
      missed.push_back(std::string(row.name) + ": the sound server's CPU");
    if (s.serverPercent >= 0 && (s.playing != 0 || s.sinkState != "SUSPENDED"))
      missed.push_back(std::string(row.name) + ": no stream playing and the sink suspended");
    met = missed.empty();
  }
  if (!measured) {
    std::fprintf(stderr, "bench: the main screen did not come up\n");
    return 1;
  }
  for (const std::string &m : missed)
    std::printf("NOT MET: %s\n", m.c_str());
  return met ? 0 : 1;
}
