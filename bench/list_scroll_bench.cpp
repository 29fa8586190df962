// A list scrolled by the wheel from top to bottom in the window, as a user scrolls it: the whole
// program in a window under a virtual X server, the list opened through the console, then the
// wheel turned notch by notch (xdotool, a notch every few milliseconds: faster than any display,
// so the program draws as fast as it can) until the list's last row shows. Prints the frames the
// window drew and the time from the first notch until the window stands still at the end (a build
// that does not count its frames in the console's `window` answer cannot be measured).
//
// The list is the alarm list at ALARMS alarms (a home made first with ALARMS every-day alarms,
// named "Bench 1" onwards, a minute apart; opened by the main screen's settings button), or with
// --countries the worldwide catalogue's countries (200 of them, a bundle of the program's own with
// that country list) at CHANNELS channels in the home's catalogue, opened by the channel button.
//
//   bench_list_scroll [ALARMS] [--program PATH]                 (default 500 alarms; about 2 min)
//   bench_list_scroll --countries [CHANNELS] [--program PATH]   (default 30000 channels)
//
// Target: 55 frames a second; exits 1 when it is missed or the last row never shows.
#include "BenchCatalogue.h"
#include "BenchProcess.h"

#include "Classes/core/Base_FileManager.h"
#include "Classes/radio/ChannelDataManager.h"
#include "Platform/base/Sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool makeHome(const std::string &binary, const std::string &dir, const std::string &bundle, int alarms) {
  {
    std::ofstream out(dir + "/alarms.lw");
    for (int i = 1; i <= alarms; ++i) {
      char line[96];
      std::snprintf(line, sizeof line, "alarm add %02d:%02d alarmName=\"Bench %d\"\n", (i / 60) % 24, i % 60,
                    i);
      out << line;
    }
  }
  BenchProcess setup;
  if (!setup.start({binary, "--home", dir + "/home", "--bundle", bundle, "--tz", "UTC", "--headless",
                    "--script", dir + "/alarms.lw"},
                   {"LARKWAVE_AUDIO=null", "LARKWAVE_LOG=1", "DBUS_SESSION_BUS_ADDRESS=disabled:"}) ||
      !setup.waitForLine("AlarmManager watching", 120))
    return false;
  setup.waitForLine("no such line", 600); // until the script's end closes its output
  setup.stop();
  return true;
}

// A console command's answer, up to its "ok" or "error:" line; empty when none came.
std::string ask(BenchProcess &p, const std::string &command, double timeout = 60) {
  p.write(command + "\n");
  std::string text, line;
  double at = 0;
  while (p.readLine(line, at, timeout)) {
    text += line + "\n";
    if (line == "ok" || line.rfind("error:", 0) == 0)
      return text;
  }
  return "";
}

// The frames in the console's `window` answer ("window 320x480, upright, 12 frames"); -1 when the
// build does not say.
long framesShown(BenchProcess &p) {
  std::string a = ask(p, "window");
  size_t k = a.find(" frames");
  if (k == std::string::npos)
    return -1;
  size_t b = a.rfind(' ', k - 1);
  return std::atol(a.c_str() + b + 1);
}

struct Scroll {
  long frames = -1;
  double seconds = -1;
  bool reached = false;
};

// A list to scroll: the console's commands that open it, the text of its first row and of its
// last, and its rows.
struct List {
  std::vector<std::string> open;
  std::string first, last;
  int rows = 0;
};

