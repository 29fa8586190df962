/*
 * Models the torch as a flag and a counter in memory, both guarded by one mutex.
 */
#include "Platform/device/Torch.h"

#include "Platform/device/Device.h"

Torch &Torch::shared() {
  static Ref<Torch> t = make<Torch>();
  return *t;
}

bool Torch::hasTorch() const { return !Device::current().isPad(); }

bool Torch::isOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return on_;
}

void Torch::setOn(bool on) {
  // Switching off goes through even on a pad.
  if (on && !hasTorch())
    return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Repeats add nothing: on, on, off, on counts 2.
  if (on && !on_)
    ++switchOns_;
  on_ = on;
}

long Torch::switchOnCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return switchOns_;
}

void Torch::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  on_ = false;
  switchOns_ = 0;
}
