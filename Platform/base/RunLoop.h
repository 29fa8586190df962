// The process clock, run loops, timers, delayed performs and main-thread hops.
//
// The process has one clock: the system clock, or a virtual clock (tests, scripts) that moves
// only by advance(). The main run loop fires every timer and delayed perform that falls due, in
// order of fire time; equal times fire in the order they were made.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using TimeInterval = double;

class Clock {
public:
  // Posted through NotificationCenter::defaultCenter() (no object), on the main thread, when
  // the main run loop sees the system clock set to another time (a step of at least
  // kStepThreshold seconds against the time elapsed; the slow slewing of time synchronisation
  // is no step). Timers keep their fire dates on the clock: whoever keeps time by the clock's
  // seconds re-arms on it. Never posted on a virtual clock, which moves only when told.
  static constexpr const char *DidChangeNotification = "NSSystemClockDidChangeNotification";
  static constexpr double kStepThreshold = 0.5;

  // Seconds since 2001-01-01 00:00:00 UTC, on the process clock.
  static double now();
  static bool isVirtual();
  // Switch the process to a virtual clock standing at the given moment.
  static void useVirtual(double secondsSince2001);
  static void useSystem();
  // Moves the virtual clock forward (no timers fire; RunLoop::advance does that).
  static void setVirtualNow(double secondsSince2001);
  // Seconds since 2001 of the system clock, whatever the process clock is.
  static double systemNow();
  // Unix time <-> reference time.
  static constexpr double kUnixToReference = 978307200.0;
  // Called (on the thread that moves it) whenever the virtual clock moves from `from` to `to`;
  // lets time-driven devices (audio capture) follow virtual time. Returns an id for removal.
  static int addVirtualTimeObserver(std::function<void(double from, double to)> fn);
  static void removeVirtualTimeObserver(int id);
};

class Timer;

class RunLoop {
public:
  // The main thread's run loop.
  static RunLoop &main();
  // The calling thread's run loop (made on first use).
  static RunLoop &current();
  static bool isMainThread();
  // Marks the calling thread as the main thread (done once by the program and by test fixtures).
  static void setMainThread();

  // A delayed perform: fn runs after delay on this run loop. target and selector (and an
  // optional argument) identify it for cancelPrevious...; the target is kept alive until it runs.
  void performAfter(TimeInterval delay, const Ref<Object> &target, const std::string &selector,
                    std::function<void()> fn, const Value &argument = Value());
  // Any thread: run fn on this run loop as soon as it turns.
  void post(std::function<void()> fn);
  // A result on its way from another thread, which that thread hands over with postExpected
  // within a bound of its own (a file's open, given up after its time): a virtual clock's advance
  // takes it in before it moves the clock on, as the time it stands for would have let it come.
  void expectPost();
  void postExpected(std::function<void()> fn);
  // Carries out posts until no expected one is on its way, at most limitSeconds of real time;
  // true when none is left.
  bool takeExpectedPosts(TimeInterval limitSeconds = 30);
  // Cancels pending performs of the target (all, or those with that selector and argument).
  void cancelPreviousPerformRequests(const Object *target);
  void cancelPreviousPerformRequests(const Object *target, const std::string &selector,
                                     const Value &argument = Value());

  // Turns the loop until `until` (process-clock seconds), handling posts, timers, performs.
  // On a virtual clock inside run(): the clock moves along at real speed meanwhile.
  void runUntil(double until);
  // Turns the loop for `seconds` of real time.
  void run(TimeInterval seconds);
  // The same, ending as soon as a turn ran something (a timer, perform or post): what waits
  // for work of the loop or an outside event (which posts) sleeps until either comes.
  void runUntilWork(TimeInterval seconds);
  // Handles everything that is due now, without waiting. Returns how many items ran.
  int runPending();
  // Virtual clock: moves time on by `seconds`, firing everything that falls due in order,
  // with the clock standing at each item's fire time while it runs; stop() ends it with the
  // clock where it stands. With the system clock this is run(seconds).
  void advance(TimeInterval seconds);
  // Turns until pred() is true or the real-time limit passes; returns pred().
  bool runUntilCondition(const std::function<bool()> &pred, TimeInterval limitSeconds);
  // Ends a runUntil/run early (from any thread).
  void stop();

