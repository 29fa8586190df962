// The window on a Wayland compositor as a person uses it: weston on the tests' own virtual X
// server (its x11 back end gives it a seat: the X server's keyboard and pointer), the window given
// WAYLAND_DISPLAY and no DISPLAY, as in a Wayland session without XWayland. What weston shows is
// read back from its own window on the X server; xdotool is the person.
#include "ProgramProcess.h"
#include "SandboxFixture.h"
#include "ServiceManagerKit.h"
#include "TestChild.h"
#include "TextPattern.h"
#include "X11ReadBack.h"
#include "XvfbKit.h"

#include "Platform/base/RunLoop.h"
#include "Platform/device/Device.h"
#include "Platform/host/HostWindow.h"
#include "Platform/ui/Color.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/Window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// weston with the given shell and output size on the X server that DISPLAY names, its socket in
// the test's runtime folder; it goes with the object.
class Weston {
public:
  ~Weston() { stop(); }
  // On the X server: its output of that size, with that shell.
  bool start(const std::string &shell, int width, int height, int scale = 1) {
    return start({"--backend=x11-backend.so", "--use-pixman", "--shell=" + shell,
                  "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                  "--scale=" + std::to_string(scale)},
                 true);
  }
  bool start(const std::vector<std::string> &options, bool onX) {
    static int count = 0;
    socket = "larkwave-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    path = (std::filesystem::path(runtime ? runtime : ::testing::TempDir()) / socket).string();
    std::string log = ::testing::TempDir() + "/" + socket + ".log";
    std::vector<std::string> args{"weston", "--socket=" + socket,
                                  config.empty() ? "--no-config" : "--config=" + config, "--idle-time=0"};
    args.insert(args.end(), options.begin(), options.end());
    std::string why;
    pid_ = test_child::start(test_child::Spec(args).logTo(log), &why);
    if (pid_ <= 0) {
      pid_ = 0;
      ADD_FAILURE() << "weston did not start (scripts/install-deps installs it): " << why;
      return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      // Its window on the X server, as its log names it.
      if (onX) {
        std::string said = xvfb_test::commandOutput("cat " + log);
        size_t at = said.find(", window id ");
        screen = at == std::string::npos ? 0 : std::strtoul(said.c_str() + at + 12, nullptr, 10);
      }
      if ((screen || !onX) && std::filesystem::exists(path))
        return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "weston did not come up; its log: " << xvfb_test::commandOutput("cat " + log);
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  // How weston's output differs from the picture in the PNG file (w x h pixels from its corner),
  // "" when it does not: all but the last rows, where the pointer is put (unless it is there
  // already) and drawn over it.
  std::string differenceFrom(const std::string &png, int w, int h, bool pointerPlaced = false) const {
    if (!pointerPlaced && xvfb_test::Display::xdo({"mousemove", "--window", std::to_string(screen),
                                                   std::to_string(w - 1), std::to_string(h - 1)}) != 0)
      return "the pointer could not be moved";
    cairo_surface_t *drawn = cairo_image_surface_create_from_png(png.c_str());
    cairo_surface_t *above = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h - kPointerRows);
    cairo_t *cr = cairo_create(above);
    cairo_set_source_surface(cr, drawn, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(above);
    std::string difference = cairo_surface_status(drawn) == CAIRO_STATUS_SUCCESS
                                 ? x11_readback::differenceFrom(screen, above)
                                 : "no picture in " + png;
    cairo_surface_destroy(above);
    cairo_surface_destroy(drawn);
    return difference;
  }
  static constexpr int kPointerRows = 24;
  std::string config;       // weston.ini to start with ("": none)
  std::string socket;
  std::string path;         // the socket's whole path
  unsigned long screen = 0; // weston's window on the X server: what its output shows

private:
  pid_t pid_ = 0;
};

// The program's command line with a window on the Wayland display at that path, no X display
// (none at all when the path is empty). weston's socket lies in another runtime folder than the
// service manager's: it is named by its path.
std::string windowed(std::string command, const std::string &wayland) {
  command.erase(command.find(" --headless"), 11);
  command.replace(command.find("env "), 4,
                  "env -u DISPLAY " + (wayland.empty()
                                           ? std::string("-u WAYLAND_DISPLAY ")
                                           : "WAYLAND_DISPLAY=" + ProgramProcess::quote(wayland) + " "));
  return command;
}

class WaylandWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(x.start("1024x1024x24"));
    RunLoop::setMainThread();
    Clock::useVirtual(700000000.0);
    window = make<Window>();
    window->initWithFrame(rectMake(0, 0, 320, 480));
    window->makeKeyAndVisible();
    field = make<TextField>();
    field->initWithFrame(rectMake(10, 10, 300, 31));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    window->addSubview(field);
  }
  void TearDown() override {
    if (auto fr = Responder::currentFirstResponder())
      fr->resignFirstResponder();
    x.host.close();
    weston.stop();
    unsetenv("WAYLAND_DISPLAY");
    x.stop();
  }
  // The host window opened on weston alone: no X display for it to fall back on.
  bool openOnWeston(const std::string &shell, int width, int height, int scale = 1) {
    if (!weston.start(shell, width, height, scale))
      return false;
    std::string display = getenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", weston.socket.c_str(), 1);
    unsetenv("DISPLAY");
    bool opened = x.host.open();
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_TRUE(opened) << x.host.openFailure();
    return opened && x.pumpUntil([&] { return x.host.size().width > 0; });
  }
  // weston's picture equals what the window drew, pixel for pixel, but for its last rows: weston
  // draws its pointer over the picture, and the pointer is put at the output's lower corner.
  void shownAsDrawn(int scale = 1, bool pointerPlaced = false) {
    int w = int(x.host.size().width) * scale, h = int(x.host.size().height) * scale;
    std::string png = ::testing::TempDir() + "/wayland-window-drawn.png";
    std::string difference = "not drawn";
    bool same = x.pumpUntil([&] {
      difference = x.host.writePNG(png) ? weston.differenceFrom(png, w, h, pointerPlaced) : "not drawn";
      return difference.empty();
    });
    EXPECT_TRUE(same) << difference;
  }
  // The pointer to a point of the device's screen in a window that fills weston's output.
  int pointerTo(double px, double py) {
    Point at = x.host.windowPointForScreenPoint({px, py});
    return xvfb_test::Display::xdo({"mousemove", "--window", std::to_string(weston.screen),
                                    std::to_string(int(at.x)), std::to_string(int(at.y))});
  }
  // How weston's picture differs from a program's window capture ("" once they agree), the capture
  // taken again while something still moves; the window fills weston's 480x720 output.
  std::string shownByWeston(ProgramProcess &program, const std::string &name) {
    std::string png = ::testing::TempDir() + "/" + name, difference = "not captured";
    for (int i = 0; i < 50 && !difference.empty(); ++i) {
      program.write("window capture " + png + "\n");
      if (!program.waitFor("wrote " + png, 120))
        break;
      program.out.clear();
      difference = weston.differenceFrom(png, 480, 720);
      if (!difference.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return difference;
  }
  xvfb_test::Display x;
  Weston weston;
  Ref<Window> window;
  Ref<TextField> field;
};

// In a kiosk the window fills the output: what weston shows is the window's picture from its
// corner, through every frame drawn in part since (the buffers take turns); a click and typing
// reach the screen.
TEST_F(WaylandWindowTest, TheWindowDrawsInSharedMemoryAndTakesClicksAndKeys) {
  ASSERT_TRUE(openOnWeston("kiosk-shell.so", 480, 720));
  EXPECT_EQ(x.host.size().width, 480);
  shownAsDrawn();
  ASSERT_EQ(pointerTo(100, 25), 0);
  ASSERT_EQ(xvfb_test::Display::click(), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return Keyboard::focusedField() == field; }));
  ASSERT_EQ(xvfb_test::Display::xdo({"type", "Wake"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return field->text() == "Wake"; })) << field->text();
  shownAsDrawn();
  // Still, the host sleeps until the compositor sends something.
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.turnSeconds() >= 60; })) << x.host.turnSeconds();
}

