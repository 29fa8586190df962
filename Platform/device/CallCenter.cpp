/*
 * Hands a reported call state to the handlers of the live centres. Setting a handler enters its
 * centre in a process-wide weak list; reportCallState drops dead entries, copies the handlers
 * under the list's lock and runs them on detached threads after releasing it.
 */
#include "Platform/device/CallCenter.h"

#include "Platform/base/Log.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {
std::mutex gCentersMutex;
std::vector<Weak<CallCenter>> gCenters;
std::string gCallID;
int gCallCount = 0;
} // namespace

void CallCenter::setCallEventHandler(std::function<void(const Call &)> fn) {
  {
    // This lock must end before gCentersMutex is taken: reportCallState takes the two in the
    // opposite order.
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(fn);
  }
  // Known to the telephone from the first handler on.
  std::lock_guard<std::mutex> lock(gCentersMutex);
  auto self = std::static_pointer_cast<CallCenter>(shared_from_this());
  for (auto &w : gCenters)
    if (w.lock() == self)
      return;
  gCenters.push_back(self);
}

std::function<void(const Call &)> CallCenter::callEventHandler() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handler_;
}

std::shared_ptr<std::atomic<bool>> CallCenter::reportCallState(const std::string &state) {
  std::vector<std::function<void(const Call &)>> handlers;
  Call call;
  {
    std::lock_guard<std::mutex> lock(gCentersMutex);
    // Reports share an id until a disconnect clears it: incoming, connected, disconnected all
    // carry call-1, the next report call-2.
    if (gCallID.empty())
      gCallID = "call-" + std::to_string(++gCallCount);
    call.callID = gCallID;
    call.callState = state;
    if (state == kCallStateDisconnected)
      gCallID.clear();
    for (auto it = gCenters.begin(); it != gCenters.end();) {
      if (auto c = it->lock()) {
        if (auto h = c->callEventHandler())
          handlers.push_back(h);
        ++it;
      } else {
        it = gCenters.erase(it);
      }
    }
  }
  Log::line("device: call " + state);
  // Starts true without handlers, since no thread would set it.
  auto done = std::make_shared<std::atomic<bool>>(handlers.empty());
  if (handlers.empty())
    return done;
  auto left = std::make_shared<std::atomic<int>>(int(handlers.size()));
  for (auto &h : handlers) {
    std::thread([h, call, done, left] {
      h(call);
      if (--*left == 0)
        *done = true;
    }).detach();
  }
  return done;
}
