// A fresh home in a temporary folder for tests that touch Documents, Library and Library/Caches
// without starting the application.
#pragma once

#include "Platform/base/RunLoop.h"
#include "Platform/base/Sandbox.h"
#include "Platform/base/Settings.h"
#include "Platform/device/Device.h"
#include "Platform/device/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class SandboxFixture : public ::testing::Test {
protected:
  void SetUp() override {
    RunLoop::setMainThread();
    char tmpl[] = "/tmp/larkwave-files-XXXXXX";
    home = mkdtemp(tmpl);
    ASSERT_TRUE(Sandbox::setHome(home));
    Settings::standard().reset();
    Device::current().resetForTesting();
    Device::current().apply();
    Log::clear();
  }
  void TearDown() override {
    Device::current().resetForTesting();
    Device::current().apply();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  static void writeFile(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string caches() const { return Sandbox::cachesDirectory(); }

  std::string home;
};
