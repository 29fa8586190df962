// The whole program as a process of its own, for what only a process shows: signals, exit
// statuses, and a home on a file system of its own. The program (the build's larkwave with its
// bundle, headless, LARKWAVE_AUDIO=null, LARKWAVE_LOG=1) runs under `sh -c` so that a test may
// put a command before it (mounting the home); standard input is a pipe the test writes to,
// standard output and error are collected.
#pragma once

#include "TestChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ProgramProcess {
public:
  // The program and everything it started (its own process group: a shell's background programs,
  // a later start that took the home over) end with the test; the program itself also when the
  // test's process ends before this runs.
  ~ProgramProcess() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      if (!exited_)
        wait(5);
    }
    closeInput();
    for (int fd : {out_, err_})
      if (fd >= 0)
        ::close(fd);
  }

  // The program's command line with the given options after the fixed ones, quoted for the
  // shell; `exec` makes it replace the shell (so that a signal to the process reaches it).
  static std::string command(const std::vector<std::string> &args, bool exec = true) {
    std::string line =
        std::string(exec ? "exec " : "") +
        "env LARKWAVE_AUDIO=null LARKWAVE_LOG=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus " +
        quote(LARKWAVE_BINARY) + " --bundle " + quote(LARKWAVE_BUNDLE_DIR) + " --headless";
    for (const auto &a : args)
      line += " " + quote(a);
    return line;
  }
  static std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s)
      q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Shell text that remounts the tmpfs at "$var" read-only once the kernel lets it: right after
  // a program that wrote there ends, some kernels still hold the file system busy for a moment
  // ("mount point is busy"). Retried until it takes, within a bound no machine reaches; the
  // script ends with status 8 when it never does.
  static std::string remountReadOnly(const std::string &var = "H") {
    return "i=0; until mount -o remount,ro tmpfs \"$" + var + "\" 2>/dev/null; do i=$((i+1)); "
           "[ $i -lt 2400 ] || { mount -o remount,ro tmpfs \"$" + var + "\"; exit 8; }; sleep 0.05; done; ";
  }

  // Starts `sh -c script` (typically ending in command(...)); false when it cannot start.
  bool start(const std::string &script, const std::vector<std::string> &wrapper = {}) {
    // Close-on-exec: the child keeps only the ends given as its standard streams.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return false;
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {"sh", "-c", script});
    pid_ = test_child::start(
        test_child::Spec(argv).withStreams(in[0], out[1], err[1]).inGroup(test_child::Spec::Group::own));
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (pid_ <= 0)
      return false;
    for (int fd : {out_, err_})
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }

  void write(const std::string &text) {
    if (in_ >= 0 && ::write(in_, text.data(), text.size()) < 0)
      closeInput();
  }
  void closeInput() {
    if (in_ >= 0)
      ::close(in_);
    in_ = -1;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // Whether the process is stopped (SIGSTOP) now, as the kernel shows it.
  bool isStopped() const {
    FILE *f = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
    if (!f)
      return false;
    char state = 0;
    // "PID (NAME) STATE ...": the name may hold spaces, not a ") ".
    char line[1024] = {};
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::string text(line, n);
    size_t end = text.rfind(") ");
    if (end != std::string::npos && end + 2 < text.size())
      state = text[end + 2];
    return state == 'T';
  }

  // Collects output until `text` appears in standard output or error, or the time runs out.
  bool waitFor(const std::string &text, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      drain();
      if (out.find(text) != std::string::npos || err.find(text) != std::string::npos)
        return true;
      if (exited_ || reap())
        return out.find(text) != std::string::npos || err.find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits for the end; the exit status (128 + signal when a signal ended it), -1 on time-out.
  int wait(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!exited_ && std::chrono::steady_clock::now() < end) {
      drain();
      if (!reap())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    drain();
    return exited_ ? status_ : -1;
  }

  std::string out, err;

private:
  bool reap() {
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_)
      return false;
    exited_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return true;
  }
  void drain() {
    char buf[4096];
    for (auto [fd, text] : {std::pair<int, std::string *>{out_, &out}, {err_, &err}}) {
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;)
        text->append(buf, size_t(n));
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool exited_ = false;
  int status_ = -1;
};
