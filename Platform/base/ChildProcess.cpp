/*
 * Starts programs with posix_spawnp and polls for their end. Both start functions go through
 * spawn(), which arranges the child's files and signals before its program runs. The caller keeps
 * the returned id and hands it to waitFor(), which also reaps the child, so an id must not be
 * waited for again once a status has come back.
 */
#include "Platform/base/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {
std::optional<pid_t> spawn(const std::vector<std::string> &argv, bool quiet, int output) {
  if (argv.empty())
    return std::nullopt;
  // posix_spawnp takes writable, null-terminated strings; words owns them and must stay alive and
  // unchanged while p points into it.
  std::vector<std::string> words = argv;
  std::vector<char *> p;
  for (auto &w : words)
    p.push_back(w.data());
  p.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    // File actions run in the order they are added: output has to become descriptor 1 before the
    // closing of everything from 3 up takes its original number away.
    posix_spawn_file_actions_adddup2(&files, output, 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  } else if (quiet) {
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  }
  // Files the program opened without close-on-exec (the recorder's, every stream) stay its own.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Blocked and ignored signals both survive exec, so the mask is emptied and SIGPIPE put back to
  // its default; the flags below make both settings count.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, p[0], &files, &attr, p.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    return std::nullopt;
  return pid;
}
} // namespace

std::optional<pid_t> ChildProcess::start(const std::vector<std::string> &argv, bool quiet) {
  return spawn(argv, quiet, -1);
}

std::optional<pid_t> ChildProcess::startWithOutput(const std::vector<std::string> &argv, int output) {
  return spawn(argv, true, output);
}

std::optional<int> ChildProcess::waitFor(pid_t pid, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. The check comes before the deadline test, so a wait of
    // 0 seconds still notices a child that has ended.
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR)
      return -1;
    if (std::chrono::steady_clock::now() >= end)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