// What the process's Wayland connections carry, as libwayland writes it (WAYLAND_DEBUG=client, read
// when a connection is made) to standard error, which goes to a file while this lives.
class ConnectionLog {
public:
  ConnectionLog() {
    std::fflush(stderr);
    saved_ = dup(2);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(fd, 2);
    ::close(fd);
  }
  ~ConnectionLog() {
    std::fflush(stderr);
    dup2(saved_, 2);
    ::close(saved_);
    std::filesystem::remove(path);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      all.push_back(line);
    return all;
  }
  const std::string path = ::testing::TempDir() + "/wayland-connection-" + std::to_string(getpid()) + ".log";

private:
  int saved_ = -1;
};

// What the log says of the window's surfaces from line `from` on, up to the first key the
// window was sent there.
struct SurfaceTraffic {
  std::string window;                 // SDL's surface, the toplevel's
  std::map<std::string, int> commits; // by surface
  int callbacksDone = 0;              // frame callbacks on SDL's surface answered
  bool lastCommitAnswered = true;     // a frame callback was answered after SDL's surface's last commit
  int askedAgain = 0;                 // frames asked for on the picture while its last ask is unanswered
  int pictureUnanswered = 0;          // the picture's frame callbacks not answered at the end
};
SurfaceTraffic surfaceTraffic(const std::vector<std::string> &lines, size_t from) {
  const TextPattern toplevel(R"(get_xdg_surface\(new id xdg_surface@\d+, wl_surface@(\d+)\))"),
      frame(R"(-> wl_surface@(\d+)\.frame\(new id wl_callback@(\d+)\))"), done(R"( wl_callback@(\d+)\.done\()"),
      commit(R"(-> wl_surface@(\d+)\.commit\(\))"), key(R"( wl_keyboard@\d+\.key\()");
  SurfaceTraffic t;
  std::set<std::string> frameCallbacks;
  std::set<std::string> pictureCallbacks;
  std::vector<std::string> m;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    if (i >= from && key.search(line))
      break;
    if (toplevel.search(line, &m)) {
      t.window = m[1];
    } else if (frame.search(line, &m)) {
      // The picture's own frame callbacks pace its frames: only SDL's surface's count here.
      if (m[1] == t.window) {
        frameCallbacks.insert(m[2]);
      } else if (!t.window.empty()) { // the picture is made after the toplevel
        t.askedAgain += i >= from && !pictureCallbacks.empty();
        pictureCallbacks.insert(m[2]);
      }
    } else if (done.search(line, &m)) {
      pictureCallbacks.erase(m[1]);
      if (frameCallbacks.erase(m[1])) {
        t.lastCommitAnswered = true;
        t.callbacksDone += i >= from;
      }
    } else if (commit.search(line, &m)) {
      t.commits[m[1]] += i >= from;
      if (m[1] == t.window)
        t.lastCommitAnswered = false;
    }
  }
  t.pictureUnanswered = int(pictureCallbacks.size());
  return t;
}

