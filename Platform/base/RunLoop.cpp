#include "Platform/base/RunLoop.h"

#include "Platform/base/NotificationCenter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace {
std::atomic<bool> gVirtual{false};
std::atomic<double> gVirtualNow{0};
std::mutex gObserverMutex;
std::map<int, std::function<void(double, double)>> gObservers;
int gNextObserver = 1;

std::mutex gMainMutex;
std::thread::id gMainThread;
bool gMainThreadSet = false;
thread_local RunLoop *tCurrent = nullptr;

void notifyVirtualMove(double from, double to) {
  std::vector<std::function<void(double, double)>> fns;
  {
    std::lock_guard<std::mutex> lock(gObserverMutex);
    for (auto &kv : gObservers)
      fns.push_back(kv.second);
  }
  for (auto &f : fns)
    f(from, to);
}
} // namespace

double Clock::systemNow() {
  using namespace std::chrono;
  double unix = duration<double>(system_clock::now().time_since_epoch()).count();
  return unix - kUnixToReference;
}

double Clock::now() { return gVirtual.load() ? gVirtualNow.load() : systemNow(); }
bool Clock::isVirtual() { return gVirtual.load(); }

void Clock::useVirtual(double secondsSince2001) {
  gVirtualNow.store(secondsSince2001);
  gVirtual.store(true);
}

void Clock::useSystem() { gVirtual.store(false); }

void Clock::setVirtualNow(double secondsSince2001) {
  double from = gVirtualNow.exchange(secondsSince2001);
  if (gVirtual.load() && from != secondsSince2001)
    notifyVirtualMove(from, secondsSince2001);
}

int Clock::addVirtualTimeObserver(std::function<void(double, double)> fn) {
  std::lock_guard<std::mutex> lock(gObserverMutex);
  int id = gNextObserver++;
  gObservers[id] = std::move(fn);
  return id;
}

void Clock::removeVirtualTimeObserver(int id) {
  std::lock_guard<std::mutex> lock(gObserverMutex);
  gObservers.erase(id);
}

struct RunLoop::Item {
  double fireTime = 0;
  uint64_t seq = 0;
  Ref<Object> target;
  const Object *targetPtr = nullptr;
  std::string selector;
  Value argument;
  std::function<void()> fn;
  Ref<Timer> timer; // set for timers
};

RunLoop &RunLoop::main() {
  static RunLoop *loop = [] {
    std::lock_guard<std::mutex> lock(gMainMutex);
    if (!gMainThreadSet) {
      gMainThread = std::this_thread::get_id();
      gMainThreadSet = true;
    }
    return new RunLoop();
  }();
  return *loop;
}

RunLoop &RunLoop::current() {
  if (isMainThread())
    return main();
  if (!tCurrent)
    tCurrent = new RunLoop();
  return *tCurrent;
}

bool RunLoop::isMainThread() {
  main();
  std::lock_guard<std::mutex> lock(gMainMutex);
  return std::this_thread::get_id() == gMainThread;
}

void RunLoop::setMainThread() {
  main();
  std::lock_guard<std::mutex> lock(gMainMutex);
  gMainThread = std::this_thread::get_id();
  gMainThreadSet = true;
}

RunLoop::~RunLoop() = default;

void RunLoop::performAfter(TimeInterval delay, const Ref<Object> &target, const std::string &selector,
                           std::function<void()> fn, const Value &argument) {
  auto item = std::make_shared<Item>();
  item->fireTime = Clock::now() + std::max(0.0, delay);
  item->target = target;
  item->targetPtr = target.get();
  item->selector = selector;
  item->argument = argument;
  item->fn = std::move(fn);
  enqueue(item);
  cv_.notify_all();
}

void RunLoop::post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

void RunLoop::expectPost() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++expected_;
}

void RunLoop::postExpected(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back(std::move(fn));
    --expected_;
  }
  cv_.notify_all();
}

bool RunLoop::expectingPosts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return expected_ > 0;
}

bool RunLoop::takeExpectedPosts(TimeInterval limitSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  for (;;) {
    drainPosts();
    std::unique_lock<std::mutex> lock(mutex_);
    if (expected_ <= 0)
      return true;
    if (posts_.empty() && cv_.wait_until(lock, until) == std::cv_status::timeout && posts_.empty())
      return expected_ <= 0;
  }
}

