#include "Platform/base/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The program blocks the signals its signal thread waits for; a tool it starts must not inherit
// that, nor read the program's own input.
TEST(ChildProcessTest, AChildStartsWithTheSignalsOfAFreshProgramAndReadsNothing) {
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &before);

  auto sleeper = ChildProcess::start({"sleep", "30"}, true);
  ASSERT_TRUE(sleeper);
  EXPECT_FALSE(ChildProcess::waitFor(*sleeper, 0.05)) << "it still runs";
  ::kill(*sleeper, SIGTERM);
  std::optional<int> ended = ChildProcess::waitFor(*sleeper, 30);
  if (!ended) {
    ::kill(*sleeper, SIGKILL);
    ::waitpid(*sleeper, nullptr, 0);
  }
  EXPECT_EQ(ended, std::optional<int>(-1)) << "SIGTERM ends it";

  auto reader = ChildProcess::start({"sh", "-c", "read line || exit 7; exit 0"}, true);
  ASSERT_TRUE(reader);
  EXPECT_EQ(ChildProcess::waitFor(*reader, 30), std::optional<int>(7)) << "its input is empty";

  EXPECT_FALSE(ChildProcess::start({"no-such-program-anywhere"}, true));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A file the program holds open without close-on-exec (as fopen and fstreams open them) is not
// open in the child: the child cannot write into it, nor keep it from being released.
TEST(ChildProcessTest, AChildGetsNoneOfTheProgramsOpenFiles) {
  char path[] = "/tmp/lw-child-fd-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 3);
  ASSERT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  std::string probe = "[ -e /proc/self/fd/" + std::to_string(fd) + " ] && exit 1; exit 0";
  auto child = ChildProcess::start({"sh", "-c", probe}, true);
  ASSERT_TRUE(child);
  EXPECT_EQ(ChildProcess::waitFor(*child, 30), std::optional<int>(0)) << "descriptor " << fd << " is open";
  ::close(fd);
  ::unlink(path);
}