// At rest a frame is one commit of the picture's own surface: SDL's surface, with the frame
// callback SDL keeps on it and its whole-surface damage, is not committed with it, so the
// compositor answers no frame callback of SDL's, whose answer would wake the window. A key typed after the
// frames comes after any word the compositor sent on them, in the order it was sent.
TEST_F(WaylandWindowTest, FramesAtRestCommitOnlyThePictureAndBringNoFrameCallbacks) {
  ConnectionLog log;
  setenv("WAYLAND_DEBUG", "client", 1);
  bool opened = openOnWeston("kiosk-shell.so", 480, 720);
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(opened);
  shownAsDrawn();
  // The pointer's moves and a key are the window's events: SDL's surface is committed for them
  // once. At rest once the compositor answered that.
  field->becomeFirstResponder();
  ASSERT_EQ(xvfb_test::Display::xdo({"type", "a"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return field->text() == "a"; })) << field->text();
  const TextPattern released(R"( wl_keyboard@\d+\.key\(\d+, \d+, \d+, 0\))");
  ASSERT_TRUE(x.pumpUntil([&] {
    std::vector<std::string> lines = log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &line) { return released.search(line); }) &&
           surfaceTraffic(lines, SIZE_MAX).lastCommitAnswered;
  }));
  size_t atRest = log.lines().size();
  // Each frame a change made on the main loop, drawn and shown before the next.
  const std::string png = ::testing::TempDir() + "/wayland-rest.png";
  auto drawn = [&] {
    if (!x.host.writePNG(png))
      return std::string();
    std::ifstream in(png, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string last = drawn();
  const int frames = 4;
  for (int i = 1; i <= frames; ++i) {
    RunLoop::main().post([this, i] { window->setBackgroundColor(Color::white(0.2 * i)); });
    ASSERT_TRUE(x.pumpUntil([&] {
      std::string now = drawn();
      return !now.empty() && now != last ? (last = now, true) : false;
    }));
    shownAsDrawn(1, true);
  }
  ASSERT_EQ(xvfb_test::Display::xdo({"type", "b"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return field->text() == "ab"; })) << field->text();

  SurfaceTraffic t = surfaceTraffic(log.lines(), atRest);
  ASSERT_FALSE(t.window.empty()) << "no toplevel in " << log.path;
  EXPECT_EQ(t.commits[t.window], 0) << "SDL's surface was committed with the frames";
  EXPECT_EQ(t.callbacksDone, 0) << "the compositor answered SDL's frame callbacks";
  int pictureCommits = 0;
  for (const auto &[surface, count] : t.commits)
    if (surface != t.window)
      pictureCommits = std::max(pictureCommits, count);
  EXPECT_GE(pictureCommits, frames) << "the frames did not go out";
}

// Frames drawn at once, not waiting for the compositor to ask (the console's capture), ask for
// no second frame callback while one is unanswered: the one outstanding answers for them all,
// and the window's frames are paced by it again after.
TEST_F(WaylandWindowTest, FramesDrawnAtOnceAskForOneFrameCallbackAtATime) {
  ConnectionLog log;
  setenv("WAYLAND_DEBUG", "client", 1);
  bool opened = openOnWeston("kiosk-shell.so", 480, 720);
  unsetenv("WAYLAND_DEBUG");
  ASSERT_TRUE(opened);
  shownAsDrawn();
  size_t from = log.lines().size();
  for (int i = 1; i <= 3; ++i) {
    window->setBackgroundColor(Color::white(0.2 * i));
    x.host.drawNow();
  }
  ASSERT_TRUE(x.pumpUntil([&] { return surfaceTraffic(log.lines(), from).pictureUnanswered == 0; }));
  EXPECT_EQ(surfaceTraffic(log.lines(), from).askedAgain, 0);
  window->setBackgroundColor(Color::white(0.9));
  shownAsDrawn();
}

// An output at scale 2: the window is half its pixels in size, and its picture is drawn at the
// output's own pixels, not enlarged by the compositor.
TEST_F(WaylandWindowTest, AtScaleTwoThePictureIsDrawnAtTheOutputsPixels) {
  ASSERT_TRUE(openOnWeston("kiosk-shell.so", 240, 360, 2));
  EXPECT_EQ(x.host.size().width, 240);
  std::string png = ::testing::TempDir() + "/wayland-window-scale.png";
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.writePNG(png); }));
  cairo_surface_t *drawn = cairo_image_surface_create_from_png(png.c_str());
  EXPECT_EQ(cairo_image_surface_get_width(drawn), 480);
  cairo_surface_destroy(drawn);
  shownAsDrawn(2);
}

