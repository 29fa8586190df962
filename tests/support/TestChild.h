// The servers and programs a test starts (an X server, a compositor, a sound server, a bus, a
// stream server, the program itself) go with the test's process however it ends: a crash, an
// abort, a kill. Each child asks the kernel for SIGKILL when the thread that started it ends
// (PR_SET_PDEATHSIG) before it runs the program, and checks that this thread had not already gone
// meanwhile; so a test starts its children from the thread that outlives them (the main one).
// The kits' own stop() still ends them in order; this is what is left when stop() never runs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace test_child {

// For Spec's standard streams: the test's own descriptor stays, or /dev/null.
constexpr int kInherit = -2;
constexpr int kNull = -1;

// What to start, and how: Spec({"Xvfb", ...}).logTo(path), and so on.
struct Spec {
  explicit Spec(std::vector<std::string> args) : argv(std::move(args)) {}
  // The whole environment (see environmentWith).
  Spec &withEnvironment(std::vector<std::string> entries) {
    environment = std::move(entries);
    return *this;
  }
  // Descriptors that become the child's standard input, output and error.
  Spec &withStreams(int inFd, int outFd = kInherit, int errFd = kInherit) {
    in = inFd;
    out = outFd;
    err = errFd;
    return *this;
  }
  // Output and error that are still kInherit go to this file, made anew.
  Spec &logTo(std::string path) {
    log = std::move(path);
    return *this;
  }
  Spec &inFolder(std::string path) {
    folder = std::move(path);
    return *this;
  }
  enum class Group { same, own, session };
  // A process group, or a session, of its own.
  Spec &inGroup(Group g) {
    group = g;
    return *this;
  }

  std::vector<std::string> argv; // argv[0]: a path, or a name looked up on PATH
  // The test's own environment when none is given.
  std::optional<std::vector<std::string>> environment;
  // kInherit: the test's own (the child also gets the test's other descriptors that are not
  // close-on-exec).
  int in = kInherit, out = kInherit, err = kInherit;
  std::string log;
  std::string folder; // working folder ("" the test's)
  Group group = Group::same;
};

// Starts the child; its pid, or -1 with the reason in *error when it could not be started (the
// program not found or not runnable).
pid_t start(const Spec &spec, std::string *error = nullptr);

// Ends a child the test started: SIGTERM, up to `grace` for it to go, then SIGKILL; reaped
// either way and `pid` set to -1 (nothing happens for a pid <= 0). With `group` the signals go to
// its whole process group (a child started with Group::own), and SIGKILL takes whatever of the
// group is left even when the child itself went at SIGTERM.
void stop(pid_t &pid, std::chrono::milliseconds grace, bool group = false);

// The test's environment with some entries changed: "NAME=VALUE" sets, a bare "NAME" removes.
std::vector<std::string> environmentWith(const std::vector<std::string> &changes);

} // namespace test_child
