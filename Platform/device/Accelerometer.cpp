/*
 * Reads an IIO accelerometer on a background thread and posts each reading to the main run loop,
 * where report hands it to the delegate. Setting a live delegate starts the thread; it waits on
 * wake_ between readings, and stopReading sets stopping_ and joins it. mutex_ guards the settings,
 * the weak delegate and the counter, and is released around sensor reads and the delegate's call.
 * shake sends two fixed readings through the same report.
 */
#include "Platform/device/Accelerometer.h"

#include "Platform/base/FileManager.h"
#include "Platform/base/Log.h"
#include "Platform/base/RunLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr double kStandardGravity = 9.80665; // m/s^2 in one g
constexpr size_t kMostDevices = 64;          // IIO devices looked at, at the most

// A number in a small regular file (a sysfs attribute), read bounded; none when it is not one.
std::optional<double> readNumber(const std::string &path) {
  // A sysfs attribute says it holds a page (4096 bytes), whatever it holds.
  auto bytes = FileManager::readData(path, 4096);
  if (!bytes || bytes->empty())
    return std::nullopt;
  char buf[64];
  // At most 63 bytes are kept, which leaves room for the zero that strtod needs at the end.
  size_t n = std::min(bytes->size(), sizeof buf - 1);
  std::memcpy(buf, bytes->data(), n);
  buf[n] = 0;
  char *end = nullptr;
  double v = std::strtod(buf, &end);
  // The number must end at the end of the text, a newline or a space: "-512\n" gives -512, "12ab"
  // gives none.
  if (end == buf || (*end && *end != '\n' && *end != ' '))
    return std::nullopt;
  return v;
}

bool isRegularFile(const std::string &path) {
  std::error_code ec;
  // symlink_status does not follow a link at the end of the path, so a link does not count as a
  // regular file; with the error code a missing file gives false instead of an exception.
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

bool hasAccelerationAxis(const std::string &device) {
  for (const char *axis : {"x", "y", "z"})
    if (isRegularFile(device + "/in_accel_" + axis + "_raw"))
      return true;
  return false;
}

} // namespace

Accelerometer &Accelerometer::sharedAccelerometer() {
  static Ref<Accelerometer> a = make<Accelerometer>();
  return *a;
}

// Destroying a std::thread that is still joinable ends the program, so the reader is joined first.
Accelerometer::~Accelerometer() { stopReading(); }

double Accelerometer::updateInterval() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interval_;
}

void Accelerometer::setUpdateInterval(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Zero, negative and NaN values become 0.01 s. The reader copies the interval on each round, so
  // a wait already under way keeps its old length.
  interval_ = seconds > 0 ? seconds : 0.01;
}

Weak<AccelerometerDelegate> Accelerometer::delegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delegate_;
}

void Accelerometer::setDelegate(const Weak<AccelerometerDelegate> &d) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = d;
  }
  // Wakes a reader that sleeps for want of a delegate. The lock is already released, as
  // startReading takes it again.
  wake_.notify_all();
  if (!d.expired())
    startReading();
}

void Accelerometer::clearDelegate(const AccelerometerDelegate *d) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto cur = delegate_.lock();
  // Comparing identities keeps a departing delegate from removing the one that replaced it.
  if (!cur || cur.get() == d)
    delegate_.reset();
}

bool Accelerometer::hasDelegate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !delegate_.expired();
}

bool Accelerometer::hasSensor() { return !sensorDevice().empty(); }

void Accelerometer::setSensorFolder(const std::string &folder) {
  // This must come before the lock, since stopReading takes the same mutex. Reading does not
  // resume here; the next setDelegate with a live delegate starts it.
  stopReading();
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
  device_.reset();
}

