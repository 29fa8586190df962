#include "Platform/base/NotificationCenter.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
struct Target : Object {};

class RunLoopTest : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    Clock::useVirtual(800000000.0);
  }
  void TearDown() override {
    Clock::useVirtual(Clock::now());
    RunLoop::main().advance(1e6); // drain anything a test left behind
    Clock::useSystem();
  }
};
} // namespace

TEST_F(RunLoopTest, PerformsRunInTimeOrderAndEqualTimesInOrderMade) {
  auto t = make<Target>();
  std::vector<std::string> order;
  double start = Clock::now();
  RunLoop::main().performAfter(0.8, t, "b", [&] { order.push_back("b@" + std::to_string(Clock::now() - start)); });
  RunLoop::main().performAfter(0.8, t, "c", [&] { order.push_back("c"); });
  RunLoop::main().performAfter(0.3, t, "a", [&] { order.push_back("a"); });
  RunLoop::main().advance(0.79);
  EXPECT_EQ(order, (std::vector<std::string>{"a"}));
  RunLoop::main().advance(0.01);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[1].substr(0, 6), "b@0.80");
  EXPECT_EQ(order[2], "c");
  EXPECT_NEAR(Clock::now() - start, 0.8, 1e-6);
}

TEST_F(RunLoopTest, CancelByTargetOrBySelectorAndArgument) {
  auto t = make<Target>();
  int ran = 0;
  RunLoop::main().performAfter(1, t, "x", [&] { ran |= 1; }, Value(1));
  RunLoop::main().performAfter(1, t, "x", [&] { ran |= 2; }, Value(2));
  RunLoop::main().performAfter(1, t, "y", [&] { ran |= 4; });
  RunLoop::main().cancelPreviousPerformRequests(t.get(), "x", Value(1));
  RunLoop::main().advance(2);
  EXPECT_EQ(ran, 6);
  RunLoop::main().performAfter(1, t, "x", [&] { ran = 100; });
  RunLoop::main().cancelPreviousPerformRequests(t.get());
  RunLoop::main().advance(2);
  EXPECT_EQ(ran, 6);
}

TEST_F(RunLoopTest, TimersRepeatKeepTheirTargetAndStopWhenInvalidated) {
  auto t = make<Target>();
  Weak<Target> weak = t;
  std::vector<double> fires;
  double start = Clock::now();
  auto timer = Timer::scheduledTimer(1.0, t, "tick", [&] { fires.push_back(Clock::now() - start); }, true);
  t.reset();
  EXPECT_FALSE(weak.expired()); // the timer holds its target
  RunLoop::main().advance(3.5);
  ASSERT_EQ(fires.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fires[i], i + 1, 1e-6);
  timer->invalidate();
  EXPECT_TRUE(weak.expired());
  RunLoop::main().advance(3);
  EXPECT_EQ(fires.size(), 3u);
}

TEST_F(RunLoopTest, TimersOnTheClockFireOnWholeMultiplesOfTheirIntervalTogether) {
  const double base = 800000000.0;
  Clock::useVirtual(base + 0.3);
  auto t = make<Target>();
  std::vector<std::pair<char, double>> fires;
  auto second = Timer::scheduledTimer(1.0, t, "s", [&] { fires.push_back({'s', Clock::now() - base}); }, true);
  auto half = Timer::scheduledTimer(0.5, t, "h", [&] { fires.push_back({'h', Clock::now() - base}); }, true);
  second->fireOnTheClock();
  half->fireOnTheClock();
  RunLoop::main().advance(0.6);
  ASSERT_EQ(fires.size(), 1u);
  Clock::setVirtualNow(base + 1.0);
  EXPECT_EQ(RunLoop::main().runPending(), 2) << "both timers' firings of the whole second in one turn";
  RunLoop::main().advance(0.55);
  ASSERT_EQ(fires.size(), 4u);
  std::sort(fires.begin() + 1, fires.begin() + 3);
  std::vector<std::pair<char, double>> expected = {{'h', 0.5}, {'h', 1.0}, {'s', 1.0}, {'h', 1.5}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(fires[i].first, expected[i].first) << i;
    EXPECT_NEAR(fires[i].second, expected[i].second, 1e-6) << i;
  }
  second->invalidate();
  half->invalidate();
}

TEST_F(RunLoopTest, LateRepeatingTimerFiresOnceAndSkipsMissedDates) {
  Clock::useSystem();
  auto t = make<Target>();
  int fires = 0;
  auto timer = Timer::scheduledTimer(0.05, t, "tick", [&] { ++fires; }, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(180)); // the main thread is busy
  RunLoop::main().runPending();
  EXPECT_EQ(fires, 1);
  EXPECT_GT(timer->fireDate(), Clock::now());
  timer->invalidate();
}

