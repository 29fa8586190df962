// A mail program for tests: takes every mail (or, told so, refuses each) and keeps what it took,
// so that no test reaches the desktop's own mail program.
#pragma once

#include "Platform/device/MailProgram.h"

#include <vector>

class RecordingMailProgram : public MailProgram {
public:
  std::string className() const override { return "RecordingMailProgram"; }
  bool isAvailable() const override { return available; }
  bool handOver(const MailMessage &mail, std::string *error) override {
    if (!available || refuses) {
      if (error)
        *error = "the test's mail program refused the mail";
      return false;
    }
    taken.push_back(mail);
    return true;
  }
  bool available = true;
  bool refuses = false;
  std::vector<MailMessage> taken;
};
