// The install tracker.
#pragma once

#include "Platform/base/Object.h"

#include <string>

class AdROITtrackingManager : public Object {
public:
  static void startAdROITtrackingWithAppID(const std::string &appID);
};