std::string Accelerometer::sensorDevice() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty string is cached too, so a search that found nothing is not repeated until the
    // folder is set or everything is reset.
    if (device_)
      return *device_;
    const char *env = std::getenv("LARKWAVE_IIO_DEVICES");
    folder = folder_ ? *folder_ : env && *env ? env : kSensorFolder;
  }
  // The first device, by name, with an acceleration axis (a device folder is the kernel's link).
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end;
       !ec && it != end && names.size() < kMostDevices; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Names sort as text, so "iio:device10" comes before "iio:device2".
  std::sort(names.begin(), names.end());
  std::string found;
  for (const auto &name : names)
    if (hasAccelerationAxis(folder + "/" + name)) {
      found = folder + "/" + name;
      break;
    }
  if (!found.empty())
    Log::line("device: the accelerometer is " + found);
  std::lock_guard<std::mutex> lock(mutex_);
  // The search ran without the lock, so another thread may have stored its answer first; that one
  // is kept.
  if (!device_)
    device_ = found;
  return *device_;
}

std::optional<Acceleration> Accelerometer::readSensor(const std::string &device) {
  // The axis's own file wins over the shared one: in_accel_x_scale is tried before in_accel_scale.
  auto attribute = [&](const std::string &axis, const char *what) {
    auto own = readNumber(device + "/in_accel_" + axis + "_" + what);
    return own ? own : readNumber(device + "/in_accel_" + what);
  };
  // z starts at 0 here, not at the struct's default of -1, so that a missing axis reads 0. The
  // timestamp 0 makes report fill in the time.
  Acceleration a{0, 0, 0, 0};
  double *axes[] = {&a.x, &a.y, &a.z};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    std::string axis(1, char('x' + i));
    if (!isRegularFile(device + "/in_accel_" + axis + "_raw"))
      continue;
    auto raw = readNumber(device + "/in_accel_" + axis + "_raw");
    auto scale = attribute(axis, "scale");
    // A missing offset counts as 0, but raw and scale are required. Raw 1000 with scale 0.00980665
    // is 9.80665 m/s^2, which is 1 g.
    if (!raw || !scale)
      return std::nullopt; // busy (the device streams to a buffer) or not a reading
    *axes[i] = (*raw + attribute(axis, "offset").value_or(0)) * *scale / kStandardGravity;
    any = true;
  }
  if (!any)
    return std::nullopt;
  return a;
}

void Accelerometer::startReading() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A thread that has ended stays joinable until joined, so on a machine without a sensor later
  // delegates do not start another.
  if (reader_.joinable())
    return;
  stopping_ = false;
  reader_ = std::thread([this] { readWhileListened(); });
}

// The sensor's thread: a reading each update interval while a delegate listens, handed to the
// main thread; it ends at once on a machine without a sensor.
void Accelerometer::readWhileListened() {
  std::string device = sensorDevice();
  if (device.empty())
    return;
  Weak<Accelerometer> weak = self<Accelerometer>();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (delegate_.expired()) {
      wake_.wait(lock);
      continue;
    }
    double interval = interval_;
    // File reads happen unlocked, so that setters and report on other threads need not wait for
    // the sensor.
    lock.unlock();
    if (auto reading = readSensor(device))
      RunLoop::main().post([weak, r = *reading] {
        if (auto me = weak.lock())
          me->report(r);
      });
    lock.lock();
    // The predicate tests stopping_ alone: a new delegate does not cut the interval short, but
    // stopReading does.
    wake_.wait_for(lock, std::chrono::duration<double>(interval), [this] { return stopping_; });
  }
}

void Accelerometer::stopReading() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, because the reader needs mutex_ to wake up and leave its loop.
  if (reader_.joinable())
    reader_.join();
}

bool Accelerometer::report(const Acceleration &a) {
  Ref<AccelerometerDelegate> d;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The strong reference keeps the delegate alive through the call below, which runs unlocked so
    // that it may call back into this object.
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
  // Each reading looks up the delegate again, so one that clears itself on the first gives a
  // result of 1.
  heard += report({2.2, 0.4, -1.0, 0}) ? 1 : 0;
  heard += report({0.0, 0.0, -1.0, 0}) ? 1 : 0;
  return heard;
}

long Accelerometer::readingsDelivered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

void Accelerometer::resetForTesting() {
  stopReading();
  std::lock_guard<std::mutex> lock(mutex_);
  interval_ = 0.1;
  delegate_.reset();
  delivered_ = 0;
  folder_.reset();
  device_.reset();
}
