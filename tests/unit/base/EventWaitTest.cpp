/*
 * Checks how a wait ends: by a wake, a readable descriptor, a stop, or its time running out. The
 * second argument of wait is the time: -1 waits without end, so a lost wake would hang the test,
 * and 0 only looks at what is already pending. A wake is used up by the wait that reports it,
 * while a stop stays.
 */
#include "Platform/base/EventWait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(EventWaitTest, AWakeFromAnotherThreadEndsAWaitWithoutEndAndWakesBeforehandCountAsOne) {
  EventWait waits;
  std::thread waker([&] { waits.wake(); });
  EventWait::Result woke = waits.wait({}, -1);
  waker.join();
  EXPECT_TRUE(woke.woken);
  EXPECT_FALSE(woke.timedOut);
  EXPECT_FALSE(woke.stopped);

  waits.wake();
  waits.wake();
  EXPECT_TRUE(waits.wait({}, -1).woken);
  EXPECT_TRUE(waits.wait({}, 0).timedOut);
}

TEST(EventWaitTest, ADescriptorThatCanBeReadIsToldByItsPlaceAndALeftOutOneKeepsTheOthersPlaces) {
  int quiet[2], spoken[2];
  ASSERT_EQ(::pipe(quiet), 0);
  ASSERT_EQ(::pipe(spoken), 0);
  ASSERT_EQ(::write(spoken[1], "x", 1), 1);
  EventWait waits;
  EventWait::Result woke = waits.wait({quiet[0], -1, spoken[0]}, -1);
  EXPECT_FALSE(woke.woken);
  EXPECT_FALSE(woke.readable(0));
  EXPECT_FALSE(woke.readable(1));
  EXPECT_TRUE(woke.readable(2));
  for (int fd : {quiet[0], quiet[1], spoken[0], spoken[1]})
    ::close(fd);
}

TEST(EventWaitTest, AStopEndsTheWaitUnderWayAndEveryLaterOne) {
  EventWait waits;
  std::thread stopper([&] { waits.stop(); });
  EXPECT_TRUE(waits.wait({}, -1).stopped);
  stopper.join();
  EXPECT_TRUE(waits.stopped());
  EXPECT_TRUE(waits.wait({}, -1).stopped);
}

// With no descriptor left to make (the process's limit reached) a wake and a stop from another
// thread still end a wait without end.
TEST(EventWaitTest, WithNoDescriptorToWakeByAWakeAndAStopStillEndAWaitWithoutEnd) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup gives the lowest free number. With that as the limit, say 5, just 0 to 4 are allowed, and
  // those are taken, so making another descriptor fails.
  int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit none = saved;
  none.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  EventWait waits;
  // The limit is lifted before the threads start, so it is the construction alone that went
  // without new descriptors.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::thread waker([&] { waits.wake(); });
  EventWait::Result woke = waits.wait({}, -1);
  waker.join();
  EXPECT_TRUE(woke.woken);
  EXPECT_FALSE(woke.failed);
  EXPECT_TRUE(waits.wait({}, 0).timedOut);
  std::thread stopper([&] { waits.stop(); });
  EXPECT_TRUE(waits.wait({}, -1).stopped);
  stopper.join();
}

} // namespace
