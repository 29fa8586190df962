// The operation queue: one operation at a time in the order added, cancelled operations skipped,
// and a queue that goes away while an operation runs.
#include "Platform/base/OperationQueue.h"
#include "Platform/base/RunLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(OperationQueueTest, RunsOneAtATimeInOrderAndSkipsWhatIsCancelled) {
  auto queue = make<OperationQueue>();
  std::mutex m;
  std::vector<int> ran;
  std::atomic<int> running{0}, most{0};
  // The first operation holds the queue until the test has cancelled one that waits behind it.
  std::promise<void> cancelled;
  std::shared_future<void> gate = cancelled.get_future().share();
  std::vector<Ref<Operation>> ops;
  for (int i = 0; i < 6; ++i) {
    ops.push_back(BlockOperation::blockOperationWithBlock([&, i] {
      int now = ++running;
      most = std::max(most.load(), now);
      if (i == 0)
        gate.wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(5)); // room for a second one to start
      {
        std::lock_guard<std::mutex> lock(m);
        ran.push_back(i);
      }
      --running;
    }));
  }
  for (auto &op : ops)
    queue->addOperation(op);
  ops[4]->cancel();
  cancelled.set_value();
  queue->waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 5}));
  EXPECT_EQ(most.load(), 1);
  EXPECT_TRUE(ops[4]->isFinished());
  EXPECT_EQ(queue->operationCount(), 0u);
}

TEST(OperationQueueTest, AQueueThatGoesAwayCancelsWhatWaitsAndLetsTheRunningOneEnd) {
  std::atomic<bool> started{false}, release{false}, firstEnded{false}, secondRan{false};
  auto first = BlockOperation::blockOperationWithBlock([&] {
    started = true;
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    firstEnded = true;
  });
  {
    auto queue = make<OperationQueue>();
    queue->addOperation(first);
    queue->addOperationWithBlock([&] { secondRan = true; });
    while (!started)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } // gone while the first one runs: the caller does not wait for it
  EXPECT_TRUE(first->isCancelled());
  release = true;
  // The worker ends only once it has looked for more: a second one still waiting would run first.
  EXPECT_TRUE(waitForDetachedThreads(60)) << "the queue's worker ended";
  EXPECT_TRUE(first->isFinished());
  EXPECT_TRUE(firstEnded);
  EXPECT_FALSE(secondRan);
}

} // namespace
