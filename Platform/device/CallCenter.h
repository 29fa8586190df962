// Phone calls: a call-event source whose handler hears every change of a call's state on the
// call-event thread (not the main thread), as a phone's call centre reports them.
#pragma once

#include "Platform/base/Object.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

inline constexpr const char *kCallStateDialing = "CallStateDialing";
inline constexpr const char *kCallStateIncoming = "CallStateIncoming";
inline constexpr const char *kCallStateConnected = "CallStateConnected";
inline constexpr const char *kCallStateDisconnected = "CallStateDisconnected";

struct Call {
  std::string callID;
  std::string callState; // one of kCallState...
};

class CallCenter : public Object {
public:
  // The handler runs on the call-event thread.
  void setCallEventHandler(std::function<void(const Call &)> fn);
  std::function<void(const Call &)> callEventHandler() const;

  // The telephone reports a call state to every call centre with a handler, each on a thread
  // of its own. The returned flag turns true once every handler has returned (the caller may
  // turn the main run loop meanwhile, since handlers often hop to the main thread).
  static std::shared_ptr<std::atomic<bool>> reportCallState(const std::string &state);

private:
  mutable std::mutex mutex_;
  std::function<void(const Call &)> handler_;
};
