// A stored target and action: the target is not owned; the action runs only while the target
// lives (or always, when it was given without one).
#pragma once

#include "Platform/base/Object.h"

#include <functional>
#include <string>

using ActionFn = std::function<void(const Ref<Object> &sender)>;

struct TargetAction {
  Weak<Object> target;
  const Object *targetPtr = nullptr; // identity for removal, may be null
  bool hasTarget = false;
  std::string selector; // "buttonPressed:", for descriptions and removal
  ActionFn fn;
  unsigned events = 0;

  TargetAction() = default;
  TargetAction(const Ref<Object> &t, std::string sel, ActionFn f, unsigned ev = 0)
      : target(t), targetPtr(t.get()), hasTarget(t != nullptr), selector(std::move(sel)), fn(std::move(f)),
        events(ev) {}
  // Runs the action with the sender, keeping the target alive meanwhile. Returns whether it ran.
  bool send(const Ref<Object> &sender) const {
    if (!fn)
      return false;
    Ref<Object> keep;
    if (hasTarget) {
      keep = target.lock();
      if (!keep)
        return false;
    }
    fn(sender);
    return true;
  }
};
