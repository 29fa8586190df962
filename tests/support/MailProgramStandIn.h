// A mail program for tests: takes every mail (or, told so, refuses each) at once and keeps what
// it took, so that no test reaches the desktop's own mail program.
#pragma once

#include "Platform/device/MailProgram.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class RecordingMailProgram : public MailProgram {
public:
  std::string className() const override { return "RecordingMailProgram"; }
  bool isAvailable() const override { return available; }
  void handOver(const MailMessage &mail, Done done) override {
    if (!available || refuses)
      return done(false, "the test's mail program refused the mail");
    taken.push_back(mail);
    done(true, "");
  }
  bool available = true;
  bool refuses = false;
  std::vector<MailMessage> taken;
};

// A stand-in for the desktop's `xdg-email` in a folder put first on the PATH while it lives: it
// writes its arguments (a NUL after each) and ends with the status it is given.
class XdgEmailStandIn {
public:
  XdgEmailStandIn(const std::string &folder, int status) : bin_(std::filesystem::path(folder) / "bin") {
    const char *path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    std::filesystem::create_directories(bin_);
    std::filesystem::path tool = bin_ / "xdg-email";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << (bin_ / "args").string() << "'\nexit "
                        << status << "\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin_.string() + ":" + savedPath_).c_str(), 1);
  }
  ~XdgEmailStandIn() { ::setenv("PATH", savedPath_.c_str(), 1); }
  XdgEmailStandIn(const XdgEmailStandIn &) = delete;
  XdgEmailStandIn &operator=(const XdgEmailStandIn &) = delete;

  // Takes the stand-in away, and every other program with it (the PATH is its folder alone).
  void remove() {
    std::filesystem::remove(bin_ / "xdg-email");
    ::setenv("PATH", bin_.string().c_str(), 1);
  }
  // The arguments of its last run.
  std::vector<std::string> recorded() const {
    std::ifstream in(bin_ / "args", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::string> args;
    std::string one;
    for (char c : all.str()) {
      if (c == '\0') {
        args.push_back(one);
        one.clear();
      } else {
        one += c;
      }
    }
    return args;
  }

private:
  std::filesystem::path bin_;
  std::string savedPath_;
};