// On a desktop the window is the user's to shape: Ctrl+R swaps its sides and the device turns.
TEST_F(WaylandWindowTest, CtrlRTurnsTheWindow) {
  ASSERT_TRUE(openOnWeston("desktop-shell.so", 1000, 1000));
  Size upright = x.host.size();
  ASSERT_LT(upright.width, upright.height);
  ASSERT_EQ(xvfb_test::Display::xdo({"mousemove", "--window", std::to_string(weston.screen), "500", "500"}),
            0);
  ASSERT_EQ(xvfb_test::Display::xdo({"key", "--window", std::to_string(weston.screen), "ctrl+r"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.size().width > x.host.size().height; }))
      << x.host.size().width << "x" << x.host.size().height;
  EXPECT_EQ(x.host.size().width, upright.height);
  EXPECT_EQ(Device::current().orientation(), DeviceOrientation::LandscapeLeft);
}

// A compositor without a seat (weston's headless back end) cannot have a window: the open says
// so, without SDL ever meeting it.
TEST_F(WaylandWindowTest, ACompositorWithoutASeatIsToldApart) {
  ASSERT_TRUE(weston.start({"--backend=headless-backend.so"}, false));
  std::string display = getenv("DISPLAY");
  setenv("WAYLAND_DISPLAY", weston.socket.c_str(), 1);
  unsetenv("DISPLAY");
  bool opened = x.host.open();
  setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(opened);
  EXPECT_NE(x.host.openFailure().find("has no seat"), std::string::npos) << x.host.openFailure();
  EXPECT_NE(x.host.openFailure().find(weston.socket), std::string::npos) << x.host.openFailure();
}

