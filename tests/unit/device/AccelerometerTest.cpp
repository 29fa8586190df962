// The machine's own accelerometer, a Linux IIO device: its folder found among the others, and
// its raw counts read as g with the device's scale and offset, shared or per axis; a device
// that cannot give a whole reading gives none.
#include "AccelerometerKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

class AccelerometerTest : public ::testing::Test {
protected:
  void SetUp() override {
    char name[] = "/tmp/accelerometer-XXXXXX";
    ASSERT_TRUE(mkdtemp(name));
    root = name;
  }
  void TearDown() override {
    Accelerometer::sharedAccelerometer().resetForTesting();
    std::filesystem::remove_all(root);
  }
  std::string root;
};

TEST_F(AccelerometerTest, TheDevicesCountsAreReadAsG) {
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, const char *>> files;
    bool reads;
    double x, y, z;
  } cases[] = {
      {"a shared scale",
       {{"in_accel_x_raw", "1000"},
        {"in_accel_y_raw", "-500"},
        {"in_accel_z_raw", "-1000"},
        {"in_accel_scale", "0.00980665"}},
       true,
       1,
       -0.5,
       -1},
      {"a scale and an offset of each axis's own",
       {{"in_accel_x_raw", "10"},
        {"in_accel_x_scale", "0.980665"},
        {"in_accel_x_offset", "10"},
        {"in_accel_z_raw", "-3"},
        {"in_accel_scale", "3.26888"}},
       true,
       2,
       0,
       -1},
      {"no scale", {{"in_accel_x_raw", "1000"}}, false, 0, 0, 0},
      {"a count that is no number", {{"in_accel_x_raw", "busy"}, {"in_accel_scale", "0.01"}}, false, 0, 0, 0},
      {"no axis", {{"in_accel_scale", "0.01"}, {"in_anglvel_x_raw", "5"}}, false, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string device = root + "/" + c.what;
    std::filesystem::create_directories(device);
    for (auto [name, text] : c.files)
      FakeAccelerometer::write(device + "/" + name, text);
    auto reading = Accelerometer::readSensor(device);
    ASSERT_EQ(reading.has_value(), c.reads);
    if (!reading)
      continue;
    EXPECT_NEAR(reading->x, c.x, 1e-4);
    EXPECT_NEAR(reading->y, c.y, 1e-4);
    EXPECT_NEAR(reading->z, c.z, 1e-4);
  }
}

TEST_F(AccelerometerTest, TheAccelerometerIsTheDeviceWithAnAccelerationAxis) {
  Accelerometer &sensor = Accelerometer::sharedAccelerometer();
  sensor.setSensorFolder(root + "/none");
  EXPECT_FALSE(sensor.hasSensor());
  FakeAccelerometer fake(root + "/iio");
  EXPECT_TRUE(sensor.hasSensor());
  EXPECT_TRUE(Accelerometer::readSensor(fake.device()));
  // A link in place of a count is not followed: that axis is none.
  fake.set(0.5, 0.7, -1);
  std::filesystem::remove(fake.device() + "/in_accel_y_raw");
  std::filesystem::create_symlink(fake.device() + "/in_accel_x_raw", fake.device() + "/in_accel_y_raw");
  auto reading = Accelerometer::readSensor(fake.device());
  ASSERT_TRUE(reading);
  EXPECT_NEAR(reading->x, 0.5, 1e-4);
  EXPECT_EQ(reading->y, 0);
}

} // namespace
