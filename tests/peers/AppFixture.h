// A whole application in a fresh sandbox on the virtual clock: the bundle the build made, a new
// home in a temporary folder, the device's default profile, and the real application delegate.
#pragma once

#include "Classes/core/LarkwaveAppDelegate.h"
#include "Platform/device/Application.h"

#include <gtest/gtest.h>

#include <string>

class AppFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program as a new process would on the current home (settings, notifications
  // and the store read back from disk), launched with the given options.
  Ref<LarkwaveAppDelegate> launch(const LaunchOptions &options = {});
  // Moves the virtual clock on, firing what falls due.
  void advance(double seconds);
  // Log lines since the fixture started that contain the text, in order.
  std::vector<std::string> logLines(const std::string &containing) const;

  std::string home;
  Ref<LarkwaveAppDelegate> app;

  // 2026-12-15 06:59:00 in Europe/Berlin.
  static double startTime();
};
