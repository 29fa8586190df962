#include "TestChild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace test_child {

namespace {

// The program's path: argv[0] itself when it names one, else the first runnable file of that
// name on PATH ("" when there is none).
std::string programPath(const std::string &name) {
  if (name.find('/') != std::string::npos)
    return name;
  const char *path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos)
      end = dirs.size();
    std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    at = end + 1;
  }
  return "";
}

// In the child: `from` becomes descriptor `to` (kept open across exec).
void give(int from, int to) {
  if (from == kInherit)
    return;
  if (from == kNull) {
    from = ::open("/dev/null", (to == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    if (from < 0)
      return;
  }
  if (from == to)
    ::fcntl(to, F_SETFD, 0);
  else
    ::dup2(from, to);
}

} // namespace

void stop(pid_t &pid, std::chrono::milliseconds grace, bool group) {
  if (pid <= 0)
    return;
  pid_t target = group ? -pid : pid;
  ::kill(target, SIGTERM);
  auto until = std::chrono::steady_clock::now() + grace;
  bool ended = false;
  while (!(ended = ::waitpid(pid, nullptr, WNOHANG) == pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (group || !ended)
    ::kill(target, SIGKILL);
  if (!ended)
    ::waitpid(pid, nullptr, 0);
  pid = -1;
}

std::vector<std::string> environmentWith(const std::vector<std::string> &changes) {
  std::vector<std::string> environment;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto &c : changes)
      changed = changed || c.substr(0, c.find('=')) == name;
    if (!changed)
      environment.push_back(entry);
  }
  for (const auto &c : changes)
    if (c.find('=') != std::string::npos)
      environment.push_back(c);
  return environment;
}

pid_t start(const Spec &spec, std::string *error) {
  auto fail = [&](const std::string &why) {
    if (error)
      *error = why;
    return pid_t(-1);
  };
  if (spec.argv.empty())
    return fail("nothing to start");
  // Everything the child needs is made before the fork: after it, only what is safe there.
  std::string path = programPath(spec.argv[0]);
  if (path.empty())
    return fail(spec.argv[0] + " is not on PATH");
  std::vector<std::string> argCopy = spec.argv, envCopy;
  std::vector<char *> argv, envp;
  for (auto &a : argCopy)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  if (spec.environment) {
    envCopy = *spec.environment;
    for (auto &e : envCopy)
      envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  int log = -1;
  if (!spec.log.empty() &&
      (log = ::open(spec.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0)
    return fail("cannot write " + spec.log + ": " + std::strerror(errno));
  int out = spec.out == kInherit && log >= 0 ? log : spec.out;
  int err = spec.err == kInherit && log >= 0 ? log : spec.err;
  // The child's exec closes this; before that, a failure sends its errno through it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    if (log >= 0)
      ::close(log);
    return fail("no pipe");
  }
  sigset_t none;
  sigemptyset(&none);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have ended before the line above: the child then goes at once.
    if (::getppid() != parent)
      ::_exit(127);
    if (spec.group == Spec::Group::own)
      ::setpgid(0, 0);
    else if (spec.group == Spec::Group::session)
      ::setsid();
    give(spec.in, 0);
    give(out, 1);
    give(err, 2);
    int why = 0;
    if (!spec.folder.empty() && ::chdir(spec.folder.c_str()) != 0)
      why = errno;
    // The test's blocked signals are not the child's.
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!why) {
      ::execve(path.c_str(), argv.data(), spec.environment ? envp.data() : environ);
      why = errno;
    }
    ssize_t sent = ::write(report[1], &why, sizeof why);
    (void)sent;
    ::_exit(127);
  }
  ::close(report[1]);
  if (log >= 0)
    ::close(log);
  if (pid < 0) {
    ::close(report[0]);
    return fail("fork failed");
  }
  int why = 0;
  ssize_t n;
  while ((n = ::read(report[0], &why, sizeof why)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == ssize_t(sizeof why)) {
    ::waitpid(pid, nullptr, 0);
    return fail(spec.argv[0] + " could not run: " + std::strerror(why));
  }
  return pid;
}

} // namespace test_child
