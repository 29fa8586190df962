/*
 * Delivers named notifications by calling the registered functions on the posting thread, in order
 * of registration. post() collects matching Shared handles under mutex_, releases it, then calls
 * each function under that handle's own deliver lock. removeWhere() takes the same two locks one
 * after the other, and the alive flag tells a post that has already collected a handle to skip it.
 */
#include "Platform/base/NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter() {
  static NotificationCenter *center = new NotificationCenter();
  return *center;
}

void NotificationCenter::addObserver(const Object *observer, const std::string &name,
                                     std::function<void(const Notification &)> fn, const Object *object) {
  Entry e;
  e.observer = observer;
  e.name = name;
  e.object = object;
  e.shared = std::make_shared<Entry::Shared>();
  e.shared->fn = std::move(fn);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  e.id = next_++;
  entries_.push_back(std::move(e));
}

void NotificationCenter::removeWhere(const std::function<bool(const Entry &)> &pred) {
  // The handles outlive their erased entries, so mutex_ can be released before waiting on deliver.
  // Waiting with mutex_ held would deadlock with a callback on another thread that calls
  // addObserver().
  std::vector<std::shared_ptr<Entry::Shared>> removed;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (pred(*it)) {
        removed.push_back(it->shared);
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Wait for a delivery in progress on another thread, so that none reaches the observer
  // after this returns. A removal from inside the observer's own callback passes at once.
  for (auto &s : removed) {
    std::lock_guard<std::recursive_mutex> lock(s->deliver);
    s->alive = false;
  }
}

void NotificationCenter::removeObserver(const Object *observer) {
  removeWhere([&](const Entry &e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const Object *observer, const std::string &name) {
  removeWhere([&](const Entry &e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::post(const std::string &name, const Ref<Object> &object, const Value &userInfo) {
  post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification &n) {
  std::vector<std::shared_ptr<Entry::Shared>> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An entry without an object matches every sender; otherwise the addresses must be equal.
    for (auto &e : entries_)
      if (e.name == n.name && (!e.object || e.object == n.object.get())) targets.push_back(e.shared);
  }
  for (auto &s : targets) {
    // Recursive, so a callback may post the same name again and be re-entered on its own thread.
    std::lock_guard<std::recursive_mutex> lock(s->deliver);
    if (!s->alive) continue;
    auto fn = s->fn;
    fn(n);
  }
}

size_t NotificationCenter::observerCount(const std::string &name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  size_t n = 0;
  for (auto &e : entries_)
    if (e.name == name) ++n;
  return n;
}
