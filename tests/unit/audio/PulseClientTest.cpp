// The connection to the sound server, on a real server of the test's own: its timers run on the
// loop's thread in the order they are due, also when the loop finds several due at once.
#include "SoundServerFixture.h"

#include "Platform/audio/PulseClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(PulseClientTest, TimersFoundDueTogetherRunInTheOrderTheyAreDueAndACancelledOneNever) {
  SoundServerFixture server;
  ASSERT_TRUE(server.start()) << server.error();
  PulseClient client;
  std::string why;
  ASSERT_TRUE(client.start("larkwave-test", "larkwave.test", nullptr, why)) << why;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> ran;
  ASSERT_TRUE(client.withLoop([&] {
    // Set while the loop's thread waits for its lock, as it does for the CPU on a busy machine,
    // and held until the last is due: the loop then finds them all due together.
    std::vector<pa_time_event *> timers;
    for (int i = 0; i < 5; ++i)
      timers.push_back(client.after(pa_usec_t(1000 + 200 * i), [&, i] {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(i);
        cv.notify_all();
      }));
    client.cancel(timers[2]);
    const pa_usec_t lastDue = pa_rtclock_now() + 1000 + 200 * 4;
    while (pa_rtclock_now() <= lastDue)
      std::this_thread::yield();
  }));
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ran.size() >= 4; }));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 3, 4}));
}

} // namespace
