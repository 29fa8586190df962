/*
 * Starts, flips and ends the torch strobe on the main run loop. A start request first clears
 * whatever strobe exists, then parks a fresh object in pendingInstance until the delayed call
 * moves it to currentInstance and sets up the repeating timer. Ending a strobe looks at both
 * references, so it is found whether it is still waiting or already flashing. The timer and the
 * delayed call hold only weak references, so these two globals are what keep a strobe alive
 * between calls.
 */
#include "FlashLight.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"
#include "Platform/device/Torch.h"

#include <mutex>

namespace {
std::mutex currentLock;
Ref<FlashLight> currentInstance;
// A strobe made but not yet started (its 0.01 s delay is pending).
Ref<FlashLight> pendingInstance;
} // namespace

FlashLight::~FlashLight() {
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  if (flashTimer_)
    flashTimer_->invalidate();
}

Ref<FlashLight> FlashLight::current() {
  std::lock_guard<std::mutex> guard(currentLock);
  return currentInstance;
}

void FlashLight::showUseFlashLight() {
  if (!Torch::shared().hasTorch())
    return;
  hideUseFlashLight();
  auto light = make<FlashLight>();
  {
    std::lock_guard<std::mutex> guard(currentLock);
    // Without this reference the strobe would be destroyed when the function returns, and its
    // destructor would cancel the delayed start.
    pendingInstance = light;
  }
  Weak<FlashLight> weak = light;
  RunLoop::main().performAfter(0.01, light->token_, "doFlashLight", [weak] {
    if (auto l = weak.lock())
      l->doFlashLight();
  });
}

void FlashLight::hideUseFlashLight() {
  // The references are copied out and the lock released before removeFlashLight runs, because that
  // method locks currentLock itself and a std::mutex must not be locked twice by one thread.
  Ref<FlashLight> running, pending;
  {
    std::lock_guard<std::mutex> guard(currentLock);
    running = currentInstance;
    pending = pendingInstance;
    pendingInstance.reset();
  }
  // A strobe still waiting for its start never starts.
  if (pending)
    RunLoop::main().cancelPreviousPerformRequests(pending->token_.get());
  if (running)
    running->removeFlashLight();
}

void FlashLight::doFlashLight() {
  {
    std::lock_guard<std::mutex> guard(currentLock);
    currentInstance = self<FlashLight>();
    if (pendingInstance.get() == this)
      pendingInstance.reset();
  }
  // The capture session runs from the first start to the removal.
  sessionRunning_ = true;
  // A second call on the same strobe replaces its timer, so two timers never toggle the torch
  // against each other.
  if (flashTimer_)
    flashTimer_->invalidate();
  Weak<FlashLight> weak = self<FlashLight>();
  flashTimer_ = Timer::scheduledTimer(
      0.1, token_, "toggleFlashlight",
      [weak] {
        if (auto l = weak.lock())
          l->toggleFlashlight();
      },
      true);
  Log::line("FlashLight strobe on");
}

void FlashLight::toggleFlashlight() {
  Torch &torch = Torch::shared();
  // Flips whatever state the torch reports, so a full on-off cycle takes two ticks, 0.2 s.
  torch.setOn(!torch.isOn());
}

void FlashLight::removeFlashLight() {
  if (flashTimer_) {
    flashTimer_->invalidate();
    flashTimer_.reset();
  }
  RunLoop::main().cancelPreviousPerformRequests(token_.get());
  // Stopping the capture session ends the torch.
  if (sessionRunning_) {
    sessionRunning_ = false;
    Torch::shared().setOn(false);
    Log::line("FlashLight strobe off");
  }
  // Resetting currentInstance may drop the last reference to this object. keep is declared before
  // guard, so the mutex is released before the object can go.
  Ref<FlashLight> keep = self<FlashLight>();
  std::lock_guard<std::mutex> guard(currentLock);
  if (currentInstance.get() == this)
    currentInstance.reset();
}

bool FlashLight::isRunning() const { return flashTimer_ && flashTimer_->isValid(); }
