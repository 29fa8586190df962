/*
 * Runs operations on detached threads that are started on demand and end when no work waits. Queue
 * and workers share a State through shared_ptr; its mutex guards the lists and counters and is
 * released while an operation runs. addOperation() queues and calls startWorkers(); each worker
 * loops in work() and signals idle once both lists are empty.
 */
#include "Platform/base/OperationQueue.h"

#include "Platform/base/RunLoop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

void Operation::start_() {
  if (!cancelled_)
    main();
  // Set for a cancelled operation too, so finished does not mean that main() ran.
  finished_ = true;
}

Ref<BlockOperation> BlockOperation::blockOperationWithBlock(std::function<void()> block) {
  auto op = make<BlockOperation>();
  op->block_ = std::move(block);
  return op;
}

void BlockOperation::main() {
  if (block_)
    block_();
}

// Shared by the queue and its worker threads, so that a worker outlives a queue that went away
// while its operation ran.
struct OperationQueue::State {
  mutable std::mutex mutex;
  std::condition_variable idle;
  std::deque<Ref<Operation>> waiting;
  std::vector<Ref<Operation>> running;
  size_t maxConcurrent = 1;
  size_t workers = 0;
  bool closed = false;

  // Starts workers while there is work and room (mutex held).
  void startWorkers(const std::shared_ptr<State> &self) {
    // With a limit of 3, one worker busy and one operation waiting, 1 < 2 starts a second worker
    // and 2 < 2 stops there. A worker between two operations still counts, and it takes the
    // waiting one itself.
    while (!closed && workers < maxConcurrent && workers < waiting.size() + running.size()) {
      ++workers;
      detachNewThread([self] { self->work(); }, "OperationQueue");
    }
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!waiting.empty() && !closed) {
      Ref<Operation> op = waiting.front();
      waiting.pop_front();
      running.push_back(op);
      lock.unlock();
      op->start_();
      lock.lock();
      std::erase(running, op);
      lock.unlock();
      // This may be the last reference, and a destructor that called back into the queue would
      // deadlock on the mutex if it were held.
      op.reset(); // an operation goes on the thread that ran it, outside the lock
      lock.lock();
    }
    --workers;
    if (waiting.empty() && running.empty())
      idle.notify_all();
  }
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
  // Comes before the lock below because it takes the same non-recursive mutex.
  cancelAllOperations();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->closed = true;
  state_->waiting.clear();
}

void OperationQueue::setMaxConcurrentOperationCount(size_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A limit of 0 would start no worker and leave operations waiting forever, so it counts as 1.
  state_->maxConcurrent = count ? count : 1;
  state_->startWorkers(state_);
}

void OperationQueue::addOperation(const Ref<Operation> &operation) {
  if (!operation)
    return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->waiting.push_back(operation);
  state_->startWorkers(state_);
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
  addOperation(BlockOperation::blockOperationWithBlock(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (auto &op : state_->waiting)
    op->cancel();
  for (auto &op : state_->running)
    op->cancel();
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->waiting.size() + state_->running.size();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->waiting.empty() && state_->running.empty(); });
}
