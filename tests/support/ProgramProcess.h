// The whole program as a process of its own, for what only a process shows: signals, exit
// statuses, and a home on a file system of its own. The program (the build's larkwave with its
// bundle, headless, LARKWAVE_AUDIO=null, LARKWAVE_LOG=1) runs under `sh -c` so that a test may
// put a command before it (mounting the home); standard input is a pipe the test writes to,
// standard output and error are collected.
#pragma once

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
  // a later start that took the home over) end with the test.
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

  // Starts `sh -c script` (typically ending in command(...)); false when it cannot start.
  bool start(const std::string &script, const std::vector<std::string> &wrapper = {}) {
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0)
      return false;
    // Everything the child needs is made before the fork: it only calls what is safe there.
    std::vector<std::string> argv = wrapper;
    argv.insert(argv.end(), {"sh", "-c", script});
    std::vector<char *> p;
    for (auto &a : argv)
      p.push_back(a.data());
    p.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);
    pid_ = ::fork();
    if (pid_ < 0)
      return false;
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
        ::close(fd);
      // The test's blocked signals are not the program's.
      sigprocmask(SIG_SETMASK, &none, nullptr);
      ::setpgid(0, 0);
      ::execvp(p[0], p.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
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
