// The whole program in its window on a desktop (Xvfb with openbox), used as a person uses it:
// xdotool clicks and types, the window manager's close button closes; the program's console (its
// standard input) reads what the screen shows and moves its virtual clock on.
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"
#include "X11ReadBack.h"
#include "XvfbKit.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class HostWindowProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_test::onPath("wmctrl")) << "wmctrl is needed (scripts/install-deps installs it)";
    ASSERT_TRUE(x.start("800x1000x24", true));
    home = makeTempDir("larkwave-window-program");
  }
  void TearDown() override {
    program.reset();
    x.stop();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }

  // The program on its own home and a virtual clock, its window open and the main screen shown.
  void launch() {
    program.emplace();
    std::string command =
        "exec env LARKWAVE_AUDIO=null LARKWAVE_LOG=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " +
        ProgramProcess::quote(LARKWAVE_BINARY) + " --bundle " + ProgramProcess::quote(LARKWAVE_BUNDLE_DIR) +
        " --home " + ProgramProcess::quote(home) +
        " --clock virtual=2026-12-15T06:59:00 --tz Europe/Berlin --console";
    ASSERT_TRUE(program->start(command));
    // The first run unpacks its data before the main screen shows.
    ASSERT_TRUE(until("nav", "NavigationController: MainViewController\n", 120)) << program->err;
    ASSERT_EQ(xvfb_test::Display::xdo(
                  {"search", "--sync", "--onlyvisible", "--name", "Larkwave", "windowfocus", "--sync"}),
              0);
  }

  // A console command and its answer (up to its "ok" or "error:" line); "" when none came.
  std::string say(const std::string &command) {
    size_t from = program->out.size();
    program->write(command + "\n");
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (!program->waitFor("", 0.05))
        break;
      std::string answer = program->out.substr(from);
      if (answer.starts_with("ok\n") || answer.find("\nok\n") != std::string::npos ||
          answer.starts_with("error") || answer.find("\nerror") != std::string::npos)
        return answer;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
  // Asks again, the clock moving on a little between, until the answer holds the text.
  bool until(const std::string &command, const std::string &text, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (say(command).find(text) != std::string::npos)
        return true;
      if (say("advance 0.2").empty())
        return false;
    }
    return false;
  }

  // Whether the program's sound plays (the audio answer's first line), the clock moving on a
  // little between looks until it does.
  bool untilSoundPlays() {
    for (int i = 0; i < 100; ++i) {
      if (say("audio").starts_with("playing\n"))
        return true;
      if (say("advance 0.2").empty())
        return false;
    }
    return false;
  }
  // A click at a point of the device's screen, wherever the window shows it (the window keeps
  // the screen's shape, centred).
  void clickAt(double px, double py) {
    std::istringstream in(say("window"));
    std::string word;
    int w = 0, h = 0;
    char by = 0;
    in >> word >> w >> by >> h;
    ASSERT_GT(w, 0) << "no window";
    double scale = std::min(w / 320.0, h / 480.0);
    int wx = int(std::lround((w - 320 * scale) / 2 + px * scale));
    int wy = int(std::lround((h - 480 * scale) / 2 + py * scale));
    ASSERT_EQ(
        xvfb_test::Display::xdo({"search", "--onlyvisible", "--name", "Larkwave", "mousemove", "--window",
                                 "%1", std::to_string(wx), std::to_string(wy), "click", "1"}),
        0);
  }
  // The centre of the shown alert's button with that title, from the screen tree (box and button
  // frames: "(x y; w h)").
  std::optional<std::pair<double, double>> alertButton(const std::string &title) {
    std::istringstream tree(say("tree @AlertView"));
    double boxX = 0, boxY = 0;
    for (std::string line; std::getline(tree, line);) {
      double x = 0, y = 0, w = 0, h = 0;
      size_t open = line.find('(');
      if (open == std::string::npos ||
          std::sscanf(line.c_str() + open, "(%lf %lf; %lf %lf)", &x, &y, &w, &h) != 4)
        continue;
      if (line.find(" View (") != std::string::npos && line.find("  1 ") == 0) {
        boxX = x;
        boxY = y;
      } else if (line.find("Button (") != std::string::npos &&
                 line.find("\"" + title + "\"") != std::string::npos) {
        return std::make_pair(boxX + x + w / 2, boxY + y + h / 2);
      }
    }
    return std::nullopt;
  }
  // The centre of the first view whose text begins with that title in the tree of the screen's
  // views that the selector names, in the screen's points (each line's frame lies in the one
  // above it of one depth less).
  std::optional<std::pair<double, double>> viewIn(const std::string &selector, const std::string &title) {
    std::istringstream tree(say("tree " + selector));
    std::vector<std::pair<double, double>> origins; // by depth: the view's origin on the screen
    for (std::string line; std::getline(tree, line);) {
      int depth = 0;
      double x = 0, y = 0, w = 0, h = 0;
      size_t open = line.find('(');
      if (open == std::string::npos || std::sscanf(line.c_str(), " %d", &depth) != 1 || depth < 0 ||
          size_t(depth) > origins.size() ||
          std::sscanf(line.c_str() + open, "(%lf %lf; %lf %lf)", &x, &y, &w, &h) != 4)
        continue;
      origins.resize(size_t(depth));
      if (depth > 0)
        x += origins.back().first, y += origins.back().second;
      origins.push_back({x, y});
      if (line.find(") \"" + title) != std::string::npos)
        return std::make_pair(x + w / 2, y + h / 2);
    }
    return std::nullopt;
  }
  static int key(const std::string &name) { return xvfb_test::Display::xdo({"key", name}); }
  // The window manager's close button, as wmctrl asks for it.
  static int closeWindow() { return xvfb_test::runProgram({"wmctrl", "-c", "Larkwave"}); }

  xvfb_test::Display x;
  std::string home;
  std::optional<ProgramProcess> program;
};

