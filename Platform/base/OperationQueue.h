// Operations and the queue that runs them on worker threads of its own, at most a given number
// at a time, in the order they were added.
//
// Cancelling marks an operation: one that has not started is then skipped, one that runs may
// look at isCancelled() and stop early. A queue that goes away cancels what it still holds; an
// operation already running finishes on its thread, which ends after it (no thread is joined).
#pragma once

#include "Platform/base/Object.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

class Operation : public Object {
public:
  // The work; runs on one of the queue's threads.
  virtual void main() {}
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isFinished() const { return finished_; }

  // Run by the queue: main() unless cancelled, then marked finished.
  void start_();

private:
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};
};

// An operation made of a function.
class BlockOperation : public Operation {
public:
  static Ref<BlockOperation> blockOperationWithBlock(std::function<void()> block);
  void main() override;

private:
  std::function<void()> block_;
};

class OperationQueue : public Object {
public:
  OperationQueue();
  ~OperationQueue() override; // cancels every operation still queued

  // 1 by default.
  void setMaxConcurrentOperationCount(size_t count);

  void addOperation(const Ref<Operation> &operation);
  void addOperationWithBlock(std::function<void()> block);
  // Cancels every operation queued or running.
  void cancelAllOperations();
  // Operations queued or running.
  size_t operationCount() const;
  // Blocks the calling thread until no operation is queued or running (never from one of them).
  void waitUntilAllOperationsAreFinished();

  struct State;

private:
  std::shared_ptr<State> state_;
};
