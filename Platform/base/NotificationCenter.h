// The notification centre: named notifications with an object and user info, delivered
// synchronously on the posting thread. Thread-safe; after removeObserver returns no later
// delivery reaches that observer.
#pragma once

#include "Platform/base/Object.h"
#include "Platform/base/Value.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct Notification {
  std::string name;
  Ref<Object> object;   // the sender, may be null
  Value userInfo;       // a dictionary or nil
};

class NotificationCenter {
public:
  static NotificationCenter &defaultCenter();

  // observer: identifies the registration for removal (not retained).
  // object: when given, only notifications posted with that object are delivered.
  void addObserver(const Object *observer, const std::string &name,
                   std::function<void(const Notification &)> fn, const Object *object = nullptr);
  void removeObserver(const Object *observer);
  void removeObserver(const Object *observer, const std::string &name);
  void post(const std::string &name, const Ref<Object> &object = nullptr, const Value &userInfo = Value());
  void post(const Notification &n);
  size_t observerCount(const std::string &name);

private:
  struct Entry {
    uint64_t id;
    const Object *observer;
    std::string name;
    const Object *object;
    struct Shared {
      std::recursive_mutex deliver; // held while the observer's function runs
      bool alive = true;
      std::function<void(const Notification &)> fn;
    };
    std::shared_ptr<Shared> shared;
  };
  void removeWhere(const std::function<bool(const Entry &)> &pred);
  std::recursive_mutex mutex_;
  std::vector<Entry> entries_;
  uint64_t next_ = 1;
};