// No user service manager: closing the window with an alarm on asks as the power button does
// (Cancel keeps the program running; Return is its OK, and the program ends). On a first run the
// channel button's notice, once dismissed, opens the favourites. Escape on a new alarm asks what
// Back asks, and Return there saves.
TEST_F(HostWindowProgramTest, TheWindowAsksBeforeAlarmsWouldNotRingAndKeysAnswerAlerts) {
  launch();
  if (HasFatalFailure())
    return;
  // The channel button (10, 8; 44 x 44): its first press ever shows the notice; its OK opens the
  // favourites.
  clickAt(32, 30);
  ASSERT_TRUE(until("alert", "No station yet"));
  auto ok = alertButton("OK");
  ASSERT_TRUE(ok);
  clickAt(ok->first, ok->second);
  ASSERT_TRUE(until("nav", "MainViewController > RadioViewController"));
  // Escape goes back, as its Back button does.
  ASSERT_EQ(key("Escape"), 0);
  ASSERT_TRUE(until("nav", "NavigationController: MainViewController\n"));

  // A new alarm on the editing screen: Escape asks before it is thrown away; Return saves it.
  ASSERT_NE(say("settings open alarms").find("ok"), std::string::npos);
  ASSERT_NE(say("tap \"Add Alarm\"").find("ok"), std::string::npos);
  ASSERT_TRUE(until("nav", "AlarmSettingViewController"));
  ASSERT_EQ(key("Escape"), 0);
  ASSERT_TRUE(until("alert", "Save changes?"));
  EXPECT_NE(say("nav").find("AlarmSettingViewController"), std::string::npos) << "nothing thrown away yet";
  ASSERT_EQ(key("Return"), 0);
  ASSERT_TRUE(until("rows Alarm", "alarmDB_"));
  // The saving notice: Return is its only button.
  ASSERT_TRUE(until("alert", "title"));
  ASSERT_EQ(key("Return"), 0);
  ASSERT_TRUE(until("alert", "no alert is shown"));
  ASSERT_NE(say("tap \"Done\"").find("ok"), std::string::npos);
  ASSERT_TRUE(until("nav", "NavigationController: MainViewController\n"));
  ASSERT_NE(say("setting globelAlarmState").find("true"), std::string::npos);

  // The close button with the alarm on: the power button's question, with its texts.
  ASSERT_EQ(closeWindow(), 0);
  ASSERT_TRUE(until("alert", "Turn off the screen?"));
  std::string asked = say("alert");
  EXPECT_NE(asked.find("No service manager runs in this session"), std::string::npos) << asked;
  auto cancel = alertButton("Cancel");
  ASSERT_TRUE(cancel);
  clickAt(cancel->first, cancel->second);
  ASSERT_TRUE(until("alert", "no alert is shown"));
  EXPECT_NE(say("nav").find("MainViewController"), std::string::npos) << "the program runs on";
  // Asked again, Return is its OK: the screen goes dark and the program ends.
  ASSERT_EQ(closeWindow(), 0);
  ASSERT_TRUE(until("alert", "Turn off the screen?"));
  ASSERT_EQ(key("Return"), 0);
  for (int i = 0; i < 100 && !program->waitFor("process: end", 0.05); ++i)
    say("advance 0.2");
  EXPECT_EQ(program->wait(30), 0) << program->err;
}