void RunLoop::cancelPreviousPerformRequests(const Object *target) {
  std::vector<std::shared_ptr<Item>> dropped; // released outside the lock
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = items_.begin(); it != items_.end();) {
    if (!(*it)->timer && (*it)->targetPtr == target) {
      dropped.push_back(*it);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

void RunLoop::cancelPreviousPerformRequests(const Object *target, const std::string &selector,
                                            const Value &argument) {
  std::vector<std::shared_ptr<Item>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = items_.begin(); it != items_.end();) {
    const Item &i = **it;
    if (!i.timer && i.targetPtr == target && i.selector == selector && i.argument == argument) {
      dropped.push_back(*it);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

void RunLoop::enqueue(const std::shared_ptr<Item> &item) {
  std::lock_guard<std::mutex> lock(mutex_);
  item->seq = sequence_++;
  items_.push_back(item);
}

void RunLoop::addTimer(const Ref<Timer> &t) {
  auto item = std::make_shared<Item>();
  item->fireTime = t->fireDate_;
  item->timer = t;
  item->targetPtr = t->target_.get();
  item->selector = t->selector_;
  enqueue(item);
  t->loop_ = this;
  cv_.notify_all();
}

void RunLoop::removeTimer(Timer *t) {
  std::vector<std::shared_ptr<Item>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = items_.begin(); it != items_.end();) {
    if ((*it)->timer.get() == t) {
      dropped.push_back(*it);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
}

double RunLoop::nextFireTime() {
  std::lock_guard<std::mutex> lock(mutex_);
  double best = std::numeric_limits<double>::infinity();
  for (auto &i : items_)
    best = std::min(best, i->fireTime);
  return best;
}

void RunLoop::drainPosts() {
  for (;;) {
    std::vector<std::function<void()>> posts;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      posts.swap(posts_);
    }
    if (posts.empty())
      return;
    workCount_ += posts.size();
    for (size_t i = 0; i < posts.size(); ++i) {
      try {
        posts[i]();
      } catch (...) {
        // The posts after the one that failed stay queued, ahead of those posted since.
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.insert(posts_.begin(), std::make_move_iterator(posts.begin() + long(i) + 1),
                      std::make_move_iterator(posts.end()));
        throw;
      }
    }
  }
}

// Runs the earliest item whose fire time is at or before `now`. Returns whether one ran.
bool RunLoop::fireOneDue(double now) {
  std::shared_ptr<Item> item;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto best = items_.end();
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if ((*it)->fireTime > now)
        continue;
      if (best == items_.end() || (*it)->fireTime < (*best)->fireTime ||
          ((*it)->fireTime == (*best)->fireTime && (*it)->seq < (*best)->seq))
        best = it;
    }
    if (best == items_.end())
      return false;
    item = *best;
    items_.erase(best);
  }
  ++workCount_;
  if (item->timer) {
    Ref<Timer> t = item->timer;
    if (!t->valid_)
      return true;
    if (t->repeats_) {
      // Next fire date: the first one after now, skipping the ones missed while late.
      double next = t->fireDate_ + t->interval_;
      if (t->interval_ > 0 && next <= now)
        next += std::ceil((now - next) / t->interval_ + 1e-9) * t->interval_;
      // Far on, a small interval no longer moves the time: the next firing is still after now.
      if (next <= now)
        next = std::max(now + std::max(t->interval_, 1e-4), std::nextafter(now, HUGE_VAL));
      t->fireDate_ = next;
      // Back in the queue as the item it came as (this is the loop's own thread: no one waits).
      item->fireTime = next;
      enqueue(item);
      t->fire();
    } else {
      t->fire();
      t->invalidate();
    }
  } else {
    item->fn();
  }
  return true;
}

// Seconds since boot, suspended time included, so a suspend and resume is no clock step.
static double bootSeconds() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

namespace {
// A moment of the process clock on the system clock, held within a year from now (a run of the
// loop for longer simply turns again).
std::chrono::system_clock::time_point systemClockAt(double secondsSince2001) {
  double now = Clock::systemNow();
  double at = std::clamp(secondsSince2001, now, now + 365 * 86400.0) + Clock::kUnixToReference;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(at)));
}

// The kernel tells a timer of the real-time clock that asks for it when the clock is set (not
// when it is slewed): one thread sleeps on such a timer, due in years, and wakes the main loop
// at each setting, so the loop notices the step without looking at the clock every second.
// False when no such timer can be made (the loop then looks once a second).
bool startClockStepWatch() {
  int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
  if (fd < 0)
    return false;
  auto armFar = [fd] {
    itimerspec far{};
    far.it_value.tv_sec = ::time(nullptr) + 10L * 365 * 86400;
    return ::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
  };
  if (!armFar()) {
    ::close(fd);
    return false;
  }
  std::thread([fd, armFar] {
    for (;;) {
      uint64_t expirations = 0;
      ssize_t n = ::read(fd, &expirations, sizeof expirations);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && errno != ECANCELED)
        return;
      // Armed again before the loop looks, so that a setting in between is not lost.
      bool armed = armFar();
      // The turn this post wakes compares the clock with the time since boot.
      RunLoop::main().post([] {});
      if (!armed)
        return;
    }
  }).detach();
  return true;
}

