// A Linux IIO accelerometer of the test's own: under `root`, the device folder "iio:device1"
// with a shared scale of a thousandth of g a count and axes the test sets in g, after a device
// that is no accelerometer. The shared accelerometer is pointed at it.
#pragma once

#include "Platform/device/Accelerometer.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

class FakeAccelerometer {
public:
  explicit FakeAccelerometer(const std::string &root) : root_(root), device_(root + "/iio:device1") {
    std::filesystem::create_directories(device_);
    std::filesystem::create_directories(root + "/iio:device0");
    write(root + "/iio:device0/in_anglvel_x_raw", "12");
    write(device_ + "/in_accel_scale", "0.009806650");
    set(0, 0, -1);
    Accelerometer::sharedAccelerometer().setSensorFolder(root);
  }
  const std::string &device() const { return device_; }
  void set(double x, double y, double z) {
    write(device_ + "/in_accel_x_raw", std::to_string(std::lround(x * 1000)));
    write(device_ + "/in_accel_y_raw", std::to_string(std::lround(y * 1000)));
    write(device_ + "/in_accel_z_raw", std::to_string(std::lround(z * 1000)));
  }
  static void write(const std::string &path, const std::string &text) { std::ofstream(path) << text << "\n"; }

private:
  std::string root_, device_;
};