// Where the user's service manager answers (a stand-in systemctl), the timers ring the alarms:
// the close button closes at once.
TEST_F(HostWindowProgramTest, WithAServiceManagerTheCloseButtonClosesAtOnce) {
  ServiceManagerKit manager(0);
  launch();
  if (HasFatalFailure())
    return;
  // The manager has answered its first call.
  ASSERT_TRUE(until("log 40", "the user's service manager answers"));
  ASSERT_NE(say("alarm add 07:30").find("ok"), std::string::npos);
  ASSERT_NE(say("setting globelAlarmState").find("true"), std::string::npos);
  ASSERT_EQ(closeWindow(), 0);
  EXPECT_EQ(program->wait(30), 0) << program->out;
  EXPECT_EQ(program->out.find("Turn off the screen?"), std::string::npos);
}

// The ringing screen stands upright in every shape of the window, Snooze and Stop on it: in the
// widest the window allows (the main screen's landscape face up when the ring comes) a click on
// Snooze ends the ring, and in the narrowest the snooze's ring ends with a click on Stop.
TEST_F(HostWindowProgramTest, SnoozeAndStopAreClickedInTheWidestAndTheNarrowestWindow) {
  launch();
  if (HasFatalFailure())
    return;
  // The work area: what the window manager leaves of the 800 x 1000 display, without its frame.
  std::string area = xvfb_test::Display::rootProperty("_NET_WORKAREA");
  int left = 0, top = 0, width = 0, height = 0;
  size_t equals = area.find('=');
  ASSERT_NE(equals, std::string::npos) << area;
  ASSERT_EQ(std::sscanf(area.c_str() + equals + 1, " %d, %d, %d, %d", &left, &top, &width, &height), 4)
      << area;
  auto resize = [&](int w, int h, const std::string &shape) {
    ASSERT_EQ(xvfb_test::Display::xdo({"search", "--onlyvisible", "--name", "Larkwave", "windowsize", "%1",
                                       std::to_string(w), std::to_string(h)}),
              0);
    ASSERT_TRUE(until("window", shape)) << say("window");
  };
  // The ring that comes when the clock moves on that far, answered with a click on the view with
  // that text once its sound plays (a second after the screen came).
  auto answerRing = [&](const std::string &advance, const std::string &title) {
    ASSERT_NE(say("advance " + advance).find("ok"), std::string::npos);
    ASSERT_TRUE(until("tree @CAlarmOnViewControl_iPhone", "\"" + title + "\""));
    auto at = viewIn("@CAlarmOnViewControl_iPhone", title);
    ASSERT_TRUE(at);
    ASSERT_TRUE(untilSoundPlays());
    clickAt(at->first, at->second);
    ASSERT_TRUE(until("setting globelNowAlarmState", "false"));
  };
  // The widest: the work area's width, the least height the window takes (80).
  resize(width - 10, 80, "x80, wide");
  ASSERT_TRUE(until("nav", "MainLandscapeViewController"));
  ASSERT_NE(say("alarm add 07:00").find("ok"), std::string::npos);
  answerRing("61", "Snooze 5 min");
  ASSERT_NE(say("rows Snooze").find("snooze_"), std::string::npos) << "snoozed";
  // The narrowest: the least width (80), the work area's height.
  resize(80, height - 40, "80x");
  answerRing("300", "Stop");
  EXPECT_EQ(say("rows Snooze").find("snooze_"), std::string::npos) << "stopped, not snoozed again";
}