// Whether the main loop is woken when the system clock is set (started on first use).
bool watchClockSteps() {
  static const bool watched = startClockStepWatch();
  return watched;
}
} // namespace

void RunLoop::noticeClockStep() {
  if (Clock::isVirtual() || this != &main())
    return;
  double offset = Clock::systemNow() - bootSeconds();
  double step = offset - clockOffset_;
  bool known = clockOffsetKnown_;
  clockOffset_ = offset;
  clockOffsetKnown_ = true;
  if (known && std::fabs(step) >= Clock::kStepThreshold)
    NotificationCenter::defaultCenter().post(Clock::DidChangeNotification);
}

int RunLoop::runPending() {
  int n = 0;
  noticeClockStep();
  drainPosts();
  while (fireOneDue(Clock::now())) {
    ++n;
    drainPosts();
  }
  return n;
}

void RunLoop::advance(TimeInterval seconds) {
  if (!Clock::isVirtual()) {
    run(seconds);
    return;
  }
  double target = Clock::now() + std::max(0.0, seconds);
  stop_ = false;
  for (;;) {
    drainPosts();
    double next = nextFireTime();
    // What is due now runs first (a result on its way may wait for it); the clock moves on only
    // once the results on their way are in.
    if (!stop_ && next > Clock::now() && expectingPosts()) {
      takeExpectedPosts();
      continue;
    }
    if (next > target || stop_)
      break;
    if (next > Clock::now())
      Clock::setVirtualNow(next);
    fireOneDue(Clock::now());
  }
  drainPosts();
  // A stopped advance leaves the clock where it stopped.
  if (!stop_ && Clock::now() < target)
    Clock::setVirtualNow(target);
  runPending();
}

void RunLoop::run(TimeInterval seconds) { turn(seconds, false); }

void RunLoop::runUntilWork(TimeInterval seconds) { turn(seconds, true); }

void RunLoop::turn(TimeInterval seconds, bool untilWork) {
  const uint64_t workBefore = workCount_.load();
  double realStart = Clock::systemNow();
  double realEnd = realStart + std::max(0.0, seconds);
  double virtualStart = Clock::now();
  stop_ = false;
  for (;;) {
    double realNow = Clock::systemNow();
    if (Clock::isVirtual()) {
      double v = virtualStart + (std::min(realNow, realEnd) - realStart);
      if (v > Clock::now())
        Clock::setVirtualNow(v);
    }
    runPending();
    if (stop_ || realNow >= realEnd || (untilWork && workCount_.load() != workBefore))
      break;
    double next = nextFireTime();
    // Posts, new items and stop() wake the wait.
    if (Clock::isVirtual()) {
      // A virtual clock moves on at each turn, so it keeps turning in small steps (what follows
      // the clock, the capture output, moves smoothly).
      double wait = realEnd - Clock::systemNow();
      if (std::isfinite(next))
        wait = std::min(wait, next - Clock::now());
      wait = std::max(0.0, std::min(wait, 0.05));
      std::unique_lock<std::mutex> lock(mutex_);
      if (posts_.empty() && !stop_)
        cv_.wait_for(lock, std::chrono::duration<double>(wait));
      continue;
    }
    // On the system clock the wait lasts until a moment of that clock, not for a time: what is
    // due at 07:00 comes at 07:00 also when the clock was set meanwhile or the machine slept, and
    // nothing wakes the loop before then (the clock's steps are watched, not looked for).
    double until = std::min(realEnd, next);
    if (this == &main() && !watchClockSteps())
      until = std::min(until, Clock::systemNow() + 1.0); // a step noticed within a second
    std::unique_lock<std::mutex> lock(mutex_);
    if (posts_.empty() && !stop_)
      cv_.wait_until(lock, systemClockAt(until));
  }
}

void RunLoop::runUntil(double until) {
  double d = until - Clock::now();
  if (d <= 0) {
    runPending();
    return;
  }
  if (Clock::isVirtual())
    advance(d);
  else
    run(d);
}

