// The accelerometer: readings in g (gravity is z = -1 when the device lies face up) go to its
// delegate on the main thread. The host's sensors feed it; a shake is one reading well above
// 1.5 g on the x axis followed by one at rest.
#pragma once

#include "Platform/base/Object.h"

#include <mutex>

struct Acceleration {
  double x = 0;
  double y = 0;
  double z = -1;
  double timestamp = 0;
};

class Accelerometer;

class AccelerometerDelegate {
public:
  virtual ~AccelerometerDelegate() = default;
  virtual void accelerometer_didAccelerate(Accelerometer &accelerometer,
                                           const Acceleration &acceleration) = 0;
};

class Accelerometer : public Object {
public:
  static Accelerometer &sharedAccelerometer();

  double updateInterval() const;
  void setUpdateInterval(double seconds);
  Weak<AccelerometerDelegate> delegate() const;
  void setDelegate(const Weak<AccelerometerDelegate> &d);
  // Clears the delegate when it is this one (a delegate going away calls this).
  void clearDelegate(const AccelerometerDelegate *d);

  // The sensor reports one reading (main thread); it goes to the delegate when there is one.
  // Returns whether a delegate heard it.
  bool report(const Acceleration &a);
  // A shake: a reading of 2.2 g on x, then one at rest. Returns how many readings a delegate heard.
  int shake();
  long readingsDelivered() const;
  void resetForTesting();

private:
  mutable std::mutex mutex_;
  double interval_ = 0.1;
  Weak<AccelerometerDelegate> delegate_;
  long delivered_ = 0;
};