// A program that started without a display (a timer's, with no desktop handed to the service
// manager) opens its window on the Wayland display a later start hands over, with no X display.
TEST_F(WaylandWindowTest, ALaterStartHandsOverItsWaylandDisplayAndTheWindowOpensThere) {
  ASSERT_TRUE(weston.start("kiosk-shell.so", 480, 720));
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-wayland-handover");
  ProgramProcess running;
  ASSERT_TRUE(running.start(windowed(
      ProgramProcess::command({"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--console"}), "")));
  ASSERT_TRUE(running.waitFor("hand over at", 120)) << running.err;
  // Its start's own work is done: the main loop now answers.
  running.write("until \"CUpdateViewController didCheckUpdate\" 120\n");
  ASSERT_TRUE(running.waitFor("CUpdateViewController didCheckUpdate\nok\n", 180))
      << running.out << running.err;
  ProgramProcess later;
  ASSERT_TRUE(later.start(windowed(ProgramProcess::command({"--home", home}), weston.path)));
  EXPECT_EQ(later.wait(120), 0) << later.err;
  EXPECT_NE(later.err.find("; it opens its window on this display\n"), std::string::npos) << later.err;
  running.write("window\n");
  EXPECT_TRUE(running.waitFor("window 480x720, upright", 60)) << running.out << running.err;
  running.write("quit\n");
  EXPECT_EQ(running.wait(120), 0) << running.err;
  // Its hand-over socket went with it.
  size_t at = running.err.find("hand over at ");
  ASSERT_NE(at, std::string::npos);
  std::string socket = running.err.substr(at + 13, running.err.find('\n', at) - at - 13);
  EXPECT_FALSE(std::filesystem::exists(socket)) << socket;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// The program runs without a window (a timer started it where there was no display) and rings
// an alarm; the alarm's timer starts it again, in a Wayland session without an X server, and hands
// over only WAYLAND_DISPLAY: the window opens there, and weston shows the ringing screen as the
// program drew it.
TEST_F(WaylandWindowTest, ARingHandedOverWithOnlyAWaylandDisplayShowsTheRingingScreenThere) {
  ASSERT_TRUE(weston.start("kiosk-shell.so", 480, 720));
  ServiceManagerKit manager;
  std::string home = makeTempDir("larkwave-wayland-ring");
  const std::string uid = "alarmDB_00000000000000000000000000005501", key = uid + ":0";
  ProgramProcess holder;
  ASSERT_TRUE(
      holder.start(windowed(ProgramProcess::command({"--home", home, "--clock", "virtual=2026-12-15T06:59:00",
                                                     "--tz", "Europe/Berlin", "--console"}),
                            "")));
  holder.write("until \"CUpdateViewController didCheckUpdate\" 120\n"
               "alarm add 07:00 alarmUID=\"" +
               uid + "\" alarmName=\"Wake\"\nadvance 61\n");
  ASSERT_TRUE(holder.waitFor("AlarmManager doShowAlarmOnView " + uid, 120)) << holder.err;
  ASSERT_TRUE(holder.waitFor("hand over at", 120)) << holder.err;

  ProgramProcess timer;
  ASSERT_TRUE(timer.start(
      windowed(ProgramProcess::command({"--home", home, "--tz", "Europe/Berlin", "--notification", key}),
               weston.path)));
  EXPECT_EQ(timer.wait(120), 0) << timer.err;
  EXPECT_NE(timer.err.find(key + " already; it opens its window on this display\n"), std::string::npos)
      << timer.err;
  holder.write("window\ntree\n");
  ASSERT_TRUE(holder.waitFor("window 480x720, upright", 120)) << holder.out << holder.err;
  ASSERT_TRUE(holder.waitFor("CAlarmOnViewControl", 120)) << holder.out;

  // What weston shows is the window's capture.
  EXPECT_EQ(shownByWeston(holder, "wayland-ringing.png"), "");
  holder.write("quit\n");
  EXPECT_EQ(holder.wait(120), 0) << holder.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// The compositor ends while an alarm rings in a window on it, and another comes up: the program
// goes on ringing without a window, and the alarm's later start (or the user's) hands it the new
// compositor, where the window opens on the ringing screen and a click on Stop ends the ring.
TEST_F(WaylandWindowTest, ARingOutlivesItsCompositorAndItsWindowComesBackOnTheNextOne) {
  ASSERT_TRUE(weston.start("kiosk-shell.so", 480, 720));
  std::string home = makeTempDir("larkwave-wayland-restart");
  ProgramProcess holder;
  ASSERT_TRUE(holder.start(windowed(
      ProgramProcess::command({"--home", home, "--clock", "virtual=2026-12-15T06:59:00", "--console"}),
      weston.path)));
  holder.write("until \"CUpdateViewController didCheckUpdate\" 120\nalarm add 07:00\nadvance 61\n");
  ASSERT_TRUE(holder.waitFor("AlarmManager doShowAlarmOnView", 120)) << holder.err;
  ASSERT_TRUE(holder.waitFor("hand over at", 120)) << holder.err;
  holder.write("window\n");
  ASSERT_TRUE(holder.waitFor("window 480x720", 120)) << holder.out << holder.err;

  // A console command's answer, up to its last line.
  auto ask = [&holder](const std::string &command) {
    holder.out.clear();
    holder.write(command + "\n");
    holder.waitFor("ok\n", 120);
    return holder.out;
  };
  weston.stop();
  ASSERT_TRUE(holder.waitFor("went away: the window closes", 120)) << holder.err;
  ask("advance 5");
  holder.out.clear();
  holder.write("window\n");
  EXPECT_TRUE(holder.waitFor("error: no window\n", 120)) << holder.out;
  EXPECT_EQ(ask("setting globelNowAlarmState"), "true\nok\n") << "still ringing";
  EXPECT_TRUE(ask("audio").starts_with("playing\n"));

  ASSERT_TRUE(weston.start("kiosk-shell.so", 480, 720));
  ProgramProcess later;
  ASSERT_TRUE(later.start(windowed(ProgramProcess::command({"--home", home}), weston.path)));
  EXPECT_EQ(later.wait(120), 0) << later.err;
  EXPECT_NE(later.err.find("it opens its window on this display"), std::string::npos) << later.err;
  holder.out.clear();
  holder.write("window\n");
  ASSERT_TRUE(holder.waitFor("window 480x720, upright", 120)) << holder.out << holder.err;
  // Stop, at the bottom of the screen, as the window shows it (the screen scaled by 1.5).
  holder.out.clear();
  holder.write("tree @CAlarmOnViewControl_iPhone\n");
  ASSERT_TRUE(holder.waitFor("\"Stop\"", 120)) << holder.out;
  // The click goes where weston shows Stop: once it shows the window's picture.
  ASSERT_EQ(shownByWeston(holder, "wayland-ringing-again.png"), "");
  ASSERT_EQ(xvfb_test::Display::xdo(
                {"mousemove", "--window", std::to_string(weston.screen), "240", "646", "click", "1"}),
            0);
  bool stopped = false;
  for (int i = 0; i < 200 && !stopped; ++i)
    stopped = ask("advance 0.2").ends_with("ok\n") && ask("setting globelNowAlarmState") == "false\nok\n";
  EXPECT_TRUE(stopped) << "Stop ended the ring";
  holder.write("quit\n");
  EXPECT_EQ(holder.wait(120), 0) << holder.err;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

// The compositor stops asking for the window's frames when nothing of it shows (weston's desktop
// blanked after a second without input, as a screen saver blanks it): the window draws nothing
// however its screen changes, and the program is told no one sees it. Input wakes the desktop, which
// asks again: the program is told it shows before the window draws, and the frame then drawn shows
// the screen as it is.
TEST_F(WaylandWindowTest, AWindowTheCompositorStopsAskingForDrawsNothingUntilItAsksAgain) {
  weston.config = ::testing::TempDir() + "/weston-blanks.ini";
  std::ofstream(weston.config) << "[core]\nidle-time=1\n[shell]\nlocking=false\n";
  std::vector<std::pair<bool, uint64_t>> told; // what the program was told, and the frames drawn then
  x.host.setSeenHandler([&](bool seen) { told.push_back({seen, x.host.frames()}); });
  ASSERT_TRUE(weston.start({"--backend=x11-backend.so", "--use-pixman", "--shell=desktop-shell.so",
                            "--width=800", "--height=800", "--idle-time=1"},
                           true));
  std::string display = getenv("DISPLAY");
  setenv("WAYLAND_DISPLAY", weston.socket.c_str(), 1);
  unsetenv("DISPLAY");
  bool opened = x.host.open();
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(opened) << x.host.openFailure();
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.frames() > 0; }));
  // The screen changes now and then until the desktop has blanked and the window's frame waited.
  int turns = 0;
  ASSERT_TRUE(x.pumpUntil([&] {
    if (++turns % 10 == 0)
      RunLoop::main().post([this, turns] { window->setBackgroundColor(Color::white(0.001 * turns)); });
    return !x.host.isSeen();
  }));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].first);
  uint64_t frames = x.host.frames();
  int changed = 0;
  for (const Color &c : {Color::blue(), Color::green(), Color::red()}) {
    RunLoop::main().post([&, c] {
      window->setBackgroundColor(c);
      ++changed;
    });
    int now = changed + 1;
    ASSERT_TRUE(x.pumpUntil([&] { return changed == now; }));
  }
  x.host.pump();
  EXPECT_EQ(x.host.frames(), frames) << "frames drawn while the desktop is blank";
  EXPECT_GT(x.host.turnSeconds(), 60) << "the host sleeps until the compositor asks";

  ASSERT_EQ(xvfb_test::Display::xdo({"mousemove", "--window", std::to_string(weston.screen), "300", "300"}), 0);
  ASSERT_TRUE(x.pumpUntil([&] { return x.host.isSeen() && x.host.frames() > frames; }));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_TRUE(told[1].first);
  EXPECT_EQ(told[1].second, frames) << "told after the frame";
  const std::string png = ::testing::TempDir() + "/wayland-blanked.png";
  ASSERT_TRUE(x.host.writePNG(png));
  cairo_surface_t *drawn = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(drawn), CAIRO_STATUS_SUCCESS);
  Point middle = x.host.windowPointForScreenPoint({160, 240});
  auto *row = cairo_image_surface_get_data(drawn) + int(middle.y) * cairo_image_surface_get_stride(drawn);
  EXPECT_EQ(reinterpret_cast<uint32_t *>(row)[int(middle.x)] & 0xFFFFFFu, 0xFF0000u);
  cairo_surface_destroy(drawn);
}

} // namespace
