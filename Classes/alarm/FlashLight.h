// Strobes the camera torch every 0.1 s while an alarm rings. One strobe at a time: the class
// keeps the current instance, and the class operations act on it.
#pragma once

#include "Platform/base/Object.h"

class Timer;

class FlashLight : public Object {
public:
  ~FlashLight() override;

  // When the device has a torch: a new strobe starts 0.01 s later (a strobe already running is
  // removed first, so two never toggle against each other). Otherwise nothing.
  static void showUseFlashLight();
  // Removes the current strobe (nothing when there is none).
  static void hideUseFlashLight();
  // The current strobe, null when none runs (tests and the console).
  static Ref<FlashLight> current();

  void doFlashLight();
  void toggleFlashlight();
  void removeFlashLight();

  bool isRunning() const;

private:
  // Target of the toggle timer and the delayed start, so that neither keeps the strobe alive.
  Ref<Object> token_ = make<Object>();
  Ref<Timer> flashTimer_;
  bool sessionRunning_ = false;
};