// The list opened, then scrolled to its end: the frames drawn from the first notch until the
// window stands still again (the console's `window` answers; the console waits in between, so
// the window runs as it does without it), and whether the last row then shows.
Scroll run(const std::string &binary, const std::string &home, const std::string &bundle,
           const BenchXvfb &xvfb, const List &list) {
  Scroll r;
  BenchProcess p;
  if (!p.start({binary, "--home", home, "--bundle", bundle, "--tz", "UTC", "--console"},
               {xvfb.displayEnv(), "LARKWAVE_AUDIO=null", "DBUS_SESSION_BUS_ADDRESS=disabled:"}, true))
    return r;
  if (ask(p, "until \"AlarmManager watching\" 60").find("ok") == std::string::npos)
    return r;
  ask(p, "run 2");
  for (const std::string &command : list.open)
    ask(p, command);
  ask(p, "run 2");
  if (ask(p, "until \"" + list.first + "\" 30").find("ok") == std::string::npos)
    return r;
  const std::string display = xvfb.displayEnv().substr(8);
  BenchProcess pointer;
  pointer.start({"/usr/bin/xdotool", "search", "--sync", "--name", "Larkwave", "windowfocus", "--sync",
                 "mousemove", "--window", "%1", "300", "400"},
                {"DISPLAY=" + display});
  pointer.waitForLine("no such line", 10);
  pointer.stop();
  ask(p, "run 1");
  long before = framesShown(p);
  if (before < 0) {
    std::fprintf(stderr, "bench: this build does not count its frames in the console's `window` answer\n");
    return r;
  }
  // More notches than the list is high (rows of 44 points, 40 a notch), one every 4 ms.
  int count = list.rows * 2 + 40;
  BenchProcess notches;
  double t0 = benchWallClock();
  notches.start({"/usr/bin/xdotool", "click", "--repeat", std::to_string(count), "--delay", "4", "5"},
                {"DISPLAY=" + display});
  notches.waitForLine("no such line", 300); // it says nothing: until it ends
  // Then until the window stands still: each `window` answer draws one frame of its own (the
  // console draws after each command), so a half-second with no more than that is the end.
  long last = framesShown(p), queries = 1;
  double lastChange = benchWallClock();
  for (int i = 0; i < 600; ++i) {
    p.waitForLine("no such line", 0.5);
    long now = framesShown(p);
    ++queries;
    if (now - last <= 1)
      break;
    last = now;
    lastChange = benchWallClock();
  }
  r.frames = last - before - queries;
  r.seconds = lastChange - t0;
  r.reached = ask(p, "until \"" + list.last + "\" 2").find("ok") != std::string::npos;
  p.stop();
  return r;
}

// A copy of the program's bundle whose country list names 200 countries.
bool makeBundle(const std::string &bundle, std::vector<std::string> &countries) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(LARKWAVE_BUNDLE_DIR, bundle, fs::copy_options::recursive, ec);
  if (ec)
    return false;
  std::string text;
  for (int c = 1; c <= 200; ++c) {
    countries.push_back("Country " + std::to_string(c));
    text += (c > 1 ? "\n" : "") + countries.back();
  }
  std::ofstream(bundle + "/data/channel/countrylist.txt", std::ios::trunc) << text;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  bool countriesMode = false;
  for (int i = 1; i < argc; ++i)
    countriesMode = countriesMode || std::strcmp(argv[i], "--countries") == 0;
  BenchOptions options = benchOptions(argc, argv, countriesMode ? 30000 : 500);
  const int number = int(options.number);
  const std::string binary = options.program;
  BenchXvfb xvfb;
  if (!xvfb.start()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  BenchFolder folder;
  const std::string home = folder.path() + "/home";
  std::string bundle = LARKWAVE_BUNDLE_DIR;
  List list;
  if (countriesMode) {
    // The channel button's first-use notice, then the favourites and the catalogue's countries.
    bundle = folder.path() + "/bundle";
    std::vector<std::string> countries;
    // The catalogue of CHANNELS channels over them in the home's caches, where the program keeps the
    // one it fetched (written once the first run has made the home).
    if (!folder.ok() || !makeBundle(bundle, countries) || !makeHome(binary, folder.path(), bundle, 1) ||
        !Sandbox::setHome(home) ||
        !Base_FileManager::writeNSKeyedFileInLibCacheFolder_withFileName_withData(
            ChannelDataManager::kFolder, ChannelDataManager::kFile,
            benchCatalogue(size_t(number), countries))) {
      std::fprintf(stderr, "bench: the home with a catalogue of %d channels was not made\n", number);
      return 1;
    }
    list = {{"tap @Button[6]", "run 1", "alert press 0", "run 1", "until \"Stations by Country\" 30",
             "tap \"Stations by Country\"", "run 2"},
            countries.front(),
            countries.back(),
            int(countries.size())};
  } else {
    if (!folder.ok() || !makeHome(binary, folder.path(), bundle, number)) {
      std::fprintf(stderr, "bench: the home of %d alarms was not made\n", number);
      return 1;
    }
    list = {{"tap @Button[7]"}, "Bench 1", "Bench " + std::to_string(number), number};
  }
  Scroll s = run(binary, home, bundle, xvfb, list);
  long frames = s.frames;
  xvfb.stop();
  if (!s.reached || s.seconds <= 0 || frames < 0) {
    std::fprintf(stderr, "bench: the list's last row never showed (%.1f s, %ld frames)\n", s.seconds, frames);
    return 1;
  }
  double fps = double(frames) / s.seconds;
  std::printf("%s, wheel from top to bottom in a window: %ld frames in %.2f s, %.1f frames a second (target "
              "55)\n",
              countriesMode ? ("countries' list, " + std::to_string(number) + " channels").c_str()
                            : ("alarm list, " + std::to_string(number) + " alarms").c_str(),
              frames, s.seconds, fps);
  return fps >= 55 ? 0 : 1;
}
