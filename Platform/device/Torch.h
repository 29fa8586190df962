// The camera's torch (the flash used as a light). It counts every switch from off to on, so a
// test can tell a strobe from a steady light.
#pragma once

#include "Platform/base/Object.h"

#include <mutex>

class Torch : public Object {
public:
  static Torch &shared();

  // A phone has one; a pad has none.
  bool hasTorch() const;
  bool isOn() const;
  // Switching on a device without a torch does nothing.
  void setOn(bool on);
  long switchOnCount() const;
  void resetForTesting();

private:
  mutable std::mutex mutex_;
  bool on_ = false;
  long switchOns_ = 0;
};