// No user service manager, no alarm on, but a snooze still to ring (a one-time alarm rang and was
// snoozed): the close button asks, as with an alarm on. Cancel keeps the program, and the snooze
// rings.
TEST_F(HostWindowProgramTest, TheCloseButtonAsksWhileASnoozeIsStillToRing) {
  launch();
  if (HasFatalFailure())
    return;
  ASSERT_NE(say("alarm add 07:00").find("ok"), std::string::npos);
  ASSERT_NE(say("advance 61").find("ok"), std::string::npos);
  ASSERT_TRUE(until("tree @CAlarmOnViewControl_iPhone", "\"Snooze 5 min\""));
  ASSERT_TRUE(untilSoundPlays());
  ASSERT_NE(say("tap \"Snooze 5 min\"").find("ok"), std::string::npos);
  ASSERT_TRUE(until("setting globelNowAlarmState", "false"));
  ASSERT_NE(say("setting globelAlarmState").find("false"), std::string::npos) << "no alarm on";

  ASSERT_EQ(closeWindow(), 0);
  ASSERT_TRUE(until("alert", "Turn off the screen?"));
  auto cancel = alertButton("Cancel");
  ASSERT_TRUE(cancel);
  clickAt(cancel->first, cancel->second);
  ASSERT_TRUE(until("alert", "no alert is shown"));
  ASSERT_NE(say("advance 300").find("ok"), std::string::npos);
  EXPECT_TRUE(until("log 80", "AlarmManager doShowAlarmOnView snooze_"));
}

