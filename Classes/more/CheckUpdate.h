// The update check against the apps server.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class CheckUpdate : public Object {
public:
  static void checkAsynchronouslyWithAppID(const std::string &appID);
};
