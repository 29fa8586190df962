// The desktop window driven as a person drives it, on a virtual X server: Xvfb is the display
// and xdotool the person (both from scripts/install-deps). A test starts the server (with a
// real window manager, openbox, when it needs frames, a work area, maximising and minimising),
// opens the host window on it, moves the pointer and clicks in window points, and handles the
// window's events until what it waits for has happened.
#pragma once

#include "TestChild.h"

#include "Platform/base/RunLoop.h"
#include "Platform/host/HostWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace xvfb_test {

// Runs a program to its end; its exit status (-1 when it cannot run).
inline int runProgram(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a command line prints on its standard output.
inline std::string commandOutput(const std::string &command) {
  std::string out;
  if (FILE *p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

inline bool onPath(const std::string &tool) {
  return runProgram({"sh", "-c", "command -v " + tool + " >/dev/null 2>&1"}) == 0;
}

// A virtual X server for the test's process (DISPLAY points at it while it runs) and the host
// window on it.
class Display {
public:
  Display() = default;
  Display(const Display &) = delete;
  Display &operator=(const Display &) = delete;
  ~Display() { stop(); }

  // Starts the server (it picks a free display number) with a screen of that size, and a window
  // manager when asked; false with a test failure when the tools are missing or the server does
  // not come up. serverArgs go to Xvfb after the kit's own (a later one overrides).
  bool start(const std::string &screen = "800x1000x24", bool windowManager = false,
             const std::vector<std::string> &serverArgs = {}) {
    if (!onPath("Xvfb") || !onPath("xdotool") || (windowManager && !onPath("openbox"))) {
      ADD_FAILURE() << "Xvfb, xdotool and openbox are needed (scripts/install-deps installs them)";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0)
      return false;
    std::string fd = std::to_string(fds[1]);
    // -noreset: a server resets when its last client goes and refuses connections meanwhile, so
    // a window closed and opened again could find no display. -r: keys do not repeat. On a busy
    // machine xdotool, or the server, can be held up between a key's press and its release; past
    // the server's repeat delay (660 ms) the key would repeat, and one typed letter reach the
    // field several times.
    std::vector<std::string> args{"Xvfb", "-displayfd", fd,    "-screen",  "0",
                                  screen, "-nolisten",  "tcp", "-noreset", "-r"};
    args.insert(args.end(), serverArgs.begin(), serverArgs.end());
    xvfb_ = test_child::start(test_child::Spec(args));
    bool spawned = xvfb_ > 0;
    if (!spawned)
      xvfb_ = 0;
    close(fds[1]);
    std::string number;
    char ch;
    while (spawned && read(fds[0], &ch, 1) == 1 && ch != '\n')
      number += ch;
    close(fds[0]);
    if (!spawned || number.empty()) {
      ADD_FAILURE() << "Xvfb did not start";
      return false;
    }
    const char *display = getenv("DISPLAY");
    savedDisplay_ = display ? display : "";
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return !windowManager || startWindowManager();
  }

  // Opens the host window on the server and gives it the keyboard.
  bool openWindow() {
    if (!host.open())
      return false;
    host.pump();
    return xdo({"search", "--sync", "--onlyvisible", "--name", "Larkwave", "windowfocus", "--sync"}) == 0;
  }

  void stop() {
    host.close();
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
      wm_ = 0;
    }
    if (xvfb_ > 0) {
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
      xvfb_ = 0;
      if (savedDisplay_.empty())
        unsetenv("DISPLAY");
      else
        setenv("DISPLAY", savedDisplay_.c_str(), 1);
    }
  }

  // xdotool with the given arguments.
  static int xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return runProgram(args);
  }
  // The pointer to a point of the device's screen, wherever the window shows it.
  int pointerTo(double x, double y) const {
    Point at = host.windowPointForScreenPoint({x, y});
    return xdo({"search", "--onlyvisible", "--name", "Larkwave", "mousemove", "--window", "%1",
                std::to_string(int(std::lround(at.x))), std::to_string(int(std::lround(at.y)))});
  }
  static int click() { return xdo({"click", "1"}); }

  // Handles the window's events and the main run loop until the condition holds (at most 60 s).
  bool pumpUntil(const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      host.pump();
      RunLoop::main().runPending();
      if (done())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // xclip, another program on the desktop, with the given arguments and the input (when there is
  // one) on its standard input; what it prints. It runs beside the window, which answers the
  // desktop's questions about its selections meanwhile.
  std::string xclip(const std::string &args, const std::string &input = "") {
    std::string out;
    std::atomic<bool> done{false};
    std::thread other([&] {
      // A copy stays with xclip, which lives on in the background (until another program takes
      // the selection, or the display goes) and keeps no pipe of ours.
      out = commandOutput(input.empty() ? "xclip " + args + " 2>&1"
                                        : "printf '%s' '" + input + "' | xclip " + args + " >/dev/null 2>&1");
      done = true;
    });
    pumpUntil([&] { return done.load(); });
    other.join();
    return out;
  }
  // Another program copies the text onto a selection ("clipboard" or "primary"); true once the
  // selection reads back as the text. The xclip started ends before the one it leaves in the
  // background has taken the selection, which on a busy machine can be after the next key.
  bool copyElsewhere(const std::string &selection, const std::string &text) {
    xclip("-selection " + selection + " -i", text);
    return pumpUntil([&] { return xclip("-selection " + selection + " -o") == text; });
  }

  HostWindow host;

  // A property of the root window as xprop prints it ("" when it has none).
  static std::string rootProperty(const std::string &name) {
    std::string out = commandOutput("xprop -root " + name + " 2>/dev/null");
    return out.find("not found") == std::string::npos && out.find("no such atom") == std::string::npos ? out
                                                                                                       : "";
  }

private:
  // openbox with its own settings (no session manager, a fresh home for its files), ready once
  // it has said so on the root window.
  bool startWindowManager() {
    wm_ = test_child::start(test_child::Spec({"openbox", "--sm-disable"}));
    if (wm_ <= 0) {
      wm_ = 0;
      ADD_FAILURE() << "openbox did not start";
      return false;
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (rootProperty("_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos &&
          !rootProperty("_NET_WORKAREA").empty())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "openbox did not take the display";
    return false;
  }

  pid_t xvfb_ = 0;
  pid_t wm_ = 0;
  std::string savedDisplay_;
};

} // namespace xvfb_test