bool RunLoop::runUntilCondition(const std::function<bool()> &pred, TimeInterval limitSeconds) {
  double realEnd = Clock::systemNow() + limitSeconds;
  for (;;) {
    if (pred())
      return true;
    if (Clock::systemNow() >= realEnd)
      return pred();
    run(0.01);
  }
}

void RunLoop::resetForTesting() {
  std::vector<std::shared_ptr<Item>> items;
  std::vector<std::function<void()>> posts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items.swap(items_);
    posts.swap(posts_);
  }
  for (auto &i : items)
    if (i->timer)
      i->timer->valid_ = false;
}

void RunLoop::stop() {
  stop_ = true;
  cv_.notify_all();
}

Ref<Timer> Timer::scheduledTimer(TimeInterval interval, const Ref<Object> &target,
                                 const std::string &selector, std::function<void(Timer &)> fn, bool repeats) {
  auto t = make<Timer>();
  t->interval_ = interval;
  t->fireDate_ = Clock::now() + std::max(0.0, interval);
  t->repeats_ = repeats;
  t->target_ = target;
  t->selector_ = selector;
  t->fn_ = std::move(fn);
  RunLoop::current().addTimer(t);
  return t;
}

Ref<Timer> Timer::scheduledTimer(TimeInterval interval, const Ref<Object> &target,
                                 const std::string &selector, std::function<void()> fn, bool repeats) {
  return scheduledTimer(interval, target, selector,
                        std::function<void(Timer &)>([f = std::move(fn)](Timer &) { f(); }), repeats);
}

void Timer::invalidate() {
  if (!valid_)
    return;
  valid_ = false;
  if (loop_)
    loop_->removeTimer(this);
  // Dropping the target and the function may release the target; keep ourselves alive meanwhile.
  auto target = std::move(target_);
  auto fn = std::move(fn_);
  target_.reset();
  fn_ = nullptr;
}

void Timer::setFireDate(double d) {
  fireDate_ = d;
  if (valid_ && loop_) {
    RunLoop *loop = loop_;
    auto self = std::static_pointer_cast<Timer>(shared_from_this());
    loop->removeTimer(this);
    loop->addTimer(self);
  }
}

void Timer::fireOnTheClock() {
  if (interval_ > 0)
    setFireDate((std::floor(Clock::now() / interval_) + 1) * interval_);
}

void Timer::fire() {
  if (!valid_ || !fn_)
    return;
  auto keep = std::static_pointer_cast<Timer>(shared_from_this());
  auto fn = fn_; // the function may invalidate this timer
  fn(*this);
}

void performOnMainThread(std::function<void()> fn, bool wait) {
  if (RunLoop::isMainThread()) {
    fn();
    return;
  }
  if (!wait) {
    RunLoop::main().post(std::move(fn));
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  RunLoop::main().post([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  fut.wait();
}

namespace {
// Detached threads still running: the process waits for them before it takes its statics down.
std::mutex gDetachedMutex;
std::condition_variable gDetachedDone;
int gDetachedRunning = 0;
std::multiset<std::string> gDetachedNames;
} // namespace

void detachNewThread(std::function<void()> fn, const std::string &name, DetachedThreadEnd end) {
  if (end == DetachedThreadEnd::NotWaited) {
    std::thread([fn = std::move(fn)] { fn(); }).detach();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(gDetachedMutex);
    ++gDetachedRunning;
    gDetachedNames.insert(name);
  }
  std::thread t([fn = std::move(fn), name] {
    fn();
    std::lock_guard<std::mutex> lock(gDetachedMutex);
    gDetachedNames.erase(gDetachedNames.find(name));
    if (--gDetachedRunning == 0)
      gDetachedDone.notify_all();
  });
  t.detach();
}

std::vector<std::string> runningDetachedThreads() {
  std::lock_guard<std::mutex> lock(gDetachedMutex);
  return std::vector<std::string>(gDetachedNames.begin(), gDetachedNames.end());
}

bool waitForDetachedThreads(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto done = [] { return gDetachedRunning == 0; };
  std::unique_lock<std::mutex> lock(gDetachedMutex);
  if (!RunLoop::isMainThread())
    return gDetachedDone.wait_until(lock, deadline, done);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    lock.unlock();
    RunLoop::main().drainPosts();
    lock.lock();
    gDetachedDone.wait_for(lock, std::chrono::milliseconds(5), done);
  }
  return true;
}
