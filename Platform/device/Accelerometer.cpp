#include "Platform/device/Accelerometer.h"

#include "Platform/base/RunLoop.h"
#include "Platform/base/Log.h"

Accelerometer &Accelerometer::sharedAccelerometer() {
  static Ref<Accelerometer> a = make<Accelerometer>();
  return *a;
}

double Accelerometer::updateInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_;
}

void Accelerometer::setUpdateInterval(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ = seconds > 0 ? seconds : 0.01;
}

Weak<AccelerometerDelegate> Accelerometer::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}

void Accelerometer::setDelegate(const Weak<AccelerometerDelegate> &d) {
  std::lock_guard<std::mutex> lock(mutex_);
  delegate_ = d;
}

void Accelerometer::clearDelegate(const AccelerometerDelegate *d) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto cur = delegate_.lock();
  if (!cur || cur.get() == d)
    delegate_.reset();
}

bool Accelerometer::report(const Acceleration &a) {
  Ref<AccelerometerDelegate> d;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    d = delegate_.lock();
    if (d)
      ++delivered_;
  }
  if (!d)
    return false;
  Acceleration reading = a;
  if (reading.timestamp == 0)
    reading.timestamp = Clock::now();
  d->accelerometer_didAccelerate(*this, reading);
  return true;
}

int Accelerometer::shake() {
  Log::line("device: shake");
  int heard = 0;
  heard += report({2.2, 0.4, -1.0, 0}) ? 1 : 0;
  heard += report({0.0, 0.0, -1.0, 0}) ? 1 : 0;
  return heard;
}

long Accelerometer::readingsDelivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void Accelerometer::resetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ = 0.1;
  delegate_.reset();
  delivered_ = 0;
}