TEST_F(RunLoopTest, FarOnALateTimerStillWaitsForItsNextFiring) {
  // So far on that adding one second no longer changes the time.
  auto t = make<Target>();
  int fires = 0;
  auto timer = Timer::scheduledTimer(
      1.0, t, "tick", [&] { ++fires; }, true);
  Clock::setVirtualNow(1e300);
  EXPECT_EQ(RunLoop::main().runPending(), 1);
  EXPECT_EQ(fires, 1);
  EXPECT_GT(timer->fireDate(), Clock::now());
  timer->invalidate();
}

TEST_F(RunLoopTest, AStoppedAdvanceLeavesTheClockWhereItStopped) {
  auto t = make<Target>();
  double start = Clock::now();
  RunLoop::main().performAfter(5, t, "stop", [] { RunLoop::main().stop(); });
  RunLoop::main().advance(3600);
  EXPECT_EQ(Clock::now(), start + 5);
}
TEST_F(RunLoopTest, OtherThreadsHopToTheMainThread) {
  bool onMain = false;
  std::thread worker([&] {
    performOnMainThread([&] { onMain = RunLoop::isMainThread(); }, true);
  });
  RunLoop::main().runUntilCondition([&] { return onMain; }, 30);
  worker.join();
  EXPECT_TRUE(onMain);
  bool inline_ = false;
  performOnMainThread([&] { inline_ = true; }, true); // inline on the main thread
  EXPECT_TRUE(inline_);
}

// A virtual clock's advance takes in the result another thread has on its way before it moves the
// clock on: the result comes at the time it was asked for, and what it schedules runs in order.
TEST_F(RunLoopTest, AVirtualAdvanceTakesInAnExpectedResultBeforeTheClockMoves) {
  auto target = std::make_shared<Target>();
  double asked = Clock::now(), tookAt = -1, followedAt = -1;
  std::atomic<bool> release{false};
  RunLoop::main().expectPost();
  std::thread worker([&] {
    while (!release.load())
      std::this_thread::yield();
    RunLoop::main().postExpected([&] {
      tookAt = Clock::now();
      RunLoop::main().performAfter(0.01, target, "followed", [&] { followedAt = Clock::now(); });
    });
  });
  // The worker hands its result over only once the advance is under way.
  RunLoop::main().performAfter(0, target, "release", [&] { release = true; });
  RunLoop::main().advance(2.0);
  worker.join();
  EXPECT_DOUBLE_EQ(tookAt, asked);
  EXPECT_NEAR(followedAt - asked, 0.01, 1e-6);
  EXPECT_TRUE(RunLoop::main().takeExpectedPosts(0));
}

// A wait for work ends at the first post from another thread (or timer), not at its limit;
// a turn that ran nothing waits its whole time.
TEST_F(RunLoopTest, AWaitForWorkEndsAtThePostThatCame) {
  Clock::useSystem();
  bool ran = false;
  std::thread worker([&] { RunLoop::main().post([&] { ran = true; }); });
  double start = Clock::systemNow();
  RunLoop::main().runUntilWork(600);
  worker.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(Clock::systemNow() - start, 300) << "the post ends the wait";

  // The second perform comes well after the first, so that a thread held up for a moment on a
  // busy machine still finds only the first one due when its wait begins.
  auto t = make<Target>();
  int fired = 0;
  RunLoop::main().performAfter(0.02, t, "tick", [&] { ++fired; });
  RunLoop::main().performAfter(2.0, t, "later", [&] { ++fired; });
  start = Clock::systemNow();
  RunLoop::main().runUntilWork(600);
  EXPECT_EQ(fired, 1) << "the first perform ends the wait; the second waits for the next";
  // A setting of the system clock meanwhile (the machine's time service) also ends a wait: the
  // loop looks at its timers again. The waits go on until the second perform has come.
  while (fired < 2 && Clock::systemNow() - start < 300)
    RunLoop::main().runUntilWork(600);
  EXPECT_EQ(fired, 2);
  EXPECT_LT(Clock::systemNow() - start, 300) << "the second perform ends a later wait";
}

TEST_F(RunLoopTest, WaitingForDetachedThreadsOnTheMainThreadCarriesOutWhatTheyHandToIt) {
  // A thread that waits for the main thread while the main thread waits for it: the wait must
  // carry its hop out, not sit out its whole limit.
  bool ran = false;
  detachNewThread([&] { performOnMainThread([&] { ran = true; }, true); }, "hop");
  EXPECT_TRUE(waitForDetachedThreads(60));
  EXPECT_TRUE(ran);
}

TEST(NotificationCenterTest, ObjectFilterAndRemoval) {
  auto a = make<Target>(), b = make<Target>(), observer = make<Target>();
  int any = 0, onlyA = 0;
  auto &nc = NotificationCenter::defaultCenter();
  nc.addObserver(observer.get(), "n", [&](const Notification &) { ++any; });
  nc.addObserver(observer.get(), "n", [&](const Notification &) { ++onlyA; }, a.get());
  nc.post("n", a);
  nc.post("n", b);
  nc.post("other", a);
  EXPECT_EQ(any, 2);
  EXPECT_EQ(onlyA, 1);
  nc.removeObserver(observer.get());
  nc.post("n", a);
  EXPECT_EQ(any, 2);
}