// Korean typed into a new alarm's name (each character on a key of its own, which xdotool
// presses, as a keyboard layout would have it): the name field holds it, and the window draws its glyphs from the desktop's fonts, so
// two names draw differently where missing glyphs would draw the same empty boxes.
TEST_F(HostWindowProgramTest, KoreanTypedIntoAnAlarmsNameIsDrawnInTheDesktopsFont) {
  launch();
  if (HasFatalFailure())
    return;
  ASSERT_NE(say("settings open alarms").find("ok"), std::string::npos);
  ASSERT_NE(say("tap \"Add Alarm\"").find("ok"), std::string::npos);
  ASSERT_TRUE(until("nav", "AlarmSettingViewController"));
  // The name's row, once the screen has slid in.
  ASSERT_TRUE(until("tap @AlarmSettingCell[0]", "tapped"));
  ASSERT_TRUE(until("tree @TextField", "editing"));
  // The name's screen slid in whole (on the virtual clock).
  ASSERT_NE(say("advance 1").find("ok"), std::string::npos);
  ASSERT_TRUE(x11_readback::keysForCharacters({0xC54C, 0xB78C, 0xB178, 0xB798}));
  // Each word typed into the empty field and the window's picture of it; the field holds it.
  const std::string words[] = {"\xEC\x95\x8C\xEB\x9E\x8C", "\xEB\x85\xB8\xEB\x9E\x98"};
  cairo_surface_t *shot[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    if (i > 0) {
      ASSERT_EQ(key("BackSpace"), 0);
      ASSERT_EQ(key("BackSpace"), 0);
      ASSERT_TRUE(until("tree @TextField", "editing placeholder")) << say("tree @TextField");
    }
    ASSERT_EQ(xvfb_test::runProgram({"env", "LC_ALL=C.UTF-8", "xdotool", "type", words[i]}), 0);
    ASSERT_TRUE(until("tree @TextField", "editing \"" + words[i] + "\"")) << say("tree @TextField");
    std::string png = home + "/name-" + std::to_string(i) + ".png";
    ASSERT_NE(say("window capture " + png).find("wrote"), std::string::npos);
    shot[i] = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot[i]), CAIRO_STATUS_SUCCESS);
  }
  int w = cairo_image_surface_get_width(shot[0]), h = cairo_image_surface_get_height(shot[0]);
  ASSERT_EQ(w, cairo_image_surface_get_width(shot[1]));
  ASSERT_EQ(h, cairo_image_surface_get_height(shot[1]));
  int differing = 0;
  for (int y = 0; y < h; ++y) {
    const auto *a = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(shot[0]) +
                                                       y * cairo_image_surface_get_stride(shot[0]));
    const auto *b = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(shot[1]) +
                                                       y * cairo_image_surface_get_stride(shot[1]));
    for (int x = 0; x < w; ++x)
      differing += a[x] != b[x];
  }
  EXPECT_GT(differing, 150) << "the two names draw alike: boxes for glyphs the font lacks";
  cairo_surface_destroy(shot[0]);
  cairo_surface_destroy(shot[1]);
}

// The X server ends while an alarm rings: the program goes on ringing without a window. A later
// start on a new X server hands it that display, and the window opens there on the ringing
// screen, whose Stop a click ends.
TEST_F(HostWindowProgramTest, ARingOutlivesItsXServerAndItsWindowOpensOnTheNextOne) {
  launch();
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(until("log 40", "hand over at"));
  ASSERT_NE(say("alarm add 07:00 alarmName=\"Wake\"").find("ok"), std::string::npos);
  ASSERT_NE(say("advance 61").find("ok"), std::string::npos);
  ASSERT_TRUE(until("log 80", "AlarmManager doShowAlarmOnView"));
  ASSERT_TRUE(untilSoundPlays());

  x.stop();
  ASSERT_TRUE(until("log 40", "went away: the window closes")) << program->err;
  EXPECT_NE(say("window").find("error: no window"), std::string::npos);
  // Still ringing, a while on.
  say("advance 5");
  EXPECT_TRUE(say("audio").starts_with("playing\n")) << program->err;
  EXPECT_NE(say("setting globelNowAlarmState").find("true"), std::string::npos);

  ASSERT_TRUE(x.start("800x1000x24", true));
  ProgramProcess later;
  std::string command = ProgramProcess::command({"--home", home});
  command.erase(command.find(" --headless"), 11);
  ASSERT_TRUE(later.start(command));
  EXPECT_EQ(later.wait(120), 0) << later.err;
  EXPECT_NE(later.err.find("it opens its window on this display"), std::string::npos) << later.err;
  ASSERT_TRUE(until("window", ", upright", 120)) << program->err;
  ASSERT_EQ(xvfb_test::Display::xdo({"search", "--sync", "--onlyvisible", "--name", "Larkwave"}), 0);
  auto stop = viewIn("@CAlarmOnViewControl_iPhone", "Stop");
  ASSERT_TRUE(stop) << say("tree");
  clickAt(stop->first, stop->second);
  ASSERT_TRUE(until("setting globelNowAlarmState", "false"));
  EXPECT_EQ(program->err.find("fatal IO error"), std::string::npos) << program->err;
}

} // namespace
