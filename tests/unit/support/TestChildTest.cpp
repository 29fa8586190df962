// The tests' children: they go with the test's process however it ends, and a program that
// cannot run is told apart at the start.
#include "TestChild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Whether the process still runs (a zombie, which only waits to be reaped, does not).
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// What a child writes on its standard output, to the end.
std::string outputOf(test_child::Spec spec) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return "";
  spec.out = out[1];
  pid_t pid = test_child::start(spec);
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, size_t(n));
  ::close(out[0]);
  if (pid > 0)
    ::waitpid(pid, nullptr, 0);
  return text;
}

// A test's process that dies outright (SIGKILL: no destructor runs) takes its server with it.
TEST(TestChildTest, AChildGoesWhenTheTestsProcessIsKilled) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t test = ::fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    pid_t server = test_child::start(test_child::Spec({"sleep", "300"}));
    ssize_t sent = ::write(report[1], &server, sizeof server);
    ::pause();
    ::_exit(sent == sizeof server ? 0 : 1);
  }
  ::close(report[1]);
  pid_t server = 0;
  ASSERT_EQ(::read(report[0], &server, sizeof server), ssize_t(sizeof server));
  ::close(report[0]);
  ASSERT_GT(server, 0);
  EXPECT_TRUE(runs(server));
  ::kill(test, SIGKILL);
  ::waitpid(test, nullptr, 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (runs(server) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(runs(server)) << "the server " << server << " outlived the test";
  if (runs(server))
    ::kill(server, SIGKILL);
}

// A program that is missing or cannot run fails the start, with the reason.
TEST(TestChildTest, AProgramThatCannotRunFailsTheStart) {
  std::string why;
  EXPECT_EQ(test_child::start(test_child::Spec({"larkwave-no-such-program"}), &why), -1);
  EXPECT_NE(why.find("not on PATH"), std::string::npos) << why;
  EXPECT_EQ(test_child::start(test_child::Spec({"/etc/hostname"}), &why), -1);
  EXPECT_NE(why.find("could not run"), std::string::npos) << why;
  EXPECT_EQ(test_child::start(test_child::Spec({"sh"}).inFolder("/nonexistent/folder"), &why), -1);
}

// The environment changed as asked (a bare name removes), the working folder, the streams.
TEST(TestChildTest, TheChildGetsItsEnvironmentFolderAndStreams) {
  ::setenv("LARKWAVE_CHILD_KEPT", "kept", 1);
  ::setenv("LARKWAVE_CHILD_GONE", "here", 1);
  std::string said = outputOf(
      test_child::Spec({"sh", "-c",
                        "echo $LARKWAVE_CHILD_KEPT ${LARKWAVE_CHILD_GONE-unset} $LARKWAVE_CHILD_NEW $(pwd); "
                        "cat; echo to-error >&2"})
          .withEnvironment(test_child::environmentWith({"LARKWAVE_CHILD_GONE", "LARKWAVE_CHILD_NEW=new"}))
          .withStreams(test_child::kNull, test_child::kInherit, test_child::kNull)
          .inFolder("/"));
  ::unsetenv("LARKWAVE_CHILD_KEPT");
  ::unsetenv("LARKWAVE_CHILD_GONE");
  EXPECT_EQ(said, "kept unset new /\n");
}

} // namespace