  // Drops every pending timer, perform and post (tests, between cases).
  void resetForTesting();

  // Next fire time of pending timers/performs (infinity when none).
  double nextFireTime();
  // How many timers, performs and posts this loop has run so far: what the program shows can
  // change only when the count moves (or an input event comes).
  uint64_t workCount() const { return workCount_.load(); }

  // Implementation details shared with Timer.
  struct Item;
  void addTimer(const Ref<Timer> &t);
  void removeTimer(Timer *t);
  ~RunLoop();

private:
  RunLoop() = default;
  bool fireOneDue(double now);
  // Puts a timer's or perform's item in the queue, after those of the same time already there.
  void enqueue(const std::shared_ptr<Item> &item);
  void turn(TimeInterval seconds, bool untilWork);
  void drainPosts();
  bool expectingPosts();
  void noticeClockStep();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> posts_;
  std::vector<std::shared_ptr<Item>> items_;
  uint64_t sequence_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> workCount_{0};
  int expected_ = 0; // expected posts on their way (under mutex_)
  double clockOffset_ = 0; // system clock minus time since boot, at the last turn
  bool clockOffsetKnown_ = false;
  friend class Timer;
  friend bool waitForDetachedThreads(double seconds);
};

class Timer : public Object {
public:
  // A timer scheduled on the current run loop. The timer keeps its target alive until it is
  // invalidated (a non-repeating timer invalidates itself after firing). A late repeating timer
  // fires once and skips the fire dates it missed.
  static Ref<Timer> scheduledTimer(TimeInterval interval, const Ref<Object> &target,
                                   const std::string &selector, std::function<void(Timer &)> fn,
                                   bool repeats);
  static Ref<Timer> scheduledTimer(TimeInterval interval, const Ref<Object> &target,
                                   const std::string &selector, std::function<void()> fn, bool repeats);
  void invalidate();
  bool isValid() const { return valid_; }
  TimeInterval timeInterval() const { return interval_; }
  double fireDate() const { return fireDate_; }
  void setFireDate(double d);
  // The next firing on the next whole multiple of the interval on the clock (a one-second timer
  // on the next second): timers of one interval so placed fire in one turn of the loop.
  void fireOnTheClock();
  const std::string &selector() const { return selector_; }
  Ref<Object> target() const { return target_; }
  void fire();

private:
  friend class RunLoop;
  TimeInterval interval_ = 0;
  double fireDate_ = 0;
  bool repeats_ = false;
  bool valid_ = true;
  Ref<Object> target_;
  std::string selector_;
  std::function<void(Timer &)> fn_;
  RunLoop *loop_ = nullptr;
};

// Runs fn on the main thread: inline when already there; otherwise posted, and waited for
// when `wait` is true.
void performOnMainThread(std::function<void()> fn, bool wait);
// Whether the end of the process waits for a detached thread: work that writes the user's data
// is waited for; a network transfer, whose answer no one would take any more, is not.
enum class DetachedThreadEnd { Waited, NotWaited };
// Starts fn on a new detached thread.
void detachNewThread(std::function<void()> fn, const std::string &name = "",
                     DetachedThreadEnd end = DetachedThreadEnd::Waited);
// Waits until every waited thread started by detachNewThread has returned, at most that long;
// false when some still run. On the main thread, what those threads hand to the main thread
// meanwhile is carried out, so a thread that waits for the main thread still ends.
bool waitForDetachedThreads(double seconds);
// The names of the waited threads still running.
std::vector<std::string> runningDetachedThreads();
