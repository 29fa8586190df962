// The accelerometer: readings in g (gravity is z = -1 when the device lies face up) go to its
// delegate on the main thread. A machine's own sensor, a Linux IIO accelerometer (the
// in_accel_{x,y,z}_raw of a device under the sensor folder, as convertible laptops have), is read
// on a thread of the accelerometer's own at the update interval while a delegate listens. A shake
// that comes another way (the console, a shake of the pointer over the window) is one reading
// well above 1.5 g on the x axis followed by one at rest.
#pragma once

#include "Platform/base/Object.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
  // Where the kernel lists its IIO devices; LARKWAVE_IIO_DEVICES names another folder.
  static constexpr const char *kSensorFolder = "/sys/bus/iio/devices";

  static Accelerometer &sharedAccelerometer();
  ~Accelerometer() override;

  double updateInterval() const;
  void setUpdateInterval(double seconds);
  Weak<AccelerometerDelegate> delegate() const;
  void setDelegate(const Weak<AccelerometerDelegate> &d);
  // Clears the delegate when it is this one (a delegate going away calls this).
  void clearDelegate(const AccelerometerDelegate *d);
  // Whether a delegate listens now.
  bool hasDelegate() const;

  // Whether the machine has an accelerometer of its own (looked for once in the sensor folder).
  bool hasSensor();
  // The folder the IIO devices are looked for in (tests: a tree of their own).
  void setSensorFolder(const std::string &folder);
  // One reading of the IIO device in `deviceFolder`, in g: each axis (raw + offset) x scale in
  // m/s^2, an axis the device lacks 0; none when it has no axis or one cannot be read.
  static std::optional<Acceleration> readSensor(const std::string &deviceFolder);

  // The sensor reports one reading (main thread); it goes to the delegate when there is one.
  // Returns whether a delegate heard it.
  bool report(const Acceleration &a);
  // A shake: a reading of 2.2 g on x, then one at rest. Returns how many readings a delegate heard.
  int shake();
  long readingsDelivered() const;
  void resetForTesting();

private:
  std::string sensorDevice(); // the device folder ("" when none), looked for once
  void startReading();        // the sensor's thread, when a delegate listens and there is a sensor
  void readWhileListened();   // that thread
  void stopReading();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  double interval_ = 0.1;
  Weak<AccelerometerDelegate> delegate_;
  long delivered_ = 0;
  std::optional<std::string> folder_; // the sensor folder set by a test
  std::optional<std::string> device_; // the sensor's device folder once looked for
  std::thread reader_;
  bool stopping_ = false;
};
